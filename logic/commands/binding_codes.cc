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
  return bytesJsonText(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace pelko
