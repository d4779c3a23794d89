// The soak test: the whole road against the simulated watch on virtual time,
// round after round, under fault schedules drawn from a seed.
//
// Per seed: a fresh engine, a watch holding a few days of seeded health data
// and a file receiver. Each round connects when the link is down, then runs
// a health sync and a file upload through the task queue (sometimes the
// upload arrives during the sync and waits), with faults drawn from the
// seed: lost, late, duplicated, split, truncated or corrupted replies, result
// codes, silence and stalled data frames on the sync's requests; dropped,
// corrupted and refused replies, lost data frames and a link drop in the
// middle of the file transfer; the link lost at any moment of a step; the
// adapter off and on again. A last round without faults must succeed.
//
// Invariants checked on every round: every sync and every upload ends
// exactly once (and nothing of it arrives later), within bounded virtual
// time; every kind the watch counts as delivered is in the store, one row per
// day, sleep period and workout however often it was sent (every day here
// replaces: start time 0); the file the watch accepted is the file sent; the
// link comes back after every fault.
//
// PELKO_SOAK_SEEDS sets how many seeds run (default 20); PELKO_SOAK_SEED runs
// one seed alone. A failing seed is printed with the line that reproduces it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "logic/backgroundTask/pelko_background_task.h"
#include "logic/db/db_manager.h"
#include "logic/link/link_globals.h"
#include "sim/health_data_generator.h"
#include "sim/health_record_encoder.h"
#include "tests/upload/watch_rig.h"

namespace pelko::testing {
namespace {

using namespace std::chrono_literals;
using pelko::FileProtocol;
using sim::SyncRequest;
using sim::WatchFault;

constexpr int kRounds = 4;  // with faults; then one clean round

struct Ends {
  int successes = 0;
  int failures = 0;
  int ends() const { return successes + failures; }
};

// What the seeds did, for the summary line.
struct Tally {
  int syncSuccesses = 0, syncFailures = 0, uploadSuccesses = 0, uploadFailures = 0, reconnects = 0;
};
Tally tally;

struct KindTable {
  int kind;
  const char* table;
  const char* identity;  // the column that names one row's day or period
};
constexpr KindTable kKindTables[] = {
    {sim::sync_kind::kHeartRate, "HEART_RATE_DATA_HEAD", "creat_time"},
    {sim::sync_kind::kStress, "STRESS_DATA_HEAD", "creat_time"},
    {sim::sync_kind::kSpo2, "SPO_DATA_HEAD", "creat_time"},
    {sim::sync_kind::kSleep, "SLEEP_DATA_HEAD", "fall_asleep_time"},
    {sim::sync_kind::kWorkout, "SPORT_DATA_HEAD", "startTime"},
    {sim::sync_kind::kActivity, "ACTIVITY_DATA_HEAD", "creat_time"},
    {sim::sync_kind::kHrv, "HRV_DATA_HEAD", "creat_time"},
    {sim::sync_kind::kNoise, "NOISE_DATA_HEAD", "creat_time"},
};

std::size_t expectedRows(const sim::HealthDataSet& d, int kind) {
  switch (kind) {
    case sim::sync_kind::kHeartRate: return d.heartRate.size();
    case sim::sync_kind::kStress: return d.stress.size();
    case sim::sync_kind::kSpo2: return d.spo2.size();
    case sim::sync_kind::kSleep: return d.sleep.size();
    case sim::sync_kind::kWorkout: return d.workouts.size();
    case sim::sync_kind::kActivity: return d.activity.size();
    case sim::sync_kind::kHrv: return d.hrv.size();
    default: return d.noise.size();
  }
}

class SoakRun {
 public:
  explicit SoakRun(std::uint64_t seed) : seed_(seed), random_(seed) {}

  // Runs the seed; the problems found (empty: clean).
  std::vector<std::string> run() {
    sim::GeneratorOptions data;
    data.seed = seed_;
    data.days = pick(2, 4);
    original_ = sim::generateHealthData(data);
    rig_ = std::make_unique<WatchRig>();
    rig_->health.setData(original_);
    if (!reconnect("start")) return problems_;

    for (int round = 1; round <= kRounds && problems_.empty(); ++round) runRound(round, true);
    if (problems_.empty()) runRound(kRounds + 1, false);
    rig_.reset();
    return problems_;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }
  EventLoop& loop() { return rig_->env.loop(); }
  long seconds() {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(loop().now().time_since_epoch()).count());
  }

  void problem(const std::string& where, const std::string& what) {
    problems_.push_back(where + " (t=" + std::to_string(seconds()) + "s): " + what);
  }

  // Brings the link back as the link set-up does after a connection.
  bool reconnect(const std::string& where) {
    rig_->central.setAdapterState(BleAdapterState::on);
    loop().advance(2s);
    if (rig_->manager().isWatchConnected()) return true;
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (rig_->connect()) {
        ++tally.reconnects;
        LinkGlobals::instance().setPayloadSize(pick(20, 180));
        return true;
      }
      loop().advance(5s);
    }
    problem(where, "the link did not come back");
    return false;
  }

  // Faults of one round, drawn from the seed.
  void drawFaults(std::string& schedule) {
    sim::SimulatedWatch& watch = rig_->watch;
    sim::WatchHealthSync& health = rig_->health;
    sim::WatchFileReceiver& receiver = watch.fileReceiver();
    const sim::CommandKey keys[] = {{2, 0}, {14, 0}, {14, 1}};
    const int commandFaults = pick(0, 3);
    for (int i = 0; i < commandFaults; ++i) {
      const sim::CommandKey key = keys[pick(0, 2)];
      WatchFault f;
      switch (pick(0, 7)) {
        case 0: f = WatchFault::silence(); break;
        case 1: f = WatchFault::late(std::chrono::seconds(pick(1, 30))); break;
        case 2: f = WatchFault::duplicate(pick(1, 2)); break;
        case 3: f = WatchFault::result(static_cast<std::uint8_t>(pick(1, 6))); break;
        case 4: f = WatchFault::corrupt(); break;
        case 5: f = WatchFault::truncate(static_cast<std::size_t>(pick(0, 8)), chance(50)); break;
        case 6: f = WatchFault::dropLink(); break;
        default: f = WatchFault::split(static_cast<std::size_t>(pick(3, 40))); break;
      }
      f.only(key).times(pick(1, 3));
      watch.addFault(f);
      schedule += " cmd" + std::to_string(key.id) + "/" + std::to_string(key.subId) + ":" +
                  std::to_string(static_cast<int>(f.kind));
    }
    if (chance(25)) {
      const int kind = kKindTables[pick(0, 7)].kind;
      switch (pick(0, 3)) {
        case 0: health.failRequest(static_cast<SyncRequest>(pick(0, 4)), static_cast<std::uint8_t>(pick(1, 6)), kind); break;
        case 1: health.silence(static_cast<SyncRequest>(pick(0, 4)), kind); break;
        case 2: health.stallKind(kind, static_cast<std::size_t>(pick(1, 400))); break;
        default: health.setSizeErrorCode(1); break;
      }
      schedule += " health-fault";
    }
    if (chance(40)) {
      const FileProtocol ops[] = {FileProtocol::start, FileProtocol::middle, FileProtocol::queryIndex,
                                  FileProtocol::end};
      switch (pick(0, 5)) {
        case 0: receiver.dropReplies(ops[pick(0, 3)], pick(1, 2)); break;
        case 1: receiver.corruptCrc(ops[pick(1, 2)], pick(1, 2)); break;
        case 2: receiver.answerStatus(ops[pick(0, 3)], static_cast<std::uint8_t>(pick(1, 11)), 1); break;
        case 3: receiver.forgetLastFrameOfGroup(pick(1, 2)); break;
        case 4: receiver.loseDataFrame(static_cast<std::uint64_t>(pick(0, 40))); break;
        default: receiver.dropLinkAt(static_cast<std::uint64_t>(pick(1, 2000))); break;
      }
      schedule += " file-fault";
    }
    if (chance(50)) {
      // Every reply of the watch in small pieces.
      watch.addFault(WatchFault::split(static_cast<std::size_t>(pick(3, 30))));
      schedule += " split";
    }
  }

  void clearFaults() {
    rig_->watch.clearFaults();
    rig_->health.clearFaults();
    rig_->health.setSizeErrorCode(0);
    rig_->watch.fileReceiver().clearFaults();
  }

  // The link lost, or the adapter off and on, at a moment of the step.
  void scheduleLinkFaults(std::string& schedule) {
    if (chance(30)) {
      const auto at = std::chrono::milliseconds(pick(0, 20000));
      loop().schedule(at, [this] { rig_->watch.dropLink(); });
      schedule += " drop@" + std::to_string(at.count()) + "ms";
    }
    if (chance(15)) {
      const auto at = std::chrono::milliseconds(pick(0, 20000));
      loop().schedule(at, [this] { rig_->central.setAdapterState(BleAdapterState::off); });
      loop().schedule(at + std::chrono::seconds(pick(1, 5)),
                      [this] { rig_->central.setAdapterState(BleAdapterState::on); });
      schedule += " adapter-off@" + std::to_string(at.count()) + "ms";
    }
  }

  void runRound(int round, bool faults) {
    const std::string where = "round " + std::to_string(round);
    std::string schedule;
    if (!rig_->manager().isWatchConnected() && !reconnect(where)) return;
    if (faults) {
      drawFaults(schedule);
      scheduleLinkFaults(schedule);
    }
    const std::string at = where + " [" + (schedule.empty() ? std::string(" none") : schedule) + " ]";

    // The data the watch offers this round (what it did not deliver yet,
    // or everything again).
    if (chance(30)) rig_->health.setData(original_);

    Bytes file(static_cast<std::size_t>(pick(0, 3000)));
    for (auto& b : file) b = static_cast<std::uint8_t>(random_());
    auto sync = std::make_shared<Ends>();
    auto upload = std::make_shared<Ends>();
    auto badProgress = std::make_shared<int>(0);
    auto& queue = PelkoBackGroundTask::instance();
    SyncModel s;
    s.success = [sync] { ++sync->successes; };
    s.failure = [sync] { ++sync->failures; };
    s.progress = [badProgress](int p) { *badProgress += p < 0 || p > 100; };
    UploadModel u;
    u.fileName = "dial" + std::to_string(round) + ".bin";
    u.fileData = file;
    u.success = [upload] { ++upload->successes; };
    u.failure = [upload](int, const std::string&) { ++upload->failures; };
    u.progress = [badProgress](int p) { *badProgress += p < 0 || p > 99; };

    const std::size_t acceptedBefore = rig_->watch.fileReceiver().receivedFiles().size();
    const bool together = faults && chance(30);
    queue.addTask(TaskModel::sync(std::move(s)));
    if (together) {
      loop().advance(std::chrono::milliseconds(pick(0, 3000)));
      queue.addTask(TaskModel::upload(std::move(u)));
    }
    if (!loop().runUntil([&] { return sync->ends() > 0 && (!together || upload->ends() > 0); }, 60min)) {
      problem(at, "sync or upload never ended");
      return;
    }
    if (!together) {
      queue.addTask(TaskModel::upload(std::move(u)));
      if (!loop().runUntil([&] { return upload->ends() > 0; }, 60min)) {
        problem(at, "upload never ended");
        return;
      }
    }
    // Whatever is still under way for them (late replies, countdowns).
    loop().advance(3min);
    clearFaults();
    loop().advance(30s);

    tally.syncSuccesses += sync->successes;
    tally.syncFailures += sync->failures;
    tally.uploadSuccesses += upload->successes;
    tally.uploadFailures += upload->failures;
    if (sync->ends() != 1) problem(at, "sync ended " + std::to_string(sync->ends()) + " times");
    if (upload->ends() != 1) problem(at, "upload ended " + std::to_string(upload->ends()) + " times");
    if (*badProgress) problem(at, "progress outside its range");
    checkFile(at, file, *upload, acceptedBefore);
    checkStore(at);
    if (!faults) {
      if (sync->successes != 1) problem(at, "clean sync did not succeed");
      if (upload->successes != 1) problem(at, "clean upload did not succeed");
    }
    if (!rig_->manager().isWatchConnected()) reconnect(at);
  }

  void checkFile(const std::string& at, const Bytes& sent, const Ends& upload, std::size_t acceptedBefore) {
    const auto& files = rig_->watch.fileReceiver().receivedFiles();
    if (upload.successes == 1) {
      if (files.size() != acceptedBefore + 1) {
        problem(at, "upload succeeded but the watch accepted " + std::to_string(files.size() - acceptedBefore) +
                        " files");
      } else if (files.back().data != sent) {
        problem(at, "the file the watch accepted differs from the file sent");
      }
    }
    for (std::size_t i = acceptedBefore; i < files.size(); ++i) {
      if (files[i].data != sent) problem(at, "the watch accepted a file that was not sent");
    }
  }

  // Every delivered kind is stored, one row per day or period.
  void checkStore(const std::string& at) {
    auto db = DBManager::instance().db();
    if (!db.ok) {
      problem(at, "store: " + db.error);
      return;
    }
    const auto& delivered = rig_->health.deliveredKinds();
    for (const KindTable& k : kKindTables) {
      const bool wasDelivered = std::find(delivered.begin(), delivered.end(), k.kind) != delivered.end();
      auto rows = db.value->rawQuery(std::string("SELECT \"") + k.identity + "\" AS d, COUNT(*) AS n FROM \"" +
                                     k.table + "\" GROUP BY \"" + k.identity + "\"");
      if (!rows.ok) {
        problem(at, std::string(k.table) + ": " + rows.error);
        continue;
      }
      for (const SqlRow& r : rows.value) {
        if (r.get("n").asInt().value_or(0) != 1) {
          problem(at, std::string(k.table) + " holds " + r.get("d").asText().value_or("?") + " " +
                          std::to_string(r.get("n").asInt().value_or(0)) + " times");
        }
      }
      const std::size_t want = expectedRows(original_, k.kind);
      if (wasDelivered && rows.value.size() != want) {
        problem(at, std::string(k.table) + ": delivered, but " + std::to_string(rows.value.size()) + " of " +
                        std::to_string(want) + " rows stored");
      }
      if (rows.value.size() > want) problem(at, std::string(k.table) + ": more rows than the watch recorded");
    }
    // The heart-rate samples of a delivered day are all there.
    if (std::find(delivered.begin(), delivered.end(), sim::sync_kind::kHeartRate) != delivered.end()) {
      auto rows = db.value->rawQuery("SELECT creat_time, datas FROM HEART_RATE_DATA_HEAD ORDER BY creat_time");
      if (rows.ok && rows.value.size() == original_.heartRate.size()) {
        for (std::size_t i = 0; i < rows.value.size(); ++i) {
          const auto list = nlohmann::json::parse(rows.value[i].get("datas").asText().value_or(""), nullptr, false);
          if (!list.is_array() || list.size() != original_.heartRate[i].samples.size()) {
            problem(at, "heart-rate samples of " + rows.value[i].get("creat_time").asText().value_or("?") +
                            " incomplete");
          }
        }
      }
    }
  }

  std::uint64_t seed_;
  std::mt19937_64 random_;
  sim::HealthDataSet original_;
  std::unique_ptr<WatchRig> rig_;
  std::vector<std::string> problems_;
};

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

TEST(Soak, WholeRoadUnderSeededFaults) {
  std::vector<std::uint64_t> seeds;
  if (std::getenv("PELKO_SOAK_SEED")) {
    seeds.push_back(envNumber("PELKO_SOAK_SEED", 1));
  } else {
    const std::uint64_t n = envNumber("PELKO_SOAK_SEEDS", 20);
    for (std::uint64_t i = 1; i <= n; ++i) seeds.push_back(i);
  }
  int clean = 0;
  for (std::uint64_t seed : seeds) {
    const auto problems = SoakRun(seed).run();
    if (problems.empty()) {
      ++clean;
      continue;
    }
    std::ostringstream text;
    text << "seed " << seed << " failed; reproduce alone with PELKO_SOAK_SEED=" << seed << "\n";
    for (const auto& p : problems) text << "  " << p << "\n";
    ADD_FAILURE() << text.str();
  }
  std::printf("soak: %d of %zu seeds clean; syncs %d ok %d failed, uploads %d ok %d failed, %d connects\n", clean,
              seeds.size(), tally.syncSuccesses, tally.syncFailures, tally.uploadSuccesses, tally.uploadFailures,
              tally.reconnects);
}

}  // namespace
}  // namespace pelko::testing
