/*
 * Turns the host's JSON texts into request structs, reporting bad input through an outcome and not
 * an exception. Both parsers start with parseJson and an object test, then part ways: the bind
 * parser leaves defaults for absent or mistyped fields, while the upload parser stops at the first
 * one it cannot use. Upload elements may be numbers or texts, and both kinds end in the same
 * 0..255 check.
 */
#include "logic/bridge/bridge_arguments.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "logic/model/utf8_text.h"

namespace pelko::bridge {

namespace {

using Json = nlohmann::ordered_json;

// Parses without throwing (ill-formed UTF-8 read as U+FFFD); a discarded
// value for text that is no JSON.
Json parseJson(std::string_view text) {
  const std::string lenient = utf8Lenient(text);
  return Json::parse(lenient.begin(), lenient.end(), nullptr, /*allow_exceptions=*/false);
}

// A JSON integer as 64 bits; none for another kind or an unsigned value past
// the signed range.
std::optional<std::int64_t> jsonInteger(const Json& value) {
  // is_number_integer() is true for unsigned values too, so this branch must come first; otherwise
  // 9223372036854775808 would come out negative.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Appends the UTF-16 code units of one code point.
void appendUnits(std::vector<std::int64_t>& out, std::uint32_t cp) {
  if (cp >= 0x10000) {
    // A surrogate pair carries the 20 bits left after this subtraction, ten in each half: U+1F600
    // leaves 0xF600, which gives 0xD83D and 0xDE00.
    cp -= 0x10000;
    out.push_back(0xD800 + (cp >> 10));
    out.push_back(0xDC00 + (cp & 0x3FF));
  } else {
    out.push_back(cp);
  }
}

}  // namespace

BindRequest parseBindRequest(std::string_view text) {
  BindRequest request;
  const Json json = parseJson(text);
  if (json.is_discarded()) {
    request.outcome = BindRequest::Outcome::notJson;
    return request;
  }
  if (!json.is_object()) {
    request.outcome = BindRequest::Outcome::notObject;
    return request;
  }
  if (auto it = json.find("bindType"); it != json.end()) {
    // A bindType of another kind, such as 1.0 or "2", keeps the default 1. Only an integer outside
    // int is refused, and then address and pairCode stay unread.
    if (it->is_number_integer() || it->is_number_unsigned()) {
      const auto value = jsonInteger(*it);
      if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
        request.outcome = BindRequest::Outcome::badBindType;
        return request;
      }
      request.bindType = static_cast<int>(*value);
    }
  }
  if (auto it = json.find("address"); it != json.end() && it->is_string()) {
    request.address = it->get<std::string>();
  }
  if (auto it = json.find("pairCode"); it != json.end() && it->is_string()) {
    request.pairCode = it->get<std::string>();
  }
  return request;
}

std::optional<std::vector<std::int64_t>> pairCodeList(std::string_view utf8) {
  const std::string text = utf8Lenient(utf8);
  std::vector<std::int64_t> units;
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = b0;
    std::size_t length = 1;
    // The lead byte alone decides the length, which relies on utf8Lenient having replaced
    // ill-formed sequences. For E4 BD A0 the code point grows from 0x4 to 0x13D to 0x4F60.
    if (b0 >= 0xF0) {
      length = 4;
      cp = b0 & 0x07;
    } else if (b0 >= 0xE0) {
      length = 3;
      cp = b0 & 0x0F;
    } else if (b0 >= 0xC0) {
      length = 2;
      cp = b0 & 0x1F;
    }
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    appendUnits(units, cp);
    i += length;
  }
  // Counted before the closing 0 is added, and in code units: two characters beyond U+FFFF are
  // enough to reach 4.
  if (units.size() < 4) return std::nullopt;
  units.push_back(0);
  return units;
}

std::optional<std::int64_t> parseIntegerText(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The prefix counts only when something follows it, so "0x" stays decimal and fails at the x.
  // The sign is already gone here, so "-0x10" reads as -16.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate as a negative number so that the minimum fits.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    // Division truncates towards zero, which makes this the exact limit for value * base - digit.
    // With base 10 and value -922337203685477580, digit 8 still fits and digit 9 is refused,
    // before the multiplication could overflow.
    if (value < (kMin + digit) / base) return std::nullopt;
    value = value * base - digit;
  }
  if (negative) return value;
  // The minimum has no positive counterpart: "-9223372036854775808" was returned above, but the
  // same digits without the minus give none.
  if (value == kMin) return std::nullopt;
  return -value;
}

UploadRequest parseUploadRequest(std::string_view text) {
  UploadRequest request;
  const Json json = parseJson(text);
  if (json.is_discarded()) {
    request.outcome = UploadRequest::Outcome::notJson;
    request.problem = "上传参数不是JSON";
    return request;
  }
  if (!json.is_object()) {
    request.outcome = UploadRequest::Outcome::notObject;
    request.problem = "不是字典";
    return request;
  }
  auto name = json.find("fileName");
  if (name == json.end() || !name->is_string()) {
    request.outcome = UploadRequest::Outcome::noFileName;
    request.problem = "fileName 不是文本";
    return request;
  }
  request.fileName = name->get<std::string>();
  auto data = json.find("fileData");
  if (data == json.end() || !data->is_array()) {
    request.outcome = UploadRequest::Outcome::noFileData;
    request.problem = "fileData 不是数组";
    return request;
  }
  request.fileData.reserve(data->size());
  std::size_t index = 0;
  for (const auto& element : *data) {
    std::optional<std::int64_t> value;
    if (element.is_string()) {
      value = parseIntegerText(element.get_ref<const std::string&>());
    } else {
      value = jsonInteger(element);
    }
    // Fractions, booleans and nulls arrive here without a value and fail along with 256 or -1; the
    // text "0xff" passes as 255.
    if (!value || *value < 0 || *value > 255) {
      request.outcome = UploadRequest::Outcome::badElement;
      request.problem = "fileData[" + std::to_string(index) + "] 不是0到255的整数";
      // A refused request carries no partial bytes, though its fileName stays set.
      request.fileData.clear();
      return request;
    }
    request.fileData.push_back(static_cast<std::uint8_t>(*value));
    ++index;
  }
  return request;
}

std::string byteListText(const std::vector<std::uint8_t>& bytes) {
  std::string text = "[";
  // Three digits and a separator make at most 5 characters per byte, so the text is allocated
  // once.
  text.reserve(bytes.size() * 5 + 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += ", ";
    text += std::to_string(bytes[i]);
  }
  text += ']';
  return text;
}

}  // namespace pelko::bridge
