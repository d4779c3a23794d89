// The engine in production mode: an engine thread and a platform thread on
// the real clock. Start-up guarantee, channels both ways, two engines side by
// side, memory of reply-less invokes, clean exit with engines running.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/channel/method_channel.h"
#include "platform/console.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_binding.h"
#include "platform/key_value_store.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PELKO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PELKO_SANITIZED 1
#endif
#endif

namespace pelko::engine {
namespace {

using channel::MethodCall;
using channel::MethodChannel;
using channel::MethodReply;
using channel::MethodResult;
using channel::Value;
using namespace std::chrono_literals;

EngineOptions threaded(std::string name = "threaded") {
  EngineOptions o;
  o.name = std::move(name);
  o.console = std::make_shared<MemoryConsole>();
  return o;
}

// Follows the facade's order: run, register the plugins (which publish the
// services), open the channel, and end the start-up. The entry point at once
// reads a service and sends a message.
TEST(EngineThreaded, AThousandStartUpsNeverMissAServiceOrAMessage) {
  for (int i = 0; i < 1000; ++i) {
    SCOPED_TRACE(i);
    std::promise<std::string> arrived;
    Engine engine(threaded());
    ASSERT_TRUE(engine.run([] {
      std::string code = Runtime::current().keyValueStore().get("pairingCode").value.value_or("missing");
      MethodChannel(EngineBinding::ensureInitialized().messenger(), "com.vorlane.app/sdk")
          .invokeMethod("listenDeviceState", Value(code));
    }));
    if (i % 2) std::this_thread::yield();
    auto kv = std::make_shared<MemoryKeyValueStore>();
    kv->set("pairingCode", "present");
    engine.registrarForPlugin("PelkoBlueManagePlugin");
    engine.registrarForPlugin("SharedPreferencesPlugin").publishKeyValueStore(kv);
    MethodChannel sdk(engine.messenger(), "com.vorlane.app/sdk");
    bool once = false;
    sdk.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult>) {
      if (!once) arrived.set_value(call.method + " " + *call.arguments.asText());
      once = true;
    });
    engine.release();
    auto future = arrived.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), "listenDeviceState present");
    engine.stopAndJoin();
  }
}

TEST(EngineThreaded, CallsBothWaysKeepOrderAndReplyOnTheCallersThread) {
  constexpr int kCalls = 5000;
  Engine engine(threaded());
  std::atomic<std::thread::id> engineThread{};
  std::atomic<int> engineGot{0};
  std::atomic<bool> engineInOrder{true};
  engine.run([&] {
    engineThread = std::this_thread::get_id();
    auto& messenger = EngineBinding::ensureInitialized().messenger();
    MethodChannel channel(messenger, "c");
    channel.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      if (*call.arguments.asInteger() != engineGot) engineInOrder = false;
      ++engineGot;
      result->success(Value(call.method + " done"));
    });
    for (int i = 0; i < kCalls; ++i) channel.invokeMethod("fromEngine", Value(i), [](MethodReply) {});
  });
  std::promise<void> allDone;
  int platformGot = 0, replies = 0;
  bool platformInOrder = true, repliesOnPlatform = true, repliesInOrder = true;
  EventLoop* platform = engine.platformLoop();
  ASSERT_NE(platform, nullptr);
  std::atomic<std::thread::id> platformThread{};
  MethodChannel channel(engine.messenger(), "c");
  auto check = [&] {
    if (platformGot == kCalls && replies == kCalls) allDone.set_value();
  };
  channel.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (platformThread == std::thread::id()) platformThread = std::this_thread::get_id();
    if (*call.arguments.asInteger() != platformGot) platformInOrder = false;
    ++platformGot;
    result->success();
    check();
  });
  engine.postToPlatform([&] {
    for (int i = 0; i < kCalls; ++i) {
      channel.invokeMethod("fromPlatform", Value(i), [&, i](MethodReply reply) {
        if (std::this_thread::get_id() != platformThread && platformThread != std::thread::id())
          repliesOnPlatform = false;
        if (reply.value != Value("fromPlatform done") || i != replies) repliesInOrder = false;
        ++replies;
        check();
      });
    }
  });
  engine.release();
  ASSERT_EQ(allDone.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(engineGot, kCalls);
  EXPECT_TRUE(engineInOrder);
  EXPECT_TRUE(platformInOrder);
  EXPECT_TRUE(repliesOnPlatform);
  EXPECT_TRUE(repliesInOrder);
  EXPECT_NE(engineThread.load(), platformThread.load());
  engine.stopAndJoin();
  EXPECT_EQ(engine.platformMessengerStats().pendingReplies, 0u);
}

// Each engine has its own logic state (one Runtime each) and its own channel.
struct Counter {
  int calls = 0;
};

TEST(EngineThreaded, TwoEnginesSideBySideShareNothing) {
  PlatformExecutor platform("shared-platform");
  EngineOptions a = threaded("a"), b = threaded("b");
  a.platformPost = b.platformPost = platform.postFunction();
  Engine first(a), second(b);
  for (Engine* e : {&first, &second}) {
    e->run([] {
      MethodChannel(EngineBinding::ensureInitialized().messenger(), "com.vorlane.app/sdk")
          .setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) {
            auto& counter = Runtime::current().instance<Counter>();
            ++counter.calls;
            result->success(Value(EngineBinding::ensureInitialized().engineName() + " " +
                                  std::to_string(counter.calls)));
          });
    });
    e->release();
  }
  std::promise<std::vector<std::string>> done;
  std::vector<std::string> answers;
  platform.post([&] {
    MethodChannel one(first.messenger(), "com.vorlane.app/sdk");
    MethodChannel two(second.messenger(), "com.vorlane.app/sdk");
    auto collect = [&](MethodReply r) {
      answers.push_back(*r.value.asText());
      if (answers.size() == 5) done.set_value(answers);
    };
    one.invokeMethod("x", Value(), collect);
    one.invokeMethod("x", Value(), collect);
    one.invokeMethod("x", Value(), collect);
    two.invokeMethod("x", Value(), collect);
    two.invokeMethod("x", Value(), collect);
  });
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  std::vector<std::string> got = future.get();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"a 1", "a 2", "a 3", "b 1", "b 2"}));
  first.stopAndJoin();
  second.stopAndJoin();
  platform.stopAndJoin();
}

TEST(EngineThreaded, AHundredThousandReplyLessInvokesLeaveTheMessengerAsItWas) {
  constexpr int kCalls = 100000;
  Engine engine(threaded());
  std::atomic<int> handled{0};
  engine.run([&] {
    MethodChannel(EngineBinding::ensureInitialized().messenger(), "com.vorlane.app/sdk")
        .setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
          if (handled % 3 == 0) result->success(Value("ignored"));  // others dropped
          ++handled;
        });
  });
  engine.release();
  MethodChannel sdk(engine.messenger(), "com.vorlane.app/sdk");
  auto burst = [&](int n) {
    const int target = handled + n;
    engine.postToPlatform([&, n] {
      for (int i = 0; i < n; ++i) sdk.invokeMethod("getAlarm", Value(""));
    });
    return engine.runUntil([&] { return handled == target; }, 60s);
  };
  // In bursts, so the loops' queues stay as deep as in the warm-up.
  ASSERT_TRUE(burst(1000));
  const std::size_t before = mallinfo2().uordblks;
  for (int i = 0; i < kCalls / 1000; ++i) ASSERT_TRUE(burst(1000));
  engine.runUntil([] { return false; }, 20ms);  // the drop of the last replies settles
  const std::size_t after = mallinfo2().uordblks;
  EXPECT_EQ(engine.platformMessengerStats().pendingReplies, 0u);
  EXPECT_EQ(engine.engineMessengerStats().pendingReplies, 0u);
  EXPECT_EQ(engine.platformMessengerStats().handlers, 0u);
  EXPECT_EQ(engine.engineMessengerStats().handlers, 1u);
#ifndef PELKO_SANITIZED
  // The heap of the whole process. The bursts keep the loops' queues as deep
  // as in the warm-up (a run measures a few KiB of noise); one pending-reply
  // entry kept per call would exceed the slack many times over.
  EXPECT_LT(after > before ? after - before : 0, 64u * 1024) << before << " -> " << after;
#else
  (void)before;
  (void)after;
#endif
  engine.stopAndJoin();
}

// A process that ends with engines running (never stopped, never destroyed)
// exits cleanly: no std::terminate, no crash while statics are destroyed, no
// leak report (the sanitizer builds run this too).
TEST(EngineThreadedDeathTest, AProcessEndingWithEnginesRunningExitsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        for (int i = 0; i < 3; ++i) {
          auto* engine = new Engine(threaded("leaked"));
          engine->run([] {
            auto& loop = Runtime::current().loop();
            loop.schedulePeriodic(std::chrono::microseconds(100), [] {
              Runtime::current().instance<Counter>().calls++;
            });
            MethodChannel(EngineBinding::ensureInitialized().messenger(), "c").invokeMethod("busy", Value(1));
          });
          engine->release();
        }
        std::this_thread::sleep_for(20ms);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pelko::engine
