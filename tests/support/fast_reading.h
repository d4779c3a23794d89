// Test and fuzz support: the facade's fast reading of a stored-data answer
// text against the thorough one (parse within the nesting limit, then
// decode), which must agree wherever the fast one takes a text.
//
// fastAgainstThorough<T>(text) is "fast" when the fast reading took the text
// and gave the thorough way's model with no line written, "thorough" when it
// left the text to the thorough way, and otherwise says what is wrong.
// fastAgainstThoroughAs(name, text) does it with the model of the answer
// `name`, or gives "" for a name that is no stored-data answer.
//
// Header-only; no state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sdk/facade/parse_json.h"
#include "sdk/types/activity_model.h"
#include "sdk/types/base_model.h"
#include "sdk/types/heart_rate_model.h"
#include "sdk/types/noise_model.h"
#include "sdk/types/oxygen_model.h"
#include "sdk/types/sleep_model.h"
#include "sdk/types/sport_model.h"
#include "sdk/types/stress_model.h"
#include "sdk/types/text_reader.h"

namespace pelko::testing {

template <class T>
std::string fastAgainstThorough(const std::string& text) {
  using sdk::ParseJson;
  auto fast = sdk::detail::decodeCleanText<T>(text, ParseJson::kMaxDepth);
  if (!fast) return "thorough";
  std::vector<std::string> lines;
  const ParseJson::ErrorLine errorLine = [&](const std::string& description) { lines.push_back(description); };
  auto json = ParseJson::parse(text, errorLine);
  auto thorough = json ? ParseJson::jsonToModel<T>(*json, errorLine) : nullptr;
  if (!thorough) return "fast, where the thorough way refuses it: " + (lines.empty() ? std::string() : lines[0]);
  if (!lines.empty()) return "fast, where the thorough way leaves a row out: " + lines[0];
  if (!fast->leftOut.empty()) return "fast, with rows left out";
  if (fast->toJsonText() != thorough->toJsonText()) {
    return "fast " + fast->toJsonText() + ", thorough " + thorough->toJsonText();
  }
  return "fast";
}

inline std::string fastAgainstThoroughAs(std::string_view name, const std::string& text) {
  using namespace sdk;
  if (name == "getActivityNewTimeData") return fastAgainstThorough<BaseModel<std::vector<ActivityModel>>>(text);
  if (name == "getSleepNewTimeData") return fastAgainstThorough<BaseModel<std::vector<SleepModel>>>(text);
  if (name == "getHeartRateNewTimeData") return fastAgainstThorough<BaseModel<std::vector<HeartRateModel>>>(text);
  if (name == "getStressNewTimeData") return fastAgainstThorough<BaseModel<std::vector<StressModel>>>(text);
  if (name == "getNoiseNewTimeData") return fastAgainstThorough<BaseModel<std::vector<NoiseModel>>>(text);
  if (name == "getSpoNewTimeData") return fastAgainstThorough<BaseModel<std::vector<OxygenModel>>>(text);
  if (name == "getSportRecord" || name == "getSportTimeData") {
    return fastAgainstThorough<BaseModel<std::vector<SportModel>>>(text);
  }
  if (name == "getSportDetails") return fastAgainstThorough<BaseModel<SportModel>>(text);
  if (name == "delSportRecord") return fastAgainstThorough<BaseModel<BaseDataModel>>(text);
  return "";
}

}  // namespace pelko::testing
