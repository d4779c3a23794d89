/*
 * Runs a phone-side stack against a simulated watch for a series of seeds, with one connect and
 * bind, four rounds under drawn faults and one clean round per seed. A round sends settings
 * commands, a health sync and a file upload, waits on virtual time for their ends, then compares
 * the watch's received files and the database with what was generated. Findings are collected as
 * text, and the first round that has one is the last of its seed. Random draws share one
 * generator, so their order is part of what a seed means. Counts go to a tally shared by the seeds
 * and printed at the end.
 */
#include "tests/soak/soak_run.h"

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
#include "logic/commands/foundation_command.h"
#include "logic/db/db_manager.h"
#include "logic/link/blue_tool.h"
#include "logic/link/bluetooth_central.h"
#include "logic/link/pelko_device_manger.h"
#include "sim/health_data_generator.h"
#include "sim/health_record_encoder.h"
#include "tests/soak/fault_schedule.h"

namespace pelko::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 4;  // with faults; then one clean round

// How often a sync or upload reported its end. Callbacks only add, so a task that succeeds and
// later also fails shows as 2 ends instead of hiding the second one.
struct Ends {
  int successes = 0;
  int failures = 0;
  int ends() const { return successes + failures; }
};


// Ties a sync kind to the table that stores it. The table and column names go straight into the
// SQL text of checkStore, so they must match the schema exactly.
struct KindTable {
  int kind;
  const char* table;
  const char* identity;  // the column that names one row's day or period
};
// drawFaults copies exactly 8 kinds from here, and expectedRows has a case per kind. A new entry
// needs both changed along with it.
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

// How many distinct days or periods the generated data holds for a kind, which is the row count a
// full sync must reach. Noise has no case of its own: a kind not listed here gets the noise count.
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

// Counts the link's reports of a lost link, and of a ready one.
class LinkLosses final : public PelkoBlueConnectionStatusListen {
 public:
  // Lost links add to the tally shared by the seeds, while readyReports belongs to this run, so
  // forgetAndBindAgain can compare it before and after.
  explicit LinkLosses(SoakTally& tally) : tally_(tally) {}
  void pelkoBlueConnectionStatusListen(ConnectionStatus status, const std::optional<std::string>&) override {
    if (status == ConnectionStatus::unconnected) ++tally_.linkLosses;
    if (status == ConnectionStatus::connect) ++readyReports;
  }
  int readyReports = 0;

 private:
  SoakTally& tally_;
};

// The ends of one command.
struct CommandEnds {
  std::vector<std::string> ends;  // "ok" or the failure text, in order
};

class SoakRun {
 public:
  // The forget round is drawn from the seed itself and not from random_, so it does not shift the
  // sequence of the other draws.
  SoakRun(std::uint64_t seed, const SoakWorldMaker& make, SoakTally& tally)
      : seed_(seed), random_(seed), make_(make), tally_(tally), losses_(tally),
        forgetRound_(drawForgetRound(seed, kRounds)) {}

  // Runs the seed; the problems found (empty: clean).
  std::vector<std::string> run() {
    sim::GeneratorOptions data;
    data.seed = seed_;
    data.days = pick(2, 4);
    original_ = sim::generateHealthData(data);
    // The world has to exist before anything below asks for a singleton or the loop, because the
    // runtime they live in belongs to it.
    rig_ = make_();
    if (!rig_->ready()) {
      problems_.push_back("the world could not be set up: " + rig_->problem);
      return problems_;
    }
    // The logic must be given the world's central before the first connect. It comes from
    // logicCentral(), not from the central field, so a subclass can put its own in between.
    BleManger::instance().setPlatformCentral(&rig_->logicCentral());
    rig_->health.setData(original_);
    manager().setConnectionStatusNotify(&losses_);
    rig_->advance(2s);
    if (!connectAndBind("start")) return problems_;

    // A problem ends the loop, since later rounds would only report its consequences. The clean
    // round is number 5 and shows that nothing from the faulty rounds lingers.
    for (int round = 1; round <= kRounds && problems_.empty(); ++round) runRound(round, true);
    if (problems_.empty()) runRound(kRounds + 1, false);
    if (problems_.empty()) endWorld();
    return problems_;
  }

 private:
  int pick(int lo, int hi) { return faults_.pick(lo, hi); }
  bool chance(int percent) { return faults_.chance(percent); }
  EventLoop& loop() { return rig_->loop(); }
  PelkoDeviceManger& manager() { return PelkoDeviceManger::instance(); }

 public:
  // Lets go of the world (also when a run stopped early).
  void endWorld() {
    if (!rig_) return;
    // find looks the manager up in this world's runtime. The listener is a member of this object
    // and not of the world, so it is taken off the list before the world goes down.
    if (auto* m = rig_->env.runtime().find<PelkoDeviceManger>()) {
      std::erase(m->statusListeners, static_cast<PelkoBlueConnectionStatusListen*>(&losses_));
    }
    rig_.reset();
  }

 private:
  long seconds() {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(loop().now().time_since_epoch()).count());
  }

  // Adds the virtual time in seconds, which helps to place a finding within the drawn fault
  // schedule.
  void problem(const std::string& where, const std::string& what) {
    problems_.push_back(where + " (t=" + std::to_string(seconds()) + "s): " + what);
  }

  // Asks for both the connection and the finished set-up: a watch that is connected while the
  // status is not yet connect does not count as ready.
  bool linkReady() {
    PelkoDeviceManger& m = manager();
    return m.isWatchConnected() && m.connectionStatus == ConnectionStatus::connect;
  }

  // The host's connect (the whole link set-up) and bind.
  bool connectAndBind(const std::string& where) {
    // Shared with the callback, because the callback may still run after this function gave up and
    // returned. The first report wins and later ones are ignored.
    auto connected = std::make_shared<std::optional<bool>>();
    manager().connectionDevice(rig_->watch.device(), [connected](bool ok) {
      if (!connected->has_value()) *connected = ok;
    });
    rig_->runUntil([&] { return connected->has_value(); }, 2min);
    rig_->advance(1s);
    // Looks at the link again after the extra second, so a connect that reports success and then
    // drops at once is not accepted.
    if (!connected->value_or(false) || !linkReady()) {
      problem(where, "the host's connect did not succeed");
      return false;
    }
    auto bound = std::make_shared<std::optional<bool>>();
    BindingOptions options;
    // Unlike the connect result, a later report overwrites an earlier one here: an error within
    // the second after a success makes the bind count as failed.
    options.errorCallBack = [bound] { *bound = false; };
    FoundationCommand::instance().bindingDevice(1, [bound] { *bound = true; }, options);
    rig_->runUntil([&] { return bound->has_value(); }, 1min);
    rig_->advance(1s);
    if (!bound->value_or(false)) {
      problem(where, "binding did not succeed");
      return false;
    }
    return true;
  }

  // Turns the asynchronous query into a plain value by running the world until the answer is
  // there. No answer within 10 seconds reads as 0.
  std::size_t boundDevices() {
    std::optional<std::size_t> n;
    manager().getBindDevices().then([&](const std::vector<BlueDeviceInfo>& l) { n = l.size(); });
    rig_->runUntil([&] { return n.has_value(); }, 10s);
    return n.value_or(0);
  }

  // After the faults: the link comes back by the manager's own reconnection;
  // where the binding was ended on purpose, a new connect and bind.
  bool recover(const std::string& where) {
    // Taken before anything is changed, so that a link which never went down is not counted as a
    // reconnect.
    const bool wasReady = linkReady();
    // A fault may have left the adapter off, and no reconnection could succeed then.
    rig_->central.setAdapterState(BleAdapterState::on);
    rig_->runUntil([&] { return linkReady(); }, 3min);
    rig_->advance(30s);  // the binding verification after a reconnection
    // Asked a second time after the wait: a link that came up but was ended by the verification
    // must go on to the binding check below.
    if (linkReady()) {
      if (!wasReady) ++tally_.reconnects;
      return true;
    }
    // With no bound device left there is nothing the manager would reconnect to, so a new bind is
    // the expected way back. With a row still present, staying down is a problem.
    if (boundDevices() == 0) {
      ++tally_.rebinds;
      return connectAndBind(where + " rebind");
    }
    problem(where, "the link did not come back");
    return false;
  }

  // Faults of one round, drawn from the seed (the schedule the soak through
  // the facade shares).
  void drawFaults(std::string& schedule) {
    int kinds[8];
    for (int i = 0; i < 8; ++i) kinds[i] = kKindTables[i].kind;
    faults_.drawFaults(rig_->watch, rig_->health, kinds, schedule);
  }

  void clearFaults() { FaultSchedule::clearFaults(rig_->watch, rig_->health); }

  void scheduleLinkFaults(std::string& schedule) {
    faults_.scheduleLinkFaults(loop(), rig_->watch, rig_->central, schedule);
  }

  void runRound(int round, bool faults) {
    const std::string where = "round " + std::to_string(round);
    std::string schedule;
    // Starts the faults from a ready link. If recover fails it has already recorded the problem,
    // so the round just ends.
    if (!linkReady() && !recover(where)) return;
    if (faults) {
      drawFaults(schedule);
      scheduleLinkFaults(schedule);
    }
    // Puts the drawn faults into the findings of this round. Without faults it reads, for example,
    // "round 5 [ none ]".
    const std::string at = where + " [" + (schedule.empty() ? std::string(" none") : schedule) + " ]";

    runSettings(at, faults);

    // The data the watch offers this round (what it did not deliver yet,
    // or everything again).
    if (chance(30)) rig_->health.setData(original_);

    // The size may be 0, so an empty file is among the cases. The content is random, so a lost or
    // swapped block shows up in the comparison.
    Bytes file(static_cast<std::size_t>(pick(0, 3000)));
    for (auto& b : file) b = static_cast<std::uint8_t>(random_());
    // The counters are shared with the callbacks because the early returns below can leave tasks
    // in the queue that still report later.
    auto sync = std::make_shared<Ends>();
    auto upload = std::make_shared<Ends>();
    auto badProgress = std::make_shared<int>(0);
    auto& queue = PelkoBackGroundTask::instance();
    SyncModel s;
    s.success = [sync] { ++sync->successes; };
    s.failure = [sync] { ++sync->failures; };
    // The comparison adds 0 or 1, so this counts bad reports. Sync may report 100 while upload
    // must stop at 99: a value of 100 is fine here and counts as bad for the upload.
    s.progress = [badProgress](int p) { *badProgress += p < 0 || p > 100; };
    UploadModel u;
    u.fileName = "dial" + std::to_string(round) + ".bin";
    u.fileData = file;
    u.success = [upload] { ++upload->successes; };
    u.failure = [upload](int, const std::string&) { ++upload->failures; };
    u.progress = [badProgress](int p) { *badProgress += p < 0 || p > 99; };

    // The receiver's list grows over the rounds, so files from this index on are the ones this
    // round's upload delivered.
    const std::size_t acceptedBefore = rig_->watch.fileReceiver().receivedFiles().size();
    // In about 30 percent of the faulty rounds the upload is queued 0 to 3 seconds after the sync
    // without waiting for its end. Otherwise it is queued only once the sync has ended.
    const bool together = faults && chance(30);
    queue.addTask(TaskModel::sync(std::move(s)));
    if (together) {
      rig_->advance(std::chrono::milliseconds(pick(0, 3000)));
      queue.addTask(TaskModel::upload(std::move(u)));
    }
    // Waits for the first end only. A second one would come during the waiting time further down
    // and is caught by the check for exactly one end.
    if (!rig_->runUntil([&] { return sync->ends() > 0 && (!together || upload->ends() > 0); }, 60min)) {
      problem(at, "sync or upload never ended");
      return;
    }
    if (!together) {
      queue.addTask(TaskModel::upload(std::move(u)));
      if (!rig_->runUntil([&] { return upload->ends() > 0; }, 60min)) {
        problem(at, "upload never ended");
        return;
      }
    }
    // Whatever is still under way for them (late replies, countdowns).
    rig_->advance(3min);
    // The faults stay active during the three minutes above, so late replies meet them too. They
    // are cleared before the checks and the recovery.
    clearFaults();
    rig_->advance(30s);

    tally_.syncSuccesses += sync->successes;
    tally_.syncFailures += sync->failures;
    tally_.uploadSuccesses += upload->successes;
    tally_.uploadFailures += upload->failures;
    // Success or failure are both accepted under faults, but 0 or 2 ends are not.
    if (sync->ends() != 1) problem(at, "sync ended " + std::to_string(sync->ends()) + " times");
    if (upload->ends() != 1) problem(at, "upload ended " + std::to_string(upload->ends()) + " times");
    if (*badProgress) problem(at, "progress outside its range");
    checkFile(at, file, *upload, acceptedBefore);
    checkStore(at);
    if (!faults) {
      if (sync->successes != 1) problem(at, "clean sync did not succeed");
      if (upload->successes != 1) problem(at, "clean upload did not succeed");
    }
    // The link is recovered after the clean round as well. Rounds start at 1, so a forgetRound_ of
    // 0 never matches.
    if (recover(at) && round == forgetRound_ && problems_.empty()) forgetAndBindAgain(where + " forgotten binding");
  }

  std::size_t verifications() const {
    std::size_t n = 0;
    // The size test must come before the index. A payload {1, 0} of a request with id 5 adds 1,
    // while {1} and {1, 1} add nothing.
    for (const auto& r : rig_->watch.requests()) n += r.head.id == 5 && r.payload.size() >= 2 && r.payload[1] == 0;
    return n;
  }

  // The watch forgets its binding (as a reset would) and drops the link: the
  // reconnection's verification finds another code, so the link ends the
  // binding on purpose and stays down until the host binds again.
  void forgetAndBindAgain(const std::string& where) {
    if (!linkReady()) {
      problem(where, "the link was not ready before the watch forgot its binding");
      return;
    }
    const std::size_t verifiedBefore = verifications();
    const int readyBefore = losses_.readyReports;
    // The binding goes first and the link second, so the reconnection already meets a watch
    // without it.
    rig_->commands.forgetBinding();
    rig_->watch.dropLink();
    rig_->advance(3min);  // reconnection attempts and their verification
    // Guards the checks that follow: had the watch simply not come back, the link would also be
    // down, for the wrong reason.
    if (verifications() == verifiedBefore) problem(where, "no verification after the reconnection");
    if (boundDevices() != 0) problem(where, "the bound-device row is still there");
    if (linkReady()) problem(where, "the link is ready with the old binding");
    // linkReady only sees the state at the end of the wait. The counter also catches a link that
    // was reported ready for a moment and then taken down.
    if (losses_.readyReports != readyBefore) problem(where, "a reconnection reported a ready link");
    if (rig_->commands.bound()) problem(where, "the watch is bound again without a bind");
    if (!problems_.empty()) return;
    ++tally_.rebinds;
    connectAndBind(where + " bind again");
  }

  // A few settings commands; each must end once (or fail with "超时" and be
  // answered late once).
  void runSettings(const std::string& at, bool faults) {
    auto& fc = FoundationCommand::instance();
    std::vector<std::shared_ptr<CommandEnds>> commands;
    // Registers a command in sending order, and the findings use that index: "command 1" is
    // getCall, "command 4" is setTime.
    auto track = [&commands] {
      auto c = std::make_shared<CommandEnds>();
      commands.push_back(c);
      return c;
    };
    const bool callSwitch = chance(50);
    const std::uint32_t callDelay = static_cast<std::uint32_t>(pick(0, 30));
    auto setCall = track();
    fc.setCall(callSwitch, callDelay, [setCall] { setCall->ends.push_back("ok"); },
               [setCall](const std::string& t) { setCall->ends.push_back(t); });
    std::optional<pb::call::protocol_call_switch_inquire_reply> callAnswer;
    auto getCall = track();
    fc.getCall(
        [getCall, &callAnswer](const pb::call::protocol_call_switch_inquire_reply& r) {
          getCall->ends.push_back("ok");
          callAnswer = r;
        },
        [getCall](const std::string& t) { getCall->ends.push_back(t); });
    auto info = track();
    fc.getDeviceInfo([info](const DeviceModel&) { info->ends.push_back("ok"); },
                     [info](const std::string& t) { info->ends.push_back(t); });
    auto alarm = track();
    fc.getNewAlarm([alarm](const pb::alarm::protocol_alarm_inquire_reply&) { alarm->ends.push_back("ok"); },
                [alarm](const std::string& t) { alarm->ends.push_back(t); });
    auto time = track();
    fc.setTime([time] { time->ends.push_back("ok"); }, [time](const std::string& t) { time->ends.push_back(t); });

    // The result is not used, because a command without an end is reported by name in the loop
    // below.
    rig_->runUntil(
        [&] {
          for (const auto& c : commands) {
            if (c->ends.empty()) return false;
          }
          return true;
        },
        2min);
    rig_->advance(40s);  // late replies and resends still under way
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const auto& e = commands[i]->ends;
      const std::string which = at + " command " + std::to_string(i);
      if (e.empty()) {
        problem(which, "never ended");
      } else if (e.size() == 2 && e[0] == "超时") {
        ++tally_.lateReplies;  // a reply after the final time-out is still handled
      } else if (e.size() != 1) {
        problem(which, "ended " + std::to_string(e.size()) + " times (first: " + e[0] + ")");
      }
      for (const auto& end : e) (end == "ok" ? tally_.commandSuccesses : tally_.commandFailures)++;
      // Stricter in the clean round: the first end must be ok, so even a time-out answered later
      // is a problem there.
      if (!faults && (e.empty() || e[0] != "ok")) problem(which, "failed without a fault: " + (e.empty() ? "" : e[0]));
    }
    // Compared only without faults, since a lost set command would rightly leave the old values.
    // The set is issued before the get, so the answer should carry the new ones. A missing answer
    // was already reported above.
    if (!faults && callAnswer &&
        (callAnswer->call_switch() != callSwitch || callAnswer->call_delay() != callDelay)) {
      problem(at, "the call setting did not read back as it was set");
    }
  }

  // A success must match exactly one new file with the same bytes: with 2 files before, there must
  // be 3 now.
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
    // Covers failed uploads too. The watch may have accepted the file although the host saw a
    // failure, but then the bytes must still be those sent.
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
      // Grouping gives one result row per day or period, with n as its number of stored rows. A
      // day stored twice comes back once with n = 2, so the size of the result counts distinct
      // days.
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
      // A delivered kind must be complete, while one cut off by faults may be partial. With 3 days
      // recorded, 2 stored rows are a problem only if the kind was delivered, and 4 are a problem
      // in either case.
      if (wasDelivered && rows.value.size() != want) {
        problem(at, std::string(k.table) + ": delivered, but " + std::to_string(rows.value.size()) + " of " +
                        std::to_string(want) + " rows stored");
      }
      if (rows.value.size() > want) problem(at, std::string(k.table) + ": more rows than the watch recorded");
    }
    // The heart-rate samples of a delivered day are all there.
    if (std::find(delivered.begin(), delivered.end(), sim::sync_kind::kHeartRate) != delivered.end()) {
      auto rows = db.value->rawQuery("SELECT creat_time, datas FROM HEART_RATE_DATA_HEAD ORDER BY creat_time");
      // Rows are paired with the generated days by position, which needs the order by time and
      // equal counts. A different count was already reported above.
      if (rows.ok && rows.value.size() == original_.heartRate.size()) {
        for (std::size_t i = 0; i < rows.value.size(); ++i) {
          // The last argument turns exceptions off: broken or empty text gives a value that is not
          // an array and is reported as incomplete.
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
  // Declared before faults_, which is built on it. Both draw from this one sequence, so an added
  // or moved draw changes what an existing seed does.
  std::mt19937_64 random_;
  FaultSchedule faults_{random_};
  sim::HealthDataSet original_;
  SoakWorldMaker make_;
  SoakTally& tally_;
  // Declared before rig_ and so destroyed after it, which keeps the listener alive for as long as
  // the world may call it.
  LinkLosses losses_;
  std::unique_ptr<RoadWorld> rig_;
  std::vector<std::string> problems_;
  int forgetRound_ = 0;  // 0: the watch keeps its binding
};

// Unset and empty both give the fallback. Text that does not start with a number reads as 0.
std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

}  // namespace

void runSoak(const char* what, const char* seedsVariable, std::uint64_t defaultSeeds, const SoakWorldMaker& make) {
  std::vector<std::uint64_t> seeds;
  // A single seed replaces the whole series, and the variable for the number of seeds is then not
  // read. Otherwise the seeds run from 1 to n.
  if (std::getenv("PELKO_SOAK_SEED")) {
    seeds.push_back(envNumber("PELKO_SOAK_SEED", 1));
  } else {
    const std::uint64_t n = envNumber(seedsVariable, defaultSeeds);
    for (std::uint64_t i = 1; i <= n; ++i) seeds.push_back(i);
  }
  SoakTally tally;
  int clean = 0;
  for (std::uint64_t seed : seeds) {
    SoakRun run(seed, make, tally);
    const auto problems = run.run();
    // Does nothing after a clean run, which has already let go of its world. A run that stopped
    // early still holds it.
    run.endWorld();
    if (problems.empty()) {
      ++clean;
      continue;
    }
    std::ostringstream text;
    text << what << ": seed " << seed << " failed; reproduce alone with PELKO_SOAK_SEED=" << seed << "\n";
    for (const auto& p : problems) text << "  " << p << "\n";
    // Records the failure without leaving the loop, so the remaining seeds still run and the
    // summary is printed.
    ADD_FAILURE() << text.str();
  }
  std::printf(
      "%s: %d of %zu seeds clean; commands %d ok %d failed (%d answered after their time-out), syncs %d ok %d "
      "failed, uploads %d ok %d failed, %d reports of a lost link, %d recoveries by the test, %d new "
      "bindings\n",
      what, clean, seeds.size(), tally.commandSuccesses, tally.commandFailures, tally.lateReplies,
      tally.syncSuccesses, tally.syncFailures, tally.uploadSuccesses, tally.uploadFailures, tally.linkLosses,
      tally.reconnects, tally.rebinds);
}

}  // namespace pelko::testing
