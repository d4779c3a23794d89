/*
 * Reads the real steady clock, cut to the event loop's microseconds.
 */
#include "platform/clock.h"

namespace pelko {

TimePoint SteadyClock::now() const {
  return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

}  // namespace pelko
