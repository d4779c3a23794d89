// The largest stored-data answer the bridge writes: a year of minute heart
// rate (365 rows whose "datas" column holds 1440 samples as JSON text),
// turned into the envelope text with the JSON column decoded in place.
// Baseline: the same rows written as JSON with the column left as text (one
// dump, no parse), so the ratio shows what decoding in place costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "logic/bridge/convert_json.h"
#include "logic/db/db_json.h"

namespace {

using pelko::ConvertJson;
using pelko::SqlRow;
using pelko::SqlValue;

std::vector<SqlRow> yearOfHeartRateRows() {
  std::vector<SqlRow> rows;
  std::uint32_t seed = 7;
  for (int day = 0; day < 365; ++day) {
    std::string datas = "[";
    for (int minute = 0; minute < 1440; ++minute) {
      seed = seed * 1664525u + 1013904223u;
      if (minute) datas += ',';
      datas += "{\"offset\":1,\"value\":" + std::to_string(50 + static_cast<int>(seed >> 26)) + "}";
    }
    datas += "]";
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
                          {"datas", SqlValue(std::move(datas))}});
  }
  return rows;
}

void BM_EnvelopeWithColumnsDecoded(benchmark::State& state) {
  const auto rows = yearOfHeartRateRows();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = ConvertJson::encode(ConvertJson::baseMap(0, ConvertJson::rowObjects(rows, {"datas"})));
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EnvelopeWithColumnsDecoded)->Unit(benchmark::kMillisecond);

void BM_RowsAsStoredText(benchmark::State& state) {
  const auto rows = yearOfHeartRateRows();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = ConvertJson::encode(ConvertJson::baseMap(0, pelko::toJson(rows)));
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RowsAsStoredText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
