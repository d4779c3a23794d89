// The channel's standard codec: Values to bytes and back, and the envelopes of
// a method call and of its reply.
//
// Byte form (ours): every value is one tag byte followed by its body.
//   0x00 null, 0x01 true, 0x02 false,
//   0x03 int32 (4 bytes little-endian), 0x04 int64 (8 bytes LE),
//   0x06 double (8 bytes LE, IEEE 754),
//   0x07 text (size, then the UTF-8 bytes), 0x08 typed data (size, bytes),
//   0x0C list (count, then the values), 0x0D map (count, then key, value, ...).
// Sizes and counts are unsigned LEB128 variable-length integers (at most 10
// bytes, the value fitting 64 bits).
//
// encode() never fails: a text that is not valid UTF-8 is written with every
// invalid sequence replaced by U+FFFD. decode() never throws and never reads
// out of bounds: every size is checked in 64 bits against what is left of the
// input before anything is allocated, nesting is limited to kMaxDepth, the
// input must be consumed whole, and texts must be valid UTF-8. A bad input
// yields a DecodeError saying what and where, and nothing else.
//
// A method call is its method name (a text value) followed by its argument
// (one value). A reply is either empty (not implemented), 0x00 followed by the
// success value (null: "no value"), or 0x01 followed by the error code (text),
// the message (text) and the details (a value).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/channel/value.h"

namespace pelko::channel {

inline constexpr int kMaxDepth = 64;  // nested lists/maps a decoder accepts

struct DecodeError {
  std::string message;  // e.g. "truncated at offset 3", "unknown tag 0x2a at offset 0"
};

std::vector<std::uint8_t> encode(const Value& value);
// Appends the encoding of `value` to `out`.
void encodeInto(const Value& value, std::vector<std::uint8_t>& out);
std::variant<Value, DecodeError> decode(std::span<const std::uint8_t> bytes);

struct MethodCall {
  std::string method;
  Value arguments;
};

std::vector<std::uint8_t> encodeMethodCall(const MethodCall& call);
std::vector<std::uint8_t> encodeMethodCall(std::string_view method, const Value& arguments);

// A method call whose argument is one text, with the text written straight
// into the call's bytes: the constructor writes the head (the method's name
// and the text's tag), the caller appends the text to text(), and finish()
// puts the text's size in front of it. The bytes are those of
// encodeMethodCall(method, Value(text)), ill-formed UTF-8 replaced; a text
// of any length is written once, never copied into a second buffer (finish()
// moves it down in place by the few bytes its size leaves unused).
class TextCall {
 public:
  explicit TextCall(std::string_view method);
  // The call's bytes so far; append the text's bytes only.
  std::vector<std::uint8_t>& text() { return bytes_; }
  std::vector<std::uint8_t> finish() &&;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t textStart_ = 0;
};

// nullopt (and *error filled when given) for bytes that are no method call.
std::optional<MethodCall> decodeMethodCall(std::span<const std::uint8_t> bytes,
                                           DecodeError* error = nullptr);
// The same from a buffer handed over, which is let go of once decoded: a
// large typed-data argument that ends the buffer becomes the argument without
// a second copy.
std::optional<MethodCall> decodeMethodCall(std::vector<std::uint8_t>&& bytes,
                                           DecodeError* error = nullptr);

struct MethodReply {
  enum class Kind { kSuccess, kError, kNotImplemented } kind = Kind::kSuccess;
  Value value;                // success (null = "no value")
  std::string code, message;  // error
  Value details;              // error

  static MethodReply success(Value value = Value());
  static MethodReply error(std::string code, std::string message = {}, Value details = Value());
  static MethodReply notImplemented();
  friend bool operator==(const MethodReply&, const MethodReply&) = default;
};

std::vector<std::uint8_t> encodeReply(const MethodReply& reply);
std::optional<MethodReply> decodeReply(std::span<const std::uint8_t> bytes,
                                       DecodeError* error = nullptr);
std::optional<MethodReply> decodeReply(std::vector<std::uint8_t>&& bytes,
                                       DecodeError* error = nullptr);

}  // namespace pelko::channel
