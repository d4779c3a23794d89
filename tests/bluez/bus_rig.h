// The rig of the D-Bus tests: a private bus, an engine on virtual time, the
// simulated central with a simulated watch (its identifier a Bluetooth
// address) behind the scripted BlueZ, BluezCentral on the engine's loop, and
// the driver that moves time only when the bus is quiet.
//
// start() brings it all up and returns false (with the reason in `problem`)
// when the private bus cannot be had: the tests then fail with that text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/bluez/bluez_central.h"
#include "platform/engine_env.h"
#include "sim/simulated_central.h"
#include "sim/simulated_watch.h"
#include "tests/bluez/bus_driver.h"
#include "tests/bluez/private_bus.h"
#include "tests/bluez/scripted_bluez.h"

namespace pelko::testing {

inline constexpr char kWatchAddress[] = "C0:FF:EE:00:00:01";

inline sim::WatchOptions busWatchOptions() {
  sim::WatchOptions o;
  o.identifier = kWatchAddress;
  o.name = "Pelko Watch";
  return o;
}

inline EngineEnvOptions busEngineOptions() {
  EngineEnvOptions o;
  o.memoryKeyValueStore = true;
  return o;
}

struct BusRig {
  explicit BusRig(sim::WatchOptions watchOptions = busWatchOptions()) : watch(sim, std::move(watchOptions)) {}
  ~BusRig() { stopCentral(); }

  bool start(bluez::BluezOptions options = {}) {
    if (!bus.ok()) {
      problem = bus.error();
      return false;
    }
    bluez = std::make_unique<ScriptedBluez>(bus.address(), sim);
    return startCentral(std::move(options));
  }
  bool startCentral(bluez::BluezOptions options = {}) {
    if (options.busAddress.empty()) options.busAddress = bus.address();
    options.log = [this](const std::string& line) { logs.push_back(line); };
    central = std::make_unique<bluez::BluezCentral>(env.loop(), std::move(options));
    driver = std::make_unique<BusDriver>(env.loop(), *bluez, *central);
    driver->settle();
    return true;
  }
  void stopCentral() {
    driver.reset();
    central.reset();
  }

  bool runUntil(const std::function<bool()>& done, Duration limit = std::chrono::seconds(60)) {
    return driver->runUntil(done, limit);
  }
  void advance(Duration d) { driver->advance(d); }
  void settle() { driver->settle(); }
  bool logged(const std::string& part) const {
    for (const auto& l : logs) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

  PrivateBus bus;
  EngineEnv env{busEngineOptions()};
  Runtime::Bind bind{&env.runtime()};
  sim::SimulatedCentral sim{env.loop()};
  sim::SimulatedWatch watch;
  std::unique_ptr<ScriptedBluez> bluez;
  std::unique_ptr<bluez::BluezCentral> central;
  std::unique_ptr<BusDriver> driver;
  std::vector<std::string> logs;
  std::string problem;
};

}  // namespace pelko::testing
