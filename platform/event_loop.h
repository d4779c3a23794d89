// The single-threaded event loop that runs all of the logic.
//
// Tasks posted to the loop run one at a time, in the order they were posted;
// timers run when the loop's clock reaches their due time, earlier due times
// first and, for equal times, in the order they were scheduled. Ready posted
// tasks run before a timer that became due at the same moment.
//
// post(), schedule*() and cancel() may be called from any thread; everything
// else is called on the thread that runs the loop. A cancelled timer never runs
// again, also when it is already due. With a VirtualClock the loop only moves
// time in advance()/runUntil(), jumping straight to the next due timer.
//
// While a task runs, the loop's Runtime (if one was bound) is the thread's
// current runtime, so the code it runs finds its engine's state.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/clock.h"

namespace pelko {

class Runtime;

using TimerId = std::uint64_t;  // 0 is never a valid timer

class EventLoop {
 public:
  using Task = std::function<void()>;

  explicit EventLoop(Clock& clock);
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  ~EventLoop();

  void post(Task task);
  // Runs `task` once, `delay` from now.
  TimerId schedule(Duration delay, Task task);
  // Runs `task` every `interval`, first `interval` from now, until cancelled.
  TimerId schedulePeriodic(Duration interval, Task task);
  // Cancels a timer; unknown or finished ids are ignored.
  void cancel(TimerId id);

  // Runs every posted task and due timer, without moving a virtual clock,
  // until nothing is ready. Returns how many tasks ran.
  std::size_t runUntilIdle();
  // Moves time forward by `d`, running everything that becomes due on the way.
  // With a real clock this sleeps in the loop for `d`.
  void advance(Duration d);
  // Runs (advancing virtual time timer by timer) until `done()` holds or `limit`
  // of loop time has passed. Returns done().
  bool runUntil(const std::function<bool()>& done, Duration limit);
  // Real clock: runs until quit() is called (from any thread or from a task).
  void run();
  void quit();

  TimePoint now() const { return clock_.now(); }
  Clock& clock() { return clock_; }
  bool isVirtual() const { return clock_.isVirtual(); }
  // True when a timer is scheduled (whether due or not).
  bool hasTimers() const;
  // When the earliest scheduled timer is due; nullopt without timers. For
  // drivers that move a virtual clock themselves (timer by timer).
  std::optional<TimePoint> nextTimerDue() const { return nextDue(); }

  // Binds the runtime that becomes current while this loop runs tasks.
  void bindRuntime(Runtime* runtime) { runtime_ = runtime; }
  Runtime* runtime() const { return runtime_; }

 private:
  struct Timer {
    TimePoint due;
    Duration interval;  // zero for one-shot timers
    Task task;
  };
  using Key = std::pair<TimePoint, std::uint64_t>;

  TimerId addTimer(Duration delay, Duration interval, Task task);
  // Runs one ready item; false when nothing was ready.
  bool runOne();
  std::optional<TimePoint> nextDue() const;

  Clock& clock_;
  Runtime* runtime_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  std::map<Key, TimerId> byDue_;
  std::unordered_map<TimerId, std::pair<Key, Timer>> timers_;
  std::uint64_t nextId_ = 1;
  std::uint64_t nextSeq_ = 1;
  bool quit_ = false;
};

}  // namespace pelko
