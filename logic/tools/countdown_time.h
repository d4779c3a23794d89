// A countdown in whole seconds that calls back once when it runs out; every
// time-out of the logic is built on it.
//
// start(onExpired) first cancels (logging "停止倒计时"), then ticks once a
// second: each tick lowers `seconds` by one and logs label + "倒计时" + the new
// count; the tick that leaves it below 1 cancels the timer and calls onExpired
// once. start() does not reset the count, only the one-second phase: a caller
// that restarts a time-out makes a new CountdownTime. cancelTimer() takes
// effect at once. Runs on the loop's thread; destroying it cancels it, and
// onExpired may destroy the countdown that called it; a cancel lets go of
// the callback.
#pragma once

#include <functional>
#include <string>

#include "platform/event_loop.h"

namespace pelko {

class CountdownTime {
 public:
  explicit CountdownTime(int seconds, std::string label = "");
  ~CountdownTime();
  CountdownTime(const CountdownTime&) = delete;
  CountdownTime& operator=(const CountdownTime&) = delete;

  void start(std::function<void()> onExpired);
  void cancelTimer();

  int seconds() const { return seconds_; }
  int step() const { return step_; }
  const std::string& label() const { return label_; }
  bool isRunning() const { return timer_ != 0; }

 private:
  void tick();

  int seconds_;
  int step_ = 1;
  std::string label_;
  TimerId timer_ = 0;
  EventLoop* loop_ = nullptr;
  std::function<void()> onExpired_;
};

}  // namespace pelko
