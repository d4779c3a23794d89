// One-shot completions and the awaitable results they complete.
//
// CompleterExt::awaitFor(body) calls `body` at once with a completion callback
// and returns a Future that completes with the value of the first call of that
// callback. There is no time-out: a callback never called leaves the Future
// pending. A second call is ignored and written to the day log; it never
// crashes and never changes the result.
//
// Future::then(fn) runs `fn(value)` as a task on the current runtime's loop once
// the value is there (a Future already complete posts it at once), never inside
// the call that completed it. All of this runs on the loop's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/event_loop.h"
#include "platform/runtime.h"

namespace pelko {

namespace detail {
void logSecondCompletion();
}

template <class T>
class Future {
 public:
  struct State {
    std::optional<T> value;
    std::vector<std::function<void(const T&)>> waiters;
  };

  Future() : state_(std::make_shared<State>()) {}
  explicit Future(std::shared_ptr<State> state) : state_(std::move(state)) {}

  static Future ready(T value) {
    Future f;
    f.state_->value = std::move(value);
    return f;
  }

  bool isCompleted() const { return state_->value.has_value(); }
  const T* valueOrNull() const { return state_->value ? &*state_->value : nullptr; }

  void then(std::function<void(const T&)> fn) const {
    if (state_->value) {
      auto state = state_;
      Runtime::current().loop().post([state, fn = std::move(fn)] { fn(*state->value); });
    } else {
      state_->waiters.push_back(std::move(fn));
    }
  }

  // Completes the future; true the first time, false (and logged) after.
  static bool complete(const std::shared_ptr<State>& state, T value) {
    if (state->value) {
      detail::logSecondCompletion();
      return false;
    }
    state->value = std::move(value);
    auto waiters = std::move(state->waiters);
    state->waiters.clear();
    if (!waiters.empty()) {
      EventLoop& loop = Runtime::current().loop();
      for (auto& w : waiters) {
        loop.post([state, w = std::move(w)] { w(*state->value); });
      }
    }
    return true;
  }

  const std::shared_ptr<State>& state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

// The completion callback handed to an awaitFor body. Copyable; every copy
// completes the same Future.
template <class T>
class Completion {
 public:
  explicit Completion(std::shared_ptr<typename Future<T>::State> state) : state_(std::move(state)) {}
  bool operator()(T value) const { return Future<T>::complete(state_, std::move(value)); }

 private:
  std::shared_ptr<typename Future<T>::State> state_;
};

struct CompleterExt {
  template <class T, class Body>
  static Future<T> awaitFor(Body&& body) {
    Future<T> future;
    body(Completion<T>(future.state()));
    return future;
  }
};

}  // namespace pelko
