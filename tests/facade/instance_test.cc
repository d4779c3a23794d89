// The facade's life: the shared instance, facades side by side, the end of a
// host-constructed facade, exit with engines running, and requests from
// other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define PELKO_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELKO_LEAK_CHECK 1
#endif
#endif
#ifdef PELKO_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/engine/engine.h"
#include "platform/engine/platform_executor.h"
#include "sim/simulated_world.h"
#include "tests/facade/recorder.h"
#include "tests/facade/scripted_facade.h"

namespace pelko::sdk {
namespace {

using namespace std::chrono_literals;
using channel::Value;
using testing::Recorder;
using testing::ScriptedFacade;
using testing::ScriptedLogic;
using testing::TempHome;

// Production-mode options (real threads) with a scripted logic side.
PelkoSDK::Options productionOptions(const std::shared_ptr<ScriptedLogic>& logic, const std::string& home) {
  PelkoSDK::Options o;
  o.entryPoint = ScriptedLogic::entryPoint(logic);
  o.home = home;
  o.console = [](std::string_view) {};
  return o;
}

// Waits on the real threads; the limit only bounds a hang (a loaded machine
// or a sanitizer build can take seconds to start an engine).
bool waitFor(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < limit) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

TEST(FacadeInstances, APelkoSDKAndAPelkoInterFaceBesideItHaveTheirOwnEngines) {
  ScriptedFacade<PelkoSDK> a;
  ScriptedFacade<PelkoInterFace> b;
  EXPECT_NE(&a.engine(), &b.engine());
  Recorder ra, rb;
  a.sdk().getAlarm(ra.model<protocol_alarm_inquire_reply>("a"), ra.fail("a"));
  b.sdk().getAlarm(rb.model<protocol_alarm_inquire_reply>("b"), rb.fail("b"));
  EXPECT_EQ(a.takeRequests().size(), 1u);
  EXPECT_EQ(b.takeRequests().size(), 1u);
  a.answer("failureArgument", Value(R"({"code":-1,"message":"超时","key":"getAlarm"})"));
  b.answer("getAlarm", Value(Value::Bytes{}));
  EXPECT_EQ(ra.take(), std::vector<std::string>{"a -1 超时"});
  EXPECT_EQ(rb.take(), std::vector<std::string>{"b protocol_alarm_inquire_reply "});
}

TEST(FacadeInstances, ADestroyedFacadeStopsItsEngineAndCallsNothingAfterwards) {
  TempHome home;
  auto logic = std::make_shared<ScriptedLogic>();
  std::atomic<int> calls{0};
  {
    std::function<void()> pump;  // outlives the facade's engine, which runs it
    PelkoSDK sdk(productionOptions(logic, home.path()));
    sdk.sync([&calls](std::int64_t) { ++calls; }, {}, {});
    ASSERT_TRUE(waitFor([&] { return logic->count() == 1; }));
    // The logic side sends progress without pause from now on.
    auto* engine = PelkoSDKTesting::engine(sdk);
    pump = [&pump, logic, engine] {
      logic->channel->invokeMethod("progress", Value(std::int32_t{1}));
      engine->loop().schedule(std::chrono::microseconds(200), pump);
    };
    engine->postToEngine(pump);
    ASSERT_TRUE(waitFor([&] { return calls.load() > 3; }));
  }
  const int atEnd = calls.load();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(calls.load(), atEnd);
}

// A facade destroyed before the host's first request was taken: the logic's
// calls were still held for the platform side. Everything goes with the
// facade, the host's console and post functions included, with the facade's
// own platform thread and with the host's.
TEST(FacadeInstances, AFacadeDestroyedBeforeItsFirstRequestLeavesNothingBehind) {
  for (const bool hostThread : {false, true}) {
    SCOPED_TRACE(hostThread ? "the host's platform thread" : "the facade's own platform thread");
    TempHome home;
    engine::PlatformExecutor host("host-main");
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> held = token;
    {
      auto logic = std::make_shared<ScriptedLogic>();
      auto options = productionOptions(logic, home.path());
      // The logic reports at once, as the real one does at its start.
      options.entryPoint = [start = ScriptedLogic::entryPoint(logic), logic] {
        start();
        logic->channelNow()->invokeMethod("listenDeviceState", Value(R"({"status":0,"deviceName":""})"));
        logic->channelNow()->invokeMethod("progress", Value(std::int32_t{1}),
                                          [](channel::MethodReply) {});
      };
      options.console = [token](std::string_view) {};
      if (hostThread) {
        options.platformPost = [post = host.postFunction(), token](std::function<void()> task) {
          post(std::move(task));
        };
      }
      token.reset();
      PelkoSDK sdk(std::move(options));
      ASSERT_TRUE(waitFor([&] { return logic->channelNow() != nullptr; }));
    }
    EXPECT_TRUE(held.expired()) << "the host's functions outlived the facade";
#ifdef PELKO_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
  }
}

// A host may end a facade from inside one of its callbacks, with the
// facade's own platform thread and with the host's: in a child, which must
// then go on and exit 0 (before, the platform thread crashed as the callback
// returned).
[[noreturn]] void destroyInCallbackChild(bool hostThread) {
  {
    TempHome home;
    engine::PlatformExecutor host("host-main");
    auto logic = std::make_shared<ScriptedLogic>();
    auto options = productionOptions(logic, home.path());
    // The logic answers the request with a row of calls: more of them queued
    // behind the one whose callback ends the facade.
    options.entryPoint = [logic] {
      ScriptedLogic::entryPoint(logic)();
      logic->channel->setMethodCallHandler([logic](const channel::MethodCall&,
                                                   std::unique_ptr<channel::MethodResult>) {
        logic->channel->invokeMethod("listenDeviceState", Value(R"({"status":5,"deviceName":"P1"})"));
        for (int i = 0; i < 100; ++i) logic->channel->invokeMethod("progress", Value(std::int32_t{i}));
      });
    };
    if (hostThread) options.platformPost = host.postFunction();
    auto* sdk = new PelkoSDK(std::move(options));
    std::atomic<bool> destroyed{false};
    sdk->listenDeviceState([&sdk, &destroyed](connectionStatus, const std::string&) {
      delete sdk;
      sdk = nullptr;
      destroyed = true;
    });
    sdk->sync([](std::int64_t) {}, {}, {});
    if (!waitFor([&] { return destroyed.load(); })) std::_Exit(11);
    // A facade made afterwards works as usual.
    auto next = std::make_shared<ScriptedLogic>();
    PelkoSDK other(productionOptions(next, home.path() + "/next"));
    other.initSDK();
    if (!waitFor([&] { return next->count() == 1; })) std::_Exit(12);
    std::this_thread::sleep_for(20ms);  // time for a fault of the ended platform thread to show
  }
  std::exit(0);
}

TEST(FacadeInstancesDeathTest, AFacadeDestroyedFromInsideItsOwnCallbackEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(destroyInCallbackChild(false), ::testing::ExitedWithCode(0), "") << "the facade's own thread";
  EXPECT_EXIT(destroyInCallbackChild(true), ::testing::ExitedWithCode(0), "") << "the host's platform thread";
}

// In the deterministic mode the test's thread drives the engine that such a
// callback destroys: refused, with a line that says so.
TEST(FacadeInstancesDeathTest, TheDeterministicModeRefusesADestructionFromInsideACallback) {
  // Forked where it stands (no thread runs here), so the home made below is
  // the parent's, which removes it.
  GTEST_FLAG_SET(death_test_style, "fast");
  TempHome home;
  EXPECT_DEATH(
      {
        auto logic = std::make_shared<ScriptedLogic>();
        auto options = productionOptions(logic, home.path());
        options.deterministic = true;
        auto* sdk = new PelkoSDK(std::move(options));
        sdk->listenDeviceState([&sdk](connectionStatus, const std::string&) { delete sdk; });
        engine::Engine* engine = PelkoSDKTesting::engine(*sdk);
        engine->runUntilIdle();
        logic->channelNow()->invokeMethod("listenDeviceState", Value(R"({"status":5,"deviceName":"P1"})"));
        engine->runUntilIdle();
      },
      "PelkoSDK: a facade in the deterministic mode was destroyed from inside one of its own callbacks");
}

TEST(FacadeInstances, RequestsFromOtherThreadsArePostedWholeInCallOrder) {
  TempHome home;
  auto logic = std::make_shared<ScriptedLogic>();
  PelkoSDK sdk(productionOptions(logic, home.path()));
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&sdk, t] {
      for (int i = 0; i < kEach; ++i) sdk.authorization(t * 1000 + i);
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(waitFor([&] { return logic->count() == kThreads * kEach; }));
  std::vector<int> next(kThreads, 0);
  for (const auto& call : logic->take()) {
    const auto n = call.arguments.asInteger().value_or(-1);
    const int t = static_cast<int>(n / 1000);
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(n % 1000, next[t]++);
  }

  // Callbacks run on the platform thread, never on the caller's.
  std::atomic<bool> answered{false};
  std::thread::id where;
  sdk.syncTime([&] {
    where = std::this_thread::get_id();
    answered = true;
  }, {});
  ASSERT_TRUE(waitFor([&] { return logic->count() == 1; }));
  logic->channelNow()->invokeMethod("success", Value("syncTime"));
  ASSERT_TRUE(waitFor([&] { return answered.load(); }));
  EXPECT_NE(where, std::this_thread::get_id());
}

TEST(FacadeInstances, TheHostsPostFunctionRunsThePlatformSide) {
  TempHome home;
  auto logic = std::make_shared<ScriptedLogic>();
  engine::PlatformExecutor host("host-main");
  auto options = productionOptions(logic, home.path());
  options.platformPost = host.postFunction();
  PelkoSDK sdk(std::move(options));
  std::atomic<bool> onHost{false}, answered{false};
  sdk.listenDeviceState([&](connectionStatus, const std::string&) {
    onHost = host.onThread();
    answered = true;
  });
  ASSERT_TRUE(waitFor([&] { return logic->channelNow() != nullptr; }));
  logic->channelNow()->invokeMethod("listenDeviceState", Value(R"({"status":5,"deviceName":"P1"})"));
  ASSERT_TRUE(waitFor([&] { return answered.load(); }));
  EXPECT_TRUE(onHost.load());
}

// The logic's start-up status reaches a listener stored right after the
// facade was made, exactly once, start-up after start-up: with the facade's
// own platform thread (the listener stored by the first request, from the
// constructing thread) and on the host's platform thread (stored in the task
// that made the facade), however long the host takes before it stores the
// listener. The real logic library runs each time, on a home of
// its own without a bound watch, behind a simulated adapter that is on, so
// the one status is none.
struct StartUpCount {
  std::mutex mutex;
  int statuses = 0;
  bool wrongStatus = false;
  bool alarmFailed = false;
};

void expectOneStartUpStatus(PelkoSDK& sdk, const std::shared_ptr<StartUpCount>& count, int round) {
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(count->mutex);
    return count->statuses > 0;
  })) << "start-up " << round << ": no status";
  // One more round trip through the logic: a second status would come first.
  sdk.getAlarm({}, [count](std::int64_t, const std::string&) {
    std::lock_guard<std::mutex> lock(count->mutex);
    count->alarmFailed = true;
  });
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(count->mutex);
    return count->alarmFailed;
  })) << "start-up " << round << ": no answer";
  std::lock_guard<std::mutex> lock(count->mutex);
  EXPECT_EQ(count->statuses, 1) << "start-up " << round;
  EXPECT_FALSE(count->wrongStatus) << "start-up " << round;
}

PelkoSDK::StateCallback countStatuses(const std::shared_ptr<StartUpCount>& count) {
  return [count](connectionStatus status, const std::string&) {
    std::lock_guard<std::mutex> lock(count->mutex);
    ++count->statuses;
    count->wrongStatus = count->wrongStatus || status != connectionStatus::none;
  };
}

PelkoSDK::Options logicOptions(const std::string& home) {
  PelkoSDK::Options o;
  o.home = home;
  o.console = [](std::string_view) {};
  o.centralFactory = [](EventLoop& loop) {
    return sim::SimulatedWorld::asCentral(std::make_shared<sim::SimulatedWorld>(loop));
  };
  return o;
}

constexpr int kStartUps = 40;

// The host's own start-up work between making the facade and storing its
// listener: long enough for the logic to have sent its start-up status.
void hostStartUpWork() { std::this_thread::sleep_for(10ms); }

TEST(FacadeStartUp, AListenerStoredRightAfterTheStartUpHearsTheStartUpStatusOnceWithTheFacadesThread) {
  for (int round = 0; round < kStartUps; ++round) {
    TempHome home;
    auto count = std::make_shared<StartUpCount>();
    PelkoSDK sdk(logicOptions(home.path()));
    hostStartUpWork();
    sdk.listenDeviceState(countStatuses(count));
    expectOneStartUpStatus(sdk, count, round);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(FacadeStartUp, AListenerStoredOnTheHostsPlatformThreadHearsTheStartUpStatusOnce) {
  engine::PlatformExecutor host("host-main");
  for (int round = 0; round < kStartUps; ++round) {
    TempHome home;
    auto count = std::make_shared<StartUpCount>();
    std::unique_ptr<PelkoSDK> sdk;
    std::atomic<bool> made{false};
    host.postFunction()([&] {
      auto options = logicOptions(home.path());
      options.platformPost = host.postFunction();
      sdk = std::make_unique<PelkoSDK>(std::move(options));
      hostStartUpWork();
      sdk->initSDK();  // any request of the same task may come before the listener
      sdk->listenDeviceState(countStatuses(count));
      made = true;
    });
    ASSERT_TRUE(waitFor([&] { return made.load(); }));
    expectOneStartUpStatus(*sdk, count, round);
    sdk.reset();
    if (::testing::Test::HasFailure()) return;
  }
}

// Facades made and ended at once, one after the other in a tight loop, on
// one home: with the facade's own platform thread and with the host's, with
// no request and after initSDK(). Every destructor must return (its engine's
// thread may not have begun to run when the stop comes). A round that takes
// a minute is a hang: the watchdog ends the process with the case's name.
TEST(FacadeInstances, AFacadeMadeAndEndedAtOnceAlwaysEnds) {
  constexpr int kRounds = 500;  // per case: a thousand facades in each thread mode
  TempHome home;
  engine::PlatformExecutor host("host-main");
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::string current;
  std::chrono::steady_clock::time_point roundStart = std::chrono::steady_clock::now();
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    while (!done) {
      if (std::chrono::steady_clock::now() - roundStart > 60s) {
        std::fprintf(stderr, "a facade's destructor did not return: %s\n", current.c_str());
        std::_Exit(20);
      }
      finished.wait_for(lock, 100ms);
    }
  });
  for (const bool hostThread : {false, true}) {
    for (const bool request : {false, true}) {
      for (int round = 0; round < kRounds; ++round) {
        {
          std::lock_guard lock(mutex);
          current = std::string(hostThread ? "the host's platform thread" : "its own platform thread") +
                    (request ? ", after initSDK()" : ", no request") + ", round " + std::to_string(round);
          roundStart = std::chrono::steady_clock::now();
        }
        auto options = logicOptions(home.path());
        if (hostThread) options.platformPost = host.postFunction();
        PelkoSDK sdk(std::move(options));
        if (request) sdk.initSDK();
      }
    }
  }
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_all();
  watchdog.join();
}

// The shared instance, and exit with it and two heap facades running: in a
// child process, which must exit 0 (no terminate, no crash in static
// destructors; under AddressSanitizer no leak report either).
PelkoSDK* gHeapFacade = nullptr;
PelkoInterFace* gHeapInterFace = nullptr;

[[noreturn]] void sharedInstanceChild(const std::string& home) {
  auto logic = std::make_shared<ScriptedLogic>();
  if (!PelkoSDK::configure(productionOptions(logic, home))) std::_Exit(10);
  PelkoSDK& a = PelkoSDK::instance();
  PelkoSDK& b = PelkoSDK::instance();
  if (&a != &b || PelkoSDKTesting::engine(a) != PelkoSDKTesting::engine(b)) std::_Exit(11);
  if (PelkoSDK::configure({})) std::_Exit(12);  // too late
  a.initSDK();
  if (!waitFor([&] { return logic->count() == 1; })) std::_Exit(13);
  auto other = std::make_shared<ScriptedLogic>();
  gHeapFacade = new PelkoSDK(productionOptions(other, home + "/b"));
  gHeapInterFace = new PelkoInterFace(productionOptions(other, home + "/c"));
  gHeapFacade->stopScan();
  gHeapInterFace->stopScan();
  if (!waitFor([&] { return other->count() == 2; })) std::_Exit(14);
  std::exit(0);
}

TEST(FacadeInstances, TheSharedInstanceIsOneObjectAndTheProcessExitsCleanlyWithEnginesRunning) {
  TempHome home;  // the child exits without removing it: removed here
  EXPECT_EXIT(sharedInstanceChild(home.path()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pelko::sdk
