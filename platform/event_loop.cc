#include "platform/event_loop.h"

#include <optional>

#include "platform/runtime.h"

namespace pelko {

EventLoop::EventLoop(Clock& clock) : clock_(clock) {}

EventLoop::~EventLoop() = default;

// post() and addTimer() wake the loop while they hold the lock: once the
// loop's thread has taken the task, the caller no longer touches the loop, so
// a task may destroy its loop (a facade ended from one of its callbacks)
// while the thread that posted it is still returning.
void EventLoop::post(Task task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  wake_.notify_one();
}

TimerId EventLoop::schedule(Duration delay, Task task) {
  return addTimer(delay, Duration::zero(), std::move(task));
}

TimerId EventLoop::schedulePeriodic(Duration interval, Task task) {
  // A zero interval marks a one-shot timer, so a periodic one gets at least one tick.
  if (interval <= Duration::zero()) interval = Duration(1);
  return addTimer(interval, interval, std::move(task));
}

TimerId EventLoop::addTimer(Duration delay, Duration interval, Task task) {
  if (delay < Duration::zero()) delay = Duration::zero();
  TimerId id;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    Key key{clock_.now() + delay, nextSeq_++};
    byDue_.emplace(key, id);
    timers_.emplace(id, std::make_pair(key, Timer{key.first, interval, std::move(task)}));
    wake_.notify_one();
  }
  return id;
}

void EventLoop::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  byDue_.erase(it->second.first);
  timers_.erase(it);
}

bool EventLoop::hasTimers() const {
  std::lock_guard lock(mutex_);
  return !timers_.empty();
}

std::optional<TimePoint> EventLoop::nextDue() const {
  std::lock_guard lock(mutex_);
  if (byDue_.empty()) return std::nullopt;
  return byDue_.begin()->first.first;
}

bool EventLoop::runOne() {
  // A loop run from inside one of its own tasks holds the run lock already.
  const bool nested = runner_.load() == std::this_thread::get_id();
  std::unique_lock running(runMutex_, std::defer_lock);
  if (!nested) running.lock();
  // Checked under the run lock: once park() has set the flag and obtained that lock, later calls
  // stop here.
  if (parked_.load()) return false;
  Task task;
  {
    std::lock_guard lock(mutex_);
    if (!tasks_.empty()) {
      task = std::move(tasks_.front());
      tasks_.pop_front();
    } else if (!byDue_.empty() && byDue_.begin()->first.first <= clock_.now()) {
      auto first = byDue_.begin();
      TimerId id = first->second;
      byDue_.erase(first);
      auto it = timers_.find(id);
      Timer& timer = it->second.second;
      if (timer.interval > Duration::zero()) {
        // Periodic: re-arm before running, so the task may cancel itself.
        task = timer.task;
        // Counted from the old due time, not from now, so lateness does not add up: with an
        // interval of 10, a timer due at 100 that runs at 104 is next due at 110.
        Key key{timer.due + timer.interval, nextSeq_++};
        timer.due = key.first;
        it->second.first = key;
        byDue_.emplace(key, id);
      } else {
        task = std::move(timer.task);
        timers_.erase(it);
      }
    } else {
      return false;
    }
  }
  if (!nested) runner_.store(std::this_thread::get_id());
  {
    Runtime::Bind bind(runtime_);
    task();
  }
  if (!nested) runner_.store(std::thread::id());
  return true;
}

void EventLoop::park() {
  parked_.store(true);
  // A task of this loop running on another thread ends first. (Parked from
  // inside one of its own tasks, the loop stops after that task.)
  if (runner_.load() != std::this_thread::get_id()) {
    std::lock_guard running(runMutex_);
  }
  wake_.notify_all();
}

std::size_t EventLoop::runUntilIdle() {
  std::size_t n = 0;
  while (runOne()) ++n;
  return n;
}

void EventLoop::advance(Duration d) {
  const TimePoint target = clock_.now() + d;
  if (!clock_.isVirtual()) {
    runUntil([] { return false; }, d);
    return;
  }
  runUntilIdle();
  for (;;) {
    auto due = nextDue();
    if (!due || *due > target) break;
    // Time moves from one due timer to the next, so a task sees its own due time as now: with
    // timers due at 3 and 7 and a target of 10, the clock stops at 3, 7 and 10.
    clock_.advanceTo(*due);
    runUntilIdle();
  }
  clock_.advanceTo(target);
  runUntilIdle();
}

bool EventLoop::runUntil(const std::function<bool()>& done, Duration limit) {
  const TimePoint deadline = clock_.now() + limit;
  for (;;) {
    // Ready work runs before the deadline is checked, so even a limit of zero gives it a turn.
    while (!done() && runOne()) {
    }
    if (done()) return true;
    if (clock_.now() >= deadline) return false;
    auto due = nextDue();
    if (clock_.isVirtual()) {
      if (!due || *due > deadline) {
        clock_.advanceTo(deadline);
        runUntilIdle();
        return done();
      }
      clock_.advanceTo(*due);
    } else {
      std::unique_lock lock(mutex_);
      TimePoint until = deadline;
      if (due && *due < until) until = *due;
      wake_.wait_for(lock, until - clock_.now(), [&] { return !tasks_.empty() || quit_; });
      if (quit_) return done();
    }
  }
}

void EventLoop::run() {
  for (;;) {
    // The stop is looked at before every task: a quit() that came before
    // run() or while a task ran ends the run here, and what is still queued
    // stays queued (it goes with the loop unless the loop is run again).
    while (!quit_.load(std::memory_order_acquire) && runOne()) {
    }
    std::unique_lock lock(mutex_);
    if (quit_) return;
    if (parked_.load()) {
      wake_.wait(lock, [&] { return quit_.load(); });
      return;
    }
    if (!tasks_.empty()) continue;
    if (byDue_.empty()) {
      wake_.wait(lock, [&] { return !tasks_.empty() || quit_ || !byDue_.empty(); });
    } else {
      TimePoint due = byDue_.begin()->first.first;
      if (clock_.isVirtual()) {
        lock.unlock();
        clock_.advanceTo(due);
        continue;
      }
      wake_.wait_for(lock, due - clock_.now(), [&] { return !tasks_.empty() || quit_; });
    }
  }
}

void EventLoop::quit() {
  {
    // Under the lock, so that run() cannot miss it between its check and
    // its wait.
    std::lock_guard lock(mutex_);
    quit_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
}

}  // namespace pelko
