// One value of the channel's standard codec.
//
// A Value is a regular value type (copyable, comparable) holding exactly one
// of: null, boolean, 32-bit integer, 64-bit integer, double, UTF-8 text, typed
// byte data (unsigned 8-bit elements), list, or map. Both integer widths read
// as "an integer" through asInteger(), and neither ever reads as a double or a
// boolean; typed data is never a list of integers. A map keeps its pairs in
// insertion order and its keys may be of any kind.
//
// Equality is kind-exact: int32 5, int64 5 and 5.0 are three different values;
// doubles compare by their bit pattern (so NaN equals the same NaN, and -0.0
// differs from 0.0), which makes "decodes to the same value" testable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace pelko::channel {

class Value {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using List = std::vector<Value>;
  using Map = std::vector<std::pair<Value, Value>>;
  enum class Kind : std::uint8_t { kNull, kBool, kInt32, kInt64, kDouble, kText, kBytes, kList, kMap };

  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(std::int32_t i) : data_(i) {}  // int literals pick this
  Value(std::int64_t i) : data_(i) {}
  Value(double d) : data_(d) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(const char* s) : data_(std::string(s ? s : "")) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(Bytes b) : data_(std::move(b)) {}
  Value(List l) : data_(std::move(l)) {}
  Value(Map m) : data_(std::move(m)) {}
  // Other arithmetic types and pointers would convert silently (to bool, or
  // across signedness): say which kind is meant instead.
  template <class T>
    requires(std::is_arithmetic_v<T> || std::is_pointer_v<T>)
  Value(T) = delete;

  // An int64 when `i` needs 64 bits, else an int32.
  static Value integer(std::int64_t i);

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool isNull() const { return kind() == Kind::kNull; }

  // Typed reads: nullptr / nullopt when the value is of another kind.
  const bool* asBool() const { return std::get_if<bool>(&data_); }
  std::optional<std::int64_t> asInteger() const;  // kInt32 or kInt64 only
  const double* asDouble() const { return std::get_if<double>(&data_); }
  const std::string* asText() const { return std::get_if<std::string>(&data_); }
  const Bytes* asBytes() const { return std::get_if<Bytes>(&data_); }
  const List* asList() const { return std::get_if<List>(&data_); }
  const Map* asMap() const { return std::get_if<Map>(&data_); }
  // Mutable access to the containers (nullptr for another kind), e.g. to move
  // a large typed-data buffer out of a decoded value.
  Bytes* mutableBytes() { return std::get_if<Bytes>(&data_); }
  List* mutableList() { return std::get_if<List>(&data_); }
  Map* mutableMap() { return std::get_if<Map>(&data_); }

  // The value under `key` in a map whose key is the text `key`; nullptr when
  // this is no map or has no such key (the first such pair counts).
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b);
  friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

 private:
  std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, Bytes, List,
               Map>
      data_;
};

// One-line text of a value for traces: null as `null`, booleans as
// true/false, integers in decimal, doubles in shortest round-trip form, a text
// as it is (no quotes), typed data as lower-case hex bytes separated by
// blanks, lists as [a, b], maps as {k: v, ...}.
std::string describe(const Value& value);

}  // namespace pelko::channel
