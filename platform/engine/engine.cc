#include "platform/engine/engine.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <utility>

#include "platform/console.h"
#include "platform/engine/engine_binding.h"
#include "platform/engine/exit_parking.h"
#include "platform/file_system.h"
#include "platform/key_value_store.h"
#include "platform/wall_clock.h"

namespace pelko::engine {

// The platform side's executor, holding every delivery until the platform
// side's start-up has ended, then passing them on in order. Closed when the
// engine stops: what it still holds is dropped, and so is every later post
// (a held delivery holds the platform end, whose post function holds the
// gate, so nothing else would ever free them).
class Engine::PlatformGate {
 public:
  explicit PlatformGate(channel::PostFunction post) : post_(std::move(post)) {}

  void post(std::function<void()> task) {
    if (!open_.load(std::memory_order_acquire)) {
      std::unique_lock lock(mutex_);
      if (closed_) {
        lock.unlock();
        return;  // `task` is destroyed here, outside the lock
      }
      if (!open_.load(std::memory_order_relaxed)) {
        held_.push_back(std::move(task));
        return;
      }
    }
    post_(std::move(task));
  }

  void open() {
    if (open_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(mutex_);
    if (closed_) return;
    for (auto& task : held_) post_(std::move(task));
    held_.clear();
    open_.store(true, std::memory_order_release);
  }

  // Drops what is held and everything posted from now on; the post function
  // is no longer called. The tasks are destroyed outside the lock (one may
  // hold the last reference to something that posts again).
  void close() {
    std::vector<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      open_.store(false, std::memory_order_release);
      dropped.swap(held_);
    }
  }

 private:
  channel::PostFunction post_;
  std::atomic<bool> open_{false};
  std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::function<void()>> held_;
};

namespace {

void stderrLine(const std::string& engine, std::string_view line) {
  // A string_view need not end in a null byte, so the length is passed along with the pointer.
  std::fprintf(stderr, "pelko engine %s: %.*s\n", engine.c_str(), static_cast<int>(line.size()),
               line.data());
}

}  // namespace

Engine::Engine(EngineOptions options) : options_(std::move(options)) {
  if (!options_.diagnostics) {
    std::string name = options_.name;
    options_.diagnostics = [name](std::string_view line) { stderrLine(name, line); };
  }
  if (options_.deterministic) {
    clock_ = std::make_unique<VirtualClock>();
    // Both loops get the same clock, which lets advance() and runUntil() order the timers of the
    // two sides against each other.
    platformLoop_ = std::make_unique<EventLoop>(*clock_);
  } else {
    clock_ = std::make_unique<SteadyClock>();
  }
  loop_ = std::make_unique<EventLoop>(*clock_);

  channel::PostFunction platformPost;
  // Deterministic mode comes first, so a host post function given along with it is not used.
  if (platformLoop_) {
    EventLoop* loop = platformLoop_.get();
    platformPost = [loop](std::function<void()> task) { loop->post(std::move(task)); };
  } else if (options_.platformPost) {
    platformPost = options_.platformPost;
  } else {
    platformThread_ = std::make_unique<PlatformExecutor>(options_.name + "-platform");
    platformPost = platformThread_->postFunction();
  }
  gate_ = std::make_shared<PlatformGate>(std::move(platformPost));
  EventLoop* engineLoop = loop_.get();
  std::shared_ptr<PlatformGate> gate = gate_;
  // The first end delivers through the gate, the second straight to the engine's loop. That loop
  // needs no gate, since nothing runs it before release().
  messenger_ = std::make_unique<channel::MessengerPair>(
      [gate](std::function<void()> task) { gate->post(std::move(task)); },
      [engineLoop](std::function<void()> task) { engineLoop->post(std::move(task)); },
      options_.diagnostics, options_.diagnostics);

  fileSystem_ = options_.fileSystem ? options_.fileSystem : std::make_shared<PosixFileSystem>();
  if (options_.wallClock) {
    wallClock_ = options_.wallClock;
  } else if (options_.deterministic) {
    wallClock_ = std::make_shared<VirtualWallClock>(*clock_, options_.startEpochMillis,
                                                    options_.utcOffsetMinutes);
  } else {
    wallClock_ = std::make_shared<SystemWallClock>();
  }
  // The defaults are stored back into options_ so that it owns them: published_ below holds only
  // raw pointers, which stay good as long as options_, fileSystem_ and wallClock_ keep the
  // objects.
  if (!options_.console) options_.console = std::make_shared<StdoutConsole>();
  if (!options_.keyValueStore) options_.keyValueStore = std::make_shared<MemoryKeyValueStore>();

  published_.loop = loop_.get();
  published_.wallClock = wallClock_.get();
  published_.fileSystem = fileSystem_.get();
  published_.console = options_.console.get();
  published_.keyValueStore = options_.keyValueStore.get();
  published_.bleCentral = options_.bleCentral.get();
  if (options_.home) published_.home = *options_.home;
  published_.platform = options_.platformInfo;
  published_.sqlite = options_.sqlite;
}

Engine::~Engine() { stopAndJoin(); }

void Engine::diagnostic(std::string_view line) { options_.diagnostics(line); }

bool Engine::run(std::function<void()> entryPoint, std::string* reason) {
  auto refuse = [&](const char* why) {
    // A caller that asks for the reason reports it; otherwise the engine does.
    if (reason) {
      *reason = why;
    } else {
      diagnostic(std::string("cannot run: ") + why);
    }
    return false;
  };
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return refuse("the engine was stopped");
    if (ran_) return refuse("the engine already runs its entry point");
    if (!entryPoint) {
      // Looked up among the symbols already loaded into the process, so the engine needs no
      // link-time reference to the logic; the symbol must be exported to be found.
      void* symbol = ::dlsym(RTLD_DEFAULT, "pelko_app_main");
      if (!symbol) return refuse("the logic library's entry point pelko_app_main was not found");
      auto* main = reinterpret_cast<void (*)()>(symbol);
      entryPoint = [main] { main(); };
    }
    // Set only after an entry point is found, so a call refused for lack of one can be repeated.
    ran_ = true;
  }
  postToEngine([this, entryPoint = std::move(entryPoint)] {
    // A failure is reported here and stops at this task, so it does not spread into the event
    // loop.
    try {
      entryPoint();
    } catch (const std::exception& e) {
      diagnostic(std::string("the entry point failed: ") + e.what());
    } catch (...) {
      diagnostic("the entry point failed");
    }
  });
  return true;
}

bool Engine::publishable(const char* what) {
  // Services are accepted only before release() hands published_ to the Runtime; after that, or
  // after a stop, the caller gets false.
  if (!released_ && !stopped_) return true;
  diagnostic(std::string(what) + " published after the start-up was refused");
  return false;
}

void Engine::release(bool holdPlatform) {
  {
    std::lock_guard lock(mutex_);
    if (released_ || stopped_) return;
    released_ = true;
    // The Runtime and its binding are complete before the engine thread starts below, so the first
    // task already finds them.
    runtime_ = std::make_unique<Runtime>(published_, Runtime::Unbound{});
    runtime_->adopt(std::make_unique<EngineBinding>(options_.name, messenger_->second()));
  }
  if (!holdPlatform) gate_->open();
  if (!options_.deterministic) {
    parkAtExit(loop_.get(), this);
    thread_ = std::thread([loop = loop_.get()] { loop->run(); });
  }
}

void Engine::openPlatform() { gate_->open(); }

bool Engine::released() const {
  std::lock_guard lock(mutex_);
  return released_;
}

bool Engine::engineActive() const {
  std::lock_guard lock(mutex_);
  return released_ && !stopped_;
}

channel::BinaryMessenger& Engine::messenger() { return messenger_->first(); }

channel::MessengerStats Engine::platformMessengerStats() const { return messenger_->firstStats(); }

channel::MessengerStats Engine::engineMessengerStats() const { return messenger_->secondStats(); }

PluginRegistrar& Engine::registrarForPlugin(const std::string& pluginKey) {
  std::lock_guard lock(mutex_);
  auto it = registrars_.find(pluginKey);
  // The same key gives the same registrar again. The map holds registrars by pointer, so
  // references handed out earlier survive later registrations.
  if (it != registrars_.end()) return *it->second;
  // Kept apart from the map, which sorts by key and so loses the order of registration.
  pluginOrder_.push_back(pluginKey);
  auto& made = registrars_[pluginKey];
  made = std::make_unique<PluginRegistrar>(*this, pluginKey);
  return *made;
}

bool Engine::hasPlugin(const std::string& pluginKey) const {
  std::lock_guard lock(mutex_);
  return registrars_.count(pluginKey) != 0;
}

std::vector<std::string> Engine::pluginKeys() const {
  std::lock_guard lock(mutex_);
  return pluginOrder_;
}

void Engine::notifyLifecycle(LifecycleState state) {
  postToEngine([state] {
    // Looked up inside the task, as the Runtime is current only while the engine side runs;
    // without one or without a binding the state is dropped.
    if (Runtime* runtime = Runtime::currentOrNull()) {
      if (EngineBinding* binding = runtime->find<EngineBinding>()) binding->handleLifecycle(state);
    }
  });
}

void Engine::postToPlatform(std::function<void()> task) { gate_->post(std::move(task)); }

void Engine::postToEngine(std::function<void()> task) { loop_->post(std::move(task)); }

EventLoop* Engine::platformLoop() {
  if (platformLoop_) return platformLoop_.get();
  if (platformThread_) return &platformThread_->loop();
  return nullptr;
}

std::size_t Engine::runUntilIdle() {
  if (!options_.deterministic) return 0;
  std::size_t total = 0;
  for (;;) {
    std::size_t n = platformLoop_->runUntilIdle();
    if (engineActive()) n += loop_->runUntilIdle();
    // A task on one side may post to the other, so only a pass in which neither ran anything ends
    // the loop. With passes of 3, 1 and 0 tasks the result is 4.
    if (n == 0) return total;
    total += n;
  }
}

void Engine::advance(Duration d) {
  if (!options_.deterministic) return;
  const TimePoint target = clock_->now() + d;
  runUntilIdle();
  // Steps from timer to timer, asking again each time because a task may set a new one. From 0 ms
  // with d = 10 ms and timers at 4 and 12 ms, the clock goes to 4, runs that timer, then stops at
  // 10; a timer due exactly at 10 would still run.
  for (;;) {
    std::optional<TimePoint> due = platformLoop_->nextDueTime();
    if (engineActive()) {
      std::optional<TimePoint> engineDue = loop_->nextDueTime();
      if (engineDue && (!due || *engineDue < *due)) due = engineDue;
    }
    if (!due || *due > target) break;
    clock_->advanceTo(*due);
    runUntilIdle();
  }
  clock_->advanceTo(target);
  runUntilIdle();
}

bool Engine::runUntil(const std::function<bool()>& done, Duration limit) {
  if (!options_.deterministic) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      // The condition is asked once more at the deadline, so one that came true during the last
      // sleep still counts.
      if (std::chrono::steady_clock::now() >= deadline) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  const TimePoint deadline = clock_->now() + limit;
  for (;;) {
    bool ran = true;
    while (!done() && ran) {
      ran = platformLoop_->runOnce();
      // At most one task per side runs between checks of done(), so the run stops soon after it
      // holds. runOnce() stands left of the || so that the engine's turn is not skipped when the
      // platform side ran something.
      if (engineActive()) ran = loop_->runOnce() || ran;
    }
    if (done()) return true;
    std::optional<TimePoint> due = platformLoop_->nextDueTime();
    if (engineActive()) {
      std::optional<TimePoint> engineDue = loop_->nextDueTime();
      if (engineDue && (!due || *engineDue < *due)) due = engineDue;
    }
    // No timer is left within the limit: time still moves to the deadline and ready tasks run
    // before the final answer.
    if (!due || *due > deadline) {
      clock_->advanceTo(deadline);
      runUntilIdle();
      return done();
    }
    clock_->advanceTo(*due);
  }
}

void Engine::stopAndJoin() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  if (thread_.joinable()) {
    forgetAtExit(loop_.get());
    loop_->quit();
    if (std::this_thread::get_id() == thread_.get_id()) {
      // Stopped from one of its own tasks: the thread ends after it, and the
      // logic's state, still in use, is left as it is.
      thread_.detach();
      return;
    }
    thread_.join();
  }
  // The platform thread keeps running until the logic's state is gone: the
  // logic may still hand it replies while it is destroyed.
  runtime_.reset();
  // What is still held for the platform side (the platform was never opened)
  // is dropped, and nothing more is posted to it.
  gate_->close();
  if (platformThread_) platformThread_->stopAndJoin();
  // The messenger and the loops (with the tasks they still hold) go with the
  // engine.
}

}  // namespace pelko::engine
