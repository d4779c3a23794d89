// Strict UTF-8 checking and lenient decoding of byte texts from the device.
// Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// nullopt when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF); otherwise the error text, e.g.
// "Invalid UTF-8 byte (at offset 3)" or "Unfinished UTF-8 sequence (at offset 5)".
std::optional<std::string> utf8Error(std::string_view bytes);
// The text with every ill-formed sequence replaced by U+FFFD.
std::string utf8Lenient(std::string_view bytes);
// The length of the well-formed sequence that starts at `at` (at < size), 0
// when the bytes there are ill-formed or cut short.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at);

}  // namespace pelko
