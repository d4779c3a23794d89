// Decoding the largest stored-data answers the facade reads: a year of minute
// heart rate (366 days of 1440 samples) and a year of workouts with their
// series and tracks, and a year of every other stored kind.
//
//   *_Parse   the JSON parse alone (nlohmann, a tree)
//   *_Decode  parse plus model decoding, as a host's fromJsonText does
//   *_Facade  what the facade does with an answer: the text straight into
//             the model it hands to the callback
//
// Bytes per second are of answer text. Each benchmark also decodes once
// outside the timing with the heap counted: heap_peak_MiB is the most the
// heap grew above where it stood (the text itself not counted), model_MiB
// what the finished model holds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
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
#include "tests/support/stored_answers.h"

namespace {

std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void counted(void* p) {
  const auto now = liveBytes += static_cast<std::int64_t>(malloc_usable_size(p));
  auto peak = peakBytes.load(std::memory_order_relaxed);
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  counted(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  liveBytes -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using Json = nlohmann::ordered_json;
using namespace pelko::sdk;
namespace answers = pelko::testing;

constexpr int kYear = 366;

const std::string& heartRateYear() {
  static const std::string text = answers::heartRateAnswer(kYear);
  return text;
}
const std::string& workoutYear() {
  static const std::string text = answers::workoutsAnswer(kYear);
  return text;
}

// Runs `decode` once with the heap counted, and reports what it added.
template <class Decode>
void countHeap(benchmark::State& state, Decode decode) {
  const auto before = liveBytes.load();
  peakBytes = before;
  {
    auto result = decode();
    state.counters["model_MiB"] = static_cast<double>(liveBytes.load() - before) / (1 << 20);
    benchmark::DoNotOptimize(result);
  }
  state.counters["heap_peak_MiB"] = static_cast<double>(peakBytes.load() - before) / (1 << 20);
}

void parseOnly(benchmark::State& state, const std::string& text) {
  countHeap(state, [&] { return Json::parse(text); });
  for (auto _ : state) {
    auto json = Json::parse(text);
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <class T>
void parseAndDecode(benchmark::State& state, const std::string& text) {
  countHeap(state, [&] { return T::fromJsonText(text); });
  for (auto _ : state) {
    auto decoded = T::fromJsonText(text);
    if (!decoded) state.SkipWithError("did not decode");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <class T>
void facade(benchmark::State& state, const std::string& text) {
  bool errors = false;
  const ParseJson::ErrorLine errorLine = [&](const std::string&) { errors = true; };
  countHeap(state, [&] { return ParseJson::textToModel<T>(text, errorLine); });
  for (auto _ : state) {
    auto model = ParseJson::textToModel<T>(text, errorLine);
    if (!model) state.SkipWithError("did not decode");
    benchmark::DoNotOptimize(model);
  }
  if (errors) state.SkipWithError("rows were left out");
  state.counters["answer_MB"] = static_cast<double>(text.size()) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_HeartRateYear_Parse(benchmark::State& state) { parseOnly(state, heartRateYear()); }
void BM_HeartRateYear_Decode(benchmark::State& state) {
  parseAndDecode<BaseModel<std::vector<HeartRateModel>>>(state, heartRateYear());
}
void BM_HeartRateYear_Facade(benchmark::State& state) {
  facade<BaseModel<std::vector<HeartRateModel>>>(state, heartRateYear());
}
void BM_WorkoutYear_Parse(benchmark::State& state) { parseOnly(state, workoutYear()); }
void BM_WorkoutYear_Decode(benchmark::State& state) {
  parseAndDecode<BaseModel<std::vector<SportModel>>>(state, workoutYear());
}
void BM_WorkoutYear_Facade(benchmark::State& state) {
  facade<BaseModel<std::vector<SportModel>>>(state, workoutYear());
}

// A year of another kind, through the facade.
template <class M, std::string (*answer)(int)>
void kindYear(benchmark::State& state) {
  static const std::string text = answer(kYear);
  facade<BaseModel<std::vector<M>>>(state, text);
}
void BM_StressYear_Facade(benchmark::State& state) { kindYear<StressModel, &answers::stressAnswer>(state); }
void BM_NoiseYear_Facade(benchmark::State& state) { kindYear<NoiseModel, &answers::noiseAnswer>(state); }
void BM_OxygenYear_Facade(benchmark::State& state) { kindYear<OxygenModel, &answers::oxygenAnswer>(state); }
void BM_ActivityYear_Facade(benchmark::State& state) { kindYear<ActivityModel, &answers::activityAnswer>(state); }
void BM_SleepYear_Facade(benchmark::State& state) { kindYear<SleepModel, &answers::sleepAnswer>(state); }

BENCHMARK(BM_HeartRateYear_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeartRateYear_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeartRateYear_Facade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkoutYear_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkoutYear_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkoutYear_Facade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StressYear_Facade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoiseYear_Facade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OxygenYear_Facade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActivityYear_Facade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SleepYear_Facade)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
