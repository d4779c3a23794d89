// The facade's life: the shared instance, the start-up that creates and runs
// the engine, registers the plugins and opens the channel, the platform
// thread's rule for requests, and the end of a host-constructed facade.
#include "sdk/facade/pelko_sdk.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/channel/method_channel.h"
#include "platform/channel/value.h"
#include "platform/console.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_binding.h"
#include "platform/sqlite_database.h"
#include "sdk/facade/application_home.h"
#include "sdk/facade/channel_trace.h"
#include "sdk/facade/generated_plugin_registrant.h"
#include "sdk/facade/unavailable_central.h"

namespace pelko::sdk {

// What outlives the facade in posted tasks and in the channel's handler: the
// facade runs a task or a call only while it is alive, and its destructor
// waits for one that is running.
struct PelkoSDK::Life {
  std::recursive_mutex mutex;
  bool alive = true;
  int dispatching = 0;  // calls of the logic being handled (under the mutex)
  std::atomic<std::thread::id> platformThread{};
  std::atomic<int> queued{0};  // requests posted and not yet run
  std::shared_ptr<Console> console;
};

namespace {

// The host's console function as the engine's console.
class FunctionConsole final : public Console {
 public:
  explicit FunctionConsole(std::function<void(std::string_view)> print) : print_(std::move(print)) {}
  void print(std::string_view line) override { print_(line); }

 private:
  std::function<void(std::string_view)> print_;
};

constexpr const char* kChannelName = "com.vorlane.app/sdk";
constexpr const char* kEngineName = "pelko_engine";

struct SharedConfiguration {
  std::mutex mutex;
  bool created = false;
  std::optional<PelkoSDK::Options> options;
};

SharedConfiguration& sharedConfiguration() {
  static SharedConfiguration* const configuration = new SharedConfiguration();
  return *configuration;
}

}  // namespace

PelkoSDK& PelkoSDK::instance() {
  static PelkoSDK* const shared = [] {
    Options options;
    {
      SharedConfiguration& configuration = sharedConfiguration();
      std::lock_guard<std::mutex> lock(configuration.mutex);
      configuration.created = true;
      if (configuration.options) options = std::move(*configuration.options);
      configuration.options.reset();
    }
    return new PelkoSDK(std::move(options));
  }();
  return *shared;
}

bool PelkoSDK::configure(Options options) {
  SharedConfiguration& configuration = sharedConfiguration();
  std::lock_guard<std::mutex> lock(configuration.mutex);
  if (configuration.created) return false;
  configuration.options = std::move(options);
  return true;
}

PelkoSDK::PelkoSDK(Options options) : options_(std::move(options)), life_(std::make_shared<Life>()) {
  if (options_.console) {
    life_->console = std::make_shared<FunctionConsole>(options_.console);
  } else {
    life_->console = std::make_shared<StdoutConsole>();
  }
  start();
}

void PelkoSDK::start() {
  const auto failed = [](const std::string& reason) {
    std::fprintf(stderr, "PelkoSDK: %s; requests are not sent\n", reason.c_str());
  };
  std::optional<std::string> homeRoot =
      options_.home.empty() ? defaultApplicationHome(std::getenv("HOME")) : options_.home;
  if (!homeRoot) {
    // No fixed folder stands in: one that every local user can reach could
    // be made or linked by another first.
    failed("no application home: $HOME is not set and the password database names no home for this user");
    return;
  }
  AppHome home{std::move(*homeRoot)};
  try {
    engine::EngineOptions engineOptions;
    engineOptions.name = kEngineName;
    engineOptions.deterministic = options_.deterministic;
    engineOptions.platformPost = options_.platformPost;
    engineOptions.console = life_->console;
    engineOptions.platformInfo.osVersion = options_.osVersion;
    engine = std::make_unique<engine::Engine>(std::move(engineOptions));
  } catch (const std::exception& e) {
    failed(std::string("the engine cannot be created: ") + e.what());
    engine.reset();
    return;
  }
  if (options_.deterministic) life_->platformThread = std::this_thread::get_id();
  // The first platform task says which thread the platform thread is; it
  // runs before any call of the logic reaches the facade.
  engine->postToPlatform([life = life_] { life->platformThread = std::this_thread::get_id(); });

  try {
    std::string reason;
    // The logic library's entry point, named here so that linking the facade
    // records the logic library whatever the linker's defaults (a host links
    // the facade alone); a host-supplied entry point (tests) replaces it.
    std::function<void()> entryPoint = options_.entryPoint;
    if (!entryPoint) entryPoint = [] { pelko_app_main(); };
    if (!engine->run(std::move(entryPoint), &reason)) {
      failed("the engine cannot run: " + reason);
      engine->release();
      return;
    }
    // A home that cannot be used, and a store file that is no database, are
    // named here; the requests still go to the logic, which answers them as
    // it does without its files. The store file is only read: what it holds
    // stays for recovery.
    if (std::optional<std::string> problem = prepareApplicationHome(home)) {
      std::fprintf(stderr, "PelkoSDK: the application home cannot be used: %s\n", problem->c_str());
    }
    if (DbStatus store = SqliteDatabase::checkReadable(home.storeFile()); !store.ok) {
      std::fprintf(stderr, "PelkoSDK: the store cannot be opened: %s: %s\n", home.storeFile().c_str(),
                   store.error.c_str());
    }
    PlatformPlugins plugins;
    plugins.home = home;
    if (options_.centralFactory) plugins.central = options_.centralFactory(engine->loop());
    if (!plugins.central) plugins.central = std::make_shared<UnavailableCentral>(engine->loop());
    GeneratedPluginRegistrant::registerWithRegistry(*engine, plugins);

    methodChannel = std::make_shared<channel::MethodChannel>(engine->messenger(), kChannelName);
    methodChannel->setMethodCallHandler([this, life = life_](const channel::MethodCall& call,
                                                             std::unique_ptr<channel::MethodResult> result) {
      std::lock_guard<std::recursive_mutex> lock(life->mutex);
      if (!life->alive) return;
      // The facade may be destroyed from inside a callback (its destructor
      // runs on this thread, under this lock): nothing below touches it
      // after handle() has returned.
      ++life->dispatching;
      struct Done {
        Life& life;
        ~Done() { --life.dispatching; }
      } done{*life};
      try {
        if (options_.channelTrace) options_.channelTrace("<= " + call.method + " " + traceArgument(call.arguments));
        handle(call, std::move(result));
      } catch (const std::exception& e) {
        // A host callback that throws must not end the platform thread.
        std::fprintf(stderr, "PelkoSDK: a callback for %s threw: %s\n", call.method.c_str(), e.what());
      } catch (...) {
        std::fprintf(stderr, "PelkoSDK: a callback for %s threw\n", call.method.c_str());
      }
    });
  } catch (const std::exception& e) {
    failed(std::string("the start-up failed: ") + e.what());
    methodChannel.reset();
  }
  // The constructor's end: the engine takes its first task only now. With
  // real threads, the logic's calls reach the platform side only once the
  // host's first request has been taken (onPlatform).
  engine->release(/*holdPlatform=*/!options_.deterministic);
}

PelkoSDK::~PelkoSDK() {
  {
    // Waits for a task or a call that is running on another thread; from
    // then on the channel's handler drops every call quietly.
    std::lock_guard<std::recursive_mutex> lock(life_->mutex);
    if (life_->dispatching > 0 && options_.deterministic) {
      // The test's thread drives the engine from a call of the engine that
      // is about to go: nothing can make that safe.
      std::fprintf(stderr,
                   "PelkoSDK: a facade in the deterministic mode was destroyed from inside one of its own "
                   "callbacks; aborting\n");
      std::abort();
    }
    life_->alive = false;
  }
  // The engine stops before the handler goes, so that no call of the logic
  // finds the channel without its handler; the messenger drops what is
  // still on its way when the engine is destroyed below.
  if (engine) engine->stopAndJoin();
}

bool PelkoSDK::isPlatformThread() const {
  return life_->platformThread.load() == std::this_thread::get_id();
}

void PelkoSDK::onPlatform(std::function<void()> task) {
  // At once: on the platform thread with nothing posted before it, and on any
  // thread while the platform side has run no task yet (no call of the logic
  // has reached the facade then, so taking the request now is what taking it
  // on the platform thread would be). Else posted, so that requests keep
  // their order whichever thread made them.
  if (!engine || life_->platformThread.load() == std::thread::id{} ||
      (life_->queued.load() == 0 && isPlatformThread())) {
    std::lock_guard<std::recursive_mutex> lock(life_->mutex);
    task();
    // The first request taken lets the logic's calls through (held since
    // the start-up), so the callbacks it stored hear the first of them.
    // Still under the lock: a callback that destroys the facade runs only
    // once this call has let go of it.
    if (engine) engine->openPlatform();
    return;
  }
  ++life_->queued;
  engine->postToPlatform([life = life_, task = std::move(task)] {
    std::lock_guard<std::recursive_mutex> lock(life->mutex);
    --life->queued;
    if (!life->alive) return;
    task();
  });
}

void PelkoSDK::send(const std::string& name, channel::Value argument, std::optional<std::string> shown) {
  if (!methodChannel) return;
  if (options_.channelTrace) {
    options_.channelTrace("=> " + name + " " + (shown ? *shown : traceArgument(argument)));
  }
  methodChannel->invokeMethod(name, std::move(argument));
}

void PelkoSDK::consoleLine(const std::string& line) { life_->console->print(line); }

void PelkoSDK::errorLine(const std::string& description) {
  consoleLine("Error converting string to dictionary: " + description);
}

}  // namespace pelko::sdk
