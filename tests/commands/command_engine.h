// End-to-end fixture: an engine on virtual time with the simulated central,
// the simulated watch answering every command from its own state, and the
// device manager connected through its own connection set-up.
//
// The status recorder is registered as the host bridge would; the protected
// key-value store is the in-memory one (tests read it and make it fail).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "logic/link/pelko_device_manger.h"
#include "platform/engine_env.h"
#include "sim/simulated_central.h"
#include "sim/simulated_heart_rate_strap.h"
#include "sim/simulated_watch.h"
#include "sim/simulated_watch_commands.h"

namespace pelko::testing {

struct StatusReport {
  ConnectionStatus status;
  std::optional<std::string> name;
  friend bool operator==(const StatusReport&, const StatusReport&) = default;
};

class StatusRecorder final : public PelkoBlueConnectionStatusListen {
 public:
  void pelkoBlueConnectionStatusListen(ConnectionStatus status, const std::optional<std::string>& name) override {
    reports.push_back({status, name});
  }
  std::vector<StatusReport> reports;
};

EngineEnvOptions commandEnvOptions();

class CommandEngine {
 public:
  explicit CommandEngine(sim::WatchOptions watchOptions = {}, sim::WatchCommandOptions commandOptions = {});
  ~CommandEngine();

  // The device manager, created on first use with the recorder registered.
  PelkoDeviceManger& manager();
  // The host's connect with a callback; the callback's value (nullopt when
  // it was not called within `limit`).
  std::optional<bool> connectByHost(const BleDevice& device, std::chrono::seconds limit = std::chrono::seconds(60));
  std::optional<bool> connectWatch() { return connectByHost(watch.device()); }
  // Binds the connected watch (bind type 1); true on success.
  bool bind();

  void settle() { env.loop().runUntilIdle(); }
  void advance(std::chrono::milliseconds d) { env.loop().advance(d); }
  bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return env.loop().runUntil(done, limit);
  }
  // The link reported connect last (after the device information) and the
  // watch is connected.
  bool ready() {
    return !statuses.reports.empty() && statuses.reports.back().status == ConnectionStatus::connect &&
           manager().isWatchConnected();
  }

  std::vector<std::string> log();
  bool logged(const std::string& part);
  std::vector<std::string> console();
  std::optional<std::string> stored(const std::string& key);
  std::vector<BlueDeviceInfo> boundDevices();

  StatusRecorder statuses;
  EngineEnv env{commandEnvOptions()};
  Runtime::Bind bindRuntime{&env.runtime()};
  sim::SimulatedCentral central;
  sim::SimulatedWatch watch;
  sim::SimulatedWatchCommands commands;
};

}  // namespace pelko::testing
