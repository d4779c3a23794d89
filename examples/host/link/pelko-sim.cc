// Links with `pkg-config --cflags --libs pelko-sim` alone.
#include "platform/engine_env.h"
#include "sim/simulated_central.h"
#include "sim/simulated_watch.h"

int main() {
  pelko::EngineEnv env;
  pelko::sim::SimulatedCentral central(env.loop());
  pelko::sim::SimulatedWatch watch(central, {});
  return 0;
}
