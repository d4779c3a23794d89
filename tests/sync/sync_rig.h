// The health sync's test rig: an engine on virtual time, a simulated central
// and a simulated watch with its health data, connected the way the link
// set-up leaves a link, and a recorder of what the sync reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "logic/link/pelko_device_manger.h"
#include "logic/sync/pelko_sync.h"
#include "platform/engine_env.h"
#include "sim/simulated_central.h"
#include "sim/simulated_watch.h"
#include "sim/watch_health_sync.h"

namespace pelko::testing {

class StatusRecorder final : public PelkoBlueConnectionStatusListen {
 public:
  void pelkoBlueConnectionStatusListen(ConnectionStatus status, const std::optional<std::string>&) override {
    statuses.push_back(status);
  }
  std::vector<ConnectionStatus> statuses;
};

struct SyncOutcome {
  int successes = 0;
  int failures = 0;
  std::vector<int> progress;
  long endedAtSecond = -1;  // loop time of the first end
};

class SyncRig {
 public:
  explicit SyncRig(sim::HealthDataSet data = {}, sim::CentralOptions central = {});
  ~SyncRig();

  // Connects the watch as the link set-up does; true when it worked.
  bool connect();
  // Starts a sync that records into `outcome`.
  void startSync(SyncOutcome& outcome);
  // Starts a sync and runs until it ended (or `limit` of loop time passed).
  SyncOutcome runSync(std::chrono::seconds limit = std::chrono::seconds(120));

  // Rows of a table of the store.
  std::int64_t rows(const std::string& table);
  // Runs one statement on the store.
  bool execute(const std::string& sql);
  std::vector<std::string> log();
  int logged(const std::string& part);
  long seconds();

  StatusRecorder recorder;
  EngineEnv env;
  Runtime::Bind bind{&env.runtime()};
  sim::SimulatedCentral central;
  sim::SimulatedWatch watch;
  sim::WatchHealthSync health;
};

// Generated data for `days` days ending 2026-12-20.
sim::HealthDataSet daysOfData(int days, std::uint64_t seed = 7);

}  // namespace pelko::testing
