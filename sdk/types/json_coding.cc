/*
 * Builds and labels decoding errors, reads integers, and checks, repairs, parses and dumps JSON
 * text. An error starts at the value that failed and gains its path from the inside out, as each
 * enclosing level calls `underKey` or `underIndex`. Both UTF-8 functions walk the text with
 * `sequenceAt`, one stopping at the first ill-formed byte and the other replacing and going on.
 * Failures come back as `DecodeError` values; `parseText` turns the parser's exceptions into them.
 */
#include "sdk/types/json_coding.h"

#include <cstdint>
#include <limits>

#include "platform/channel/json_nesting.h"

namespace pelko::sdk {

std::string_view DecodeError::kindName(Kind kind) {
  switch (kind) {
    case Kind::typeMismatch:
      return "typeMismatch";
    case Kind::valueNotFound:
      return "valueNotFound";
    case Kind::keyNotFound:
      return "keyNotFound";
    case Kind::dataCorrupted:
      return "dataCorrupted";
  }
  // Reached only when `kind` holds a value outside the four cases.
  return "dataCorrupted";
}

std::string DecodeError::description() const {
  std::string text(kindName(kind));
  if (!path.empty()) {
    text += " at ";
    text += path;
  }
  text += ": ";
  text += message;
  return text;
}

// Prepends, so the innermost level must be added first: from the path "value", `underIndex(2)`
// gives "[2].value" and `underKey("datas")` then gives "datas[2].value". No dot is put before a
// bracket.
DecodeError& DecodeError::underKey(std::string_view key) {
  std::string prefixed(key);
  if (!path.empty() && path.front() != '[') prefixed += '.';
  prefixed += path;
  path = std::move(prefixed);
  return *this;
}

DecodeError& DecodeError::underIndex(std::size_t index) {
  std::string prefixed = "[";
  prefixed += std::to_string(index);
  prefixed += ']';
  if (!path.empty() && path.front() != '[') prefixed += '.';
  prefixed += path;
  path = std::move(prefixed);
  return *this;
}

}  // namespace pelko::sdk

namespace pelko::sdk::detail {
namespace {

std::string_view foundName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "an integer";
    case Json::value_t::number_float:
      return "a floating-point number";
    case Json::value_t::binary:
      return "binary data";
    case Json::value_t::discarded:
      return "a discarded value";
  }
  return "an unknown value";
}

// Leaves `path` unset; the callers that know the position add it.
DecodeError make(DecodeError::Kind kind, std::string message) {
  DecodeError e;
  e.kind = kind;
  e.message = std::move(message);
  return e;
}

// Length of the well-formed UTF-8 sequence at text[i], or 0 when ill-formed;
// `bad` then is the length of its maximal ill-formed subpart (at least 1).
std::size_t sequenceAt(std::string_view text, std::size_t i, std::size_t& bad) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  // These bounds narrow for some lead bytes and apply to the second byte only; later bytes take
  // the full 0x80 to 0xBF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= text.size()) return 0;
    const unsigned char b = byte(i + k);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return 0;
    // Counts the bytes accepted so far. For E2 82 41 the second byte passes and the third fails,
    // so `bad` is 2 and the 41 is read afresh as "A". A text cut off after E2 82 also leaves 2.
    bad = k + 1;
  }
  return length;
}

}  // namespace

DecodeError typeMismatch(std::string_view expected, const Json& found) {
  std::string message = "expected ";
  message += expected;
  message += ", found ";
  message += foundName(found);
  // The logic sends a stored JSON column nested past what an answer may
  // carry as its text: such a text says why it is no list or model. (The
  // acceptor parses without a tree or a call per level.)
  if (found.is_string()) {
    const auto& text = found.get_ref<const std::string&>();
    // The depth test comes first, so the full syntax check runs only on deeply nested texts; it
    // rules out strings that merely contain many brackets.
    if (jsonNestingDepth(text, kMaxRowsColumnDepth) > kMaxRowsColumnDepth && Json::accept(text)) {
      message += " holding JSON nested deeper than " + std::to_string(kMaxRowsColumnDepth) + " levels";
    }
  }
  return make(DecodeError::Kind::typeMismatch, std::move(message));
}

DecodeError valueNotFound(std::string_view expected) {
  std::string message = "expected ";
  message += expected;
  message += ", found null";
  return make(DecodeError::Kind::valueNotFound, std::move(message));
}

DecodeError keyNotFound(std::string_view key) {
  std::string message = "no value for the key \"";
  message += key;
  message += "\"";
  DecodeError e = make(DecodeError::Kind::keyNotFound, std::move(message));
  // The path is set here already, so a caller adds only the levels above; `underKey` with the same
  // key would name it twice.
  e.path = std::string(key);
  return e;
}

std::optional<DecodeError> readInteger(const Json& value, std::int64_t& out) {
  // `is_number_integer()` is also true for unsigned values, so they are excluded here and get the
  // range check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    out = value.get<std::int64_t>();
    return std::nullopt;
  }
  if (value.is_number_unsigned()) {
    // The parser keeps every non-negative integer unsigned; one above
    // INT64_MAX would wrap in get<int64_t>().
    const auto u = value.get<std::uint64_t>();
    // 9223372036854775807 passes; 9223372036854775808 is refused.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return make(DecodeError::Kind::dataCorrupted,
                  "the number " + std::to_string(u) + " does not fit in a signed 64-bit integer");
    }
    out = static_cast<std::int64_t>(u);
    return std::nullopt;
  }
  // Floats end here too, even 2.0; `out` is left untouched on every failure.
  return typeMismatch("an integer", value);
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  std::size_t bad = 0;
  while (i < text.size()) {
    const std::size_t n = sequenceAt(text, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string validUtf8(std::string_view text) {
  std::size_t i = 0;
  std::size_t bad = 0;
  // Fast path: well-formed text is copied as it is.
  while (i < text.size()) {
    const std::size_t n = sequenceAt(text, i, bad);
    if (n == 0) break;
    i += n;
  }
  if (i == text.size()) return std::string(text);

  std::string out(text.substr(0, i));
  // A lone bad byte grows to three, so the 8 spare bytes cover four of them before the string may
  // have to reallocate.
  out.reserve(text.size() + 8);
  while (i < text.size()) {
    const std::size_t n = sequenceAt(text, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // `bad` is at least 1, so the loop always advances.
      i += bad;
    } else {
      out.append(text.data() + i, n);
      i += n;
    }
  }
  return out;
}

std::string dumpText(const Json& json) {
  // -1 means no line breaks or indentation, and `false` keeps non-ASCII characters unescaped. The
  // `replace` handler substitutes ill-formed UTF-8, where the default one throws.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<DecodeError> parseText(std::string_view text, Json& out) {
  try {
    out = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return make(DecodeError::Kind::dataCorrupted,
                std::string("the text is not valid JSON: ") + e.what());
  } catch (const std::exception& e) {
    return make(DecodeError::Kind::dataCorrupted,
                std::string("the text could not be read: ") + e.what());
  }
  return std::nullopt;
}

}  // namespace pelko::sdk::detail
