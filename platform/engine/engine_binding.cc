/*
 * Gives logic code access to its engine through the current Runtime: a messenger plus a list of
 * lifecycle observers. messenger_ points either at the messenger handed to the constructor or at
 * the detached one the binding owns, so messenger() dereferences it without a check.
 * handleLifecycle() records the new state first and then calls the observers.
 */
#include "platform/engine/engine_binding.h"

#include <algorithm>
#include <cstdio>

#include "platform/runtime.h"

namespace pelko::engine {

namespace {

// The messenger of a Runtime without an engine: nothing reaches anyone.
class DetachedMessenger final : public channel::BinaryMessenger {
 public:
  void send(const std::string& channel, std::vector<std::uint8_t>, Reply) override {
    diagnostic("no engine: a message on \"" + channel + "\" was dropped");
  }
  void setMessageHandler(const std::string&, MessageHandler) override {}
  void diagnostic(std::string_view line) override {
    std::fprintf(stderr, "pelko channel: %.*s\n", static_cast<int>(line.size()), line.data());
  }
};

}  // namespace

EngineBinding& EngineBinding::ensureInitialized() { return Runtime::current().instance<EngineBinding>(); }

EngineBinding::EngineBinding(std::string engineName, channel::BinaryMessenger& messenger)
    : engineName_(std::move(engineName)), messenger_(&messenger) {}

// messenger_ is taken from detached_, so detached_ must stay declared before it: members are
// initialised in declaration order.
EngineBinding::EngineBinding()
    : detached_(std::make_unique<DetachedMessenger>()), messenger_(detached_.get()) {}

EngineBinding::~EngineBinding() = default;

void EngineBinding::addLifecycleObserver(LifecycleObserver* observer) {
  // Null and repeated observers are ignored, so one removal is enough to stop the calls.
  if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
    observers_.push_back(observer);
  }
}

void EngineBinding::removeLifecycleObserver(LifecycleObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void EngineBinding::handleLifecycle(LifecycleState state) {
  state_ = state;
  // The copy keeps the iteration valid when an observer adds or removes others while it is being
  // called.
  std::vector<LifecycleObserver*> observers = observers_;
  for (LifecycleObserver* observer : observers) {
    // One removed by an earlier observer's reaction is not called.
    if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) {
      observer->didChangeAppLifecycleState(state);
    }
  }
}

}  // namespace pelko::engine
