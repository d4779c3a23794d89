// An engine on virtual time with the simulated central and the simulated
// watch, connected as the connection set-up leaves the link: services
// discovered, both command characteristics set, notifications enabled and
// routed, currentDevice set, connectionStatus connect. The watch's connection
// state is followed into the device manager's deviceState, and a lost link is
// reported to the status listeners as unconnected with the watch's name (as
// the link's state listener does), without the rest of the link set-up.
//
// Used by the transfer and queue suites and by the transfer benchmark.
#pragma once

#include <memory>

#include "logic/link/pelko_device_manger.h"
#include "platform/engine_env.h"
#include "sim/simulated_central.h"
#include "sim/simulated_watch.h"
#include "sim/watch_health_sync.h"

namespace pelko::testing {

class WatchRig {
 public:
  explicit WatchRig(sim::CentralOptions central = {}, sim::WatchOptions watch = {},
                    EngineEnvOptions env = {});
  ~WatchRig();
  WatchRig(const WatchRig&) = delete;
  WatchRig& operator=(const WatchRig&) = delete;

  PelkoDeviceManger& manager() { return PelkoDeviceManger::instance(); }
  // Connects (again); true when the link is usable.
  bool connect();

  EngineEnv env;
  Runtime::Bind bind{&env.runtime()};
  sim::SimulatedCentral central;
  sim::SimulatedWatch watch;
  sim::WatchHealthSync health{watch};  // no records unless a test sets some

 private:
  BleSubscription state_;
};

}  // namespace pelko::testing
