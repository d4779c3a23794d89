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
  engine.runUntilIdle();
  EXPECT_FALSE(ran);
  engine.release();
  EXPECT_FALSE(ran);  // a later task
  engine.runUntilIdle();
  EXPECT_TRUE(ran);
  std::string reason;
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
    EXPECT_EQ(&Runtime::current().keyValueStore(), kv.get());
    EXPECT_EQ(Runtime::current().home().root, "/apphome");
    EXPECT_EQ(Runtime::current().platform().osVersion, "17.2");
    MethodChannel(binding.messenger(), "com.vorlane.app/sdk").invokeMethod("listenDeviceState", Value("{}"));
  }));
  auto& first = engine.registrarForPlugin("PelkoBlueManagePlugin");
  EXPECT_EQ(&engine.registrarForPlugin("PelkoBlueManagePlugin"), &first);
  auto& dirs = engine.registrarForPlugin("PathProviderPlugin");
  EXPECT_TRUE(dirs.publishHome(AppHome{"/apphome"}));
  EXPECT_TRUE(engine.registrarForPlugin("SharedPreferencesPlugin").publishKeyValueStore(kv));
  PlatformInfo info;
  info.osVersion = "17.2";
  EXPECT_TRUE(first.publishPlatformInfo(info));
  MethodChannel sdk(engine.messenger(), "com.vorlane.app/sdk");
  sdk.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult>) {
    got.push_back(call.method);
  });
  engine.release();
  EXPECT_FALSE(dirs.publishHome(AppHome{"/late"}));
  engine.runUntilIdle();
  EXPECT_EQ(got, std::vector<std::string>{"listenDeviceState"});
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
  engine.notifyLifecycle(LifecycleState::kPaused);
  engine.release();
  engine.notifyLifecycle(LifecycleState::kResumed);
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
  engine.advance(std::chrono::milliseconds(2500));
  EXPECT_EQ(order, (std::vector<std::string>{"platform 1s", "engine 2s"}));
  EXPECT_TRUE(engine.runUntil([&] { return order.size() == 3; }, std::chrono::seconds(10)));
  EXPECT_EQ(engine.clock().now().time_since_epoch(), std::chrono::seconds(3));
}

}  // namespace
}  // namespace pelko::engine
