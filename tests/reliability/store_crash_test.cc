// Crash safety of the store: a forked child writes health kinds through the
// store's per-kind procedures, or through a whole health sync against the
// simulated watch, and is killed (SIGKILL) at a point of its SQLite I/O
// drawn from the seed; afterwards the database opens, passes
// "PRAGMA integrity_check", and every kind the child wrote is there whole or
// not at all. The child writes into the same file over and over, so later
// children also start from a file whose last writer died mid-transaction.
//
// Each kind batch covers kDaysPerBatch consecutive days (one row per day, or
// per sleep period or workout) with days unique to the batch, so the rows of
// a table grouped by batch tell whether a kind was half written.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "logic/backgroundTask/pelko_background_task.h"
#include "logic/db/db_manager.h"
#include "logic/db/pelko_procedure.h"
#include "logic/interface/pelko_out_interface.h"
#include "logic/link/bluetooth_central.h"
#include "logic/link/pelko_device_manger.h"
#include "platform/engine_env.h"
#include "sim/health_data_generator.h"
#include "sim/health_record_encoder.h"
#include "sim/simulated_central.h"
#include "sim/simulated_watch.h"
#include "sim/simulated_watch_commands.h"
#include "sim/watch_health_sync.h"
#include "tests/reliability/crash_vfs.h"

namespace pelko {
namespace {

// Writers and checks share this number: a batch inserts three days and checkFile accepts exactly
// three rows for it, so both sides change together.
constexpr int kDaysPerBatch = 3;
constexpr int kBatchesPerChild = 4;  // of every kind
// Sizes both the results array in childWrites and kTables. A kTables entry without an initializer
// would hold null pointers, which checkFile would then put into its SQL.
constexpr int kKinds = 8;

// The civil date `days` after 2020-01-01.
struct Date {
  int year, month, day;
};
Date dateOf(int days) {
  // Howard Hinnant's days-from-civil inverse.
  int z = days + 737790;  // 2020-01-01 as days since 0000-03-01
  // Plain division is enough because z is never negative for the day counts used here; 146097 is
  // the number of days in a 400-year Gregorian cycle.
  const int era = z / 146097;
  const int doe = z - era * 146097;
  // The three corrections take the leap days out, so that dividing by 365 gives a year from 0 to
  // 399. On the last day of a cycle, doe = 146096: 146096 - 100 + 4 - 1 = 145999, and 145999 / 365
  // = 399; without the last term it would be 400.
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // The year starts in March here, which puts the leap day at its end and lets one formula give
  // the month lengths. With doy = 31, mp = 157 / 153 = 1 and d = 31 - 31 + 1 = 1, which is April
  // 1.
  const int mp = (5 * doy + 2) / 153;
  const int d = doy - (153 * mp + 2) / 5 + 1;
  const int m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a March-based year, so they belong to the next civil year.
  return Date{yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}
std::string dayText(const Date& d) {
  char buf[16];
  // The zero padding gives a fixed ten characters, the same length batchOf cuts from a stored text
  // before its lookup.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}
// The first day index of batch `b` of a kind.
int firstDay(int batch) { return batch * kDaysPerBatch; }

// Fills whichever value field the item type has; the requires checks drop the assignment for a
// type without that field, so one template serves all series kinds. Values repeat every 20 items:
// base 60 gives 60 to 79. The highest base used, 90, reaches 109 and still fits in a byte.
template <class Items>
Items items(int n, int base) {
  Items out;
  for (int i = 0; i < n; ++i) {
    typename Items::value_type item;
    item.offset = 1;
    if constexpr (requires { item.hrValue; }) item.hrValue = static_cast<std::uint8_t>(base + i % 20);
    if constexpr (requires { item.noiseValue; }) item.noiseValue = static_cast<std::uint8_t>(base + i % 20);
    out.push_back(item);
  }
  return out;
}

// Returns head, data, head, data and so on: each day's head comes directly before its 200 samples,
// so a batch is six records. Data, Head, Item and Key have to belong to the same kind.
template <class Data, class Head, class Item, class Key>
std::vector<Data> seriesBatch(int batch, int base) {
  std::vector<Data> records;
  for (int i = 0; i < kDaysPerBatch; ++i) {
    const Date d = dateOf(firstDay(batch) + i);
    Head head;
    head.year = static_cast<std::uint16_t>(d.year);
    head.month = static_cast<std::uint8_t>(d.month);
    head.day = static_cast<std::uint8_t>(d.day);
    head.average = static_cast<std::uint8_t>(base);
    // Only for head types that have this list; it gets five value-initialized intervals.
    if constexpr (requires { head.hrInterval; }) head.hrInterval.resize(5);
    Data h;
    h.key = Key::head;
    h.data = head;
    Data s;
    s.key = Key::data;
    s.data = items<std::vector<Item>>(200, base);
    records.push_back(std::move(h));
    records.push_back(std::move(s));
  }
  return records;
}

// Same head-then-data order as seriesBatch, with 24 items a day. The step total carries the batch
// number, so batch 7 stores 1007 on each of its days.
std::vector<ActivityData> activityBatch(int batch) {
  std::vector<ActivityData> records;
  for (int i = 0; i < kDaysPerBatch; ++i) {
    const Date d = dateOf(firstDay(batch) + i);
    ActivityHead head;
    head.year = static_cast<std::uint16_t>(d.year);
    head.month = static_cast<std::uint8_t>(d.month);
    head.day = static_cast<std::uint8_t>(d.day);
    head.totalStep = 1000u + static_cast<std::uint32_t>(batch);
    head.totalStandTime.assign(24, 1);
    // Has to agree with the length of the item list in the data record that follows.
    head.activityItemCount = 24;
    ActivityData h;
    h.key = SyncActivityKey::head;
    h.data = head;
    ActivityData s;
    s.key = SyncActivityKey::data;
    s.data = std::vector<ActivityItem>(24, ActivityItem{100, 5, 3, 2, 70, 1, 60});
    records.push_back(std::move(h));
    records.push_back(std::move(s));
  }
  return records;
}

// One period per day, from 23:00 to 07:00 the next morning. The rows are later grouped by the time
// of falling asleep, so a period counts for the day it starts on although it ends on another, and
// the last period of a batch may end on the next batch's first day.
std::vector<SleepData> sleepBatch(int batch) {
  std::vector<SleepData> records;
  for (int i = 0; i < kDaysPerBatch; ++i) {
    const Date d = dateOf(firstDay(batch) + i);
    // Going through dateOf rather than adding one to the day keeps the date valid across month and
    // year ends.
    const Date next = dateOf(firstDay(batch) + i + 1);
    SleepHead head;
    head.fallAsleepTime = SleepTime{static_cast<std::uint16_t>(d.year), static_cast<std::uint8_t>(d.month),
                                    static_cast<std::uint8_t>(d.day), 23, 0, 0};
    head.getUpTime = SleepTime{static_cast<std::uint16_t>(next.year), static_cast<std::uint8_t>(next.month),
                               static_cast<std::uint8_t>(next.day), 7, 0, 0};
    head.totalSleepTimeMin = 480;
    SleepData h;
    h.key = SyncSleepKey::head;
    h.data = head;
    SleepData s;
    s.key = SyncSleepKey::data;
    // 60 items of 8 add up to the 480 in totalSleepTimeMin, so head and items agree.
    s.data = std::vector<SleepItem>(60, SleepItem{1, 8});
    records.push_back(std::move(h));
    records.push_back(std::move(s));
  }
  return records;
}

// One workout a day at 10:00. The samples go in an hr record, not a data record, which is why
// checkFile looks at hrValueItem for this table.
std::vector<SportData> sportBatch(int batch) {
  std::vector<SportData> records;
  for (int i = 0; i < kDaysPerBatch; ++i) {
    const Date d = dateOf(firstDay(batch) + i);
    SportHead head;
    head.type = 1;
    head.sportTime = SportTime{static_cast<std::uint16_t>(d.year), static_cast<std::uint8_t>(d.month),
                               static_cast<std::uint8_t>(d.day), 10, 0, 0};
    head.durations = 1800;
    SportData h;
    h.key = SyncSportKey::head;
    h.data = head;
    SportData hr;
    hr.key = SyncSportKey::hr;
    // Parentheses matter: this is thirty samples of 120, while braces would make a list of the two
    // numbers 30 and 120.
    hr.data = std::vector<std::uint8_t>(30, 120);
    records.push_back(std::move(h));
    records.push_back(std::move(hr));
  }
  return records;
}

// Turns a future into a plain value by running the loop until its callback has fired. T needs a
// default value and assignment.
template <class T>
T awaitOn(EngineEnv& env, const Future<T>& future) {
  bool done = false;
  T out{};
  future.then([&](const T& v) {
    out = v;
    done = true;
  });
  // The callback refers to locals of this function, so returning without a result would leave it
  // with dangling references; the process ends with code 3 instead. In a child the parent sees
  // that as a failed run, but in the parent it ends the whole test program.
  if (!env.loop().runUntil([&] { return done; }, std::chrono::seconds(5))) std::_Exit(3);
  return out;
}

// Writes kind after kind, batch after batch; exits 0 when everything was
// written, 2 when a write failed.
[[noreturn]] void childWrites(const std::string& home, int childIndex, std::uint64_t killAt) {
  // Has to come before the store opens its database: SQLite picks the default VFS when a
  // connection is opened, so an earlier connection would be neither counted nor killed.
  testing::installCrashVfs(killAt);
  EngineEnvOptions options;
  options.home = home;
  options.keepHome = true;
  EngineEnv env(options);
  Runtime::Bind bind(&env.runtime());
  for (int b = 0; b < kBatchesPerChild; ++b) {
    // Gives each child batches no other child writes: child 2 gets batches 8 to 11, which are day
    // indexes 24 to 35. Without that, rows of two children would be counted as one batch.
    const int batch = childIndex * kBatchesPerChild + b;
    // A braced list is evaluated left to right and each entry waits for its insert, so one kind is
    // finished before the next starts. The statuses are looked at only after all eight inserts of
    // the batch.
    const DbStatus results[kKinds] = {
        awaitOn(env, PelkoProcedure::insertHeartRateData(
                         seriesBatch<HeartRateData, HeartRateHead, HeartRateItem, HeartRateKey>(batch, 60))),
        awaitOn(env, PelkoProcedure::insertStressData(
                         seriesBatch<StressData, StressHead, StressItem, SyncStressKey>(batch, 20))),
        awaitOn(env, PelkoProcedure::insertSpoData(
                         seriesBatch<SpoData, SpoHead, SpoItem, SyncSpoKey>(batch, 90))),
        awaitOn(env, PelkoProcedure::insertNoiseData(
                         seriesBatch<NoiseData, NoiseHead, NoiseItem, SyncNoiseKey>(batch, 40))),
        awaitOn(env, PelkoProcedure::insertHrvData(
                         seriesBatch<HrvData, HrvHead, HrvItem, SyncHrvKey>(batch, 50))),
        awaitOn(env, PelkoProcedure::insertActivityData(activityBatch(batch))),
        awaitOn(env, PelkoProcedure::insertSleepData(sleepBatch(batch))),
        awaitOn(env, PelkoProcedure::insertSportData(sportBatch(batch))),
    };
    for (const DbStatus& s : results) {
      if (!s.ok) std::_Exit(2);
    }
  }
  // Work still queued on the loop runs first, so the calls it makes are in the count written
  // below.
  env.loop().runUntilIdle();
  // Tells the parent how many counted calls a whole child makes.
  if (FILE* f = std::fopen((home + "/io_calls").c_str(), "w")) {
    // Written with stdio, outside SQLite, so this file does not add to the count. A killed child
    // does not get here.
    std::fprintf(f, "%llu", static_cast<unsigned long long>(testing::crashVfsCalls()));
    std::fclose(f);
  }
  // Ends the forked copy without running destructors or exit handlers, including those of the test
  // program it was forked from.
  std::_Exit(0);
}

struct KindTable {
  const char* table;
  const char* dayColumn;
};
// The day column has to start with the date as dayText writes it, since batchOf maps rows back to
// batches by it.
constexpr KindTable kTables[kKinds] = {
    {"HEART_RATE_DATA_HEAD", "creat_time"}, {"STRESS_DATA_HEAD", "creat_time"},
    {"SPO_DATA_HEAD", "creat_time"},        {"NOISE_DATA_HEAD", "creat_time"},
    {"HRV_DATA_HEAD", "creat_time"},        {"ACTIVITY_DATA_HEAD", "creat_time"},
    {"SLEEP_DATA_HEAD", "fall_asleep_time"}, {"SPORT_DATA_HEAD", "creatTime"},
};

// Reads the file through SQLite directly, so the checks do not depend on the store's own code. The
// parent does not install the crash VFS, so nothing done here is counted or killed.
class RawDb {
 public:
  explicit RawDb(const std::string& path) {
    // Write access lets SQLite roll back or recover what a killed writer left unfinished. Without
    // the create flag a missing file is an error, not a new empty database that would pass the
    // integrity check.
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << path;
  }
  ~RawDb() { sqlite3_close(db_); }
  // Returns the first column of every row as text, with SQL NULL as the word "NULL". When the
  // statement does not compile, the expectation fails and the result is empty.
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db_);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      out.emplace_back(t ? reinterpret_cast<const char*>(t) : "NULL");
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Batch index of a stored day (or moment) text.
int batchOf(const std::string& dayOrMoment) {
  static std::map<std::string, int> index = [] {
    std::map<std::string, int> m;
    for (int i = 0; i < 4000; ++i) m[dayText(dateOf(i))] = i / kDaysPerBatch;
    return m;
  }();
  auto it = index.find(dayOrMoment.substr(0, 10));
  return it == index.end() ? -1 : it->second;
}

// Checks the file after a crash; returns the number of whole batches found.
int checkFile(const std::string& path, const std::string& context) {
  RawDb db(path);
  EXPECT_EQ(db.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"}) << context;
  int whole = 0;
  for (const KindTable& k : kTables) {
    std::map<int, int> rowsPerBatch;
    for (const std::string& day : db.column(std::string("SELECT \"") + k.dayColumn + "\" FROM " + k.table)) {
      const int batch = batchOf(day);
      EXPECT_GE(batch, 0) << context << " " << k.table << " unexpected day " << day;
      ++rowsPerBatch[batch];
    }
    // A batch without rows has no entry here, so a kind that is wholly absent passes. Fewer than
    // three rows mean a torn write, and more than three mean rows stored twice.
    for (const auto& [batch, rows] : rowsPerBatch) {
      EXPECT_EQ(rows, kDaysPerBatch) << context << " " << k.table << " batch " << batch << " half written";
      if (rows == kDaysPerBatch) ++whole;
    }
    // Every stored sample list is a whole JSON list.
    for (const std::string& datas : db.column(std::string("SELECT json_valid(") +
                                              (std::string(k.table) == "SPORT_DATA_HEAD" ? "hrValueItem" : "datas") +
                                              ") FROM " + k.table)) {
      // json_valid gives NULL for a NULL column, which arrives as "NULL" and fails here too.
      EXPECT_EQ(datas, "1") << context << " " << k.table;
    }
  }
  return whole;
}

// Set PELKO_CRASH_SEED to the decimal value shown in a failure's trace to draw the same kill
// points again. They also depend on the call count of the first child, which sets the range of the
// draw.
std::uint64_t seedFromEnv() {
  if (const char* s = std::getenv("PELKO_CRASH_SEED")) return std::strtoull(s, nullptr, 10);
  return 20261221;
}

TEST(StoreCrashTest, KilledWritersLeaveWholeKindsAndASoundFile) {
  const std::uint64_t seed = seedFromEnv();
  SCOPED_TRACE("PELKO_CRASH_SEED=" + std::to_string(seed));
  std::string home = (std::filesystem::temp_directory_path() / "pelko-crash-XXXXXX").string();
  // mkdtemp replaces the X characters inside the string itself, so the database path can be built
  // only after this call.
  ASSERT_NE(::mkdtemp(home.data()), nullptr);
  const std::string path = home + "/Databases/pelko.db";

  // No SQLite connection may be carried across a fork. That holds because checkFile closes its own
  // before returning and the parent creates its EngineEnv only after the last child.
  auto runChild = [&](int childIndex, std::uint64_t killAt) {
    const pid_t pid = ::fork();
    if (pid == 0) childWrites(home, childIndex, killAt);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return status;
  };

  // A whole run without a kill: how many counted I/O calls one child makes.
  const int full = runChild(0, 0);
  ASSERT_TRUE(WIFEXITED(full) && WEXITSTATUS(full) == 0) << "status " << full;
  // The unkilled child must leave all 8 x 4 = 32 batches; this shows that the check finds complete
  // data before any kill is judged by it.
  ASSERT_EQ(checkFile(path, "after the full run"), kKinds * kBatchesPerChild);

  unsigned long long calls = 0;
  if (FILE* f = std::fopen((home + "/io_calls").c_str(), "r")) {
    ASSERT_EQ(std::fscanf(f, "%llu", &calls), 1);
    std::fclose(f);
  }
  ASSERT_GT(calls, 100u);

  std::mt19937_64 random(seed);
  constexpr int kKills = 36;
  int killed = 0;
  for (int i = 1; i <= kKills; ++i) {
    // Points up to a little past the end of a whole run: a few children get
    // to the end.
    const std::uint64_t killAt = std::uniform_int_distribution<std::uint64_t>(1, calls + calls / 10)(random);
    const int status = runChild(i, killAt);
    const std::string context = "child " + std::to_string(i) + " killed at I/O call " + std::to_string(killAt);
    // A child that was not killed must have exited with 0: code 2 (failed write) or 3 (timeout)
    // means the store did not cope with what an earlier crash left.
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGKILL) << context;
      ++killed;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << context << " status " << status;
    }
    // The number of whole batches is ignored here, since it depends on where the kill fell; only
    // half-written batches and a damaged file count as failures.
    checkFile(path, context);
    // Later children would write into the same file and bury the state that failed first.
    if (::testing::Test::HasFailure()) break;
  }
  // At least 19 of the 36 children must really have died, otherwise the test could pass without
  // testing crashes.
  EXPECT_GT(killed, kKills / 2);
  std::printf("%d of %d children killed; a whole child makes %llu file-changing calls\n", killed, kKills, calls);

  // The store itself opens the file after the crashes and reads it.
  {
    EngineEnvOptions options;
    options.home = home;
    options.keepHome = true;
    EngineEnv env(options);
    Runtime::Bind bind(&env.runtime());
    auto db = DBManager::instance().db();
    ASSERT_TRUE(db.ok) << db.error;
    // The range encloses every day the children can have written.
    const auto rows = awaitOn(env, PelkoOutInterFace::getHeartRateNewTimeData(LocalDateTime{2019, 12, 31},
                                                                            LocalDateTime{2031, 1, 1}));
    ASSERT_TRUE(rows.ok) << rows.error;
    EXPECT_EQ(rows.value.size() % kDaysPerBatch, 0u);
  }
  std::filesystem::remove_all(home);
}

// --- Through a real sync ---------------------------------------------------------

// The data set of one child: three days of its own.
sim::HealthDataSet childData(int child) {
  // The result depends only on the child number: the child syncs this set and the parent generates
  // it again to know which rows to expect, so both calls have to give the same data.
  sim::GeneratorOptions o;
  o.seed = static_cast<std::uint64_t>(child) + 1;
  o.days = 3;
  // Child 0 ends on 2025-01-03 and child 1 on 2025-01-06, so sets of three days do not overlap.
  o.lastDay = sim::addDays(sim::HealthDate{2025, 1, 1}, 3 * child + 2);
  return sim::generateHealthData(o);
}

std::string text(const sim::HealthDate& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}
// Compared with the stored text as a whole, seconds included, unlike the batch check, which cuts a
// moment down to its date.
std::string text(const sim::HealthMoment& m) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", m.year, m.month, m.day, m.hour, m.minute,
                m.second);
  return buf;
}

// Per table: the identity column and the identities of a data set's rows.
std::map<std::string, std::pair<std::string, std::vector<std::string>>> identities(const sim::HealthDataSet& d) {
  std::map<std::string, std::pair<std::string, std::vector<std::string>>> out;
  // Works for each list whose elements have a date, whatever their type.
  auto days = [&](const char* table, const auto& list) {
    auto& e = out[table];
    e.first = "creat_time";
    for (const auto& day : list) e.second.push_back(text(day.date));
  };
  days("HEART_RATE_DATA_HEAD", d.heartRate);
  days("STRESS_DATA_HEAD", d.stress);
  days("SPO_DATA_HEAD", d.spo2);
  days("ACTIVITY_DATA_HEAD", d.activity);
  days("HRV_DATA_HEAD", d.hrv);
  days("NOISE_DATA_HEAD", d.noise);
  auto& sleep = out["SLEEP_DATA_HEAD"];
  sleep.first = "fall_asleep_time";
  for (const auto& p : d.sleep) sleep.second.push_back(text(p.fallAsleep));
  auto& sport = out["SPORT_DATA_HEAD"];
  // The start time tells apart several workouts on one day, which a date column could not.
  sport.first = "startTime";
  for (const auto& w : d.workouts) sport.second.push_back(text(w.start));
  return out;
}

// Connects the simulated watch through the link set-up and syncs it; exits
// 0 when the sync succeeded, 2 when it failed, 3 when it did not end.
[[noreturn]] void childSyncs(const std::string& home, int child, std::uint64_t killAt) {
  // As in childWrites, this has to precede the first database connection.
  testing::installCrashVfs(killAt);
  EngineEnvOptions options;
  options.home = home;
  options.keepHome = true;
  options.memoryKeyValueStore = true;
  EngineEnv env(options);
  Runtime::Bind bind(&env.runtime());
  sim::SimulatedCentral central(env.loop());
  sim::SimulatedWatch watch(central);
  sim::SimulatedWatchCommands commands(watch);
  sim::WatchHealthSync health(watch, childData(child));
  BleManger::instance().setPlatformCentral(&central);
  auto& manager = PelkoDeviceManger::instance();
  env.loop().advance(std::chrono::seconds(2));
  // Empty means that no callback has come yet, which is different from a callback reporting false.
  std::optional<bool> connected;
  manager.connectionDevice(watch.device(), [&](bool ok) { connected = ok; });
  env.loop().runUntil([&] { return connected.has_value(); }, std::chrono::minutes(1));
  env.loop().advance(std::chrono::seconds(1));
  // Both a refused connection and one that never answered end with code 4, which keeps link
  // trouble apart from a failed sync (2) and one that did not end (3).
  if (!connected.value_or(false)) std::_Exit(4);
  std::optional<bool> synced;
  SyncModel model;
  model.success = [&] { synced = true; };
  model.failure = [&] { synced = false; };
  model.progress = [](int) {};
  PelkoBackGroundTask::instance().addTask(TaskModel::sync(std::move(model)));
  env.loop().runUntil([&] { return synced.has_value(); }, std::chrono::minutes(5));
  if (!synced) std::_Exit(3);
  // Only a successful sync leaves a count, because the parent uses it as the length of a whole
  // run.
  if (*synced) {
    if (FILE* f = std::fopen((home + "/io_calls").c_str(), "w")) {
      std::fprintf(f, "%llu", static_cast<unsigned long long>(testing::crashVfsCalls()));
      std::fclose(f);
    }
  }
  std::_Exit(*synced ? 0 : 2);
}

// Every kind of the child's data set is stored whole or not at all; all of
// it when the sync succeeded.
void checkChild(const std::string& path, int child, bool synced, const std::string& context) {
  RawDb db(path);
  EXPECT_EQ(db.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"}) << context;
  for (const auto& [table, entry] : identities(childData(child))) {
    const auto& [column, ids] = entry;
    std::size_t found = 0;
    const auto stored = db.column("SELECT \"" + column + "\" FROM " + table);
    // Counts every match, so a row stored twice counts twice.
    for (const std::string& id : ids) found += static_cast<std::size_t>(std::count(stored.begin(), stored.end(), id));
    if (synced) {
      EXPECT_EQ(found, ids.size()) << context << " " << table;
    } else {
      // A killed sync may have finished some kinds and not begun others, so each table is judged
      // on its own: with three identities, 0 or 3 rows pass and 1 or 2 fail.
      EXPECT_TRUE(found == 0 || found == ids.size())
          << context << " " << table << ": " << found << " of " << ids.size() << " rows";
    }
  }
}

TEST(StoreCrashTest, KilledDuringARealSyncLeavesWholeKinds) {
  const std::uint64_t seed = seedFromEnv();
  SCOPED_TRACE("PELKO_CRASH_SEED=" + std::to_string(seed));
  std::string home = (std::filesystem::temp_directory_path() / "pelko-crash-sync-XXXXXX").string();
  ASSERT_NE(::mkdtemp(home.data()), nullptr);
  const std::string path = home + "/Databases/pelko.db";
  auto runChild = [&](int child, std::uint64_t killAt) {
    const pid_t pid = ::fork();
    if (pid == 0) childSyncs(home, child, killAt);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return status;
  };

  const int full = runChild(0, 0);
  ASSERT_TRUE(WIFEXITED(full) && WEXITSTATUS(full) == 0) << "status " << full;
  checkChild(path, 0, true, "the full sync");
  unsigned long long calls = 0;
  if (FILE* f = std::fopen((home + "/io_calls").c_str(), "r")) {
    ASSERT_EQ(std::fscanf(f, "%llu", &calls), 1);
    std::fclose(f);
  }
  ASSERT_GT(calls, 20u);

  // The changed seed gives this test other kill points than the first test draws from the same
  // PELKO_CRASH_SEED.
  std::mt19937_64 random(seed ^ 0x5eed);
  constexpr int kKills = 24;
  int killed = 0;
  for (int child = 1; child <= kKills && !::testing::Test::HasFailure(); ++child) {
    // Starts at 1 because 0 would mean counting without a kill. With 1000 calls the draw runs from
    // 1 to 1100, so about one child in eleven gets a point beyond a whole run.
    const std::uint64_t killAt = std::uniform_int_distribution<std::uint64_t>(1, calls + calls / 10)(random);
    const int status = runChild(child, killAt);
    const std::string context = "sync child " + std::to_string(child) + " killed at I/O call " + std::to_string(killAt);
    // False for a killed child even if it had already stored everything; checkChild then accepts
    // each kind whole or absent.
    const bool synced = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGKILL) << context;
      ++killed;
    } else {
      EXPECT_TRUE(synced) << context << " status " << status;
    }
    checkChild(path, child, synced, context);
    // Whatever earlier children left stays as it was.
    for (int earlier = 0; earlier < child; ++earlier) checkChild(path, earlier, false, context + " (earlier)");
  }
  // At least 13 of the 24 children must have been killed.
  EXPECT_GT(killed, kKills / 2);
  std::printf("%d of %d syncing children killed; a whole sync makes %llu file-changing calls\n", killed, kKills,
              calls);
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace pelko
