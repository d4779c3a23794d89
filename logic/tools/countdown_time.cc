/*
 * Counts down on a one-second periodic loop timer and runs the stored callback once when the count
 * falls below 1. start() replaces timer and callback but leaves seconds_ alone, so starting again
 * continues from what remains.
 */
#include "logic/tools/countdown_time.h"

#include <chrono>

#include "logic/tools/pelko_logs.h"
#include "platform/runtime.h"

namespace pelko {

CountdownTime::CountdownTime(int seconds, std::string label)
    : seconds_(seconds), label_(std::move(label)) {}

CountdownTime::~CountdownTime() {
  // The timer's lambda holds a bare this, so it must not outlive the object.
  if (timer_ != 0 && loop_) loop_->cancel(timer_);
}

void CountdownTime::start(std::function<void()> onExpired) {
  cancelTimer();
  onExpired_ = std::move(onExpired);
  loop_ = &Runtime::current().loop();
  timer_ = loop_->schedulePeriodic(std::chrono::seconds(1), [this] { tick(); });
}

void CountdownTime::cancelTimer() {
  PelkoLog::info("停止倒计时");
  if (timer_ != 0 && loop_) loop_->cancel(timer_);
  timer_ = 0;
  // Never called after a cancel: let go of it (and of whatever it holds).
  onExpired_ = nullptr;
}

void CountdownTime::tick() {
  seconds_ -= step_;
  PelkoLog::info(label_ + "倒计时" + std::to_string(seconds_));
  if (seconds_ < 1) {
    // Moved out first because cancelTimer() clears onExpired_.
    auto expired = std::move(onExpired_);
    cancelTimer();
    if (expired) expired();  // may destroy *this
  }
}

}  // namespace pelko
