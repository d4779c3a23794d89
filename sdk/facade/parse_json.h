// Internal to the facade: reading the JSON texts the logic library sends.
//
// ParseJson::parse reads one text (at most kMaxAnswerDepth = 100 levels of
// nesting, see json_nesting.h; well-formed UTF-8, valid JSON); jsonToModel
// decodes a parsed value as a result model; textToModel is the two in one,
// and fast. Every failure is reported through `errorLine` as the description
// that follows "Error converting string to dictionary: "; nothing throws.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/channel/json_nesting.h"
#include "sdk/types/text_reader.h"

namespace pelko::sdk {

class ParseJson {
 public:
  using Json = nlohmann::ordered_json;
  using ErrorLine = std::function<void(const std::string& description)>;

  // Nesting deeper than this is refused before it is parsed.
  static constexpr int kMaxDepth = kMaxAnswerDepth;

  // The parsed value, or nullopt after one errorLine call.
  static std::optional<Json> parse(std::string_view text, const ErrorLine& errorLine);

  // The model decoded from `json`, or nullptr after one errorLine call. A
  // list decoded row by row gives its good rows; each row left out gives one
  // errorLine call naming it.
  template <class T>
  static std::shared_ptr<T> jsonToModel(const Json& json, const ErrorLine& errorLine) {
    auto decoded = T::fromJson(json);
    if (!decoded) {
      errorLine(decoded.error().description());
      return nullptr;
    }
    for (const auto& left : decoded.leftOut()) errorLine(left.description());
    return std::move(decoded).share();
  }

  // jsonToModel of parse: the same model, the same errorLine calls. A text
  // that decodes cleanly is read straight into the model, without a JSON
  // tree; any other is parsed and decoded, which names what is off.
  template <class T>
  static std::shared_ptr<T> textToModel(const std::string& text, const ErrorLine& errorLine) {
    if (auto model = detail::decodeCleanText<T>(text, kMaxDepth)) return std::make_shared<T>(std::move(*model));
    auto json = parse(text, errorLine);
    if (!json) return nullptr;
    return jsonToModel<T>(*json, errorLine);
  }
};

}  // namespace pelko::sdk
