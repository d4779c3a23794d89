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
// park() stops a loop for good without joining its thread: once it returns,
// no task of the loop runs any more (a task running on another thread ends
// first) and the loop's run() waits for quit(). The engine parks the loops of
// engines still running when the process exits, so their threads never run
// logic while static objects are destroyed.
//
// While a task runs, the loop's Runtime (if one was bound) is the thread's
// current runtime, so the code it runs finds its engine's state.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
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
  // Runs tasks and timers as they become ready until quit() is called, from
  // any thread or from a task. The stop is final and is looked at before
  // each task: run() returns after the task that is running when quit()
  // comes, at once when quit() came before run(), and never runs what is
  // still queued then (those tasks are destroyed with the loop, never run).
  void run();
  void quit();
  // Runs one ready task or due timer (without moving a virtual clock); false
  // when nothing was ready.
  bool runOnce() { return runOne(); }
  // The due time of the earliest timer, if any.
  std::optional<TimePoint> nextDueTime() const { return nextDue(); }
  void park();
  bool parked() const { return parked_.load(); }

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
  // Held while a task runs, so park() can wait for it.
  std::mutex runMutex_;
  std::atomic<bool> parked_{false};
  std::atomic<std::thread::id> runner_{};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  std::map<Key, TimerId> byDue_;
  std::unordered_map<TimerId, std::pair<Key, Timer>> timers_;
  std::uint64_t nextId_ = 1;
  std::uint64_t nextSeq_ = 1;
  std::atomic<bool> quit_{false};
};

}  // namespace pelko
