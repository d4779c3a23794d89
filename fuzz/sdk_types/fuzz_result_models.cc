// Any text decoded as each answer the facade reads: decoding never throws or
// crashes, and whatever decodes encodes to a text that decodes to the same
// model again. The facade's fast reading of a stored-data answer agrees with
// the thorough one wherever it takes the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/types/activity_model.h"
#include "sdk/types/base_model.h"
#include "sdk/types/device_info.h"
#include "sdk/types/device_model.h"
#include "sdk/types/heart_rate_model.h"
#include "sdk/types/noise_model.h"
#include "sdk/types/oxygen_model.h"
#include "sdk/types/sleep_model.h"
#include "sdk/types/sport_model.h"
#include "sdk/types/stress_model.h"
#include "tests/support/fast_reading.h"

namespace {

using namespace pelko::sdk;

// Text that T refuses passes, because only accepted text has something to compare. The check
// compares the JSON of two decodings, not the input with its output, so input may lose spacing or
// unknown parts on the first pass. The second pass must be exact: the encoder's own text has to
// decode, give equal JSON and leave nothing out.
template <class T>
void roundTrip(std::string_view text) {
  auto decoded = T::fromJsonText(text);
  if (!decoded) return;
  const auto encoded = decoded->toJson();
  auto again = T::fromJsonText(decoded->toJsonText());
  if (!again || again->toJson() != encoded || !again.leftOut().empty()) std::abort();
}

// Each input is tried under all of these names, so one text exercises the reading for every kind
// of answer.
constexpr std::string_view kStoredAnswers[] = {
    "getActivityNewTimeData", "getSleepNewTimeData", "getHeartRateNewTimeData", "getStressNewTimeData",
    "getNoiseNewTimeData",    "getSpoNewTimeData",   "getSportRecord",          "getSportDetails",
    "delSportRecord"};

// Two verdicts pass. Any other is printed before the abort, so that the log shows which name
// failed and how, which the saved input alone doesn't tell.
void fastAgrees(std::string_view name, const std::string& text) {
  const std::string verdict = pelko::testing::fastAgainstThoroughAs(name, text);
  if (verdict == "fast" || verdict == "thorough") return;
  // A string_view need not end in a zero byte, hence the explicit length.
  std::fprintf(stderr, "result models: %.*s: %s\n", static_cast<int>(name.size()), name.data(), verdict.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  roundTrip<BaseModel<std::vector<ActivityModel>>>(text);
  roundTrip<BaseModel<std::vector<SleepModel>>>(text);
  roundTrip<BaseModel<std::vector<HeartRateModel>>>(text);
  roundTrip<BaseModel<std::vector<StressModel>>>(text);
  roundTrip<BaseModel<std::vector<NoiseModel>>>(text);
  roundTrip<BaseModel<std::vector<OxygenModel>>>(text);
  roundTrip<BaseModel<std::vector<SportModel>>>(text);
  roundTrip<BaseModel<SportModel>>(text);
  roundTrip<BaseModel<BaseDataModel>>(text);
  roundTrip<DeviceInfo>(text);
  // One owned copy serves the whole loop, as fastAgrees() takes a std::string.
  const std::string answer(text);
  for (std::string_view name : kStoredAnswers) fastAgrees(name, answer);
  // Rows are tested one by one: each decoded device is encoded again and that text, not the raw
  // input, goes through the round trip.
  auto scan = decodeRowsText<ScanDeviceModel>(text);
  if (scan) {
    for (const auto& device : *scan) roundTrip<ScanDeviceModel>(device.toJsonText());
  }
  return 0;
}
