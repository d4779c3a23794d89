// The engine in its deterministic mode: start-up order, services, lifecycle.
#include "platform/engine/engine.h"

#include <gtest/gtest.h>

#include "platform/channel/method_channel.h"
#include "platform/console.h"
#include "platform/engine/engine_binding.h"
#include "platform/key_value_store.h"

namespace pelko::engine {
namespace {

using channel::MethodCall;
using channel::MethodChannel;
using channel::MethodResult;
using channel::Value;

// Options for an engine that moves only when the test calls runUntilIdle, advance or runUntil.
// Each call makes a new MemoryConsole, so two engines built from it do not share one.
EngineOptions deterministic(std::string name = "test") {
  EngineOptions o;
  o.name = std::move(name);
  o.deterministic = true;
  o.console = std::make_shared<MemoryConsole>();
  return o;
}

TEST(EngineDeterministic, TheEntryPointRunsOnlyAfterRelease) {
  Engine engine(deterministic());
  bool ran = false;
  ASSERT_TRUE(engine.run([&] {
    ran = true;
    EXPECT_NE(Runtime::currentOrNull(), nullptr);
  }));
  // Even with the loops run until idle, the entry point stays held back while release() has not
  // been called.
  engine.runUntilIdle();
  EXPECT_FALSE(ran);
  engine.release();
  EXPECT_FALSE(ran);  // a later task
  engine.runUntilIdle();
  EXPECT_TRUE(ran);
  std::string reason;
  // The refusal does not depend on the function passed: an engine accepts one entry point, and the
  // reason is written to the caller's string.
  EXPECT_FALSE(engine.run([] {}, &reason));
  EXPECT_EQ(reason, "the engine already runs its entry point");
}

TEST(EngineDeterministic, EntryPointSeesPublishedServicesAndItsFirstMessageIsDelivered) {
  Engine engine(deterministic());
  auto kv = std::make_shared<MemoryKeyValueStore>();
  std::vector<std::string> got;
  ASSERT_TRUE(engine.run([&] {
    auto& binding = EngineBinding::ensureInitialized();
    EXPECT_TRUE(binding.attached());
    // Compares addresses, so the runtime must hand out the very object that was published.
    EXPECT_EQ(&Runtime::current().keyValueStore(), kv.get());
    EXPECT_EQ(Runtime::current().home().root, "/apphome");
    EXPECT_EQ(Runtime::current().platform().osVersion, "17.2");
    MethodChannel(binding.messenger(), "com.vorlane.app/sdk").invokeMethod("listenDeviceState", Value("{}"));
  }));
  auto& first = engine.registrarForPlugin("PelkoBlueManagePlugin");
  // Asking again with the same key returns the same registrar, which is why the key appears once
  // in pluginKeys() below.
  EXPECT_EQ(&engine.registrarForPlugin("PelkoBlueManagePlugin"), &first);
  auto& dirs = engine.registrarForPlugin("PathProviderPlugin");
  EXPECT_TRUE(dirs.publishHome(AppHome{"/apphome"}));
  EXPECT_TRUE(engine.registrarForPlugin("SharedPreferencesPlugin").publishKeyValueStore(kv));
  PlatformInfo info;
  info.osVersion = "17.2";
  EXPECT_TRUE(first.publishPlatformInfo(info));
  MethodChannel sdk(engine.messenger(), "com.vorlane.app/sdk");
  // Set before release(), so the handler is in place when the entry point sends its first message.
  sdk.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult>) {
    got.push_back(call.method);
  });
  engine.release();
  // Publishing ends with release(): a later value is refused, and the entry point, which runs
  // after this line, still sees "/apphome".
  EXPECT_FALSE(dirs.publishHome(AppHome{"/late"}));
  engine.runUntilIdle();
  EXPECT_EQ(got, std::vector<std::string>{"listenDeviceState"});
  // The keys come in the order of first registration, not sorted.
  EXPECT_EQ(engine.pluginKeys(),
            (std::vector<std::string>{"PelkoBlueManagePlugin", "PathProviderPlugin", "SharedPreferencesPlugin"}));
}

struct Observer : LifecycleObserver {
  std::vector<LifecycleState> states;
  void didChangeAppLifecycleState(LifecycleState s) override { states.push_back(s); }
};

TEST(EngineDeterministic, LifecycleNotificationsReachEngineSideObservers) {
  Engine engine(deterministic());
  Observer observer;
  engine.run([&] { EngineBinding::ensureInitialized().addLifecycleObserver(&observer); });
  // Sent before the entry point has run, so no observer exists yet. The state is kept and
  // delivered later, ahead of kResumed.
  engine.notifyLifecycle(LifecycleState::kPaused);
  engine.release();
  engine.notifyLifecycle(LifecycleState::kResumed);
  // Neither call reaches the observer directly; delivery waits until the loop runs.
  EXPECT_TRUE(observer.states.empty());
  engine.runUntilIdle();
  EXPECT_EQ(observer.states, (std::vector<LifecycleState>{LifecycleState::kPaused, LifecycleState::kResumed}));
}

TEST(EngineDeterministic, TimersOfBothSidesShareOneVirtualClock) {
  Engine engine(deterministic());
  std::vector<std::string> order;
  engine.run([&] {
    Runtime::current().loop().schedule(std::chrono::seconds(2), [&] { order.push_back("engine 2s"); });
  });
  engine.platformLoop()->schedule(std::chrono::seconds(1), [&] { order.push_back("platform 1s"); });
  engine.platformLoop()->schedule(std::chrono::seconds(3), [&] { order.push_back("platform 3s"); });
  engine.release();
  // The entry point runs at virtual time zero, so its timer is due at 2 s. Advancing by 2.5 s
  // fires the timers at 1 s and 2 s and leaves the one at 3 s.
  engine.advance(std::chrono::milliseconds(2500));
  EXPECT_EQ(order, (std::vector<std::string>{"platform 1s", "engine 2s"}));
  EXPECT_TRUE(engine.runUntil([&] { return order.size() == 3; }, std::chrono::seconds(10)));
  // runUntil stops as soon as its condition holds: the clock stands at 3 s, not at the end of the
  // 10 s allowed.
  EXPECT_EQ(engine.clock().now().time_since_epoch(), std::chrono::seconds(3));
}

TEST(EngineDeterministic, CallsBothWaysInOrderWithRepliesAndWithoutHandlers) {
  Engine engine(deterministic());
  std::vector<std::string> log;
  engine.run([&] {
    MethodChannel sdk(EngineBinding::ensureInitialized().messenger(), "com.vorlane.app/sdk");
    // sdk is captured by copy because the local channel is gone once the entry point returns,
    // while the handler goes on using it.
    sdk.setMethodCallHandler([&, sdk](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      log.push_back("engine got " + call.method);
      result->success();
      sdk.invokeMethod("success", Value(call.method));  // the answer is a later call
    });
    sdk.invokeMethod("listenDeviceState", Value("{\"status\":0}"));
  });
  MethodChannel sdk(engine.messenger(), "com.vorlane.app/sdk");
  sdk.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult>) {
    log.push_back("platform got " + call.method + " " + describe(call.arguments));
  });
  engine.release();
  engine.runUntilIdle();
  sdk.invokeMethod("initSDK", Value(""));
  sdk.invokeMethod("getAlarm", Value(""), [&](channel::MethodReply r) {
    log.push_back("reply " + std::to_string(static_cast<int>(r.kind)));
  });
  // Channel names are case-sensitive. Nothing handles "SDK", so this reply has kind 2, where the
  // handled call gets kind 0.
  MethodChannel(engine.messenger(), "com.vorlane.app/SDK").invokeMethod("getAlarm", Value(""), [&](channel::MethodReply r) {
    log.push_back("other name: " + std::to_string(static_cast<int>(r.kind)));
  });
  // Only listenDeviceState is in the log so far: the three calls above are queued and not run
  // inside invokeMethod.
  EXPECT_EQ(log.size(), 1u);
  engine.runUntilIdle();
  // The engine handles both calls before the platform sees an answer. For getAlarm the reply comes
  // before the "success" call, since the handler completes the result first; initSDK asked for no
  // reply, so none is logged for it.
  EXPECT_EQ(log, (std::vector<std::string>{"platform got listenDeviceState {\"status\":0}", "engine got initSDK",
                                           "engine got getAlarm", "platform got success initSDK", "reply 0",
                                           "platform got success getAlarm", "other name: 2"}));
}

TEST(EngineDeterministic, TwoEnginesEachWithItsOwnState) {
  struct Counter {
    int n = 0;
  };
  Engine a(deterministic("a")), b(deterministic("b"));
  for (Engine* e : {&a, &b}) {
    e->run([] {
      MethodChannel(EngineBinding::ensureInitialized().messenger(), "c")
          .setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) {
            // instance<Counter>() belongs to the current runtime, so the count lasts between calls
            // to one engine but is not shared with the other.
            result->success(Value(++Runtime::current().instance<Counter>().n));
          });
    });
    e->release();
  }
  std::vector<std::string> got;
  auto call = [&](Engine& e) {
    // The reply arrives later, when the loops run, so the engine's name is stored in the callback
    // by value.
    MethodChannel(e.messenger(), "c").invokeMethod("x", Value(), [&, name = e.name()](channel::MethodReply r) {
      got.push_back(name + describe(r.value));
    });
  };
  call(a);
  call(a);
  call(b);
  a.runUntilIdle();
  b.runUntilIdle();
  // Two calls to a count up to 2, while the single call to b starts again at 1.
  EXPECT_EQ(got, (std::vector<std::string>{"a1", "a2", "b1"}));
  EXPECT_NE(a.runtime(), b.runtime());
}

TEST(EngineDeterministic, WithoutAnEntryPointRunRefusesAndTheReasonIsReportedOnce) {
  std::vector<std::string> lines;
  EngineOptions options = deterministic();
  options.diagnostics = [&](std::string_view line) { lines.emplace_back(line); };
  Engine engine(std::move(options));
  std::string reason;
  // No logic library is linked into this test. A caller that takes the
  // reason reports it itself: the engine says nothing.
  EXPECT_FALSE(engine.run({}, &reason));
  EXPECT_EQ(reason, "the logic library's entry point pelko_app_main was not found");
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(engine.run({}));
  // Without a reason string the same text goes to the diagnostics, prefixed with "cannot run: ".
  // The list still holds one line, so the first refusal added nothing.
  EXPECT_EQ(lines, (std::vector<std::string>{"cannot run: the logic library's entry point pelko_app_main was not found"}));
}

}  // namespace
}  // namespace pelko::engine
