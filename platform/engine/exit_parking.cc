#include "platform/engine/exit_parking.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/event_loop.h"

namespace pelko::engine {

namespace {

struct Parking {
  std::mutex mutex;
  std::vector<EventLoop*> loops;
};

// Never destroyed: it must outlive every static destructor that could still
// stop an engine.
Parking& parking() {
  static Parking* p = new Parking;
  return *p;
}

void parkAll() {
  Parking& p = parking();
  std::vector<EventLoop*> loops;
  {
    std::lock_guard lock(p.mutex);
    loops = p.loops;
  }
  for (EventLoop* loop : loops) loop->park();
}

}  // namespace

void parkAtExit(EventLoop* loop) {
  static std::once_flag installed;
  std::call_once(installed, [] { std::atexit(parkAll); });
  Parking& p = parking();
  std::lock_guard lock(p.mutex);
  p.loops.push_back(loop);
}

void forgetAtExit(EventLoop* loop) {
  Parking& p = parking();
  std::lock_guard lock(p.mutex);
  p.loops.erase(std::remove(p.loops.begin(), p.loops.end(), loop), p.loops.end());
}

}  // namespace pelko::engine
