#include "logic/tools/json_dump_form.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "logic/model/utf8_text.h"

namespace pelko {

namespace {

// Keys of one object compared pairwise; an object with more is left to the
// parse rather than compared in quadratic time.
constexpr std::size_t kMaxKeysCompared = 64;

// The bytes of a text that stand for themselves: ASCII from the blank on, but
// the quote and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return t;
}();

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLowerHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }

class Scanner {
 public:
  Scanner(std::string_view text, int maxDepth)
      : text_(text), p_(text.data()), end_(text.data() + text.size()), maxDepth_(maxDepth) {
    open_.reserve(16);
    keys_.reserve(16);
  }

  bool run() {
    // What the scanner expects next: a value, or what follows one.
    for (;;) {
      if (!value()) return false;
      for (;;) {
        if (open_.empty()) return p_ == end_;
        if (p_ == end_) return false;
        const char c = *p_++;
        const Open& top = open_.back();
        if (c == ',') {
          if (top.object && !member()) return false;
          break;
        }
        if (c != (top.object ? '}' : ']')) return false;
        if (top.object) keys_.resize(top.keysFrom);
        open_.pop_back();
      }
    }
  }

 private:
  // A value; an opened container leaves its first element (or its end) to
  // run().
  bool value() {
    for (;;) {
      if (p_ == end_) return false;
      switch (*p_) {
        case '{':
          if (!deeperAllowed()) return false;
          ++p_;
          if (p_ != end_ && *p_ == '}') {
            ++p_;
            return true;
          }
          open_.push_back(Open{true, keys_.size()});
          if (!member()) return false;
          continue;  // the member's value
        case '[':
          if (!deeperAllowed()) return false;
          ++p_;
          if (p_ != end_ && *p_ == ']') {
            ++p_;
            return true;
          }
          open_.push_back(Open{false, 0});
          continue;  // the first element
        case '"':
          return string(nullptr);
        case 't':
          return literal("true");
        case 'f':
          return literal("false");
        case 'n':
          return literal("null");
        default:
          return number();
      }
    }
  }

  // Whether a container opened here stays within the depth.
  bool deeperAllowed() const { return maxDepth_ > 0 && open_.size() < static_cast<std::size_t>(maxDepth_); }

  // A key and its colon, with the key not yet seen in this object.
  bool member() {
    if (p_ == end_ || *p_ != '"') return false;
    std::string_view key;
    if (!string(&key)) return false;
    const std::size_t from = open_.back().keysFrom;
    if (keys_.size() - from >= kMaxKeysCompared) return false;
    for (std::size_t i = from; i < keys_.size(); ++i) {
      if (keys_[i] == key) return false;
    }
    keys_.push_back(key);
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    return true;
  }

  bool literal(const char* word) {
    const std::size_t n = std::strlen(word);
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  // A text at the quote; `content` receives what lies between the quotes.
  bool string(std::string_view* content) {
    const char* start = ++p_;
    for (;;) {
      while (p_ != end_ && kPlain[static_cast<unsigned char>(*p_)]) ++p_;
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!escape()) return false;
        continue;
      }
      const std::size_t n = utf8SequenceLength(text_, static_cast<std::size_t>(p_ - text_.data()));
      if (n == 0) return false;
      p_ += n;
    }
    if (content) *content = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return true;
  }

  // An escape that dump() writes, at the backslash.
  bool escape() {
    if (end_ - p_ < 2) return false;
    switch (p_[1]) {
      case '"':
      case '\\':
      case 'b':
      case 't':
      case 'n':
      case 'f':
      case 'r':
        p_ += 2;
        return true;
      case 'u': {
        if (end_ - p_ < 6 || p_[2] != '0' || p_[3] != '0' || !isLowerHex(p_[4]) || !isLowerHex(p_[5])) return false;
        if (p_[4] != '0' && p_[4] != '1') return false;
        const int code = (p_[4] - '0') * 16 + (isDigit(p_[5]) ? p_[5] - '0' : p_[5] - 'a' + 10);
        // The five with a short escape are written short.
        if (code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r') return false;
        p_ += 6;
        return true;
      }
      default:
        return false;
    }
  }

  bool number() {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_ || !isDigit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    const bool negative = *start == '-';
    const std::size_t digits = static_cast<std::size_t>(p_ - start) - (negative ? 1 : 0);
    bool real = false;
    if (p_ != end_ && *p_ == '.') {
      real = true;
      ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      real = true;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    const std::string_view token(start, static_cast<std::size_t>(p_ - start));
    if (real) return realInDumpForm(token);
    if (negative && digits == 1 && start[1] == '0') return false;  // -0 reads as 0
    if (digits <= 18) return true;
    // 19 or 20 digits: an integer while it fits 64 bits, else a real.
    if (negative) {
      std::int64_t v;
      const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
      return r.ec == std::errc() && r.ptr == p_;
    }
    std::uint64_t v;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
    return r.ec == std::errc() && r.ptr == p_;
  }

  static bool realInDumpForm(std::string_view token) {
    double v;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
    if (r.ec != std::errc() || r.ptr != token.data() + token.size() || !std::isfinite(v)) return false;
    return nlohmann::ordered_json(v).dump() == token;
  }

  std::string_view text_;
  const char* p_;
  const char* end_;
  // An open container: an object with its keys from keys_[keysFrom] on, or
  // an array.
  struct Open {
    bool object;
    std::size_t keysFrom;
  };
  std::vector<Open> open_;  // innermost last
  std::vector<std::string_view> keys_;
  int maxDepth_;
};

}  // namespace

bool isDumpForm(std::string_view text, int maxDepth) { return Scanner(text, maxDepth).run(); }

}  // namespace pelko
