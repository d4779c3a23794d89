/*
 * Turns byte and integer sequences into bracketed decimal text, so that bytes 1, 20 and 255 become
 * "[1,20,255]".
 */
#include "logic/commands/binding_codes.h"

namespace pelko {

std::string bytesJsonText(std::span<const std::uint8_t> bytes) {
  std::string text = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(bytes[i]);
  }
  text += ']';
  return text;
}

std::string bytesJsonText(const std::string& bytes) {
  // The cast to unsigned bytes matters where char is signed: byte 0xFF must print as 255, not -1.
  return bytesJsonText(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string integersJsonText(std::span<const std::int64_t> values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(values[i]);
  }
  text += ']';
  return text;
}

}  // namespace pelko
