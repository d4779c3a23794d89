// A whole simulated world for one engine: the simulated central with the
// simulated watch behind it, answering commands, health sync and file
// transfer. A host (the demo, end-to-end tests, benchmarks) creates it on the
// engine's loop, from the facade's central factory, and hands the facade the
// central that keeps the whole world alive.
//
// Loop thread only, like everything in sim/.
#pragma once

#include <memory>

#include "sim/health_data_generator.h"
#include "sim/simulated_central.h"
#include "sim/simulated_watch.h"
#include "sim/simulated_watch_commands.h"
#include "sim/watch_health_sync.h"

namespace pelko::sim {

struct SimulatedWorldOptions {
  WatchOptions watch;
  WatchCommandOptions commands;
  HealthDataSet health;
};

class SimulatedWorld {
 public:
  SimulatedWorld(EventLoop& loop, SimulatedWorldOptions options = {})
      : central(loop), watch(central, options.watch), commands(watch, options.commands),
        health(watch, std::move(options.health)) {}
  SimulatedWorld(const SimulatedWorld&) = delete;
  SimulatedWorld& operator=(const SimulatedWorld&) = delete;

  // The world's central, sharing ownership of the whole world.
  static std::shared_ptr<BleCentral> asCentral(const std::shared_ptr<SimulatedWorld>& world) {
    return std::shared_ptr<BleCentral>(world, &world->central);
  }

  SimulatedCentral central;
  SimulatedWatch watch;
  SimulatedWatchCommands commands;
  WatchHealthSync health;
};

}  // namespace pelko::sim
