/*
 * Moves virtual time for a test while keeping both sides of the D-Bus in step. runUntil() and
 * advance() share one loop: settle, ask for the next timer, jump the clock to it, repeat.
 */
#include "tests/bluez/bus_driver.h"

#include <chrono>

namespace pelko::testing {

void BusDriver::settle() {
  using Real = std::chrono::steady_clock;
  // This limit is on real time, since virtual time stands still while settling.
  const auto giveUp = Real::now() + std::chrono::seconds(20);
  for (;;) {
    std::size_t work = loop_.runUntilIdle() + bluez_.process();
    bool answered = false;
    central_.roundTrip([&answered](bool) { answered = true; });
    std::size_t during = 0;
    for (;;) {
      during += bluez_.process() + loop_.runUntilIdle();
      if (answered) break;
      if (Real::now() > giveUp) return;  // the bus is stuck; the test's checks tell
      bluez_.wait(std::chrono::microseconds(200));
    }
    // Quiet: nothing ran but the round trip's own answer.
    if (work == 0 && during <= 1) return;
  }
}

// done() is checked only after settling. With no timer due by the deadline, the clock still moves
// to it, so a failed wait uses up its whole limit.
bool BusDriver::runUntil(const std::function<bool()>& done, Duration limit) {
  const TimePoint deadline = loop_.now() + limit;
  for (;;) {
    settle();
    if (done()) return true;
    const auto next = loop_.nextTimerDue();
    if (!next || *next > deadline) {
      loop_.clock().advanceTo(deadline);
      settle();
      return done();
    }
    loop_.clock().advanceTo(*next);
  }
}

void BusDriver::advance(Duration d) {
  const TimePoint target = loop_.now() + d;
  for (;;) {
    settle();
    const auto next = loop_.nextTimerDue();
    if (!next || *next > target) break;
    loop_.clock().advanceTo(*next);
  }
  loop_.clock().advanceTo(target);
  settle();
}

}  // namespace pelko::testing
