// JSON texts of integer lists and flat integer records, written straight into
// a string: the store keeps its per-sample lists as such texts.
//
// The text is byte for byte what nlohmann's dump() (no indent) gives for the
// same list built as a json value: "[1,2]", "[{"a":1,"b":2}]", "[]" for an
// empty list, integers in plain decimal with a leading "-" when negative.
// Record keys are written as given and must need no escaping (the store's
// own column keys). A list can continue an existing list text (an appended
// day). Plain values, no state beyond the text; any thread.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace pelko::store {

// The decimal text of `value` at `p` (room for 20 characters); returns the
// end. Small values, the usual ones of a sample, skip to_chars.
inline char* putJsonInt(char* p, std::int64_t value) {
  if (value >= 0 && value < 1000) {
    if (value >= 100) *p++ = static_cast<char>('0' + value / 100);
    if (value >= 10) *p++ = static_cast<char>('0' + value / 10 % 10);
    *p++ = static_cast<char>('0' + value % 10);
    return p;
  }
  return std::to_chars(p, p + 20, value).ptr;
}

inline void appendJsonInt(std::string& out, std::int64_t value) {
  char buf[24];
  out.append(buf, putJsonInt(buf, value));
}

class JsonListText {
 public:
  using Field = std::pair<std::string_view, std::int64_t>;

  // An empty list; `reserveBytes` is a hint for the text's size.
  explicit JsonListText(std::size_t reserveBytes = 0) {
    text_.reserve(reserveBytes + 2);
    text_.push_back('[');
  }

  // Continues the list text `list` ("[...]", as dump() writes it).
  static JsonListText continuing(std::string list, std::size_t reserveBytes = 0) {
    JsonListText t;
    if (list.size() >= 2 && list.front() == '[' && list.back() == ']') {
      t.empty_ = list.size() == 2;
      list.pop_back();
      t.text_ = std::move(list);
      t.text_.reserve(t.text_.size() + reserveBytes + 1);
    }
    return t;
  }

  void add(std::int64_t value) {
    separate();
    appendJsonInt(text_, value);
  }

  // {"key":value,...} in the order given.
  void addRecord(std::initializer_list<Field> fields) {
    // Composed on the stack with its separator and appended at once (one
    // append per record); a record too large for the buffer is appended
    // piece by piece.
    char buf[512];
    std::size_t need = 3;
    for (const auto& field : fields) need += field.first.size() + 4 + 20;
    if (need > sizeof buf) {
      separate();
      appendRecordSlowly(fields);
      return;
    }
    char* p = buf;
    if (!empty_) *p++ = ',';
    empty_ = false;
    *p++ = '{';
    bool first = true;
    for (const auto& [key, value] : fields) {
      if (!first) *p++ = ',';
      first = false;
      *p++ = '"';
      std::memcpy(p, key.data(), key.size());
      p += key.size();
      *p++ = '"';
      *p++ = ':';
      p = putJsonInt(p, value);
    }
    *p++ = '}';
    text_.append(buf, static_cast<std::size_t>(p - buf));
  }

  // {"offset":o,"value":v}: addRecord({{"offset", o}, {"value", v}}) for the
  // store's per-sample records, with its keys known here.
  void addOffsetValue(std::int64_t offset, std::int64_t value) {
    static constexpr char kOffset[] = "{\"offset\":";
    static constexpr char kValue[] = ",\"value\":";
    char buf[64];
    char* p = buf;
    if (!empty_) *p++ = ',';
    empty_ = false;
    std::memcpy(p, kOffset, sizeof kOffset - 1);
    p = putJsonInt(p + sizeof kOffset - 1, offset);
    std::memcpy(p, kValue, sizeof kValue - 1);
    p = putJsonInt(p + sizeof kValue - 1, value);
    *p++ = '}';
    text_.append(buf, static_cast<std::size_t>(p - buf));
  }

  bool empty() const { return empty_; }

  // The finished text; the list is spent.
  std::string finish() && {
    text_.push_back(']');
    return std::move(text_);
  }

 private:
  void appendRecordSlowly(std::initializer_list<Field> fields) {
    text_.push_back('{');
    bool first = true;
    for (const auto& [key, value] : fields) {
      if (!first) text_.push_back(',');
      first = false;
      text_.push_back('"');
      text_.append(key);
      text_.append("\":", 2);
      appendJsonInt(text_, value);
    }
    text_.push_back('}');
  }

  void separate() {
    if (!empty_) text_.push_back(',');
    empty_ = false;
  }

  std::string text_;
  bool empty_ = true;
};

}  // namespace pelko::store
