/*
 * Keeps a mutex-guarded list of loops with their owners and parks the ones still listed when the
 * process exits. parkAtExit() adds an entry and, on its first call, registers parkAll() with
 * atexit; forgetAtExit() takes the loop's entries out again.
 */
#include "platform/engine/exit_parking.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/event_loop.h"

namespace pelko::engine {

namespace {

struct Parking {
  std::mutex mutex;
  std::vector<std::pair<EventLoop*, const void*>> loops;
};

// Never destroyed: it must outlive every static destructor that could still
// stop an engine.
Parking& parking() {
  static Parking* p = new Parking;
  return *p;
}

void parkAll() {
  Parking& p = parking();
  std::vector<std::pair<EventLoop*, const void*>> loops;
  {
    // Copied so that the mutex is free while park() waits for a running task, which may itself
    // call forgetAtExit().
    std::lock_guard lock(p.mutex);
    loops = p.loops;
  }
  for (auto& entry : loops) entry.first->park();
}

}  // namespace

void parkAtExit(EventLoop* loop, const void* owner) {
  static std::once_flag installed;
  std::call_once(installed, [] { std::atexit(parkAll); });
  Parking& p = parking();
  std::lock_guard lock(p.mutex);
  p.loops.emplace_back(loop, owner);
}

void forgetAtExit(EventLoop* loop) {
  Parking& p = parking();
  std::lock_guard lock(p.mutex);
  p.loops.erase(std::remove_if(p.loops.begin(), p.loops.end(),
                               [loop](const auto& entry) { return entry.first == loop; }),
                p.loops.end());
}

}  // namespace pelko::engine
