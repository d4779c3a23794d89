/*
 * Runs an event loop on a dedicated thread and forwards posted tasks to it. The constructor lists
 * the loop for parking at exit before it starts the thread; stopAndJoin() unlists the loop, asks
 * it to quit and then joins.
 */
#include "platform/engine/platform_executor.h"

#include <utility>

#include "platform/engine/exit_parking.h"

namespace pelko::engine {

PlatformExecutor::PlatformExecutor(std::string name)
    : name_(std::move(name)), loop_(std::make_unique<EventLoop>(clock_)) {
  parkAtExit(loop_.get(), this);
  thread_ = std::thread([loop = loop_.get()] { loop->run(); });
}

PlatformExecutor::~PlatformExecutor() { stopAndJoin(); }

void PlatformExecutor::post(std::function<void()> task) { loop_->post(std::move(task)); }

channel::PostFunction PlatformExecutor::postFunction() {
  EventLoop* loop = loop_.get();
  return [loop](std::function<void()> task) { loop->post(std::move(task)); };
}

void PlatformExecutor::stopAndJoin() {
  // A second call, such as the destructor's after an explicit stop, ends here.
  if (!thread_.joinable()) return;
  forgetAtExit(loop_.get());
  loop_->quit();
  if (onThread()) {
    // Stopped from its own task: the thread ends after it; nothing can join it.
    thread_.detach();
    return;
  }
  thread_.join();
}

}  // namespace pelko::engine
