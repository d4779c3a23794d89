// The largest stored-data answers the bridge writes, from rows as the store
// returns them:
//   HeartRateYear  a year of minute heart rate (365 rows whose "datas" holds
//                  1440 samples as JSON text), 12.8 MB of answer
//   SportYear      a year of workouts (150 rows, each with its eight series
//                  as JSON text, a trail of two points a minute)
// each written three ways:
//   Answer    the bridge's writer: the envelope with the JSON columns decoded
//             in place (copied when already in written form)
//   AsText    the same writer with the columns left as text (escaped): the
//             baseline that decoding in place is measured against
//   Tree      the rows built as a tree, the columns parsed into it, dumped:
//             the same bytes as Answer, the way they were built before
// and the rows' text for the day log (QueryLog). At the end the ratios of the
// medians are printed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "logic/bridge/convert_json.h"
#include "logic/db/db_json.h"
#include "logic/db/json_text.h"

namespace {

using pelko::ConvertJson;
using pelko::SqlRow;
using pelko::SqlValue;
using Columns = std::vector<std::string_view>;

struct Random {
  std::uint32_t seed;
  int below(int n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  }
};

std::vector<SqlRow> heartRateYear() {
  std::vector<SqlRow> rows;
  Random r{7};
  for (int day = 0; day < 365; ++day) {
    pelko::store::JsonListText datas(1440 * 24);
    for (int minute = 0; minute < 1440; ++minute) datas.addOffsetValue(1, 50 + r.below(64));
    rows.push_back(SqlRow{{"id", SqlValue(day + 1)},
                          {"userID", SqlValue(1)},
                          {"deviceId", SqlValue(std::string("1"))},
                          {"creat_time", SqlValue(std::string("2024-01-01"))},
                          {"offset_last", SqlValue(1440)},
                          {"silent_hr", SqlValue(55)},
                          {"min", SqlValue(50)},
                          {"max", SqlValue(113)},
                          {"average", SqlValue(80)},
                          {"raisedHr", SqlValue(0)},
                          {"hr_interval", SqlValue(std::string(R"([{"threshold":100,"minute":5}])"))},
                          {"datas", SqlValue(std::move(datas).finish())}});
  }
  return rows;
}

const Columns kSportColumns = {"hrValueItem",    "kmSpeedItem", "stepFrequencyItem", "kmPaceItem",
                               "stepStrideItem", "trailData",   "miSpeedItem",       "miPaceItem"};

std::vector<SqlRow> sportYear() {
  std::vector<SqlRow> rows;
  Random r{11};
  for (int n = 0; n < 150; ++n) {
    const int minutes = 25 + r.below(50);
    auto list = [&](int count, int low, int spread) {
      pelko::store::JsonListText t;
      for (int i = 0; i < count; ++i) t.add(low + r.below(spread));
      return std::move(t).finish();
    };
    pelko::store::JsonListText trail;
    for (int i = 0; i < minutes * 2; ++i) {
      trail.addRecord({{"latitude", 31230000 + r.below(9999)}, {"longitude", 121470000 + r.below(9999)}});
    }
    SqlRow row{{"id", SqlValue(n + 1)},
               {"userID", SqlValue(1)},
               {"deviceId", SqlValue(std::string("1"))},
               {"creatTime", SqlValue(std::string("2024-01-01"))},
               {"startTime", SqlValue(std::string("2024-01-01 07:00:00"))},
               {"endTime", SqlValue(std::string("2024-01-01 08:00:00"))}};
    for (const char* column : {"sportType", "isConnectApp", "sportStartType", "durations", "goalType", "goalData",
                               "avgHrValue", "maxHrValue", "minHrValue", "warmUpTime", "fatBurningTime",
                               "aerobicExerciseTime", "anaerobicExerciseTime", "extremeExerciseTime", "totalStep",
                               "totalCalories", "totalDistance", "avgKmPace", "fastKmPace", "avgSpeed", "fastSpeed",
                               "avgStepFrequency", "maxStepFrequency", "avgStepStride", "maxStepStride",
                               "trainingEffect", "vozmax", "grade", "recoveryTime", "hrItemCount", "kmSpeedCount",
                               "paceCount", "stepFrequencyCount", "stepStrideCount"}) {
      row.set(column, SqlValue(r.below(5000)));
    }
    row.set("hrValueItem", SqlValue(list(minutes, 90, 90)));
    row.set("kmSpeedItem", SqlValue(list(minutes / 6, 600, 400)));
    row.set("stepFrequencyItem", SqlValue(list(minutes, 140, 40)));
    row.set("kmPaceItem", SqlValue(list(minutes / 6, 300, 200)));
    row.set("stepStrideItem", SqlValue(list(minutes, 80, 40)));
    row.set("trailData", SqlValue(std::move(trail).finish()));
    row.set("miSpeedItem", SqlValue(list(minutes / 10, 900, 400)));
    row.set("miPaceItem", SqlValue(list(minutes / 10, 500, 200)));
    rows.push_back(std::move(row));
  }
  return rows;
}

const std::vector<SqlRow>& rowsOf(int kind) {
  static const std::vector<SqlRow> heartRate = heartRateYear();
  static const std::vector<SqlRow> sport = sportYear();
  return kind == 0 ? heartRate : sport;
}

const Columns& columnsOf(int kind) {
  static const Columns datas = {"datas"};
  return kind == 0 ? datas : kSportColumns;
}

void report(benchmark::State& state, std::size_t bytes) {
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void Answer(benchmark::State& state) {
  const auto& rows = rowsOf(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text;
    ConvertJson::appendRowsAnswer(text, rows, columnsOf(static_cast<int>(state.range(0))));
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  report(state, bytes);
}

void AsText(benchmark::State& state) {
  const auto& rows = rowsOf(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text;
    ConvertJson::appendRowsAnswer(text, rows, {});
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  report(state, bytes);
}

void Tree(benchmark::State& state) {
  const auto& rows = rowsOf(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = ConvertJson::encode(
        ConvertJson::baseMap(0, ConvertJson::rowObjects(rows, columnsOf(static_cast<int>(state.range(0))))));
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  report(state, bytes);
}

void QueryLog(benchmark::State& state) {
  const auto& rows = rowsOf(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text;
    pelko::JsonWriter out(text);
    out.beginArray();
    for (const SqlRow& row : rows) pelko::write(out, row);
    out.endArray();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  report(state, bytes);
}

// Arg 0: the heart-rate year, 1: the sport year.
#define STORED_ANSWER(name) \
  BENCHMARK(name)->ArgName("sport")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
STORED_ANSWER(Answer);
STORED_ANSWER(AsText);
STORED_ANSWER(Tree);
STORED_ANSWER(QueryLog);

// Keeps the medians, to print the ratios after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.aggregate_name == "median") medians[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto median = [&](const char* name, int kind) {
    const std::string key = std::string(name) + "/sport:" + std::to_string(kind) + "/repeats:5_median";
    return reporter.medians.count(key) ? reporter.medians[key] : 0.0;
  };
  for (int kind : {0, 1}) {
    const char* what = kind == 0 ? "heart-rate year" : "sport year";
    const double answer = median("Answer", kind), text = median("AsText", kind), tree = median("Tree", kind);
    if (answer > 0 && text > 0) {
      std::printf("%s: answer / answer with the columns as text: %.2fx (aim: at most 2x)\n", what, answer / text);
    }
    if (answer > 0 && tree > 0) std::printf("%s: tree / answer: %.1fx\n", what, tree / answer);
  }
  benchmark::Shutdown();
  return 0;
}
