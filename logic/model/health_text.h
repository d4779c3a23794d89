// Text forms of the health models, as the day log receives them.
//
// A model's text form is its class name, "{", its fields in declaration
// order as "name: value" separated by ", ", and "}". Values: integers in
// decimal, truth values as true/false, an absent value as null, objects as
// their own text form, lists as "[a, b]", enum members as "Enum.member".
//
// Every model class provides `void appendTo(std::string&) const`; the helpers
// here append into one growing string, so a model of a million items is
// written in linear time without temporary strings. Header-only; no state.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace pelko {

template <class T>
concept TextObject = requires(const T& t, std::string& out) { t.appendTo(out); };

inline void appendText(std::string& out, bool value) { out += value ? "true" : "false"; }

template <std::integral T>
  requires(!std::same_as<T, bool>)
void appendText(std::string& out, T value) {
  // Bytes are numbers here, never characters.
  using Wide = std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>;
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, static_cast<Wide>(value));
  out.append(buf, result.ptr);
}

// Enums name themselves through an `enumText(E)` found next to the enum.
template <class E>
  requires std::is_enum_v<E>
void appendText(std::string& out, E value) {
  out += enumText(value);
}

template <TextObject T>
void appendText(std::string& out, const T& value) {
  value.appendTo(out);
}

template <class T>
void appendText(std::string& out, const std::optional<T>& value);
template <class T>
void appendText(std::string& out, const std::vector<T>& list);
template <class... T>
void appendText(std::string& out, const std::variant<T...>& value);

template <class T>
void appendText(std::string& out, const std::optional<T>& value) {
  if (value) {
    appendText(out, *value);
  } else {
    out += "null";
  }
}

template <class T>
void appendText(std::string& out, const std::vector<T>& list) {
  out += '[';
  bool first = true;
  for (const auto& item : list) {
    if (!first) out += ", ";
    first = false;
    appendText(out, item);
  }
  out += ']';
}

template <class... T>
void appendText(std::string& out, const std::variant<T...>& value) {
  std::visit([&out](const auto& held) { appendText(out, held); }, value);
}

// Writes "Class{" at construction, "name: value" per field() and "}" at
// close() (or destruction).
class TextFields {
 public:
  TextFields(std::string& out, std::string_view className) : out_(out) {
    out_ += className;
    out_ += '{';
  }
  ~TextFields() { close(); }
  TextFields(const TextFields&) = delete;
  TextFields& operator=(const TextFields&) = delete;

  template <class T>
  TextFields& field(std::string_view name, const T& value) {
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
    appendText(out_, value);
    return *this;
  }

  void close() {
    if (!closed_) out_ += '}';
    closed_ = true;
  }

 private:
  std::string& out_;
  bool first_ = true;
  bool closed_ = false;
};

// The text form of any model as a new string.
template <TextObject T>
std::string textOf(const T& value) {
  std::string out;
  value.appendTo(out);
  return out;
}

}  // namespace pelko
