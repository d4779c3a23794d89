/*
 * Checks the event loop's contract: the order of tasks and timers, cancelling, bounded runs,
 * quitting and parking. Tests on a VirtualClock stay on one thread and move time themselves, so
 * they can compare exact times. Tests on a SteadyClock call run() on one thread while another
 * posts, parks or quits, and they join the thread before the loop goes out of scope.
 */
#include "platform/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using pelko::EventLoop;
using pelko::VirtualClock;

TEST(EventLoop, PostedTasksRunInOrderAndTimersByDueTime) {
  VirtualClock clock;
  EventLoop loop(clock);
  std::vector<std::string> order;
  loop.schedule(2s, [&] { order.push_back("t2"); });
  loop.schedule(1s, [&] { order.push_back("t1a"); });
  loop.schedule(1s, [&] { order.push_back("t1b"); });
  loop.post([&] { order.push_back("p1"); });
  loop.post([&] { order.push_back("p2"); });
  // One call drains the posted tasks at time 0, then t1a and t1b at 1s in the order they were
  // scheduled, then t2 at 2s, and leaves the clock at 3s.
  loop.advance(3s);
  EXPECT_EQ(order, (std::vector<std::string>{"p1", "p2", "t1a", "t1b", "t2"}));
  EXPECT_EQ(clock.now().time_since_epoch(), pelko::Duration(3s));
}

TEST(EventLoop, CancelledTimerNeverRunsEvenWhenDue) {
  VirtualClock clock;
  EventLoop loop(clock);
  int runs = 0;
  auto id = loop.schedule(1s, [&] { ++runs; });
  // Moving the clock directly, not through loop.advance(), makes the timer due without giving the
  // loop a chance to run it.
  clock.advanceTo(clock.now() + 5s);  // due, not yet run
  loop.cancel(id);
  loop.runUntilIdle();
  EXPECT_EQ(runs, 0);
  loop.cancel(id);  // unknown ids are ignored
}

TEST(EventLoop, PeriodicTimerTicksUntilItCancelsItself) {
  VirtualClock clock;
  EventLoop loop(clock);
  std::vector<long> at;
  pelko::TimerId id = 0;
  // The callback captures id by reference because its value is assigned only when schedulePeriodic
  // returns; the first tick comes later, inside advance().
  id = loop.schedulePeriodic(1s, [&] {
    at.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count());
    if (at.size() == 3) loop.cancel(id);
  });
  loop.advance(10s);
  EXPECT_EQ(at, (std::vector<long>{1, 2, 3}));
  EXPECT_FALSE(loop.hasTimers());
}

TEST(EventLoop, RunUntilStopsAtPredicateOrLimit) {
  VirtualClock clock;
  EventLoop loop(clock);
  bool fired = false;
  loop.schedule(25s, [&] { fired = true; });
  EXPECT_FALSE(loop.runUntil([&] { return fired; }, 10s));
  EXPECT_EQ(clock.now().time_since_epoch(), pelko::Duration(10s));
  // The limit counts from the current 10s, so it would end at 70s; the timer due at 25s stops the
  // run first.
  EXPECT_TRUE(loop.runUntil([&] { return fired; }, 60s));
  EXPECT_EQ(clock.now().time_since_epoch(), pelko::Duration(25s));
}

TEST(EventLoop, RealClockRunsUntilQuitFromAnotherThread) {
  pelko::SteadyClock clock;
  EventLoop loop(clock);
  int ran = 0;
  std::thread other([&] {
    loop.post([&] { ++ran; });
    // Posted after the increment, so the quit cannot overtake it.
    loop.post([&] { loop.quit(); });
  });
  loop.run();
  other.join();
  EXPECT_EQ(ran, 1);
}

// The stop is final wherever it comes: before run() (the thread that runs
// the loop has not started yet), or while a task runs with more queued
// behind it. Either way run() returns without running what is queued.
TEST(EventLoop, AQuitEndsTheRunAtOnceEvenBeforeTheRunBegins) {
  for (const bool beforeRun : {true, false}) {
    SCOPED_TRACE(beforeRun ? "quit before run" : "quit from a task");
    pelko::SteadyClock clock;
    EventLoop loop(clock);
    std::atomic<int> queuedRan{0};
    if (beforeRun) {
      loop.post([&] { ++queuedRan; });
      loop.quit();
    } else {
      loop.post([&] { loop.quit(); });
      for (int i = 0; i < 6; ++i) loop.post([&] { ++queuedRan; });
    }
    loop.schedule(pelko::Duration(0), [&] { ++queuedRan; });
    std::atomic<bool> returned{false};
    std::thread runner([&] {
      loop.run();
      returned = true;
    });
    // The bounded wait turns a run() that never returns into a failed expectation instead of a
    // hung test.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!returned && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    const bool endedByItsStop = returned.load();
    if (!endedByItsStop) loop.quit();  // a lost stop: end the run for the test's sake
    runner.join();
    EXPECT_TRUE(endedByItsStop) << "run() did not see the stop";
    EXPECT_EQ(queuedRan.load(), 0);
  }
}

namespace pelko {
namespace {

TEST(EventLoopPark, AParkedLoopRunsNothingMoreAndItsRunEndsOnQuit) {
  SteadyClock clock;
  EventLoop loop(clock);
  std::atomic<int> ran{0};
  std::thread thread([&] { loop.run(); });
  loop.post([&] { ++ran; });
  while (ran == 0) std::this_thread::yield();
  // The first task has run by now, so the loop is known to be running when it is parked.
  loop.park();
  loop.post([&] { ++ran; });
  loop.schedule(Duration(0), [&] { ++ran; });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ran, 1);
  // A parked loop must still notice the quit, or the join below would block.
  loop.quit();
  thread.join();
}

TEST(EventLoopPark, ALoopRunFromInsideItsOwnTaskRunsTheRest) {
  VirtualClock clock;
  EventLoop loop(clock);
  std::vector<int> order;
  loop.post([&] {
    order.push_back(1);
    // Called while the first task is still on the stack and the second is queued; each must run
    // exactly once.
    loop.runUntilIdle();
  });
  loop.post([&] { order.push_back(2); });
  loop.runUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace pelko
