// Text forms of the settings and device models, as the day log receives them.
//
// A model's text form is its class name, "{", each field as "name: value"
// separated by ", ", and "}". Values: integers in decimal, flags as
// true/false, an unset value as null, enum members as "Enum.member" (through a
// toString(E) next to the enum), texts unchanged, lists as "[a, b]", part
// models as their own toString(). Header-only; no state.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace pelko {

namespace model_text_detail {

template <class T>
concept HasToString = requires(const T& t) {
  { t.toString() } -> std::convertible_to<std::string>;
};

template <class T>
void append(std::string& out, const T& value);

inline void appendOne(std::string& out, bool v) { out += v ? "true" : "false"; }
inline void appendOne(std::string& out, const std::string& v) { out += v; }

template <std::integral T>
  requires(!std::same_as<T, bool>)
void appendOne(std::string& out, T v) {
  out += std::to_string(v);
}

template <class E>
  requires std::is_enum_v<E>
void appendOne(std::string& out, E v) {
  out += toString(v);
}

template <HasToString T>
void appendOne(std::string& out, const T& v) {
  out += v.toString();
}

template <class T>
void appendOne(std::string& out, const std::optional<T>& v) {
  if (v) {
    append(out, *v);
  } else {
    out += "null";
  }
}

template <class T>
void appendOne(std::string& out, const std::vector<T>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    append(out, static_cast<const T&>(list[i]));
  }
  out += ']';
}

template <class T>
void append(std::string& out, const T& value) {
  appendOne(out, value);
}

}  // namespace model_text_detail

// The value type of fields that only ever print as "null".
struct NeverSet {
  std::string toString() const { return "null"; }
};

class ModelText {
 public:
  explicit ModelText(std::string_view className) : out_(className) { out_ += '{'; }

  template <class T>
  ModelText& field(std::string_view name, const T& value, std::string_view separator = ", ") {
    if (!first_) out_ += separator;
    first_ = false;
    out_ += name;
    out_ += ": ";
    model_text_detail::append(out_, value);
    return *this;
  }

  std::string str() const { return out_ + "}"; }

 private:
  std::string out_;
  bool first_ = true;
};

}  // namespace pelko
