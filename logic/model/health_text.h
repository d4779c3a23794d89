// Text forms of the health models, as the day log receives them.
//
// A model's text form is its class name, "{", its fields in declaration
// order as "name: value" separated by ", ", and "}". Values: integers in
// decimal, truth values as true/false, an absent value as null, objects as
// their own text form, lists as "[a, b]", enum members as "Enum.member".
//
// Every model class provides `void appendTo(std::string&) const`; the helpers
// here append into one growing string, so a model of a million items is
// written in linear time without temporary strings; the short pieces of an
// object are gathered on the stack and appended at once. Header-only; no
// state.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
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

// Decimal digits of `value` at `p`; returns the end. `p` has room for 20.
inline char* putDecimal(char* p, unsigned long long value) {
  if (value < 10) {
    *p = static_cast<char>('0' + value);
    return p + 1;
  }
  if (value < 100) {
    p[0] = static_cast<char>('0' + value / 10);
    p[1] = static_cast<char>('0' + value % 10);
    return p + 2;
  }
  if (value < 1000) {
    p[0] = static_cast<char>('0' + value / 100);
    p[1] = static_cast<char>('0' + value / 10 % 10);
    p[2] = static_cast<char>('0' + value % 10);
    return p + 3;
  }
  return std::to_chars(p, p + 20, value).ptr;
}

// As above with a sign; `p` has room for 20.
inline char* putDecimal(char* p, long long value) {
  if (value >= 0) return putDecimal(p, static_cast<unsigned long long>(value));
  *p = '-';
  return putDecimal(p + 1, 0ULL - static_cast<unsigned long long>(value));
}

// The longest text of a number.
inline constexpr std::size_t kMaxDecimal = 20;

template <std::integral T>
  requires(!std::same_as<T, bool>)
char* putInteger(char* p, T value) {
  // Bytes are numbers here, never characters.
  using Wide = std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>;
  return putDecimal(p, static_cast<Wide>(value));
}

inline void appendText(std::string& out, bool value) { out += value ? "true" : "false"; }

template <std::integral T>
  requires(!std::same_as<T, bool>)
void appendText(std::string& out, T value) {
  char buf[kMaxDecimal];
  out.append(buf, putInteger(buf, value));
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
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    // Numbers go through a buffer on the stack, a few hundred at a time.
    char buf[512];
    char* p = buf;
    *p++ = '[';
    bool first = true;
    for (const T item : list) {
      if (p > buf + sizeof buf - (kMaxDecimal + 3)) {
        out.append(buf, p);
        p = buf;
      }
      if (!first) {
        p[0] = ',';
        p[1] = ' ';
        p += 2;
      }
      first = false;
      p = putInteger(p, item);
    }
    *p++ = ']';
    out.append(buf, p);
  } else {
    out += '[';
    bool first = true;
    for (const auto& item : list) {
      if (!first) out += ", ";
      first = false;
      appendText(out, item);
    }
    out += ']';
  }
}

template <class... T>
void appendText(std::string& out, const std::variant<T...>& value) {
  std::visit([&out](const auto& held) { appendText(out, held); }, value);
}

namespace health_text_detail {

// Values whose text is short and written without the output string: numbers,
// truth values, enum members, and these when optional.
template <class T>
struct IsShort : std::bool_constant<std::is_integral_v<T> || std::is_enum_v<T>> {};
template <class T>
struct IsShort<std::optional<T>> : IsShort<T> {};

}  // namespace health_text_detail

// Writes "Class{" at construction, "name: value" per field() and "}" at
// close() (or destruction). Short pieces (names, numbers, enum members) are
// gathered on the stack and reach `out` in one append; `out` receives them
// before any object or list field is written into it, so the text is in
// order whenever a field is written or the object is closed.
class TextFields {
 public:
  TextFields(std::string& out, std::string_view className) : out_(out) {
    put(className);
    put('{');
  }
  ~TextFields() { close(); }
  TextFields(const TextFields&) = delete;
  TextFields& operator=(const TextFields&) = delete;

  template <class T>
  TextFields& field(std::string_view name, const T& value) {
    if (!first_) put(", ");
    first_ = false;
    put(name);
    put(": ");
    if constexpr (health_text_detail::IsShort<T>::value) {
      putShort(value);
    } else {
      flush();
      appendText(out_, value);
    }
    return *this;
  }

  void close() {
    if (closed_) return;
    put('}');
    flush();
    closed_ = true;
  }

 private:
  static constexpr std::size_t kRoom = 192;

  void flush() {
    out_.append(buf_, used_);
    used_ = 0;
  }
  void room(std::size_t n) {
    if (n > kRoom - used_) flush();
  }
  void put(char c) {
    room(1);
    buf_[used_++] = c;
  }
  void put(std::string_view text) {
    if (text.size() > kRoom - used_) {
      flush();
      if (text.size() > kRoom) {
        out_ += text;
        return;
      }
    }
    text.copy(buf_ + used_, text.size());
    used_ += text.size();
  }
  void putShort(bool value) { put(value ? std::string_view("true") : std::string_view("false")); }
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  void putShort(T value) {
    room(kMaxDecimal);
    used_ = static_cast<std::size_t>(putInteger(buf_ + used_, value) - buf_);
  }
  template <class E>
    requires std::is_enum_v<E>
  void putShort(E value) {
    put(std::string_view(enumText(value)));
  }
  template <class T>
  void putShort(const std::optional<T>& value) {
    if (value) {
      putShort(*value);
    } else {
      put("null");
    }
  }

  std::string& out_;
  std::size_t used_ = 0;
  bool first_ = true;
  bool closed_ = false;
  char buf_[kRoom];
};

// The text form of any model as a new string.
template <TextObject T>
std::string textOf(const T& value) {
  std::string out;
  value.appendTo(out);
  return out;
}

}  // namespace pelko
