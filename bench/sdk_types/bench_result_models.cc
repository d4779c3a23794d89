// Decoding the largest stored-data answers the facade reads: a year of minute
// heart rate (365 days of 1440 samples) and a year of workouts with their
// series. Each is measured as the JSON parse alone and as parse plus model
// decoding, so the ratio shows what the models add to the parse.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/types/base_model.h"
#include "sdk/types/heart_rate_model.h"
#include "sdk/types/sport_model.h"

namespace {

using Json = nlohmann::ordered_json;
using namespace pelko::sdk;

std::string yearOfHeartRate() {
  auto rows = Json::array();
  std::uint32_t seed = 7;
  for (int day = 0; day < 365; ++day) {
    auto datas = Json::array();
    for (int minute = 0; minute < 1440; ++minute) {
      seed = seed * 1664525u + 1013904223u;
      datas.push_back(Json{{"offset", 1}, {"value", 50 + static_cast<int>(seed >> 26)}});
    }
    rows.push_back(Json{{"id", day + 1},
                        {"userID", 1},
                        {"deviceId", "1"},
                        {"creat_time", "2024-01-01"},
                        {"offset_last", 1440},
                        {"silent_hr", 55},
                        {"min", 50},
                        {"max", 113},
                        {"average", 80},
                        {"raisedHr", 0},
                        {"hr_interval", "[{\"threshold\":100,\"minute\":5}]"},
                        {"datas", datas}});
  }
  return Json{{"code", 0}, {"data", rows}, {"error", ""}}.dump();
}

std::string yearOfWorkouts() {
  auto rows = Json::array();
  for (int n = 0; n < 365; ++n) {
    auto row = Json::object();
    row["id"] = n + 1;
    row["userID"] = 1;
    row["deviceId"] = "1";
    row["creatTime"] = "2024-01-01";
    row["startTime"] = "2024-01-01 07:00:00";
    row["endTime"] = "2024-01-01 08:00:00";
    row["sportType"] = n % 97;
    for (const char* key : {"isConnectApp", "sportStartType", "durations", "goalType", "goalData",
                            "avgHrValue", "maxHrValue", "minHrValue", "totalStep", "totalCalories",
                            "totalDistance", "vozmax", "grade", "recoveryTime"}) {
      row[key] = n % 7;
    }
    auto series = Json::array();
    for (int i = 0; i < 60; ++i) series.push_back(100 + i);
    for (const char* key : {"hrValueItem", "kmSpeedItem", "stepFrequencyItem", "kmPaceItem",
                            "stepStrideItem", "miSpeedItem", "miPaceItem"}) {
      row[key] = series;
    }
    auto trail = Json::array();
    for (int i = 0; i < 600; ++i)
      trail.push_back(Json{{"latitude", 31000000 + i}, {"longitude", -121000000 - i}});
    row["trailData"] = trail;
    rows.push_back(row);
  }
  return Json{{"code", 0}, {"data", rows}, {"error", ""}}.dump();
}

void parseOnly(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto json = Json::parse(text);
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <class T>
void parseAndDecode(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto decoded = T::fromJsonText(text);
    if (!decoded) state.SkipWithError("did not decode");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_HeartRateYear_Parse(benchmark::State& state) {
  static const std::string text = yearOfHeartRate();
  parseOnly(state, text);
}
void BM_HeartRateYear_Decode(benchmark::State& state) {
  static const std::string text = yearOfHeartRate();
  parseAndDecode<BaseModel<std::vector<HeartRateModel>>>(state, text);
}
void BM_WorkoutYear_Parse(benchmark::State& state) {
  static const std::string text = yearOfWorkouts();
  parseOnly(state, text);
}
void BM_WorkoutYear_Decode(benchmark::State& state) {
  static const std::string text = yearOfWorkouts();
  parseAndDecode<BaseModel<std::vector<SportModel>>>(state, text);
}

BENCHMARK(BM_HeartRateYear_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeartRateYear_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkoutYear_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkoutYear_Decode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
