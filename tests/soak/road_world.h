// The world a whole-road test runs in: an engine on virtual time with the
// simulated watch (answering every command, holding health data, receiving
// files) in range of the simulated central.
//
// The logic reaches the watch through logicCentral(): here the simulated
// central itself; a subclass may put another central in between (the BlueZ
// back end over D-Bus, tests/bluez/bus_world.h) and then also decides how
// time moves (runUntil, advance). Tests drive the road only through these,
// so one road runs over every central.
#pragma once

#include <functional>

#include "platform/engine_env.h"
#include "sim/simulated_central.h"
#include "sim/simulated_watch.h"
#include "sim/simulated_watch_commands.h"
#include "sim/watch_health_sync.h"

namespace pelko::testing {

inline EngineEnvOptions roadEngineOptions() {
  EngineEnvOptions o;
  o.memoryKeyValueStore = true;
  return o;
}

struct RoadWorld {
  explicit RoadWorld(sim::WatchOptions watchOptions = {}) : watch(central, std::move(watchOptions)) {}
  virtual ~RoadWorld() = default;
  RoadWorld(const RoadWorld&) = delete;
  RoadWorld& operator=(const RoadWorld&) = delete;

  // False when the world could not be set up (`problem` says why).
  virtual bool ready() const { return true; }
  virtual BleCentral& logicCentral() { return central; }
  virtual bool runUntil(const std::function<bool()>& done, Duration limit) {
    return env.loop().runUntil(done, limit);
  }
  virtual void advance(Duration d) { env.loop().advance(d); }
  EventLoop& loop() { return env.loop(); }

  EngineEnv env{roadEngineOptions()};
  Runtime::Bind bind{&env.runtime()};
  sim::SimulatedCentral central{env.loop()};
  sim::SimulatedWatch watch;
  sim::SimulatedWatchCommands commands{watch};  // before the health sync: it answers the time
  sim::WatchHealthSync health{watch};
  std::string problem;
};

}  // namespace pelko::testing
