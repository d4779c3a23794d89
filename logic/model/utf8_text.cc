/*
 * Tests bytes against the UTF-8 rules. sequenceAt judges the one sequence at an index, and the
 * public functions build on it: one returns its length, one stops at the first error and one
 * copies while repairing.
 */
#include "logic/model/utf8_text.h"

#include <cstdint>

namespace pelko {

namespace {

// Length of the well-formed sequence at `i`, 0 when ill-formed; `unfinished`
// tells an ending cut short from a wrong byte.
std::size_t sequenceAt(std::string_view s, std::size_t i, bool& unfinished) {
  unfinished = false;
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t n;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    // The second byte has a narrower range after some lead bytes: E0 80 would begin an overlong
    // form, ED A0 a surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Bytes 80 to C1 and F5 to FF start no sequence.
    return 0;
  }
  for (std::size_t k = 1; k < n; ++k) {
    // The bytes before the end did fit: a final E2 82 is unfinished, whereas E2 41 is a wrong
    // byte.
    if (i + k >= s.size()) {
      unfinished = true;
      return 0;
    }
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    const std::uint8_t l = k == 1 ? lo : 0x80;
    const std::uint8_t h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
  }
  return n;
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view s, std::size_t at) {
  bool unfinished = false;
  return sequenceAt(s, at, unfinished);
}

std::optional<std::string> utf8Error(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    bool unfinished = false;
    const std::size_t n = sequenceAt(s, i, unfinished);
    if (n == 0) {
      return std::string(unfinished ? "Unfinished UTF-8 sequence" : "Invalid UTF-8 byte") +
             " (at offset " + std::to_string(i) + ")";
    }
    i += n;
  }
  return std::nullopt;
}

std::string utf8Lenient(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    bool unfinished = false;
    const std::size_t n = sequenceAt(s, i, unfinished);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Advances one byte only, so a final E2 82 gives two replacement characters.
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace pelko
