// Compact JSON written straight into a buffer, for large answers and log
// lines that are too costly to build as a tree first.
//
// The bytes are exactly those that nlohmann::ordered_json::dump() writes for
// the same value with no indent, no ASCII escaping and ill-formed UTF-8
// replaced (error_handler_t::replace): keys in the order written, texts with
// `"`, `\` and the control characters escaped as dump() escapes them,
// integers in plain decimal; reals and texts with ill-formed UTF-8 are
// written by dump() itself. raw() appends a JSON text that is already in that
// form (see isDumpForm()).
//
// The writer appends to the buffer it is given (a std::string or a byte
// vector, such as a channel message being built) and keeps only the
// separator state; the buffer may be taken and emptied between values (a text
// handed on in pieces). Nothing is checked: the caller writes a well-formed
// sequence (a key before every value in an object). Plain value, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

template <class Buffer>
class BasicJsonWriter {
 public:
  explicit BasicJsonWriter(Buffer& out) : out_(out) {}

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  void key(std::string_view name);

  void string(std::string_view text);
  void integer(std::int64_t value);
  void real(double value);
  void null();
  void raw(std::string_view json);

  Buffer& out() { return out_; }

 private:
  void separate() {
    if (!first_) out_.push_back(',');
    first_ = false;
  }
  void open(char c) {
    separate();
    out_.push_back(static_cast<typename Buffer::value_type>(c));
    first_ = true;
  }
  void close(char c) {
    out_.push_back(static_cast<typename Buffer::value_type>(c));
    first_ = false;
  }

  Buffer& out_;
  bool first_ = true;
};

using JsonWriter = BasicJsonWriter<std::string>;
using JsonByteWriter = BasicJsonWriter<std::vector<std::uint8_t>>;

extern template class BasicJsonWriter<std::string>;
extern template class BasicJsonWriter<std::vector<std::uint8_t>>;

}  // namespace pelko
