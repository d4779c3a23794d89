// The logic side's view of its engine, found through the current Runtime.
//
// The logic's entry point calls EngineBinding::ensureInitialized() first; it
// returns the binding the engine installed in its Runtime: the engine side's
// end of the messenger and the application-lifecycle observer registry. Code
// run on a Runtime without an engine (some tests) gets a detached binding
// whose messenger drops what it is sent, with a diagnostic.
//
// Loop thread only. Observers are not owned; one that goes away removes
// itself first. Observers are called in registration order, over a copy of
// the list.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/channel/binary_messenger.h"
#include "platform/engine/lifecycle.h"

namespace pelko {
class Runtime;
}

namespace pelko::engine {

class EngineBinding {
 public:
  static EngineBinding& ensureInitialized();

  // Made by the engine for its Runtime.
  EngineBinding(std::string engineName, channel::BinaryMessenger& messenger);
  EngineBinding(const EngineBinding&) = delete;
  EngineBinding& operator=(const EngineBinding&) = delete;
  ~EngineBinding();

  const std::string& engineName() const { return engineName_; }
  channel::BinaryMessenger& messenger() { return *messenger_; }
  bool attached() const { return detached_ == nullptr; }

  void addLifecycleObserver(LifecycleObserver* observer);
  void removeLifecycleObserver(LifecycleObserver* observer);
  // The last state the platform side reported; none before the first.
  std::optional<LifecycleState> lifecycleState() const { return state_; }
  // Called by the engine (a task on its loop).
  void handleLifecycle(LifecycleState state);

 private:
  friend class pelko::Runtime;
  EngineBinding();  // detached

  std::string engineName_;
  std::unique_ptr<channel::BinaryMessenger> detached_;
  channel::BinaryMessenger* messenger_;
  std::vector<LifecycleObserver*> observers_;
  std::optional<LifecycleState> state_;
};

}  // namespace pelko::engine

// The logic library's entry point, which the engine runs by default (exported
// by the logic library; the engine finds it at run time).
extern "C" void pelko_app_main();
