// The host's JSON request texts ("bindDevice", "upload") and the small
// readings the request handlers share.
//
// Everything here is a pure function on copies; nothing is logged (the bind
// request carries the pairing code, which must never reach a log). Any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::bridge {

// A bind request text {"bindType", "address", "pairCode"}.
struct BindRequest {
  enum class Outcome {
    ok,
    notJson,       // the text is no JSON
    notObject,     // valid JSON, but no object
    badBindType,   // "bindType" is an integer that is no binding method number (outside int32)
  };
  Outcome outcome = Outcome::ok;
  int bindType = 1;                    // "bindType" when it is an integer, else 1
  std::string address;                 // "address" when it is a text, else ""
  std::optional<std::string> pairCode; // "pairCode" when it is a text
};
BindRequest parseBindRequest(std::string_view text);

// The pairing code the command layer compares: one integer per UTF-16 code
// unit of `utf8` (ill-formed UTF-8 read as U+FFFD), then 0; none for a text
// of fewer than 4 code units.
std::optional<std::vector<std::int64_t>> pairCodeList(std::string_view utf8);

// An upload request text {"fileName", "fileData"}.
struct UploadRequest {
  enum class Outcome {
    ok,
    notJson,
    notObject,
    noFileName,   // "fileName" absent or no text
    noFileData,   // "fileData" absent or no array
    badElement,   // an element that is no integer in 0..255
  };
  Outcome outcome = Outcome::ok;
  std::string fileName;
  std::vector<std::uint8_t> fileData;
  std::string problem;  // what went wrong, for the console
};
UploadRequest parseUploadRequest(std::string_view text);

// An integer text: blanks around it, an optional sign, then decimal digits or
// "0x" and hexadecimal digits. None for anything else or a value past 64 bits.
std::optional<std::int64_t> parseIntegerText(std::string_view text);

// "[1, 2, 3]": a byte list as the console shows it.
std::string byteListText(const std::vector<std::uint8_t>& bytes);

}  // namespace pelko::bridge
