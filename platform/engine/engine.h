// The embedded engine: runs the logic library on its own event loop, with its
// own Runtime, and joins it to the platform side through a two-ended
// messenger.
//
// Sides. The engine side is the engine's EventLoop (with the Runtime the logic
// finds as current while a task runs). The platform side is where the facade,
// the plugins and every host callback run: the host's post function when the
// options give one, otherwise a platform thread the engine runs itself
// (PlatformExecutor). Everything between the sides crosses the messenger as
// codec bytes, by copy, and is delivered as a later task of the receiving side.
//
// Start-up guarantee. The platform side creates the engine, calls run() (which
// only queues the entry point), registers its plugins (which publish services)
// and installs its channel handlers, then calls release() when its start-up
// has ended. The engine builds its Runtime from the published services and
// takes its first task only at release(), and anything the engine sends to
// the platform side is delivered there only after release(): so the entry
// point always finds every service, and a message it sends at once always
// finds the platform's handler. The facade calls release() as the last step
// of its constructor.
//
// Modes. Production (the default): the engine's loop runs on an engine thread
// on the real clock, the platform side as above. Deterministic (tests): the
// engine's loop and a platform loop share one VirtualClock and run on the
// caller's thread only inside runUntilIdle()/advance()/runUntil(); every
// delivery is still a later task, and each run is the same run. Both modes
// run the same code paths apart from the loops' threads.
//
// Stopping. stopAndJoin() may come at any moment after construction, also
// before the engine's thread has begun to run: it ends the engine's thread
// after the task it is running (tasks still queued there are never run; they
// are destroyed with the loop), then destroys the logic's state, then drops
// what is still held for the platform side (the deliveries of a platform
// side never opened) and whatever is posted to it afterwards, and last ends
// the engine's own platform thread the same way. A host-constructed facade
// stops its engine in its destructor (as tests and the demo do); the shared
// facade never does: its engine, still running when the process ends, is
// meant to be leaked. Its threads are then parked at exit (no task runs while
// static objects are destroyed) and never joined, the std::thread objects
// are never destroyed (no std::terminate), and the engine stays reachable
// from those threads, so the leak checker reports nothing. Destroying an
// Engine stops and joins it.
//
// Threads: construction, run(), release(), the registry and notifyLifecycle()
// belong to the platform side's start-up and the platform side; the driving
// calls of the deterministic mode belong to the test's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_home.h"
#include "platform/channel/binary_messenger.h"
#include "platform/clock.h"
#include "platform/engine/lifecycle.h"
#include "platform/engine/platform_executor.h"
#include "platform/engine/plugin_registry.h"
#include "platform/event_loop.h"
#include "platform/runtime.h"

namespace pelko {
class Console;
class WallClock;
class FileSystem;
class KeyValueStore;
class BleCentral;
}  // namespace pelko

namespace pelko::engine {

struct EngineOptions {
  std::string name = "pelko_engine";  // the facade's engine name
  bool deterministic = false;         // both sides on one virtual clock, the test's thread
  // The platform side's executor (production only): it must run each task
  // later, in the order posted, never inline. None: the engine runs a
  // platform thread of its own.
  channel::PostFunction platformPost;
  // Services the engine provides itself; plugins may publish others.
  std::shared_ptr<Console> console;          // default: standard output
  std::shared_ptr<WallClock> wallClock;      // default: system / virtual (deterministic)
  std::int64_t startEpochMillis = 1797816600000;  // deterministic wall clock start
  int utcOffsetMinutes = 480;                     // deterministic wall clock zone
  std::shared_ptr<FileSystem> fileSystem;    // default: POSIX
  PlatformInfo platformInfo;                 // what the platform reports about itself
  // Defaults until a plugin publishes its own (tests may set them directly).
  std::optional<AppHome> home;
  std::shared_ptr<KeyValueStore> keyValueStore;  // default: in memory
  std::shared_ptr<BleCentral> bleCentral;
  SqliteSettings sqlite;
  // Where the engine's and the messenger's diagnostics go (default: stderr).
  channel::Diagnostics diagnostics;
};

class Engine : public PluginRegistry {
 public:
  explicit Engine(EngineOptions options = {});
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::string& name() const { return options_.name; }
  bool deterministic() const { return options_.deterministic; }

  // Queues the entry point (default: the logic library's exported
  // `pelko_app_main`, found at run time) on the engine's loop; it runs when the
  // engine is released. False when there is no entry point or the engine
  // already ran or was stopped: the reason goes to `reason` when given (the
  // caller reports it), else to the diagnostics.
  bool run(std::function<void()> entryPoint = {}, std::string* reason = nullptr);
  // The platform side's start-up has ended: the engine begins. Idempotent.
  // With `holdPlatform`, what the engine side delivers to the platform side
  // (and what postToPlatform() posts) stays held, in order, until
  // openPlatform(): a facade opens it once the host's first request has been
  // taken, so that a callback stored then hears the logic's first calls.
  void release(bool holdPlatform = false);
  // Passes on, in order, what release(true) held, and every later delivery at
  // once. Idempotent; any thread.
  void openPlatform();
  bool released() const;

  // The platform side's end of the messenger.
  channel::BinaryMessenger& messenger();
  channel::MessengerStats platformMessengerStats() const;
  channel::MessengerStats engineMessengerStats() const;

  PluginRegistrar& registrarForPlugin(const std::string& pluginKey) override;
  bool hasPlugin(const std::string& pluginKey) const override;
  std::vector<std::string> pluginKeys() const;  // in registration order

  // Posted from the platform side; the engine side's observers hear it later.
  void notifyLifecycle(LifecycleState state);

  // Runs `task` as a later task of the platform side / of the engine's loop
  // (both held until release()).
  void postToPlatform(std::function<void()> task);
  void postToEngine(std::function<void()> task);

  // Deterministic mode: runs both sides until neither has a ready task /
  // moves virtual time forward by `d`, timer by timer, running everything due
  // on the way / runs until done() holds or `limit` of virtual time passed.
  // In production runUntil() polls done() (which must then be thread-safe)
  // every millisecond of real time; the other two do nothing.
  std::size_t runUntilIdle();
  void advance(Duration d);
  bool runUntil(const std::function<bool()>& done, Duration limit);

  // Ends the threads (after their running task; what is queued behind it is
  // never run), then the logic's state, then what is held for the platform
  // side (see Stopping). Returns promptly at any moment, also before the
  // engine's thread has begun to run. Idempotent; the engine runs nothing
  // afterwards. Called from a task of the engine's own platform thread (a
  // facade destroyed in one of its callbacks), that thread ends after the
  // task.
  void stopAndJoin();

  // The logic's Runtime (null before release() and after stopAndJoin()).
  Runtime* runtime() { return runtime_.get(); }
  EventLoop& loop() { return *loop_; }
  // The platform side's loop (deterministic mode, or the engine's own platform
  // thread); null when the host's post function runs the platform side.
  EventLoop* platformLoop();
  Clock& clock() { return *clock_; }
  const PlatformInfo& platformInfo() const { return options_.platformInfo; }
  FileSystem& fileSystem() { return *fileSystem_; }
  void diagnostic(std::string_view line);

 private:
  friend class PluginRegistrar;
  bool publishable(const char* what);
  bool engineActive() const;
  class PlatformGate;

  EngineOptions options_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<EventLoop> loop_;
  std::unique_ptr<EventLoop> platformLoop_;           // deterministic mode
  std::unique_ptr<PlatformExecutor> platformThread_;  // production without a host post
  std::shared_ptr<PlatformGate> gate_;
  std::unique_ptr<channel::MessengerPair> messenger_;  // first: platform, second: engine
  std::shared_ptr<FileSystem> fileSystem_;
  std::shared_ptr<WallClock> wallClock_;

  mutable std::mutex mutex_;
  bool ran_ = false;
  bool released_ = false;
  bool stopped_ = false;
  RuntimeServices published_;
  std::vector<std::shared_ptr<void>> keepAlive_;
  std::map<std::string, std::unique_ptr<PluginRegistrar>> registrars_;
  std::vector<std::string> pluginOrder_;

  std::unique_ptr<Runtime> runtime_;
  std::thread thread_;
};

}  // namespace pelko::engine
