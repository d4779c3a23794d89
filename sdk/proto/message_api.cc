/*
 * Does the wire work behind the header's templates, on the base Message type so that one compiled
 * copy serves them all. Standard exceptions from the library are caught here and become an empty
 * string, nullopt or false. Sizes are checked against INT_MAX because the library takes int
 * lengths.
 */
#include "sdk/proto/message_api.h"

#include <climits>
#include <exception>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/unknown_field_set.h>

namespace pelko::sdk::message_api_detail {

namespace gp = google::protobuf;

namespace {

// Nested messages (and unknown groups) deeper than this are refused.
constexpr int kRecursionLimit = 100;

}  // namespace

// Feeds operator== and the hash, which is noexcept, so an exception escaping from here would end
// the program.
std::string wireBytes(const gp::Message& m) {
  std::string out;
  try {
    if (!m.SerializePartialToString(&out)) out.clear();
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

std::optional<Bytes> tryEncode(const gp::Message& m) {
  try {
    if (!m.IsInitialized()) return std::nullopt;
    const size_t size = m.ByteSizeLong();
    // Must precede the cast below: 2147483648 bytes would not fit an int.
    if (size > static_cast<size_t>(INT_MAX)) return std::nullopt;
    Bytes out(size);
    // Size 0 skips the write and returns an engaged, empty vector, distinct from nullopt.
    if (size > 0 && !m.SerializePartialToArray(out.data(), static_cast<int>(size))) return std::nullopt;
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool decodeInto(gp::Message& out, ByteView bytes, std::string* error) {
  out.Clear();
  if (bytes.size() <= static_cast<size_t>(INT_MAX)) {
    try {
      gp::io::CodedInputStream in(bytes.data(), static_cast<int>(bytes.size()));
      in.SetRecursionLimit(kRecursionLimit);
      // The merge can also stop at a stray end-group tag, so full consumption is checked
      // separately.
      if (out.MergePartialFromCodedStream(&in) && in.ConsumedEntireMessage()) return true;
    } catch (const std::exception&) {
    }
  }
  // Drops fields merged before the failure.
  out.Clear();
  if (error != nullptr) {
    *error = "Could not decode " + out.GetDescriptor()->name() + ": " + std::to_string(bytes.size()) +
             " bytes are no valid wire form";
  }
  return false;
}

std::string unknownFields(const gp::Message& m) {
  std::string out;
  const gp::UnknownFieldSet& set = m.GetReflection()->GetUnknownFields(m);
  if (set.empty()) return out;
  try {
    if (!set.SerializeToString(&out)) out.clear();
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

bool setUnknownFields(gp::Message& m, ByteView bytes) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return false;
  // Parsed apart from `m`, so a failure leaves its present unknown fields alone.
  gp::UnknownFieldSet parsed;
  try {
    gp::io::CodedInputStream in(bytes.data(), static_cast<int>(bytes.size()));
    in.SetRecursionLimit(kRecursionLimit);
    if (!parsed.MergeFromCodedStream(&in) || !in.ConsumedEntireMessage()) return false;
  } catch (const std::exception&) {
    return false;
  }
  gp::UnknownFieldSet* target = m.GetReflection()->MutableUnknownFields(&m);
  // MergeFrom appends, so without this the old fields would remain; empty input therefore just
  // clears them.
  target->Clear();
  target->MergeFrom(parsed);
  return true;
}

}  // namespace pelko::sdk::message_api_detail
