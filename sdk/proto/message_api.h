// What the host does with the facade's message types ("sdk/proto/<name>.pb.h",
// namespace pelko::sdk), beyond the generated accessors.
//
// The generated classes are plain values: a property is the generated
// accessor pair of the schema field name (`cur_language()`,
// `set_cur_language()`); a singular message field has `has_...()`, and reading
// it while absent gives the default instance without making it present;
// `mutable_...()` makes it present. A copy is deep: changing one copy never
// shows in another.
//
// This header adds, for every message type M of pelko::sdk (and only those):
//
//   - protoMessageName(m) / protoMessageName<M>(): the bare schema name
//     (`protocol_language_inquire_reply`), without a package.
//   - unknownFields(m): the wire bytes, each field with its key, of every field
//     that decoding met and M does not declare, in arrival order; empty by
//     default. setUnknownFields(m, bytes) replaces them (false, and nothing
//     changed, when the bytes are no sequence of whole fields).
//   - tryEncode(m): the wire form: declared fields in ascending number, each
//     only when it differs from its default (a present sub-message always, an
//     empty one as length 0), then the unknown fields unchanged. Nothing when
//     m cannot be encoded: a required field is missing (no message of this
//     schema has one), or the wire form would be longer than INT_MAX bytes,
//     the most the library writes. Never throws.
//   - encode(m): the same wire form, or empty bytes where tryEncode gives
//     nothing (use tryEncode to tell the two apart).
//   - decode<M>(bytes[, &error]) / decodeInto(m, bytes[, &error]): the wire
//     form back. At most 100 levels of nested messages (unknown groups
//     included); unknown fields are kept. Bytes that are no valid wire form
//     give no message (decodeInto: false, `m` cleared) and, when asked for, a
//     one-line description of the failure. Never throws.
//   - operator== / != and std::hash<M>: over the encoded bytes, so two
//     messages are equal when every declared field is equal (an absent
//     sub-message differs from a present empty one) and their unknown fields
//     are equal byte for byte. Equal messages hash equally.
//
// And for every enum E of pelko::sdk: a value is one of the generated
// constants (`SYNC_GPS`), or any other int32 held as it came
// (`static_cast<E>(n)`, "unrecognised": E_IsValid(n) is false), which a
// message keeps and writes back unchanged.
//
//   - enumFromRaw<E>(n): never fails; a listed number gives its case, any other
//     int32 the unrecognised value carrying it.
//   - rawValue(e): the number.
//   - isRecognized(e): whether the number is one of E's cases.
//   - allCases<E>(): the named cases in number order, without unrecognised
//     values.
//
// Thread: nothing here keeps state of its own; the runtime's descriptors are
// built once, safely against concurrent first use. A message is changed only
// by its holder.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_enum_reflection.h>
#include <google/protobuf/message.h>

namespace pelko::sdk {

// Marks the types of this namespace: found by argument-dependent lookup only
// for a type declared in pelko::sdk. Never defined, never called.
std::true_type pelkoSdkMember(const google::protobuf::Message*);
template <class E>
  requires std::is_enum_v<E>
std::true_type pelkoSdkEnum(E);

}  // namespace pelko::sdk

namespace pelko_sdk_detail {

// Declared outside pelko::sdk so that only argument-dependent lookup can find
// the marker above: the logic's own message types (pelko::pb::...) are no
// facade messages.
template <class M>
concept SdkMessage = std::derived_from<M, google::protobuf::Message> && requires(const M* m) {
  { pelkoSdkMember(m) } -> std::same_as<std::true_type>;
};

template <class E>
concept SdkEnum = std::is_enum_v<E> && google::protobuf::is_proto_enum<E>::value && requires(E e) {
  { pelkoSdkEnum(e) } -> std::same_as<std::true_type>;
};

}  // namespace pelko_sdk_detail

namespace pelko::sdk {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

namespace message_api_detail {
std::string wireBytes(const google::protobuf::Message& m);
std::optional<Bytes> tryEncode(const google::protobuf::Message& m);
bool decodeInto(google::protobuf::Message& out, ByteView bytes, std::string* error = nullptr);
std::string unknownFields(const google::protobuf::Message& m);
bool setUnknownFields(google::protobuf::Message& m, ByteView bytes);
}  // namespace message_api_detail

template <pelko_sdk_detail::SdkMessage M>
const std::string& protoMessageName() {
  return M::descriptor()->name();
}

template <pelko_sdk_detail::SdkMessage M>
const std::string& protoMessageName(const M& m) {
  return m.GetDescriptor()->name();
}

template <pelko_sdk_detail::SdkMessage M>
std::string unknownFields(const M& m) {
  return message_api_detail::unknownFields(m);
}

template <pelko_sdk_detail::SdkMessage M>
bool setUnknownFields(M& m, ByteView bytes) {
  return message_api_detail::setUnknownFields(m, bytes);
}

template <pelko_sdk_detail::SdkMessage M>
std::optional<Bytes> tryEncode(const M& m) {
  return message_api_detail::tryEncode(m);
}

template <pelko_sdk_detail::SdkMessage M>
Bytes encode(const M& m) {
  return message_api_detail::tryEncode(m).value_or(Bytes{});
}

template <pelko_sdk_detail::SdkMessage M>
bool decodeInto(M& out, ByteView bytes, std::string* error = nullptr) {
  return message_api_detail::decodeInto(out, bytes, error);
}

template <pelko_sdk_detail::SdkMessage M>
std::optional<M> decode(ByteView bytes, std::string* error = nullptr) {
  std::optional<M> out(std::in_place);
  if (!message_api_detail::decodeInto(*out, bytes, error)) return std::nullopt;
  return out;
}

template <pelko_sdk_detail::SdkMessage M>
bool operator==(const M& a, const M& b) {
  return &a == &b || message_api_detail::wireBytes(a) == message_api_detail::wireBytes(b);
}

template <pelko_sdk_detail::SdkEnum E>
constexpr E enumFromRaw(int32_t raw) {
  return static_cast<E>(raw);
}

template <pelko_sdk_detail::SdkEnum E>
constexpr int32_t rawValue(E e) {
  return static_cast<int32_t>(e);
}

template <pelko_sdk_detail::SdkEnum E>
bool isRecognized(E e) {
  return google::protobuf::GetEnumDescriptor<E>()->FindValueByNumber(static_cast<int>(e)) != nullptr;
}

template <pelko_sdk_detail::SdkEnum E>
std::vector<E> allCases() {
  const google::protobuf::EnumDescriptor* d = google::protobuf::GetEnumDescriptor<E>();
  std::vector<E> out;
  out.reserve(static_cast<size_t>(d->value_count()));
  for (int i = 0; i < d->value_count(); ++i) out.push_back(static_cast<E>(d->value(i)->number()));
  std::sort(out.begin(), out.end(), [](E a, E b) { return rawValue(a) < rawValue(b); });
  return out;
}

}  // namespace pelko::sdk

template <pelko_sdk_detail::SdkMessage M>
struct std::hash<M> {
  size_t operator()(const M& m) const noexcept {
    return std::hash<std::string>()(pelko::sdk::message_api_detail::wireBytes(m));
  }
};
