// Monotonic clocks for the event loop.
//
// Clock is the time source of an EventLoop. SteadyClock follows the real
// steady clock; VirtualClock only moves when a test (or the loop it drives)
// advances it, so time-outs of many seconds run in microseconds and every run
// with the same inputs is the same run. Clocks are not thread-safe on their
// own: a VirtualClock is advanced only by the thread that runs its loop.
#pragma once

#include <chrono>
#include <cstdint>

namespace pelko {

using Duration = std::chrono::microseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // True when time moves only through advanceTo (tests, simulations).
  virtual bool isVirtual() const = 0;
  // Moves a virtual clock forward to `t` (never backward). No-op for real clocks.
  virtual void advanceTo(TimePoint t) = 0;
};

class SteadyClock final : public Clock {
 public:
  TimePoint now() const override;
  bool isVirtual() const override { return false; }
  void advanceTo(TimePoint) override {}
};

class VirtualClock final : public Clock {
 public:
  TimePoint now() const override { return now_; }
  bool isVirtual() const override { return true; }
  void advanceTo(TimePoint t) override {
    if (t > now_) now_ = t;
  }

 private:
  TimePoint now_{};
};

}  // namespace pelko
