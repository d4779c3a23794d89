#include "platform/engine/platform_executor.h"

#include <utility>

#include "platform/engine/exit_parking.h"

namespace pelko::engine {

PlatformExecutor::PlatformExecutor(std::string name)
    : name_(std::move(name)), state_(std::make_shared<State>()) {
  parkAtExit(&state_->loop, this);
  thread_ = std::thread([state = state_] { state->loop.run(); });
}

PlatformExecutor::~PlatformExecutor() { stopAndJoin(); }

void PlatformExecutor::post(std::function<void()> task) { state_->loop.post(std::move(task)); }

channel::PostFunction PlatformExecutor::postFunction() {
  EventLoop* loop = &state_->loop;
  return [loop](std::function<void()> task) { loop->post(std::move(task)); };
}

void PlatformExecutor::stopAndJoin() {
  if (!thread_.joinable()) return;
  forgetAtExit(&state_->loop);
  state_->loop.quit();
  if (onThread()) {
    // Stopped from its own task: the thread ends after it, with the loop it
    // holds; nothing can join it.
    thread_.detach();
    return;
  }
  thread_.join();
}

}  // namespace pelko::engine
