// Helpers around the generated device message types ("proto/<name>.pb.h").
//
// The device and the host exchange these messages as wire bytes only. This
// header gives the logic one way to do each of the things it needs around them:
//
//   - decode: bytes to a message. Malformed input (a record cut short, a field
//     tag of zero, a malformed varint, a length past the end) fails, and the
//     failure goes to the caller: `decode` returns no value, `decodeInto`
//     returns false and leaves the message cleared. Nothing else fails: field
//     numbers outside the schema, enum numbers outside their table and invalid
//     UTF-8 in a text field decode, the first two into the unknown fields.
//   - encode: a message to bytes. Known fields come in ascending field number;
//     a field that was set is written even at its default, an unset one is not.
//     The unknown fields that decoding kept follow the known ones, grouped by
//     field number in the order in which each number was first met, at every
//     nesting level (a message whose unknown fields already are in that order is
//     written as it is; otherwise a regrouped copy is).
//   - messageName: the bare message name (`protocol_bind_reply`).
//   - shortText: the one-line text form for the day log, with the binding codes
//     (fields `competentData` and `pairingCode`, in whichever spelling, at any
//     nesting) replaced by a fixed marker: their bytes never appear.
//   - enumValueOf: the enum value for a number; none for a number outside the
//     enum's table.
//   - checkedUint32 / checkedInt32 / setUint32 / setInt32 / setIntegerField:
//     setting a uint32 or int32 field from a wider integer; a value outside the
//     field's range is refused (false / no value) and the field is left as it
//     was. Nothing wraps.
//
// Thread: the functions keep no state of their own but a lazily built text
// printer, which is guarded; messages themselves are not shared between
// threads. No function throws.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_enum_reflection.h>
#include <google/protobuf/message.h>

namespace pelko::proto_codec {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// Clears `out` and decodes `bytes` into it. False (and `out` cleared) on
// malformed input.
bool decodeInto(google::protobuf::Message& out, ByteView bytes);

template <class M>
std::optional<M> decode(ByteView bytes) {
  static_assert(std::is_base_of_v<google::protobuf::Message, M>);
  std::optional<M> out(std::in_place);
  if (!decodeInto(*out, bytes)) return std::nullopt;
  return out;
}

// The wire form described above.
Bytes encode(const google::protobuf::Message& msg);

// Reorders the unknown fields of `msg` and of every set sub-message in place:
// grouped by field number, numbers in the order first met. `encode` does the
// same on a copy when needed; this is for code that keeps the message.
void regroupUnknownFields(google::protobuf::Message& msg);

// True when some unknown field of `msg` or of a set sub-message is out of that
// order (a number that comes back after another number).
bool needsRegroup(const google::protobuf::Message& msg);

std::string_view messageName(const google::protobuf::Message& msg);

// One-line text form (ShortDebugString's layout), binding codes redacted.
std::string shortText(const google::protobuf::Message& msg);

// The marker printed in place of a binding code.
inline constexpr std::string_view kRedacted = "\"<redacted>\"";

// The value of `type` numbered `number`, or null outside the table.
const google::protobuf::EnumValueDescriptor* enumValueOf(
    const google::protobuf::EnumDescriptor* type, int64_t number);

template <class E>
std::optional<E> enumValueOf(int64_t number) {
  static_assert(std::is_enum_v<E>);
  const auto* value = enumValueOf(google::protobuf::GetEnumDescriptor<E>(), number);
  if (value == nullptr) return std::nullopt;
  return static_cast<E>(value->number());
}

template <class T>
std::optional<uint32_t> checkedUint32(T value) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  if (!std::in_range<uint32_t>(value)) return std::nullopt;
  return static_cast<uint32_t>(value);
}

template <class T>
std::optional<int32_t> checkedInt32(T value) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  if (!std::in_range<int32_t>(value)) return std::nullopt;
  return static_cast<int32_t>(value);
}

// setUint32(msg, &protocol_alarm_operate::set_num, n): false, and the field
// untouched, when n is outside 0..4294967295.
template <class M, class T>
bool setUint32(M& msg, void (M::*setter)(uint32_t), T value) {
  auto checked = checkedUint32(value);
  if (!checked) return false;
  (msg.*setter)(*checked);
  return true;
}

// setInt32(msg, &protocol_world_time_item::set_offest_min, n): false, and the
// field untouched, when n is outside -2147483648..2147483647.
template <class M, class T>
bool setInt32(M& msg, void (M::*setter)(int32_t), T value) {
  auto checked = checkedInt32(value);
  if (!checked) return false;
  (msg.*setter)(*checked);
  return true;
}

// The same through reflection, for a singular uint32 or int32 field of `msg`;
// false for a value out of range or a field of another kind.
bool setIntegerField(google::protobuf::Message& msg, const google::protobuf::FieldDescriptor* field,
                     int64_t value);

}  // namespace pelko::proto_codec
