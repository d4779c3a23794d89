#include "sdk/facade/parse_json.h"

#include <exception>

#include "platform/channel/json_nesting.h"

namespace pelko::sdk {

std::optional<ParseJson::Json> ParseJson::parse(std::string_view text, const ErrorLine& errorLine) {
  if (jsonNestingDepth(text, kMaxDepth) > kMaxDepth) {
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
