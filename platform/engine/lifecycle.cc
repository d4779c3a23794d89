/*
 * Maps each lifecycle state to a fixed lower-case name; a value outside the enumerators, such as
 * one cast from an integer, gives "unknown".
 */
#include "platform/engine/lifecycle.h"

namespace pelko::engine {

const char* lifecycleStateName(LifecycleState state) {
  switch (state) {
    case LifecycleState::kResumed:
      return "resumed";
    case LifecycleState::kInactive:
      return "inactive";
    case LifecycleState::kHidden:
      return "hidden";
    case LifecycleState::kPaused:
      return "paused";
    case LifecycleState::kDetached:
      return "detached";
  }
  return "unknown";
}

}  // namespace pelko::engine
