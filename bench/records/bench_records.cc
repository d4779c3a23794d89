// Parsing a year of health records, one record stream per kind, with and
// without the day-log line the frame parser writes for every model.
//
//   Parse/<kind>        the record parser alone, no runtime bound: nothing can
//                       be logged or printed (a complete stream logs nothing
//                       anyway; the workout parser's console line needs a runtime)
//   ParseBound/<kind>   the parser with an EngineEnv bound (workout console lines)
//   ParseText/<kind>    parser + the model's text form
//   ParseLog/<kind>     parser + text form + PelkoLog::info + the writer draining
//                       its queue to the day file on disk
//
// Counters: records/s (stream records), items/s (decoded items and heads),
// MB/s (stream bytes, 10^6), log_MB (text form size per stream).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "logic/model/health_data_models.h"
#include "logic/tools/pelko_file_manage2.h"
#include "logic/tools/pelko_logs.h"
#include "platform/engine_env.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class Stream {
 public:
  void record(std::uint8_t key, const Bytes& value) {
    bytes.push_back(key);
    bytes.push_back(0);
    const auto n = static_cast<std::uint32_t>(value.size());
    for (int s = 0; s < 32; s += 8) bytes.push_back(static_cast<std::uint8_t>(n >> s));
    bytes.insert(bytes.end(), value.begin(), value.end());
    ++records;
  }
  Bytes bytes;
  std::size_t records = 0;
  std::size_t items = 0;
};

Bytes dayHead(std::size_t size, int day) {
  Bytes h(size, 0);
  h[0] = 0xE9;  // 2025
  h[1] = 0x07;
  h[2] = static_cast<std::uint8_t>(1 + day / 31 % 12);
  h[3] = static_cast<std::uint8_t>(1 + day % 28);
  for (std::size_t i = 4; i < size; ++i) h[i] = static_cast<std::uint8_t>(i * 7 + day);
  return h;
}

// `perDay` items of `itemSize` random bytes per day, under a head of `headSize`.
Stream seriesYear(std::size_t headSize, std::size_t itemSize, std::size_t perDay,
                  std::uint8_t itemKey = 2, int days = 365) {
  std::mt19937 rng(7);
  Stream s;
  for (int day = 0; day < days; ++day) {
    s.record(1, dayHead(headSize, day));
    Bytes items(perDay * itemSize);
    for (std::size_t i = 0; i < items.size(); ++i) {
      items[i] = static_cast<std::uint8_t>(i % itemSize == 0 ? 1 : 40 + rng() % 120);
    }
    s.record(itemKey, items);
    s.items += 1 + perDay;
  }
  return s;
}

Stream sportYear() {
  std::mt19937 rng(11);
  Stream s;
  for (int w = 0; w < 156; ++w) {  // three 45-minute workouts a week
    Bytes head = dayHead(106, w);
    head[1] = 1;
    s.record(1, head);
    s.items += 1;
    Bytes hr(2700);
    for (auto& b : hr) b = static_cast<std::uint8_t>(90 + rng() % 90);
    s.record(2, hr);
    s.items += hr.size();
    for (std::uint8_t key : {3, 4, 5, 6, 8, 9}) {
      const std::size_t count = key == 4 || key == 6 ? 45 : 10;
      Bytes values(count * 2);
      for (auto& b : values) b = static_cast<std::uint8_t>(rng());
      s.record(key, values);
      s.items += count;
    }
    Bytes track(2700 * 8);
    for (auto& b : track) b = static_cast<std::uint8_t>(rng());
    s.record(7, track);
    s.items += 2700;
  }
  return s;
}

struct Kind {
  const char* name;
  std::int64_t syncType;
  Stream (*make)();
};

const Kind kKinds[] = {
    {"heartRate", 0, [] { return seriesYear(40, 2, 1440); }},  // minute samples, ~1 MB
    {"stress", 1, [] { return seriesYear(23, 2, 288); }},
    {"spo2", 2, [] { return seriesYear(23, 2, 288); }},
    {"sleep", 3, [] { return seriesYear(35, 2, 40); }},
    {"workout", 4, sportYear},
    {"activity", 5, [] { return seriesYear(62, 9, 96); }},
    {"hrv", 7, [] { return seriesYear(11, 2, 288); }},
    {"noise", 8, [] { return seriesYear(23, 2, 288); }},
};

const Stream& streamOf(const Kind& kind) {
  static std::vector<Stream> made;
  if (made.empty()) {
    for (const Kind& k : kKinds) made.push_back(k.make());
  }
  return made[static_cast<std::size_t>(&kind - kKinds)];
}

enum class Mode { parse, parseBound, parseText, parseLog };

void setCounters(benchmark::State& state, const Stream& s, double logBytes) {
  const auto n = static_cast<double>(state.iterations());
  state.counters["records/s"] = benchmark::Counter(n * static_cast<double>(s.records), benchmark::Counter::kIsRate);
  state.counters["items/s"] = benchmark::Counter(n * static_cast<double>(s.items), benchmark::Counter::kIsRate);
  state.counters["MB/s"] =
      benchmark::Counter(n * static_cast<double>(s.bytes.size()) / 1e6, benchmark::Counter::kIsRate);
  state.counters["stream_MB"] = static_cast<double>(s.bytes.size()) / 1e6;
  state.counters["log_MB"] = logBytes / 1e6;
}

void run(benchmark::State& state, const Kind& kind, Mode mode) {
  const Stream& s = streamOf(kind);
  double logBytes = 0;
  if (mode == Mode::parse) {
    for (auto _ : state) {
      auto parsed = pelko::parseHealthRecords(kind.syncType, s.bytes);
      if (!parsed || !parsed->complete) state.SkipWithError("stream not parsed whole");
      benchmark::DoNotOptimize(parsed);
    }
    setCounters(state, s, 0);
    return;
  }
  pelko::EngineEnvOptions options;
  options.virtualTime = true;
  pelko::EngineEnv env(options);
  pelko::Runtime::Bind bind(&env.runtime());
  for (auto _ : state) {
    auto parsed = pelko::parseHealthRecords(kind.syncType, s.bytes);
    if (!parsed || !parsed->complete) state.SkipWithError("stream not parsed whole");
    if (mode == Mode::parseText || mode == Mode::parseLog) {
      std::string text = pelko::healthModelText(*parsed->model);
      logBytes = static_cast<double>(text.size());
      if (mode == Mode::parseLog) {
        pelko::PelkoLog::info(text);
        env.loop().runUntilIdle();
      }
      benchmark::DoNotOptimize(text);
    }
    benchmark::DoNotOptimize(parsed);
    if (mode == Mode::parseLog) {
      state.PauseTiming();  // keep the day file from growing across iterations
      std::error_code ec;
      std::filesystem::remove(pelko::FileManage2::_getInstance().currentPath(), ec);
      state.ResumeTiming();
    }
  }
  setCounters(state, s, logBytes);
}

int registerAll() {
  const std::pair<const char*, Mode> modes[] = {{"Parse", Mode::parse},
                                                {"ParseBound", Mode::parseBound},
                                                {"ParseText", Mode::parseText},
                                                {"ParseLog", Mode::parseLog}};
  for (const auto& [label, mode] : modes) {
    for (const Kind& kind : kKinds) {
      const Mode m = mode;
      const Kind* k = &kind;
      benchmark::RegisterBenchmark((std::string(label) + "/" + kind.name).c_str(),
                                   [k, m](benchmark::State& st) { run(st, *k, m); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  return 0;
}

const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
