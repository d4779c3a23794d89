// Application-lifecycle notifications: the platform side posts the state the
// host application is in; the engine delivers it to the observers registered
// on the engine side, as a later task of the engine's loop.
#pragma once

namespace pelko::engine {

enum class LifecycleState {
  kResumed,   // visible and taking input
  kInactive,  // visible, not taking input
  kHidden,    // not visible
  kPaused,    // in the background
  kDetached,  // running without a view
};

const char* lifecycleStateName(LifecycleState state);

// Engine side; called on the engine's loop.
class LifecycleObserver {
 public:
  virtual ~LifecycleObserver() = default;
  virtual void didChangeAppLifecycleState(LifecycleState state) = 0;
};

}  // namespace pelko::engine
