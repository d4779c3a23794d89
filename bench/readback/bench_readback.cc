// A host's read-back of a year of stored data, end to end, beside the sqlite3
// command-line tool writing the same rows as JSON.
//
// Once per run, a year (366 days, seed 2026, ending 2026-12-20) of every kind
// is synced from the simulated watch into the store of a temporary home,
// through the facade as a host does it (scan, connect, bind, sync); the home
// is removed at the end.
//
// Then, per stored kind, in a fresh process: a facade on that home (with the
// simulated watch, left unconnected) asks for the kind's whole year, as a host
// does: the request, the logic's query, its answer over the channel, the
// facade's decoding into result models and the callback. Each measurement runs
// from the request until the callback has returned and the process has gone
// idle (whatever the engine, the channel and the facade still do for the
// answer after the callback, such as freeing it, counts too):
//   - read-back CPU: the process's CPU time (every thread, user and system);
//   - sqlite3 CPU: `sqlite3 -readonly -json DB 'SELECT * FROM <table> ...'`,
//     with the where and order clauses the request's query uses (so the same
//     rows in the same order), user and system time of that child process
//     (getrusage); run right after each read-back, the two alternating;
//   - memory added: the peak of the heap above what was in use before the
//     request. The program counts every allocation of the process (it replaces
//     malloc and its siblings with counting wrappers; C++ new, SQLite,
//     protobuf and the JSON libraries all allocate through them), so the
//     figure is exact and the same from run to run, unlike the resident size,
//     which also holds what the allocator keeps after a free and pages that
//     an earlier request touched. Counting is on only in the memory runs, so
//     that it costs the timed runs nothing;
//   - RSS added: the kernel's high-water mark of the resident size above the
//     size before, for the first read-back of the process (what a host that
//     asks once sees);
//   - the answer's size: the JSON text the facade receives (read from the
//     facade's channel trace, in a run of its own), and sqlite3's output.
// The ratio is read-back CPU / sqlite3 CPU of the medians. The goals (ratio at
// most 3, memory added under 64 MiB) are marked, not asserted.
//
// Flags: --runs=N timed runs per kind (default 5), --memory_runs=N runs with
// the heap counted (default 3), --days=N (default 366). Other arguments
// (those `scripts/pelko.sh bench` hands every benchmark) are ignored.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "examples/first_value.h"
#include "bench/readback/heap_meter.h"
#include "bench/readback/synced_home.h"
#include "bench/support/bench_measure.h"
#include "sdk/facade/pelko_sdk.h"
#include "sim/simulated_world.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace pelko;
using bench::cpuSeconds;
using bench::median;
using bench::wallSeconds;
using sdk::PelkoSDK;

constexpr int kMaxRuns = 31;
constexpr double kMiB = 1024.0 * 1024.0;

struct Range {
  std::string from, to;
};

// What one answer held: its code and its rows.
struct Answer {
  std::int64_t code = -1;
  std::size_t rows = 0;
};
using Answered = std::function<void(Answer)>;

template <class M>
PelkoSDK::AnswerCallback<std::vector<M>> deliver(Answered done) {
  return [done = std::move(done)](std::shared_ptr<sdk::BaseModel<std::vector<M>>> model) {
    done({model->code.value_or(-1), model->data ? model->data->size() : 0});
  };
}

// One stored kind: the facade's request and the sqlite3 query of its rows.
struct Kind {
  const char* name;
  const char* method;  // the answer's name on the channel
  std::function<void(PelkoSDK&, const Range&, Answered)> request;
  std::function<std::string(const Range&)> sql;
};

// The selection and order of a date-range request: a stored date is compared
// as text with the date followed by a blank.
std::function<std::string(const Range&)> rangeSql(const std::string& table, const std::string& column,
                                                  const std::string& order) {
  return [=](const Range& r) {
    return "SELECT * FROM " + table + " WHERE " + column + " >= '" + r.from + " ' AND " + column + " <= '" + r.to +
           " ' ORDER BY " + order + " DESC";
  };
}

std::vector<Kind> kinds() {
  using S = PelkoSDK;
  return {
      {"activity", "getActivityNewTimeData",
       [](S& s, const Range& r, Answered d) { s.getActivityNewTimeData(r.from, r.to, deliver<sdk::ActivityModel>(d)); },
       rangeSql("ACTIVITY_DATA_HEAD", "creat_time", "creat_time")},
      {"sleep", "getSleepNewTimeData",
       [](S& s, const Range& r, Answered d) { s.getSleepNewTimeData(r.from, r.to, deliver<sdk::SleepModel>(d)); },
       rangeSql("SLEEP_DATA_HEAD", "get_up_date", "get_up_date")},
      {"heart rate", "getHeartRateNewTimeData",
       [](S& s, const Range& r, Answered d) {
         s.getHeartRateNewTimeData(r.from, r.to, deliver<sdk::HeartRateModel>(d));
       },
       rangeSql("HEART_RATE_DATA_HEAD", "creat_time", "creat_time")},
      {"stress", "getStressNewTimeData",
       [](S& s, const Range& r, Answered d) { s.getStressNewTimeData(r.from, r.to, deliver<sdk::StressModel>(d)); },
       rangeSql("STRESS_DATA_HEAD", "creat_time", "creat_time")},
      {"noise", "getNoiseNewTimeData",
       [](S& s, const Range& r, Answered d) { s.getNoiseNewTimeData(r.from, r.to, deliver<sdk::NoiseModel>(d)); },
       rangeSql("NOISE_DATA_HEAD", "creat_time", "creat_time")},
      {"blood oxygen", "getSpoNewTimeData",
       [](S& s, const Range& r, Answered d) { s.getSpoNewTimeData(r.from, r.to, deliver<sdk::OxygenModel>(d)); },
       rangeSql("SPO_DATA_HEAD", "creat_time", "creat_time")},
      {"workouts, all", "getSportRecord",
       [](S& s, const Range&, Answered d) { s.getSportRecord(std::nullopt, deliver<sdk::SportModel>(d)); },
       [](const Range&) { return std::string("SELECT * FROM SPORT_DATA_HEAD ORDER BY startTime DESC"); }},
      {"workouts, year", "getSportTimeData",
       [](S& s, const Range& r, Answered d) {
         s.getSportTimeData(r.from, r.to, std::nullopt, deliver<sdk::SportModel>(d));
       },
       rangeSql("SPORT_DATA_HEAD", "creatTime", "startTime")},
  };
}

// ---- Measuring ----------------------------------------------------------------

// Waits until the process has used no CPU for 150 ms (more than the day log's
// gathering delay), at most 10 s; gives the CPU time when it went idle.
double settle() {
  double last = cpuSeconds();
  double activeAt = last;
  const double begin = wallSeconds();
  double quietSince = begin;
  while (wallSeconds() - quietSince < 0.15 && wallSeconds() - begin < 10) {
    std::this_thread::sleep_for(5ms);
    const double now = cpuSeconds();
    if (now - last > 0.0003) {
      quietSince = wallSeconds();
      activeAt = now;
    }
    last = now;
  }
  return activeAt;
}

struct ReadBack {
  bool answered = false;
  Answer answer;
  double cpu = 0;
};

ReadBack readBack(PelkoSDK& facade, const Kind& kind, const Range& range) {
  auto got = std::make_shared<demo::FirstValue<Answer>>();
  ReadBack r;
  const double c0 = cpuSeconds();
  kind.request(facade, range, [got](Answer a) { got->set(a); });
  const std::optional<Answer> answer = got->wait(300s);
  r.cpu = settle() - c0;
  r.answered = answer.has_value();
  if (answer) r.answer = *answer;
  return r;
}

struct ToolRun {
  bool ok = false;
  double cpu = 0;
  long long bytes = 0;
  long rows = 0;  // one row a line
};

ToolRun runSqlite(const std::string& db, const std::string& sql) {
  ToolRun t;
  int out[2];
  if (pipe(out) != 0) return t;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string a0 = "sqlite3", a1 = "-readonly", a2 = "-json", a3 = db, a4 = sql;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned == 0) {
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      t.bytes += n;
      t.rows += std::count(buffer, buffer + n, '\n');
    }
  }
  close(out[0]);
  if (spawned != 0) return t;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return t;
  t.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return t;
}

// What one kind's process reports (plain bytes through a pipe).
struct KindResult {
  int ok = 0;
  char problem[160] = {};
  long rows = 0, toolRows = 0;
  long long answerBytes = -1, toolBytes = 0;
  int runs = 0, memoryRuns = 0;
  double cpu[kMaxRuns] = {}, toolCpu[kMaxRuns] = {}, heap[kMaxRuns] = {};
  double rssAdded = 0;
};

void fail(KindResult& r, const std::string& what) {
  std::snprintf(r.problem, sizeof r.problem, "%s", what.c_str());
  r.ok = 0;
}

std::unique_ptr<PelkoSDK> readingFacade(const std::string& home, std::function<void(const std::string&)> trace) {
  PelkoSDK::Options options;
  options.home = home;
  options.console = [](std::string_view) {};
  options.centralFactory = [](EventLoop& loop) {
    return sim::SimulatedWorld::asCentral(std::make_shared<sim::SimulatedWorld>(loop));
  };
  if (trace) options.channelTrace = std::move(trace);
  auto facade = std::make_unique<PelkoSDK>(std::move(options));
  facade->autoConnect(0);
  return facade;
}

// The whole measurement of one kind, in the calling (fresh) process.
KindResult measureKind(const Kind& kind, const std::string& home, const Range& year, int runs, int memoryRuns) {
  KindResult r;
  const std::string db = home + "/Databases/pelko.db";
  const std::vector<Kind> all = kinds();
  const Kind& warmUp = all.front();
  const Range none{"2000-01-01", "2000-01-01"};
  {
    std::unique_ptr<PelkoSDK> facade = readingFacade(home, {});
    // The start-up and the store's opening stay out of the figures.
    if (!readBack(*facade, warmUp, none).answered) {
      fail(r, "the facade did not answer");
      return r;
    }
    for (int i = 0; i < memoryRuns; ++i) {
      const long before = bench::statusKiB("VmRSS");
      bench::resetPeakResident();
      bench::HeapMeter::start();
      const ReadBack once = readBack(*facade, kind, year);
      const std::int64_t added = bench::HeapMeter::stop();
      if (i == 0) r.rssAdded = static_cast<double>(bench::statusKiB("VmHWM") - before) / 1024.0;
      if (!once.answered || once.answer.code != 0) {
        fail(r, "no answer");
        return r;
      }
      r.heap[r.memoryRuns++] = static_cast<double>(added) / kMiB;
      r.rows = static_cast<long>(once.answer.rows);
    }
    const std::string sql = kind.sql(year);
    for (int i = 0; i < runs; ++i) {
      const ReadBack once = readBack(*facade, kind, year);
      const ToolRun tool = runSqlite(db, sql);
      if (!once.answered || once.answer.code != 0) {
        fail(r, "no answer");
        return r;
      }
      if (!tool.ok) {
        fail(r, "sqlite3 failed (is the sqlite3 package installed?)");
        return r;
      }
      r.rows = static_cast<long>(once.answer.rows);
      r.toolRows = tool.rows;
      r.toolBytes = tool.bytes;
      r.cpu[r.runs] = once.cpu;
      r.toolCpu[r.runs] = tool.cpu;
      ++r.runs;
    }
  }
  // The answer's text, seen by the channel trace of a facade of its own.
  auto bytes = std::make_shared<std::atomic<long long>>(-1);
  const std::string prefix = std::string("<= ") + kind.method + " ";
  {
    std::unique_ptr<PelkoSDK> traced = readingFacade(home, [bytes, prefix](const std::string& line) {
      if (line.rfind(prefix, 0) == 0) bytes->store(static_cast<long long>(line.size() - prefix.size()));
    });
    readBack(*traced, kind, year);
  }
  r.answerBytes = bytes->load();
  r.ok = 1;
  return r;
}

// Runs `work` in a forked child (the parent stays single-threaded) and reads
// back what it wrote.
template <class T>
T inChild(const std::function<T()>& work) {
  int fds[2];
  T result{};
  if (pipe(fds) != 0) return result;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const T mine = work();
    const ssize_t n = write(fds[1], &mine, sizeof mine);
    _exit(n == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
  }
  close(fds[1]);
  if (pid > 0) {
    if (read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) result = T{};
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  return result;
}

struct SyncReport {
  int ok = 0;
  char problem[160] = {};
  double seconds = 0;
};

std::string dateText(const sim::HealthDate& d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

std::vector<double> listOf(const double* values, int n) { return std::vector<double>(values, values + n); }

void printTable(const std::vector<Kind>& all, const std::vector<KindResult>& results, int days, int runs,
                int memoryRuns) {
  std::printf("\nRead-back of a year through the facade beside `sqlite3 -json` on the same rows\n");
  std::printf("(%d days synced; CPU: medians of %d alternating runs; memory added: median of %d runs)\n\n", days,
              runs, memoryRuns);
  std::printf("%-15s %5s %9s %9s | %10s %10s %7s | %9s %9s | %s\n", "kind", "rows", "answer", "sqlite3",
              "read-back", "sqlite3", "ratio", "memory", "RSS", "goals");
  std::printf("%-15s %5s %9s %9s | %10s %10s %7s | %9s %9s |\n", "", "", "MB", "MB", "CPU ms", "CPU ms", "", "added MiB",
              "added MiB");
  for (std::size_t i = 0; i < all.size(); ++i) {
    const KindResult& r = results[i];
    if (!r.ok) {
      std::printf("%-15s failed: %s\n", all[i].name, r.problem[0] ? r.problem : "the process ended early");
      continue;
    }
    const double cpu = median(listOf(r.cpu, r.runs)) * 1e3;
    const double tool = median(listOf(r.toolCpu, r.runs)) * 1e3;
    const double ratio = tool > 0 ? cpu / tool : 0;
    const double heap = median(listOf(r.heap, r.memoryRuns));
    const bool met = ratio <= 3.0 && heap >= 0 && heap < 64.0;
    char rows[24];
    std::snprintf(rows, sizeof rows, "%ld", r.rows);
    if (r.toolRows != r.rows) std::snprintf(rows, sizeof rows, "%ld/%ld", r.rows, r.toolRows);
    char heapText[16];
    std::snprintf(heapText, sizeof heapText, heap >= 0 ? "%.1f" : "n/a", heap);
    std::printf("%-15s %5s %9.2f %9.2f | %10.1f %10.1f %6.2fx | %9s %9.1f | %s\n", all[i].name, rows,
                static_cast<double>(r.answerBytes) / 1e6, static_cast<double>(r.toolBytes) / 1e6, cpu, tool, ratio,
                heapText, r.rssAdded, met ? "met" : "not met");
  }
  std::printf(
      "\nratio: read-back CPU / sqlite3 CPU (goal: at most 3). memory added: peak heap above the heap in use\n"
      "before the request, every allocation of the process counted (goal: under 64 MiB). RSS added: resident\n"
      "size's peak above its size before, first read-back of a fresh process. answer: the JSON text the facade\n"
      "receives; sqlite3: its -json output. rows: the facade's rows (/sqlite3's, when they differ).\n\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, memoryRuns = 3, days = 366;
  for (int i = 1; i < argc; ++i) {
    std::string v;
    if (bench::takeFlag(argv[i], "--runs", &v)) {
      runs = std::clamp(std::atoi(v.c_str()), 1, kMaxRuns);
    } else if (bench::takeFlag(argv[i], "--memory_runs", &v)) {
      memoryRuns = std::clamp(std::atoi(v.c_str()), 1, kMaxRuns);
    } else if (bench::takeFlag(argv[i], "--days", &v)) {
      days = std::max(1, std::atoi(v.c_str()));
    }
  }
  if (!bench::HeapMeter::available()) std::printf("(the heap is not counted in this build: a sanitizer owns malloc)\n");

  std::string pattern = (std::filesystem::temp_directory_path() / "pelko-readback-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "bench_readback: cannot create a home folder\n");
    return 1;
  }
  const std::string home = pattern;
  sim::GeneratorOptions data;
  data.seed = 2026;
  data.days = days;
  const Range year{dateText(sim::addDays(data.lastDay, -days)), dateText(data.lastDay)};

  const SyncReport synced = inChild<SyncReport>([&] {
    SyncReport s;
    const double w0 = wallSeconds();
    const std::string problem = bench::syncIntoHome(home, sim::generateHealthData(data));
    s.seconds = wallSeconds() - w0;
    s.ok = problem.empty();
    std::snprintf(s.problem, sizeof s.problem, "%s", problem.c_str());
    return s;
  });
  int status = 0;
  if (!synced.ok) {
    std::fprintf(stderr, "bench_readback: the year's sync failed: %s\n",
                 synced.problem[0] ? synced.problem : "the process ended early");
    status = 1;
  } else {
    std::printf("synced %d days into %s in %.1f s; reading back %s to %s\n", days, home.c_str(), synced.seconds,
                year.from.c_str(), year.to.c_str());
    const std::vector<Kind> all = kinds();
    std::vector<KindResult> results;
    for (const Kind& kind : all) {
      results.push_back(inChild<KindResult>([&] { return measureKind(kind, home, year, runs, memoryRuns); }));
    }
    printTable(all, results, days, runs, memoryRuns);
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return status;
}
