// A platform thread: an event loop on a thread of its own, on the real clock.
//
// The engine runs one as its platform side when the host gives no post
// function; the facade (or a test) may run one itself. post() is thread-safe;
// tasks run on the executor's thread in the order posted. The thread starts in
// the constructor. stopAndJoin() (also run by the destructor) may come at any
// moment, also before the thread has taken its first task: it ends the thread
// after the task that is running, and tasks not yet run are never run (they
// are destroyed with the loop, so what they hold is freed). An executor still
// running when the process exits is parked first (no task runs while static
// objects are destroyed), so a deliberately leaked executor exits cleanly.
// An executor may be destroyed from one of its own tasks: its thread then
// ends after that task, and the loop it runs stays alive until then.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/channel/binary_messenger.h"
#include "platform/clock.h"
#include "platform/event_loop.h"

namespace pelko::engine {

class PlatformExecutor {
 public:
  explicit PlatformExecutor(std::string name = "pelko-platform");
  ~PlatformExecutor();
  PlatformExecutor(const PlatformExecutor&) = delete;
  PlatformExecutor& operator=(const PlatformExecutor&) = delete;

  void post(std::function<void()> task);
  // A post function for this executor (it must outlive the function's use).
  channel::PostFunction postFunction();
  EventLoop& loop() { return state_->loop; }
  bool onThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  const std::string& name() const { return name_; }
  void stopAndJoin();

 private:
  // The loop and its clock, shared with the thread, which keeps them until
  // it ends.
  struct State {
    SteadyClock clock;
    EventLoop loop{clock};
  };

  std::string name_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace pelko::engine
