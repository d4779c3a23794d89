// The soak test over the simulated central (see tests/soak/soak_run.h).
#include <gtest/gtest.h>

#include "tests/soak/soak_run.h"

namespace pelko::testing {
namespace {

TEST(Soak, WholeRoadUnderSeededFaults) {
  runSoak("soak", "PELKO_SOAK_SEEDS", 20, [] { return std::make_unique<RoadWorld>(); });
}

}  // namespace
}  // namespace pelko::testing
