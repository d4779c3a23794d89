// The soak over BlueZ's D-Bus API: the same seeded rounds, faults and
// invariants as the soak over the simulated central (tests/soak), with
// BluezCentral and the scripted BlueZ between the logic and the watch.
// BlueZ knows the watch from the start (the soak's host connects without a
// scan, as to a paired device). PELKO_BLUEZ_SOAK_SEEDS sets how many seeds run (5 by default).
#include <gtest/gtest.h>

#include "tests/bluez/bus_world.h"
#include "tests/soak/soak_run.h"

namespace pelko::testing {
namespace {

TEST(BluezSoak, WholeRoadUnderSeededFaultsOverDBus) {
  runSoak("bluez soak", "PELKO_BLUEZ_SOAK_SEEDS", 5, [] { return std::make_unique<BusWorld>(true); });
}

}  // namespace
}  // namespace pelko::testing
