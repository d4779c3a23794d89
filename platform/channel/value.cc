/*
 * Builds, compares, searches and prints the codec's Value. Each operation first asks which kind
 * the variant holds and then reads it through the typed accessors, which give null or nullopt for
 * other kinds. Lists and maps hold further Values, so comparing and printing them recurse.
 */
#include "platform/channel/value.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace pelko::channel {

Value Value::integer(std::int64_t i) {
  // For example, 2147483647 stays an int32 while 2147483648 becomes an int64.
  if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max())
    return Value(static_cast<std::int32_t>(i));
  return Value(i);
}

std::optional<std::int64_t> Value::asInteger() const {
  if (auto* i = std::get_if<std::int32_t>(&data_)) return *i;
  if (auto* i = std::get_if<std::int64_t>(&data_)) return *i;
  return std::nullopt;
}

// Scans the pairs in order; the pointer returned points into this value's own map, so it is good
// only while that map is unchanged.
const Value* Value::find(std::string_view key) const {
  const Map* map = asMap();
  if (!map) return nullptr;
  for (const auto& [k, v] : *map) {
    if (const std::string* text = k.asText(); text && *text == key) return &v;
  }
  return nullptr;
}

bool operator==(const Value& a, const Value& b) {
  // This must come first: std::get below throws if b holds another kind.
  if (a.data_.index() != b.data_.index()) return false;
  if (auto* x = std::get_if<double>(&a.data_)) {
    const double y = std::get<double>(b.data_);
    return std::memcmp(x, &y, sizeof y) == 0;
  }
  // Nested elements come back through this operator, so doubles inside lists and maps compare by
  // their bits too.
  return a.data_ == b.data_;
}

namespace {

void describeInto(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      out += "null";
      return;
    case Value::Kind::kBool:
      out += *v.asBool() ? "true" : "false";
      return;
    case Value::Kind::kInt32:
    case Value::Kind::kInt64:
      out += std::to_string(*v.asInteger());
      return;
    case Value::Kind::kDouble: {
      char buf[32];
      // The shortest form of a double takes at most 24 characters, so the buffer suffices;
      // to_chars writes no terminator, hence the append up to r.ptr.
      auto r = std::to_chars(buf, buf + sizeof buf, *v.asDouble());
      out.append(buf, r.ptr);
      return;
    }
    case Value::Kind::kText:
      out += *v.asText();
      return;
    case Value::Kind::kBytes: {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto& bytes = *v.asBytes();
      out.reserve(out.size() + bytes.size() * 3);
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
      }
      return;
    }
    case Value::Kind::kList: {
      out += '[';
      bool first = true;
      for (const auto& item : *v.asList()) {
        if (!first) out += ", ";
        first = false;
        describeInto(item, out);
      }
      out += ']';
      return;
    }
    case Value::Kind::kMap: {
      out += '{';
      bool first = true;
      for (const auto& [k, item] : *v.asMap()) {
        if (!first) out += ", ";
        first = false;
        describeInto(k, out);
        out += ": ";
        describeInto(item, out);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string describe(const Value& value) {
  std::string out;
  describeInto(value, out);
  return out;
}

}  // namespace pelko::channel
