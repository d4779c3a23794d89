#include "platform/runtime.h"

#include <cstdio>
#include <cstdlib>

#include "platform/event_loop.h"

namespace pelko {

namespace {
thread_local Runtime* tCurrent = nullptr;
}

Runtime::Runtime(RuntimeServices services) : services_(std::move(services)) {
  bind_.emplace(this);
  if (services_.loop) services_.loop->bindRuntime(this);
}

Runtime::Runtime(RuntimeServices services, Unbound) : services_(std::move(services)) {
  if (services_.loop) services_.loop->bindRuntime(this);
}

Runtime::~Runtime() {
  Bind bind(this);
  // Reverse order of creation; an instance may still look up others while it
  // is destroyed, so each leaves the index only once it is gone.
  while (!instances_.empty()) {
    Holder h = instances_.back();
    h.destroy(h.object);
    index_.erase(h.type);
    instances_.pop_back();
  }
  if (services_.loop && services_.loop->runtime() == this) services_.loop->bindRuntime(nullptr);
}

Runtime& Runtime::current() {
  if (!tCurrent) {
    std::fputs("pelko: no runtime is bound to this thread\n", stderr);
    std::abort();
  }
  return *tCurrent;
}

Runtime* Runtime::currentOrNull() { return tCurrent; }

Runtime::Bind::Bind(Runtime* runtime) : previous_(tCurrent), active_(runtime != nullptr) {
  if (active_) tCurrent = runtime;
}

Runtime::Bind::~Bind() {
  if (active_) tCurrent = previous_;
}

}  // namespace pelko
