// The first value that a callback on another thread (the facade's platform
// thread) hands over, and a wait for it with a time limit. Later values are
// dropped. The demo and the read-back benchmark wait on the facade with it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace pelko::demo {

template <class T>
class FirstValue {
 public:
  void set(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!value_) value_ = std::move(value);
    changed_.notify_all();
  }
  std::optional<T> wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return value_.has_value(); });
    return value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<T> value_;
};

}  // namespace pelko::demo
