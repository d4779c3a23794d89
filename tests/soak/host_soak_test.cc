// The soak from the host's side: each seed drives only the public API of
// PelkoSDK (deterministic mode: the engine and the platform side on one
// virtual clock, on the test's thread) against the simulated watch, under the
// same seeded fault schedule as the soak of the logic library.
//
// Per seed: listenDeviceState, scan, connect and bindingDevice; then rounds
// of a random mix of settings getters and setters, sync, upload (sometimes
// during the sync), the stored-data queries and delSportRecord, with faults
// drawn from the seed; after each round the link comes back by the logic's
// own reconnection, or (where the watch forgot its binding on purpose) by a
// new scan, connect and bind. A last round runs without faults and must
// succeed throughout; disconnect ends the seed.
//
// Invariants, checked at the host's callbacks: every callback runs on the
// platform side (the test's thread, while the test runs the engine) and never
// inside the request call that stored it; it answers the call that just
// arrived, and that call's name routes to the slot or table entry the
// callback was stored in, at most one callback per call; every request ends
// once, or fails with "超时" and is then answered late once (a success or a
// failure: the device's reply still reaches it); every answer the bridge sent
// reaches the facade; the status stream never reports a ready link while the
// watch is unbound, except during the host's own connect and bind; every
// record the watch counts as delivered reads back through the facade's
// queries, once; the file the watch accepted is the file handed over; the
// facade's callback tables hold one entry per key used, however long the run.
//
// PELKO_SOAK_SEEDS sets how many seeds run (default 20), from seed
// PELKO_SOAK_FIRST_SEED (default 1), in four test cases side by side, and the
// seeds of kRegressionSeeds run beside them whatever the range;
// PELKO_SOAK_SEED runs one seed alone. A failing seed is printed
// with the line that reproduces it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "logic/bridge/pelko_channel.h"
#include "sdk/facade/pelko_sdk.h"
#include "sdk/proto/message_api.h"
#include "sim/health_data_generator.h"
#include "sim/health_record_encoder.h"
#include "sim/simulated_world.h"
#include "tests/facade/scripted_facade.h"
#include "tests/soak/fault_schedule.h"

namespace pelko::sdk {
namespace {

using namespace std::chrono_literals;
using pelko::testing::FaultSchedule;
using pelko::testing::drawForgetRound;

constexpr int kRounds = 4;  // with faults; then one clean round

struct Tally {
  long requests = 0, successes = 0, failures = 0, lateAnswers = 0, linkLosses = 0;
  long syncOk = 0, syncFailed = 0, uploadOk = 0, uploadFailed = 0, queries = 0, deletes = 0, rebinds = 0;
};
Tally tally;

constexpr int kKinds[8] = {sim::sync_kind::kHeartRate, sim::sync_kind::kStress, sim::sync_kind::kSpo2,
                           sim::sync_kind::kSleep,     sim::sync_kind::kWorkout, sim::sync_kind::kActivity,
                           sim::sync_kind::kHrv,       sim::sync_kind::kNoise};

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

// The ends of one request: "ok", or the failure text.
struct Ends {
  std::string what;
  std::vector<std::string> ends;
};
using EndsPtr = std::shared_ptr<Ends>;

class HostSoakRun {
 public:
  explicit HostSoakRun(std::uint64_t seed)
      : seed_(seed), random_(seed), forgetRound_(drawForgetRound(seed, kRounds)) {}

  std::vector<std::string> run() {
    sim::GeneratorOptions data;
    data.seed = seed_;
    data.days = pick(2, 4);
    original_ = sim::generateHealthData(data);
    start();
    if (!problems_.empty()) return finish();
    if (!connectAndBind("start")) return finish();
    for (int round = 1; round <= kRounds && problems_.empty(); ++round) runRound(round, true);
    if (problems_.empty()) runRound(kRounds + 1, false);
    if (problems_.empty()) disconnectAtTheEnd();
    return finish();
  }

 private:
  // ---- the facade and its world

  void start() {
    PelkoSDK::Options o;
    o.deterministic = true;
    o.home = home_.path();
    o.console = [](std::string_view) {};
    o.centralFactory = [this](EventLoop& loop) -> std::shared_ptr<BleCentral> {
      sim::SimulatedWorldOptions w;
      w.health = original_;
      world_ = std::make_shared<sim::SimulatedWorld>(loop, std::move(w));
      return sim::SimulatedWorld::asCentral(world_);
    };
    o.channelTrace = [this](const std::string& line) { onTrace(line); };
    testThread_ = std::this_thread::get_id();
    sdk_ = std::make_unique<PelkoSDK>(std::move(o));
    engine_ = PelkoSDKTesting::engine(*sdk_);
    if (engine_ == nullptr || !world_) {
      problems_.push_back("the facade did not start");
      return;
    }
    request([&] {
      sdk_->listenDeviceState([this](connectionStatus status, const std::string&) {
        enter("state");
        onStatus(status);
      });
    });
    request([&] { sdk_->initSDK(); });
    advance(2s);
  }

  std::vector<std::string> finish() {
    if (engine_ != nullptr && problems_.empty()) checkNothingLost("end");
    sdk_.reset();
    world_.reset();
    return problems_;
  }

  int pick(int lo, int hi) { return faults_.pick(lo, hi); }
  bool chance(int percent) { return faults_.chance(percent); }

  long seconds() {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(engine_->clock().now().time_since_epoch()).count());
  }
  void problem(const std::string& where, const std::string& what) {
    problems_.push_back(where + " (t=" + std::to_string(seconds()) + "s): " + what);
  }

  // The test runs the engine: the platform side's tasks (and every callback)
  // run only inside these.
  void advance(Duration d) {
    driving_ = true;
    engine_->advance(d);
    driving_ = false;
  }
  bool runUntil(const std::function<bool()>& done, Duration limit) {
    driving_ = true;
    const bool ok = engine_->runUntil(done, limit);
    driving_ = false;
    return ok;
  }

  // One call of the public API.
  void request(const std::function<void()>& call) {
    ++tally.requests;
    inRequest_ = true;
    call();
    inRequest_ = false;
  }

  // ---- what arrives

  void onTrace(const std::string& line) {
    if (line.rfind("<= ", 0) != 0) return;
    ++answersArrived_;
    const std::size_t blank = line.find(' ', 3);
    arrived_ = line.substr(3, blank == std::string::npos ? std::string::npos : blank - 3);
    arrivedArgument_ = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    arrivedUsed_ = false;
  }

  // Every callback starts here: `route` is where it was stored ("S:key",
  // "F:key", "FA:key", or the answer names that reach its slot).
  void enter(const std::string& route) {
    const std::string where = "callback " + route;
    if (std::this_thread::get_id() != testThread_ || !driving_) problem(where, "ran outside the platform side");
    if (inRequest_) problem(where, "ran inside a request call");
    if (arrivedUsed_) problem(where, "a second callback for one call \"" + arrived_ + "\"");
    arrivedUsed_ = true;
    bool ok;
    if (route.rfind("S:", 0) == 0) {
      ok = arrived_ == "success" && arrivedArgument_ == route.substr(2);
    } else if (route.rfind("F:", 0) == 0) {
      ok = arrived_ == "failure" && arrivedArgument_ == route.substr(2);
    } else if (route.rfind("FA:", 0) == 0) {
      const auto j = nlohmann::json::parse(arrivedArgument_, nullptr, false);
      ok = arrived_ == "failureArgument" && j.is_object() && j.value("key", std::string()) == route.substr(3);
    } else if (route == "state") {
      ok = arrived_ == "listenDeviceState";
    } else if (route == "sports") {
      ok = arrived_ == "getSportRecord" || arrived_ == "getSportTimeData";
    } else {
      ok = arrived_ == route;
    }
    if (!ok) problem(where, "reached by the call \"" + arrived_ + "\" " + arrivedArgument_.substr(0, 80));
  }

  void onStatus(connectionStatus status) {
    if (status == connectionStatus::unconnected) ++tally.linkLosses;
    if (status == connectionStatus::sync || status == connectionStatus::syncComplete) return;
    linkReady_ = status == connectionStatus::connect;
    if (linkReady_) {
      ++readyReports_;
      if (!world_->commands.bound() && !hostConnecting_) problem("status", "a ready link while the watch is unbound");
    }
  }

  // ---- requests with their ends

  EndsPtr track(std::vector<EndsPtr>& list, const std::string& what) {
    auto e = std::make_shared<Ends>();
    e->what = what;
    list.push_back(e);
    // A getter leaves a failure entry; the others a success entry beside it.
    const bool getter = what.rfind("get", 0) == 0 || what == "bluetoothStatus";
    keys_[what] = getter ? 1 : 2;
    return e;
  }
  PelkoSDK::SuccessCallback ok(const EndsPtr& e, const std::string& key) {
    return [this, e, key] {
      enter("S:" + key);
      e->ends.push_back("ok");
    };
  }
  PelkoSDK::FailureArgumentCallback failed(const EndsPtr& e, const std::string& key) {
    return [this, e, key](std::int64_t, const std::string& message) {
      enter("FA:" + key);
      e->ends.push_back(message.empty() ? "(empty)" : message);
    };
  }
  template <class M>
  PelkoSDK::ModelCallback<M> model(const EndsPtr& e, const std::string& name, std::function<void(const M&)> then = {}) {
    return [this, e, name, then](const M& m) {
      enter(name);
      auto again = decode<M>(encode(m));
      if (!again || *again != m) problem(name, "the message does not decode from its own bytes");
      e->ends.push_back("ok");
      if (then) then(m);
    };
  }

  // Issues one settings request of kind `k`.
  void settingsRequest(int k, std::vector<EndsPtr>& list, bool callSwitch, std::uint32_t callDelay,
                       std::optional<protocol_call_switch_inquire_reply>& callAnswer) {
    PelkoSDK& s = *sdk_;
    switch (k) {
      case 0: {
        auto e = track(list, "setCall");
        protocol_call_switch m;
        m.set_call_switch(callSwitch);
        m.set_call_delay(callDelay);
        request([&] { s.setCall(m, ok(e, "setCall"), failed(e, "setCall")); });
        break;
      }
      case 1: {
        auto e = track(list, "getCall");
        request([&] {
          s.getCall(model<protocol_call_switch_inquire_reply>(
                        e, "getCall", [&callAnswer](const protocol_call_switch_inquire_reply& r) { callAnswer = r; }),
                    failed(e, "getCall"));
        });
        break;
      }
      case 2: {
        auto e = track(list, "getAlarm");
        request([&] { s.getAlarm(model<protocol_alarm_inquire_reply>(e, "getAlarm"), failed(e, "getAlarm")); });
        break;
      }
      case 3: {
        auto e = track(list, "getFirmware");
        request([&] { s.getFirmware(model<protocol_device_info>(e, "getFirmware"), failed(e, "getFirmware")); });
        break;
      }
      case 4: {
        auto e = track(list, "syncTime");
        request([&] { s.syncTime(ok(e, "syncTime"), failed(e, "syncTime")); });
        break;
      }
      case 5: {
        auto e = track(list, "getTime");
        request([&] { s.getTime(model<protocol_device_time_inquire_reply>(e, "getTime"), failed(e, "getTime")); });
        break;
      }
      case 6: {
        auto e = track(list, "setAlarm");
        protocol_alarm_operate m;
        request([&] { s.setAlarm(m, ok(e, "setAlarm"), failed(e, "setAlarm")); });
        break;
      }
      case 7: {
        auto e = track(list, "getScreen");
        request([&] {
          s.getScreen(model<protocol_screen_brightness_inquire_reply>(e, "getScreen"), failed(e, "getScreen"));
        });
        break;
      }
      case 8: {
        auto e = track(list, "setLanguage");
        request([&] { s.setLanguage(static_cast<language>(pick(0, 3)), ok(e, "setLanguage"), failed(e, "setLanguage")); });
        break;
      }
      case 9: {
        auto e = track(list, "getUserInfo");
        request([&] { s.getUserInfo(model<protocol_user_info_operate>(e, "getUserInfo"), failed(e, "getUserInfo")); });
        break;
      }
      case 10: {
        auto e = track(list, "getMonitor");
        protocol_health_monitor_operate op;
        request([&] {
          s.getMonitor(op, model<protocol_health_monitor_inquire_reply>(e, "getMonitor"), failed(e, "getMonitor"));
        });
        break;
      }
      case 11: {
        auto e = track(list, "bluetoothStatus");
        request([&] {
          s.bluetoothStatus(model<protocol_connect_status_inquire_reply>(e, "bluetoothStatus"),
                            failed(e, "bluetoothStatus"));
        });
        break;
      }
      case 12: {
        auto e = track(list, "getWorldTime");
        request([&] {
          s.getWorldTime(model<protocol_world_time_inquire_reply>(e, "getWorldTime"), failed(e, "getWorldTime"));
        });
        break;
      }
      default: {
        auto e = track(list, "getSportSort");
        request([&] {
          s.getSportSort(model<protocol_exercise_sport_mode_sort_inquire_reply>(e, "getSportSort"),
                         failed(e, "getSportSort"));
        });
        break;
      }
    }
  }

  // A random mix of settings requests (each kind at most once, so that no
  // newer request replaces a callback still waiting); each must end once, or
  // fail with "超时" and be answered late once.
  void runSettings(const std::string& at, bool faults) {
    std::vector<int> kinds;
    if (faults) {
      for (int k = 0; k < 14; ++k) {
        if (chance(40)) kinds.push_back(k);
      }
    } else {
      kinds = {0, 1, 2, 3, 4, 5, 9};
    }
    const bool callSwitch = chance(50);
    const auto callDelay = static_cast<std::uint32_t>(pick(0, 30));
    std::optional<protocol_call_switch_inquire_reply> callAnswer;
    std::vector<EndsPtr> list;
    for (int k : kinds) settingsRequest(k, list, callSwitch, callDelay, callAnswer);
    runUntil(
        [&] {
          for (const auto& e : list) {
            if (e->ends.empty()) return false;
          }
          return true;
        },
        2min);
    advance(40s);  // late replies and resends still under way
    for (const auto& e : list) {
      const std::string which = at + " " + e->what;
      const auto& ends = e->ends;
      if (ends.empty()) {
        problem(which, "never answered");
      } else if (ends.size() == 2 && ends[0] == "超时" && ends[1] != "超时") {
        // The device's reply after the time-out still reaches the request:
        // a late success, or a late failure with the reply's result code.
        ++tally.lateAnswers;
      } else if (ends.size() != 1) {
        problem(which, "ended " + std::to_string(ends.size()) + " times (first: " + ends[0] + ", then " + ends[1] + ")");
      }
      for (const auto& end : ends) (end == "ok" ? tally.successes : tally.failures)++;
      if (!faults && (ends.empty() || ends[0] != "ok")) {
        problem(which, "failed without a fault: " + (ends.empty() ? std::string() : ends[0]));
      }
    }
    if (!faults && (!callAnswer || callAnswer->call_switch() != callSwitch || callAnswer->call_delay() != callDelay)) {
      problem(at, "the call setting did not read back as it was set");
    }
  }

  // ---- link, binding, recovery

  bool connectAndBind(const std::string& where) {
    hostConnecting_ = true;
    const std::string id = world_->watch.identifier();
    auto found = std::make_shared<bool>(false);
    request([&] {
      sdk_->scan(3, [this, found, id](std::vector<std::shared_ptr<ScanDeviceModel>> list) {
        enter("devices");
        for (const auto& d : list) {
          if (d && d->device && d->device->id == id) *found = true;
        }
      });
    });
    runUntil([&] { return *found; }, 30s);
    if (!*found) {
      problem(where, "the scan did not find the watch");
      return false;
    }
    auto connected = std::make_shared<std::optional<bool>>();
    request([&] {
      sdk_->connect(id, [this, connected](bool b) {
        enter("connect");
        if (!connected->has_value()) *connected = b;
      });
    });
    runUntil([&] { return connected->has_value(); }, 2min);
    advance(1s);
    if (!connected->value_or(false) || !linkReady_) {
      problem(where, "the host's connect did not succeed");
      return false;
    }
    auto bound = std::make_shared<std::optional<bool>>();
    keys_["bindingDevice"] = 2;
    request([&] {
      sdk_->bindingDevice(
          BindType::binNormal, id, std::nullopt,
          [this, bound] {
            enter("S:bindingDevice");
            *bound = true;
          },
          [this, bound] {
            enter("F:bindingDevice");
            *bound = false;
          });
    });
    runUntil([&] { return bound->has_value(); }, 1min);
    advance(1s);
    hostConnecting_ = false;
    if (!bound->value_or(false)) {
      problem(where, "binding did not succeed");
      return false;
    }
    return true;
  }

  bool recover(const std::string& where) {
    const bool wasReady = linkReady_;
    world_->central.setAdapterState(BleAdapterState::on);
    runUntil([&] { return linkReady_; }, 3min);
    advance(30s);  // the binding verification after a reconnection
    if (linkReady_) return true;
    (void)wasReady;
    if (!world_->commands.bound()) {
      ++tally.rebinds;
      return connectAndBind(where + " rebind");
    }
    problem(where, "the link did not come back");
    return false;
  }

  void forgetAndBindAgain(const std::string& where) {
    const int readyBefore = readyReports_;
    world_->commands.forgetBinding();
    world_->watch.dropLink();
    advance(3min);
    if (linkReady_) problem(where, "the link is ready with the old binding");
    if (readyReports_ != readyBefore) problem(where, "a reconnection reported a ready link");
    if (!problems_.empty()) return;
    ++tally.rebinds;
    connectAndBind(where + " bind again");
  }

  void disconnectAtTheEnd() {
    std::vector<EndsPtr> list;
    auto e = track(list, "disconnect");
    // Without automatic reconnection the link stays down afterwards.
    request([&] { sdk_->autoConnect(0); });
    request([&] { sdk_->disconnect(ok(e, "disconnect"), failed(e, "disconnect")); });
    runUntil([&] { return !e->ends.empty(); }, 1min);
    advance(5s);
    if (e->ends.size() != 1 || e->ends[0] != "ok") problem("end", "disconnect did not succeed once");
    if (linkReady_) problem("end", "the link is still ready after disconnect");
  }

  // ---- one round

  void runRound(int round, bool faults) {
    const std::string where = "round " + std::to_string(round);
    std::string schedule;
    if (!linkReady_ && !recover(where)) return;
    if (faults) {
      faults_.drawFaults(world_->watch, world_->health, kKinds, schedule);
      faults_.scheduleLinkFaults(engine_->loop(), world_->watch, world_->central, schedule);
    }
    const std::string at = where + " [" + (schedule.empty() ? std::string(" none") : schedule) + " ]";

    runSettings(at, faults);
    if (chance(30)) world_->health.setData(original_);

    Bytes file(static_cast<std::size_t>(pick(0, 3000)));
    for (auto& b : file) b = static_cast<std::uint8_t>(random_());
    std::vector<EndsPtr> list;
    auto sync = track(list, "sync");
    auto upload = track(list, "upload");
    auto badProgress = std::make_shared<int>(0);
    const auto progress = [this, badProgress](std::int64_t p) {
      enter("progress");
      *badProgress += p < 0 || p > 100;
    };
    const std::size_t acceptedBefore = world_->watch.fileReceiver().receivedFiles().size();
    const bool together = faults && chance(30);
    const auto startUpload = [&] {
      request([&] {
        sdk_->upload("dial" + std::to_string(round) + ".bin", file, progress, ok(upload, "upload"),
                     failed(upload, "upload"));
      });
    };
    request([&] {
      sdk_->sync(progress, ok(sync, "sync"), [this, sync] {
        enter("F:sync");
        sync->ends.push_back("failure");
      });
    });
    if (together) {
      advance(std::chrono::milliseconds(pick(0, 3000)));
      startUpload();
    }
    if (!runUntil([&] { return !sync->ends.empty() && (!together || !upload->ends.empty()); }, 60min)) {
      problem(at, "sync or upload never ended");
      return;
    }
    if (!together) {
      startUpload();
      if (!runUntil([&] { return !upload->ends.empty(); }, 60min)) {
        problem(at, "upload never ended");
        return;
      }
    }
    advance(3min);
    FaultSchedule::clearFaults(world_->watch, world_->health);
    advance(30s);

    const auto count = [](const EndsPtr& e, long& okCount, long& failedCount) {
      for (const auto& end : e->ends) (end == "ok" ? okCount : failedCount)++;
    };
    count(sync, tally.syncOk, tally.syncFailed);
    count(upload, tally.uploadOk, tally.uploadFailed);
    if (sync->ends.size() != 1) problem(at, "sync ended " + std::to_string(sync->ends.size()) + " times");
    if (upload->ends.size() != 1) problem(at, "upload ended " + std::to_string(upload->ends.size()) + " times");
    if (*badProgress) problem(at, "progress outside its range");
    checkFile(at, file, upload, acceptedBefore);
    checkStoredData(at, !faults);
    if (!faults) {
      if (sync->ends.empty() || sync->ends[0] != "ok") problem(at, "clean sync did not succeed");
      if (upload->ends.empty() || upload->ends[0] != "ok") problem(at, "clean upload did not succeed");
    }
    checkNothingLost(at);
    if (recover(at) && round == forgetRound_ && problems_.empty()) forgetAndBindAgain(where + " forgotten binding");
  }

  void checkFile(const std::string& at, const Bytes& sent, const EndsPtr& upload, std::size_t acceptedBefore) {
    const auto& files = world_->watch.fileReceiver().receivedFiles();
    if (upload->ends.size() == 1 && upload->ends[0] == "ok") {
      if (files.size() != acceptedBefore + 1) {
        problem(at, "upload succeeded but the watch accepted " + std::to_string(files.size() - acceptedBefore) +
                        " files");
      } else if (files.back().data != sent) {
        problem(at, "the file the watch accepted differs from the file handed over");
      }
    }
    for (std::size_t i = acceptedBefore; i < files.size(); ++i) {
      if (files[i].data != sent) problem(at, "the watch accepted a file that was not handed over");
    }
  }

  // ---- stored data through the facade's queries

  // The rows of one range query, each as JSON (nullopt: no answer).
  template <class T>
  std::optional<std::vector<nlohmann::ordered_json>> query(
      void (PelkoSDK::*method)(std::string, std::string, PelkoSDK::AnswerCallback<std::vector<T>>),
      const std::string& name) {
    auto rows = std::make_shared<std::optional<std::vector<nlohmann::ordered_json>>>();
    ++tally.queries;
    request([&] {
      (sdk_.get()->*method)("2000-01-01", "2099-12-31", [this, rows, name](std::shared_ptr<BaseModel<std::vector<T>>> m) {
        enter(name);
        std::vector<nlohmann::ordered_json> out;
        if (m && m->data) {
          for (const auto& row : *m->data) out.push_back(row.toJson());
        }
        *rows = std::move(out);
      });
    });
    runUntil([&] { return rows->has_value(); }, 1min);
    return *rows;
  }

  std::optional<std::vector<nlohmann::ordered_json>> sportRecords() {
    auto rows = std::make_shared<std::optional<std::vector<nlohmann::ordered_json>>>();
    ++tally.queries;
    request([&] {
      sdk_->getSportRecord(std::nullopt, [this, rows](std::shared_ptr<BaseModel<std::vector<SportModel>>> m) {
        enter("sports");
        std::vector<nlohmann::ordered_json> out;
        if (m && m->data) {
          for (const auto& row : *m->data) out.push_back(row.toJson());
        }
        *rows = std::move(out);
      });
    });
    runUntil([&] { return rows->has_value(); }, 1min);
    return *rows;
  }

  std::size_t workoutStarts() const { return world_->health.count(sim::SyncRequest::start, sim::sync_kind::kWorkout); }

  std::size_t deliveries(int kind) const {
    const auto& d = world_->health.deliveredKinds();
    return static_cast<std::size_t>(std::count(d.begin(), d.end(), kind));
  }

  void checkRows(const std::string& at, const char* what, int kind,
                 const std::optional<std::vector<nlohmann::ordered_json>>& rows, const char* identity,
                 std::size_t leftOut = 0) {
    if (!rows) {
      problem(at, std::string(what) + ": no answer");
      return;
    }
    std::map<std::string, int> seen;
    for (const auto& r : *rows) {
      const auto it = r.find(identity);
      ++seen[it == r.end() ? std::string("?") : it->dump()];
    }
    for (const auto& [day, n] : seen) {
      if (n != 1) problem(at, std::string(what) + " reads " + day + " " + std::to_string(n) + " times");
    }
    const std::size_t want = expectedRows(original_, kind) - leftOut;
    if (deliveries(kind) > 0 && rows->size() != want) {
      problem(at, std::string(what) + ": delivered, but " + std::to_string(rows->size()) + " of " +
                      std::to_string(want) + " rows read back");
    }
    if (rows->size() > expectedRows(original_, kind)) problem(at, std::string(what) + ": more rows than recorded");
  }

  // The day series and sleep read back; `all`: every kind, else two drawn
  // from the seed (reading a few days of minute samples through the facade
  // costs more than the rest of a round).
  void checkStoredData(const std::string& at, bool all) {
    const int first = pick(0, 5);
    const int second = pick(0, 5);
    const auto wanted = [&](int k) { return all || k == first || k == second; };
    if (wanted(0)) {
      checkRows(at, "heart rate", sim::sync_kind::kHeartRate,
                query<HeartRateModel>(&PelkoSDK::getHeartRateNewTimeData, "getHeartRateNewTimeData"), "creat_time");
    }
    if (wanted(1)) {
      checkRows(at, "stress", sim::sync_kind::kStress,
                query<StressModel>(&PelkoSDK::getStressNewTimeData, "getStressNewTimeData"), "creat_time");
    }
    if (wanted(2)) {
      checkRows(at, "blood oxygen", sim::sync_kind::kSpo2,
                query<OxygenModel>(&PelkoSDK::getSpoNewTimeData, "getSpoNewTimeData"), "creat_time");
    }
    if (wanted(3)) {
      checkRows(at, "noise", sim::sync_kind::kNoise,
                query<NoiseModel>(&PelkoSDK::getNoiseNewTimeData, "getNoiseNewTimeData"), "creat_time");
    }
    if (wanted(4)) {
      checkRows(at, "activity", sim::sync_kind::kActivity,
                query<ActivityModel>(&PelkoSDK::getActivityNewTimeData, "getActivityNewTimeData"), "creat_time");
    }
    if (wanted(5)) {
      checkRows(at, "sleep", sim::sync_kind::kSleep,
                query<SleepModel>(&PelkoSDK::getSleepNewTimeData, "getSleepNewTimeData"), "fall_asleep_time");
    }

    // Workouts: a delivery stores every workout the watch holds again, so
    // what was deleted since the last one stays away.
    if (deliveries(sim::sync_kind::kWorkout) != workoutDeliveries_) {
      workoutDeliveries_ = deliveries(sim::sync_kind::kWorkout);
      deleted_.clear();
    }
    auto sports = sportRecords();
    // A sync whose start request came after a workout's delete sends its
    // frames, and stores them, before its end request, which may then fail
    // (so the watch does not count a delivery): a deleted workout that reads
    // back after such a start is stored again, no longer deleted, until it
    // is deleted again. One that reads back without a start since its own
    // delete is a fault the count below shows.
    if (sports) {
      for (const auto& row : *sports) {
        const auto it = deleted_.find(row.value("startTime", nlohmann::ordered_json()).dump());
        if (it != deleted_.end() && it->second != workoutStarts()) deleted_.erase(it);
      }
    }
    checkRows(at, "workouts", sim::sync_kind::kWorkout, sports, "startTime", deleted_.size());
    if (!sports || sports->empty() || !chance(50)) return;
    // Delete one workout (or an id that does not exist): the answer is code
    // 0 or -1, and a deleted workout no longer reads back.
    const auto& victim = (*sports)[static_cast<std::size_t>(pick(0, static_cast<int>(sports->size()) - 1))];
    const bool real = chance(80);
    const std::int64_t id = real ? victim.value("id", std::int64_t{-1}) : 1000000 + pick(0, 1000);
    auto answer = std::make_shared<std::optional<std::int64_t>>();
    ++tally.deletes;
    request([&] {
      sdk_->delSportRecord(id, [this, answer](std::shared_ptr<BaseModel<BaseDataModel>> m) {
        enter("delSportRecord");
        *answer = m && m->code ? *m->code : -2;
      });
    });
    runUntil([&] { return answer->has_value(); }, 1min);
    if (!answer->has_value() || (**answer != 0 && **answer != -1)) {
      problem(at, "delSportRecord: no answer of code 0 or -1");
      return;
    }
    if (real && **answer == 0) deleted_[victim.value("startTime", nlohmann::ordered_json()).dump()] = workoutStarts();
    // Nothing syncs between the delete and this read: nothing comes back.
    checkRows(at, "workouts after a delete", sim::sync_kind::kWorkout, sportRecords(), "startTime", deleted_.size());
  }

  // Every answer the bridge sent has reached the facade; the facade's
  // tables hold one entry per key used; nothing waits in the messenger.
  void checkNothingLost(const std::string& at) {
    advance(1s);
    Runtime* runtime = engine_->runtime();
    auto* channel = runtime ? runtime->find<PelkoChannel>() : nullptr;
    if (channel == nullptr) {
      problem(at, "no bridge");
      return;
    }
    if (channel->answersSent() != answersArrived_) {
      problem(at, "the bridge sent " + std::to_string(channel->answersSent()) + " answers, the facade received " +
                      std::to_string(answersArrived_));
    }
    const std::size_t entries = PelkoSDKTesting::tableEntries(*sdk_);
    std::size_t bound = 0;
    for (const auto& [key, n] : keys_) bound += static_cast<std::size_t>(n);
    if (entries != bound) {
      problem(at, "the callback tables hold " + std::to_string(entries) + " entries for " +
                      std::to_string(keys_.size()) + " keys");
    }
    if (engine_->platformMessengerStats().pendingReplies != 0 || engine_->engineMessengerStats().pendingReplies != 0) {
      problem(at, "calls wait for replies in the messenger");
    }
  }

  std::uint64_t seed_;
  std::mt19937_64 random_;
  FaultSchedule faults_{random_};
  int forgetRound_ = 0;
  sim::HealthDataSet original_;
  testing::TempHome home_;
  std::shared_ptr<sim::SimulatedWorld> world_;
  std::unique_ptr<PelkoSDK> sdk_;
  engine::Engine* engine_ = nullptr;
  std::vector<std::string> problems_;

  std::thread::id testThread_;
  bool driving_ = false;
  bool inRequest_ = false;
  std::string arrived_, arrivedArgument_;
  bool arrivedUsed_ = true;
  std::uint64_t answersArrived_ = 0;
  bool linkReady_ = false;
  int readyReports_ = 0;
  bool hostConnecting_ = false;
  std::map<std::string, int> keys_;  // key: the entries its request leaves
  std::size_t workoutDeliveries_ = 0;
  // The workouts deleted since the last delivery (their start times), each
  // with the watch's count of workout start requests at its delete.
  std::map<std::string, std::size_t> deleted_;
};

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// The seeds run in kShards test cases side by side (seed n in shard n % 4),
// so that ctest runs them in parallel; each prints its own counts.
constexpr int kShards = 4;

// Seeds that once failed in longer runs, kept as rows of every run:
//   2864: syncTime times out, then the device's late reply fails it with
//         result code 3.
//   49969, 75140: a deleted workout is stored again by a sync whose end
//         request fails, then another workout is deleted; the one stored
//         again reads back in the next round, which has no sync.
constexpr std::uint64_t kRegressionSeeds[] = {2864, 49969, 75140};

class HostSoak : public ::testing::TestWithParam<int> {};

TEST_P(HostSoak, ThePublicApiUnderSeededFaults) {
  const int shard = GetParam();
  tally = Tally{};
  std::vector<std::uint64_t> seeds;
  if (std::getenv("PELKO_SOAK_SEED")) {
    const std::uint64_t seed = envNumber("PELKO_SOAK_SEED", 1);
    if (seed % kShards == static_cast<std::uint64_t>(shard)) seeds.push_back(seed);
  } else {
    const std::uint64_t first = envNumber("PELKO_SOAK_FIRST_SEED", 1);
    const std::uint64_t end = first + envNumber("PELKO_SOAK_SEEDS", 20);
    for (std::uint64_t i = first; i < end; ++i) {
      if (i % kShards == static_cast<std::uint64_t>(shard)) seeds.push_back(i);
    }
    for (std::uint64_t seed : kRegressionSeeds) {
      const bool inRange = seed >= first && seed < end;
      if (!inRange && seed % kShards == static_cast<std::uint64_t>(shard)) seeds.push_back(seed);
    }
  }
  int clean = 0;
  for (std::uint64_t seed : seeds) {
    const auto problems = HostSoakRun(seed).run();
    if (problems.empty()) {
      ++clean;
      continue;
    }
    std::ostringstream text;
    text << "seed " << seed << " failed; reproduce alone with PELKO_SOAK_SEED=" << seed << "\n";
    for (const auto& p : problems) text << "  " << p << "\n";
    ADD_FAILURE() << text.str();
  }
  std::printf(
      "host soak %d/%d: %d of %zu seeds clean; requests %ld, answers %ld ok %ld failed (%ld late after their time-out), "
      "syncs %ld ok %ld failed, uploads %ld ok %ld failed, %ld queries, %ld deletes, %ld reports of a lost link, "
      "%ld new bindings\n",
      shard + 1, kShards, clean, seeds.size(), tally.requests, tally.successes, tally.failures, tally.lateAnswers, tally.syncOk,
      tally.syncFailed, tally.uploadOk, tally.uploadFailed, tally.queries, tally.deletes, tally.linkLosses,
      tally.rebinds);
}

INSTANTIATE_TEST_SUITE_P(Shards, HostSoak, ::testing::Range(0, kShards));

}  // namespace
}  // namespace pelko::sdk
