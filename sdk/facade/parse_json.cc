/*
 * parse() measures nesting with a flat scan first, so a text that is too deep is refused before a
 * tree is built, and it turns the library's exceptions into one errorLine call.
 */
#include "sdk/facade/parse_json.h"

#include <exception>

namespace pelko::sdk {

int ParseJson::nestingDepth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      // An escaped quote must not end the string, or brackets after it would count.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        // With limit 100, the 101st open level returns 101 at once.
        if (deepest > limit) return deepest;
        break;
      case ']':
      case '}':
        // Stray closers never push the depth below zero; rejecting them is left to the parser.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

std::optional<ParseJson::Json> ParseJson::parse(std::string_view text, const ErrorLine& errorLine) {
  if (nestingDepth(text, kMaxDepth) > kMaxDepth) {
    errorLine("JSON nested deeper than " + std::to_string(kMaxDepth) + " levels");
    return std::nullopt;
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    errorLine(e.what());
    return std::nullopt;
  }
}

}  // namespace pelko::sdk
