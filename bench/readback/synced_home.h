// A store filled the way a host fills it: a facade on the given home with the
// simulated watch holding `data` is scanned for, connected, bound and synced
// through the facade's public requests, on the facade's own threads, and the
// facade is destroyed again (its engine stopped, the store closed).
//
// Blocks the calling thread until the sync ended or a step timed out; the
// facade's console lines are dropped.
#pragma once

#include <string>

#include "sim/health_data_generator.h"

namespace pelko::bench {

// Empty when the sync succeeded, else the step that failed.
std::string syncIntoHome(const std::string& home, sim::HealthDataSet data);

}  // namespace pelko::bench
