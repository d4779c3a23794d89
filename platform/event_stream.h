// A listener list whose events are delivered as posted tasks, and a token
// that keeps posted tasks from touching an object that is gone: the parts
// every BleCentral back end builds its streams from.
//
// EventStream<T>::emit() copies the listener list and posts one task that
// calls every listener of the copy whose subscription is still active when
// the task runs. listen() may post the current value to the new listener
// first (a stream that "begins with the current value"). Used on the loop's
// thread only. Posted tasks hold the listeners by shared pointer, so a stream
// may be destroyed while its events are still queued.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ble_central.h"
#include "platform/event_loop.h"

namespace pelko {

// Wraps tasks so that they do nothing once the owner has been destroyed.
class LifeToken {
 public:
  LifeToken() : alive_(std::make_shared<bool>(true)) {}
  ~LifeToken() { *alive_ = false; }
  LifeToken(const LifeToken&) = delete;
  LifeToken& operator=(const LifeToken&) = delete;

  EventLoop::Task guard(EventLoop::Task task) const {
    return [alive = alive_, task = std::move(task)]() {
      if (*alive) task();
    };
  }

 private:
  std::shared_ptr<bool> alive_;
};

template <class T>
class EventStream {
 public:
  using Listener = std::function<void(const T&)>;

  explicit EventStream(EventLoop& loop) : loop_(&loop), entries_(std::make_shared<std::vector<Entry>>()) {}

  BleSubscription listen(Listener listener, std::optional<T> first = std::nullopt) {
    auto state = std::make_shared<BleSubscription::State>();
    auto fn = std::make_shared<Listener>(std::move(listener));
    std::weak_ptr<std::vector<Entry>> weak = entries_;
    BleSubscription::State* raw = state.get();
    state->onCancel = [weak, raw]() {
      if (auto list = weak.lock()) {
        std::erase_if(*list, [raw](const Entry& e) { return e.state.get() == raw; });
      }
    };
    entries_->push_back(Entry{state, fn});
    if (first) {
      loop_->post([state, fn, value = std::move(*first)]() {
        if (!state->cancelled) (*fn)(value);
      });
    }
    return BleSubscription(state);
  }

  void emit(T value) {
    if (entries_->empty()) return;
    loop_->post([copy = *entries_, value = std::move(value)]() {
      for (const Entry& e : copy) {
        if (!e.state->cancelled) (*e.fn)(value);
      }
    });
  }

  std::size_t listenerCount() const { return entries_->size(); }

 private:
  struct Entry {
    std::shared_ptr<BleSubscription::State> state;
    std::shared_ptr<Listener> fn;
  };

  EventLoop* loop_;
  std::shared_ptr<std::vector<Entry>> entries_;
};

}  // namespace pelko
