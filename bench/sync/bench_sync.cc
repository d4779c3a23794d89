// The health sync's cost as the data grows: one, two and five years of every
// kind synced from the simulated watch into a fresh store over a zero-latency
// link, with and without its day log, beside the same rows inserted straight
// into SQLite (prepared statements, one transaction).
//
// The table: every measurement runs in a fresh process (forked), so that its
// peak memory is its own: the resident size when the link is up and the
// watch holds its frames ready (idle) and the kernel's high-water mark of the
// sync, reset at its start, give the peak above idle. The same process then
// reads the rows back and times the direct insert of them, with its own peak
// reset. Runs alternate over the sizes and the two log modes; the table gives
// medians of --runs=N (default 5) and the ratios of the medians, and the cost
// per synced day. "Without its log" is the sync with the log folder
// unavailable: every line is dropped unwritten.
//
// The Google Benchmark part: the sync's parts on their own for a year
// (parse, text forms, store), and the day log of a year's sync replayed
// through the day log beside a plain buffered write (stdio, one fwrite per
// line) of the same bytes to the same folder, the two alternating.
//
// Flags (besides Google Benchmark's own): --runs=N, --days=a,b,c (default
// 365,730,1825), --table_only, --no_table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_measure.h"
#include "logic/db/db_manager.h"
#include "logic/db/pelko_procedure.h"
#include "logic/model/health_data_models.h"
#include "logic/tools/pelko_file_manage2.h"
#include "logic/tools/pelko_logs.h"
#include "sim/health_record_encoder.h"
#include "tests/support/day_log_reader.h"
#include "tests/sync/sync_rig.h"

namespace {

using namespace pelko;
using bench::cpuSeconds;
using bench::median;
using bench::statusKiB;
using bench::takeFlag;
using bench::wallSeconds;

sim::HealthDataSet dataOf(int days) {
  sim::GeneratorOptions o;
  o.days = days;
  o.seed = 2026;
  return sim::generateHealthData(o);
}

// One measured sync and direct insert, as the forked process reports it.
struct RunResult {
  int ok = 0;
  long rows = 0;
  double syncCpu = 0, syncWall = 0;
  long syncPeakKiB = 0;  // above idle
  double directCpu = 0, directWall = 0;
  long directPeakKiB = 0;
};

// The rows of every table but their ids, read back from the synced store.
struct Table {
  std::string create;
  std::string insert;
  std::vector<std::vector<SqlValue>> rows;
};

std::vector<Table> readStore(const std::string& path) {
  std::vector<Table> out;
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  std::vector<std::pair<std::string, std::string>> tables;
  sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
                     -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) {
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                        reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
  }
  sqlite3_finalize(s);
  for (const auto& [name, create] : tables) {
    Table t;
    t.create = create;
    sqlite3_prepare_v2(db, ("SELECT * FROM \"" + name + "\" ORDER BY rowid").c_str(), -1, &s, nullptr);
    std::vector<int> kept;
    std::string columns, marks;
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      const std::string c = sqlite3_column_name(s, i);
      if (c == "id") continue;
      kept.push_back(i);
      columns += (columns.empty() ? "\"" : ",\"") + c + "\"";
      marks += marks.empty() ? "?" : ",?";
    }
    t.insert = "INSERT INTO \"" + name + "\" (" + columns + ") VALUES (" + marks + ")";
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::vector<SqlValue> row;
      for (int i : kept) {
        switch (sqlite3_column_type(s, i)) {
          case SQLITE_INTEGER: row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(s, i))); break;
          case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(s, i)); break;
          case SQLITE_TEXT:
            row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                                         static_cast<std::size_t>(sqlite3_column_bytes(s, i))));
            break;
          default: row.emplace_back(); break;
        }
      }
      t.rows.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    out.push_back(std::move(t));
  }
  sqlite3_close(db);
  return out;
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

// The whole measurement of one run, in the calling (forked) process.
RunResult measure(int days, bool withLog) {
  RunResult r;
  auto rig = std::make_unique<testing::SyncRig>(dataOf(days));
  if (!withLog) rig->env.files().failDirs = true;
  if (!rig->connect()) return r;
  // The watch's own work stays out of the sync's figures: its frames are
  // ready and it keeps no copy of what it sends.
  rig->health.prepareFrames();
  rig->watch.keepPackets(false);
  rig->env.loop().runUntilIdle();

  const long idle = statusKiB("VmRSS");
  bench::resetPeakResident();
  double cpu0 = cpuSeconds(), wall0 = wallSeconds();
  const testing::SyncOutcome out = rig->runSync(std::chrono::seconds(24 * 3600));
  FileManage2::_getInstance().flush();
  r.syncCpu = cpuSeconds() - cpu0;
  r.syncWall = wallSeconds() - wall0;
  r.syncPeakKiB = statusKiB("VmHWM") - idle;
  if (out.successes != 1) return r;

  const std::vector<Table> tables = readStore(DBManager::instance().db().value->path());
  // A new owner-only empty file in the temporary folder: SQLite takes an
  // empty file as a new database.
  std::string path = (std::filesystem::temp_directory_path() / "pelko_bench_direct_XXXXXX").string();
  const int fd = mkstemp(path.data());
  if (fd >= 0) close(fd);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  for (const Table& t : tables) sqlite3_exec(db, t.create.c_str(), nullptr, nullptr, nullptr);
  const long directIdle = statusKiB("VmRSS");
  bench::resetPeakResident();
  cpu0 = cpuSeconds();
  wall0 = wallSeconds();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const Table& t : tables) {
    if (t.rows.empty()) continue;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, t.insert.c_str(), -1, &stmt, nullptr);
    for (const auto& row : t.rows) {
      for (std::size_t i = 0; i < row.size(); ++i) bindValue(stmt, static_cast<int>(i + 1), row[i]);
      sqlite3_step(stmt);
      sqlite3_reset(stmt);
      ++r.rows;
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  r.directCpu = cpuSeconds() - cpu0;
  r.directWall = wallSeconds() - wall0;
  r.directPeakKiB = statusKiB("VmHWM") - directIdle;
  sqlite3_close(db);
  std::remove(path.c_str());
  r.ok = 1;
  return r;
}

RunResult measureInChild(int days, bool withLog) {
  int fds[2];
  RunResult r;
  if (pipe(fds) != 0) return r;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const RunResult mine = measure(days, withLog);
    const ssize_t n = write(fds[1], &mine, sizeof mine);
    _exit(n == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
  }
  close(fds[1]);
  if (pid > 0) {
    if (read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r = RunResult{};
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  return r;
}

void printTable(const std::vector<int>& sizes, int runs) {
  struct Cell {
    std::vector<double> cpu, wall, peak, dcpu, dwall, dpeak;
    long rows = 0;
    int failed = 0;
  };
  std::vector<Cell> withLog(sizes.size()), without(sizes.size());
  for (int run = 0; run < runs; ++run) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      for (bool log : {true, false}) {
        const RunResult r = measureInChild(sizes[i], log);
        Cell& c = log ? withLog[i] : without[i];
        if (!r.ok) {
          ++c.failed;
          continue;
        }
        c.rows = r.rows;
        c.cpu.push_back(r.syncCpu * 1e3);
        c.wall.push_back(r.syncWall * 1e3);
        c.peak.push_back(static_cast<double>(r.syncPeakKiB) / 1024.0);
        c.dcpu.push_back(r.directCpu * 1e3);
        c.dwall.push_back(r.directWall * 1e3);
        c.dpeak.push_back(static_cast<double>(r.directPeakKiB) / 1024.0);
      }
    }
  }
  std::printf("\nSync against direct insert, medians of %d alternating runs (each in a fresh process)\n", runs);
  std::printf("%6s %7s %4s | %9s %9s %9s %9s | %9s %9s | %7s %7s | %9s\n", "days", "rows", "log", "sync CPU",
              "sync wall", "us/day", "peak MiB", "dir. CPU", "dir. wall", "CPU x", "wall x", "failed");
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    for (bool log : {true, false}) {
      Cell& c = log ? withLog[i] : without[i];
      const double cpu = median(c.cpu), wall = median(c.wall), dcpu = median(c.dcpu), dwall = median(c.dwall);
      std::printf("%6d %7ld %4s | %9.1f %9.1f %9.1f %9.1f | %9.1f %9.1f | %7.2f %7.2f | %9d\n", sizes[i], c.rows,
                  log ? "yes" : "no", cpu, wall, cpu * 1e3 / sizes[i], median(c.peak), dcpu, dwall,
                  dcpu > 0 ? cpu / dcpu : 0, dwall > 0 ? wall / dwall : 0, c.failed);
    }
  }
  std::printf("(CPU and wall in ms; us/day: sync CPU per synced day; peak: above idle; direct insert peak above "
              "its idle: ");
  for (std::size_t i = 0; i < sizes.size(); ++i) std::printf("%s%.1f", i ? ", " : "", median(withLog[i].dpeak));
  std::printf(" MiB)\n\n");
  std::fflush(stdout);
}

// ---- The sync's parts, a year -------------------------------------------------

const sim::HealthDataSet& year() {
  static const sim::HealthDataSet data = dataOf(365);
  return data;
}

std::vector<HealthDataModel> parsedYear() {
  std::vector<HealthDataModel> models;
  for (int kind : {0, 1, 2, 3, 4, 5, 7, 8}) {
    const auto stream = sim::encodeKind(year(), kind);
    if (auto parsed = parseHealthRecords(kind, stream)) models.push_back(*parsed->model);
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

// ---- The day log alone ----------------------------------------------------------

// The texts of a year's sync log (stamps cut off), and its whole bytes.
struct YearLog {
  std::vector<std::string> texts;
  std::string content;
};

const YearLog& yearLog() {
  static const YearLog log = [] {
    YearLog l;
    testing::SyncRig rig(dataOf(365));
    if (rig.connect()) rig.runSync(std::chrono::seconds(24 * 3600));
    FileManage2::_getInstance().flush();
    l.content = testing::dayLogContent(rig.env);
    std::istringstream in(l.content);
    std::string line;
    while (std::getline(in, line)) l.texts.push_back(line.size() >= 19 ? line.substr(19) : line);
    return l;
  }();
  return log;
}

struct Cost {
  double cpu = 0, wall = 0;
};

// Every line of a year's sync through PelkoLog::info into a fresh day file,
// until it is on disk.
Cost dayLogOnce(const YearLog& log) {
  auto env = std::make_unique<EngineEnv>();
  Runtime::Bind bind(&env->runtime());
  const double c0 = cpuSeconds(), w0 = wallSeconds();
  for (const std::string& t : log.texts) PelkoLog::info(t);
  env->loop().runUntilIdle();
  FileManage2::_getInstance().flush();
  return {cpuSeconds() - c0, wallSeconds() - w0};
}

// The same bytes, line by line, through stdio into a fresh file of the same
// folder.
Cost plainWriteOnce(const YearLog& log) {
  auto env = std::make_unique<EngineEnv>();
  const std::string folder = env->home().documentsDir() + "/pelko";
  std::filesystem::create_directories(folder);
  const double c0 = cpuSeconds(), w0 = wallSeconds();
  std::FILE* f = std::fopen((folder + "/plain.txt").c_str(), "a");
  std::size_t at = 0;
  while (at < log.content.size()) {
    std::size_t end = log.content.find('\n', at);
    end = end == std::string::npos ? log.content.size() : end + 1;
    std::fwrite(log.content.data() + at, 1, end - at, f);
    at = end;
  }
  std::fclose(f);
  return {cpuSeconds() - c0, wallSeconds() - w0};
}

std::vector<double> gLogCpu, gPlainCpu, gLogWall, gPlainWall;

// The two alternate, one of each per iteration; the summary gives medians.
void BM_DayLogBesidePlainWrite(benchmark::State& state) {
  const YearLog& log = yearLog();
  for (auto _ : state) {
    const Cost l = dayLogOnce(log);
    const Cost p = plainWriteOnce(log);
    gLogCpu.push_back(l.cpu * 1e3);
    gLogWall.push_back(l.wall * 1e3);
    gPlainCpu.push_back(p.cpu * 1e3);
    gPlainWall.push_back(p.wall * 1e3);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(log.content.size()) * state.iterations());
}

BENCHMARK(BM_ParseYear)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TextFormsYear)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StoreYear)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DayLogBesidePlainWrite)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<int> sizes = {365, 730, 1825};
  bool tableOnly = false, noTable = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string v;
    if (i > 0 && takeFlag(argv[i], "--runs", &v)) {
      runs = std::max(1, std::atoi(v.c_str()));
    } else if (i > 0 && takeFlag(argv[i], "--days", &v)) {
      sizes.clear();
      std::stringstream ss(v);
      std::string part;
      while (std::getline(ss, part, ',')) {
        if (std::atoi(part.c_str()) > 0) sizes.push_back(std::atoi(part.c_str()));
      }
    } else if (i > 0 && takeFlag(argv[i], "--table_only", &v)) {
      tableOnly = true;
    } else if (i > 0 && takeFlag(argv[i], "--no_table", &v)) {
      noTable = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (!noTable) printTable(sizes, runs);
  if (tableOnly) return 0;
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!gPlainCpu.empty()) {
    const double lc = median(gLogCpu), lw = median(gLogWall), pc = median(gPlainCpu), pw = median(gPlainWall);
    std::printf("\nDay log of a year's sync (%.1f MB, %zu lines), medians of %zu alternating runs:\n"
                "  day log        CPU %7.1f ms  wall %7.1f ms\n"
                "  plain write    CPU %7.1f ms  wall %7.1f ms\n"
                "  ratio          CPU %7.2fx    wall %7.2fx\n",
                static_cast<double>(yearLog().content.size()) / 1e6, yearLog().texts.size(), gLogCpu.size(), lc, lw,
                pc, pw, pc > 0 ? lc / pc : 0, pw > 0 ? lw / pw : 0);
  }
  return 0;
}
