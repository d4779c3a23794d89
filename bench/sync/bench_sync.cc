// A year of every kind of health data synced from the simulated watch into a
// fresh store over a zero-latency link, beside the same rows inserted
// straight into SQLite (prepared statements, one transaction).
//
// Each benchmark times one whole run per iteration (setup excluded) and
// reports CPU time, wall time and the peak resident memory of the run (the
// kernel's high-water mark, reset before the run). After both have run, a
// summary prints the two side by side with the ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "logic/db/db_manager.h"
#include "logic/db/pelko_procedure.h"
#include "logic/model/health_data_models.h"
#include "sim/health_record_encoder.h"
#include "tests/sync/sync_rig.h"

namespace {

using namespace pelko;

const char* const kTables[] = {"HEART_RATE_DATA_HEAD", "STRESS_DATA_HEAD",   "SPO_DATA_HEAD", "SLEEP_DATA_HEAD",
                               "SPORT_DATA_HEAD",      "ACTIVITY_DATA_HEAD", "HRV_DATA_HEAD", "NOISE_DATA_HEAD"};

struct Measure {
  double cpuSeconds = 0;
  double wallSeconds = 0;
  long peakKiB = 0;
  long baseKiB = 0;
  int runs = 0;
};

Measure gSync;
Measure gDirect;
std::size_t gRows = 0;

double cpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return 0;
}

// Resets the peak to the current resident size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

const sim::HealthDataSet& year() {
  static const sim::HealthDataSet data = [] {
    sim::GeneratorOptions o;
    o.days = 365;
    o.seed = 2026;
    return sim::generateHealthData(o);
  }();
  return data;
}

// The rows of a synced store, with the schema to put them in.
struct StoreDump {
  std::vector<std::string> schema;
  struct Table {
    std::string name;
    std::vector<std::string> columns;
    std::vector<std::vector<SqlValue>> rows;
  };
  std::vector<Table> tables;
};

StoreDump& dump() {
  static StoreDump d;
  return d;
}

void dumpStore() {
  StoreDump& d = dump();
  if (!d.tables.empty()) return;
  auto db = DBManager::instance().db().value;
  auto schema = db->rawQuery("SELECT sql FROM sqlite_master WHERE type = 'table' AND sql IS NOT NULL");
  for (const SqlRow& r : schema.value) d.schema.push_back(*r.get("sql").asText());
  for (const char* table : kTables) {
    StoreDump::Table t;
    t.name = table;
    auto rows = db->query(table);
    for (const SqlRow& row : rows.value) {
      if (t.columns.empty()) {
        for (const auto& [column, value] : row) {
          if (column != "id") t.columns.push_back(column);
        }
      }
      std::vector<SqlValue> values;
      for (const std::string& c : t.columns) values.push_back(row.get(c));
      t.rows.push_back(std::move(values));
    }
    gRows += t.rows.size();
    d.tables.push_back(std::move(t));
  }
}

void BM_SyncYear(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<testing::SyncRig>(year());
    if (!rig->connect()) state.SkipWithError("no link");
    rig->env.loop().runUntilIdle();
    gSync.baseKiB = statusKiB("VmRSS");
    resetPeak();
    state.ResumeTiming();

    const double cpu0 = cpuNow();
    const auto wall0 = std::chrono::steady_clock::now();
    const testing::SyncOutcome out = rig->runSync(std::chrono::seconds(3600));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = cpuNow() - cpu0;

    state.PauseTiming();
    if (out.successes != 1) state.SkipWithError("sync failed");
    gSync.cpuSeconds += cpu;
    gSync.wallSeconds += wall;
    gSync.peakKiB = std::max(gSync.peakKiB, statusKiB("VmHWM"));
    ++gSync.runs;
    dumpStore();
    rig.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(gRows);
  state.counters["peak_MiB"] = static_cast<double>(gSync.peakKiB) / 1024.0;
}

void bindValue(sqlite3_stmt* s, int i, const SqlValue& v) {
  if (auto n = v.asInt(); n && v.isInt()) {
    sqlite3_bind_int64(s, i, *n);
  } else if (v.isReal()) {
    sqlite3_bind_double(s, i, std::get<double>(v.variant()));
  } else if (v.isText()) {
    const std::string& t = std::get<std::string>(v.variant());
    sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
  } else {
    sqlite3_bind_null(s, i);
  }
}

void BM_DirectInsertYear(benchmark::State& state) {
  const StoreDump& d = dump();
  if (d.tables.empty()) {
    state.SkipWithError("run BM_SyncYear first");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    char path[] = "/tmp/pelko_bench_direct_XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    std::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path, &db);
    for (const std::string& sql : d.schema) sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    gDirect.baseKiB = statusKiB("VmRSS");
    resetPeak();
    state.ResumeTiming();

    const double cpu0 = cpuNow();
    const auto wall0 = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto& t : d.tables) {
      if (t.rows.empty()) continue;
      std::string sql = "INSERT INTO \"" + t.name + "\" (";
      std::string marks;
      for (std::size_t i = 0; i < t.columns.size(); ++i) {
        sql += (i ? ",\"" : "\"") + t.columns[i] + "\"";
        marks += i ? ",?" : "?";
      }
      sql += ") VALUES (" + marks + ")";
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
      for (const auto& row : t.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) bindValue(stmt, static_cast<int>(i + 1), row[i]);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = cpuNow() - cpu0;

    state.PauseTiming();
    gDirect.cpuSeconds += cpu;
    gDirect.wallSeconds += wall;
    gDirect.peakKiB = std::max(gDirect.peakKiB, statusKiB("VmHWM"));
    ++gDirect.runs;
    sqlite3_close(db);
    std::remove(path);
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(gRows);
  state.counters["peak_MiB"] = static_cast<double>(gDirect.peakKiB) / 1024.0;
}

// Where the sync's time goes: the parts of it on their own.
std::vector<HealthDataModel> parsedYear() {
  std::vector<HealthDataModel> models;
  for (int kind : {0, 1, 2, 3, 4, 5, 7, 8}) {
    const auto stream = sim::encodeKind(year(), kind);
    if (auto parsed = parseHealthRecords(kind, stream)) models.push_back(std::move(parsed->model));
  }
  return models;
}

void BM_ParseYear(benchmark::State& state) {
  std::vector<sim::RecordBytes> streams;
  for (int kind : {0, 1, 2, 3, 4, 5, 7, 8}) streams.push_back(sim::encodeKind(year(), kind));
  for (auto _ : state) {
    int i = 0;
    for (int kind : {0, 1, 2, 3, 4, 5, 7, 8}) {
      benchmark::DoNotOptimize(parseHealthRecords(kind, streams[static_cast<std::size_t>(i++)]));
    }
  }
}

void BM_TextFormsYear(benchmark::State& state) {
  const auto models = parsedYear();
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& m : models) n += healthModelText(m).size();
    state.counters["MiB"] = static_cast<double>(n) / (1024.0 * 1024.0);
  }
}

void BM_StoreYear(benchmark::State& state) {
  const auto models = parsedYear();
  for (auto _ : state) {
    state.PauseTiming();
    auto env = std::make_unique<EngineEnv>();
    Runtime::Bind bind(&env->runtime());
    DBManager::instance().db();
    state.ResumeTiming();
    for (const auto& m : models) {
      std::visit(
          [](const auto& model) {
            using M = std::decay_t<decltype(model)>;
            if constexpr (std::is_same_v<M, HeartRateDataModel>) PelkoProcedure::insertHeartRateData(model.data);
            if constexpr (std::is_same_v<M, StressDataModel>) PelkoProcedure::insertStressData(model.data);
            if constexpr (std::is_same_v<M, SpoDataModel>) PelkoProcedure::insertSpoData(model.data);
            if constexpr (std::is_same_v<M, SleepDataModel>) PelkoProcedure::insertSleepData(model.data);
            if constexpr (std::is_same_v<M, SportDataModel>) PelkoProcedure::insertSportData(model.data);
            if constexpr (std::is_same_v<M, ActivityDataModel>) PelkoProcedure::insertActivityData(model.data);
            if constexpr (std::is_same_v<M, HrvDataModel>) PelkoProcedure::insertHrvData(model.data);
            if constexpr (std::is_same_v<M, NoiseDataModel>) PelkoProcedure::insertNoiseData(model.data);
          },
          m);
    }
    env->loop().runUntilIdle();
    state.PauseTiming();
    env.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_SyncYear)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DirectInsertYear)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ParseYear)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TextFormsYear)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StoreYear)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gSync.runs == 0 || gDirect.runs == 0) return 0;
  const double sc = gSync.cpuSeconds / gSync.runs, sw = gSync.wallSeconds / gSync.runs;
  const double dc = gDirect.cpuSeconds / gDirect.runs, dw = gDirect.wallSeconds / gDirect.runs;
  std::printf("\nA year of every kind: %zu rows\n", gRows);
  // Peak: the high-water mark of the run; growth: above the resident size at
  // its start (the year's data and the dump are resident in both).
  const long sg = gSync.peakKiB - gSync.baseKiB, dg = gDirect.peakKiB - gDirect.baseKiB;
  std::printf("%-22s %10s %10s %10s %12s\n", "", "CPU ms", "wall ms", "peak MiB", "growth MiB");
  std::printf("%-22s %10.1f %10.1f %10.1f %12.1f\n", "sync into the store", sc * 1e3, sw * 1e3,
              gSync.peakKiB / 1024.0, sg / 1024.0);
  std::printf("%-22s %10.1f %10.1f %10.1f %12.1f\n", "direct insert", dc * 1e3, dw * 1e3, gDirect.peakKiB / 1024.0,
              dg / 1024.0);
  std::printf("%-22s %10.2f %10.2f %10.2f %12s\n", "ratio", sc / dc, sw / dw,
              static_cast<double>(gSync.peakKiB) / static_cast<double>(std::max(1L, gDirect.peakKiB)),
              dg > 0 ? std::to_string(static_cast<double>(sg) / static_cast<double>(dg)).c_str() : "-");
  return 0;
}
