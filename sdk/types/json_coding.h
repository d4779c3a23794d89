// Internal: the JSON coding rules every result model follows, and the field
// tables the models describe themselves with. Not a public header.
//
// Decoding a model: the value must be an object; unknown keys are ignored; a
// key that is absent or null leaves its property absent; a present value must
// be of the property's kind:
//   integer  a JSON integer within the signed 64-bit range (no float, 2.0 too)
//   text     a JSON string
//   boolean  true or false
//   list     an array whose every element decodes (a null element fails)
//   model    an object, by the model's own decoding
// An enumeration property takes a JSON integer; one without a case leaves the
// property absent and is kept beside it, to be written back by encoding.
// A required property (a plain member) fails when its key is absent or null.
//
// Encoding writes the present properties in table order, texts with every
// ill-formed UTF-8 sequence replaced by U+FFFD, so any dump of the result
// succeeds.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "sdk/types/decoded.h"
#include "sdk/types/pelko_enum.h"

namespace pelko::sdk::detail {

using Json = nlohmann::ordered_json;

// ---- errors ----
// "expected <expected>, found <found's kind>"; a string that holds JSON
// nested deeper than a rows answer carries a stored column as JSON
// (kMaxRowsColumnDepth) adds " holding JSON nested deeper than 97 levels".
DecodeError typeMismatch(std::string_view expected, const Json& found);
DecodeError valueNotFound(std::string_view expected);
DecodeError keyNotFound(std::string_view key);

// ---- text ----
// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD (one per
// maximal ill-formed subpart); well-formed text unchanged.
std::string validUtf8(std::string_view text);
// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF), as the JSON parser requires of every string.
bool isValidUtf8(std::string_view text);
// A compact dump that cannot throw.
std::string dumpText(const Json& json);
// Parses a JSON text; a syntax error or ill-formed UTF-8 is a dataCorrupted
// error, never an exception.
std::optional<DecodeError> parseText(std::string_view text, Json& out);

// ---- values ----
std::optional<DecodeError> readInteger(const Json& value, std::int64_t& out);

inline std::optional<DecodeError> decodeInto(const Json& value, std::optional<std::int64_t>& out) {
  std::int64_t v = 0;
  if (auto e = readInteger(value, v)) return e;
  out = v;
  return std::nullopt;
}

inline std::optional<DecodeError> decodeInto(const Json& value, std::optional<std::string>& out) {
  if (!value.is_string()) return typeMismatch("a string", value);
  out = value.get_ref<const std::string&>();
  return std::nullopt;
}

inline std::optional<DecodeError> decodeInto(const Json& value, std::optional<bool>& out) {
  if (!value.is_boolean()) return typeMismatch("a boolean", value);
  out = value.get<bool>();
  return std::nullopt;
}

template <class M>
auto decodeInto(const Json& value, std::optional<M>& out)
    -> decltype(M::fromJson(value), std::optional<DecodeError>()) {
  auto decoded = M::fromJson(value);
  if (!decoded) return decoded.error();
  out.emplace(std::move(decoded).value());
  return std::nullopt;
}

template <class E>
std::string_view elementName() {
  if constexpr (std::is_same_v<E, std::int64_t>) {
    return "an integer";
  } else if constexpr (std::is_same_v<E, std::string>) {
    return "a string";
  } else if constexpr (std::is_same_v<E, bool>) {
    return "a boolean";
  } else {
    return "an object";
  }
}

template <class E>
std::optional<DecodeError> decodeInto(const Json& value, std::optional<std::vector<E>>& out) {
  if (!value.is_array()) return typeMismatch("an array", value);
  std::vector<E> list;
  list.reserve(value.size());
  std::size_t index = 0;
  for (const auto& element : value) {
    if (element.is_null()) return valueNotFound(elementName<E>()).underIndex(index);
    std::optional<E> item;
    if (auto e = decodeInto(element, item)) return e->underIndex(index);
    list.push_back(std::move(*item));
    ++index;
  }
  out = std::move(list);
  return std::nullopt;
}

inline Json encodeValue(std::int64_t v) { return v; }
inline Json encodeValue(bool v) { return v; }
inline Json encodeValue(const std::string& v) { return validUtf8(v); }

template <class M>
auto encodeValue(const M& model) -> decltype(model.toJson()) {
  return model.toJson();
}

template <class E>
Json encodeValue(const std::vector<E>& list) {
  auto array = Json::array();
  for (const auto& element : list) array.push_back(encodeValue(element));
  return array;
}

// ---- field tables ----
template <class M, class V>
struct Field {
  std::string_view key;
  std::optional<V> M::*member;
};

template <class M, class V>
struct RequiredField {
  std::string_view key;
  V M::*member;
};

template <class M, class E>
struct EnumField {
  std::string_view key;
  std::optional<E> M::*member;
  std::optional<std::int64_t> M::*unknown;
};

template <class M, class V>
std::optional<DecodeError> decodeField(const Json& object, M& model, const Field<M, V>& field) {
  auto& property = model.*field.member;
  property.reset();
  const auto it = object.find(field.key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (auto e = decodeInto(*it, property)) return e->underKey(field.key);
  return std::nullopt;
}

template <class M, class V>
std::optional<DecodeError> decodeField(const Json& object, M& model,
                                       const RequiredField<M, V>& field) {
  const auto it = object.find(field.key);
  if (it == object.end()) return keyNotFound(field.key);
  if (it->is_null()) return valueNotFound(elementName<V>()).underKey(field.key);
  std::optional<V> value;
  if (auto e = decodeInto(*it, value)) return e->underKey(field.key);
  model.*field.member = std::move(*value);
  return std::nullopt;
}

template <class M, class E>
std::optional<DecodeError> decodeField(const Json& object, M& model, const EnumField<M, E>& field) {
  auto& property = model.*field.member;
  auto& unknown = model.*field.unknown;
  property.reset();
  unknown.reset();
  const auto it = object.find(field.key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  std::int64_t raw = 0;
  if (auto e = readInteger(*it, raw)) return e->underKey(field.key);
  property = fromRawValue<E>(raw);
  if (!property) unknown = raw;
  return std::nullopt;
}

template <class M, class V>
void encodeField(Json& object, const M& model, const Field<M, V>& field) {
  const auto& property = model.*field.member;
  if (property) object[std::string(field.key)] = encodeValue(*property);
}

template <class M, class V>
void encodeField(Json& object, const M& model, const RequiredField<M, V>& field) {
  object[std::string(field.key)] = encodeValue(model.*field.member);
}

template <class M, class E>
void encodeField(Json& object, const M& model, const EnumField<M, E>& field) {
  const auto& property = model.*field.member;
  const auto& unknown = model.*field.unknown;
  if (property) {
    object[std::string(field.key)] = rawValue(*property);
  } else if (unknown) {
    object[std::string(field.key)] = *unknown;
  }
}

// Decodes `json` into `model` (a fresh model from the caller, which alone can
// construct one) by the table `fields`; the first failure ends it.
template <class M, class... F>
Decoded<M> decodeObject(const Json& json, M model, const std::tuple<F...>& fields) {
  if (!json.is_object()) return Decoded<M>::failure(typeMismatch("an object", json));
  std::optional<DecodeError> error;
  std::apply(
      [&](const auto&... field) {
        (void)((error = decodeField(json, model, field), !error) && ...);
      },
      fields);
  if (error) return Decoded<M>::failure(std::move(*error));
  return Decoded<M>::success(std::move(model));
}

template <class M, class... F>
Json encodeObject(const M& model, const std::tuple<F...>& fields) {
  auto object = Json::object();
  std::apply([&](const auto&... field) { (encodeField(object, model, field), ...); }, fields);
  return object;
}

template <class M>
Decoded<M> decodeText(std::string_view text) {
  Json json;
  if (auto e = parseText(text, json)) return Decoded<M>::failure(std::move(*e));
  return M::fromJson(json);
}

}  // namespace pelko::sdk::detail
