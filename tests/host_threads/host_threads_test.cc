// The facade in its threaded mode with the logic library: the engine's
// thread, the facade's platform thread and the real clock, with the simulated
// watch behind the simulated central. A host thread of its own scans,
// connects and then issues thousands of requests while their answers arrive;
// every answer reaches a callback, on the platform thread, and none is lost.
// A process that ends with two facades' engines running (requests still
// under way) exits with status 0.
//
// Labelled tsan: `scripts/pelko.sh test-tsan` runs it under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sdk/facade/pelko_sdk.h"
#include "sim/simulated_world.h"
#include "tests/facade/scripted_facade.h"

namespace pelko::sdk {
namespace {

using namespace std::chrono_literals;
using testing::TempHome;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

// What the callbacks saw, from whichever thread they ran on.
struct Seen {
  std::atomic<long> answers{0};
  std::atomic<long> timeouts{0};  // failures "超时", which a late success may follow
  std::atomic<long> wrongThread{0};
  std::atomic<long> states{0};
  std::mutex mutex;
  std::thread::id platform{};
  std::thread::id host{};

  void onCallback() {
    const auto self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mutex);
    if (platform == std::thread::id()) platform = self;
    if (self != platform || self == host) ++wrongThread;
  }
};

PelkoSDK::Options worldOptions(const std::string& home, const std::string& identifier) {
  PelkoSDK::Options o;
  o.home = home;
  o.console = [](std::string_view) {};
  o.centralFactory = [identifier](EventLoop& loop) -> std::shared_ptr<BleCentral> {
    sim::SimulatedWorldOptions world;
    world.watch.identifier = identifier;
    return sim::SimulatedWorld::asCentral(std::make_shared<sim::SimulatedWorld>(loop, std::move(world)));
  };
  return o;
}

// Scans and connects the watch; true on "connect" true.
bool connectWatch(PelkoSDK& sdk, const std::string& identifier, Seen& seen) {
  auto found = std::make_shared<std::atomic<bool>>(false);
  sdk.scan(2, [found, identifier, &seen](std::vector<std::shared_ptr<ScanDeviceModel>> list) {
    seen.onCallback();
    for (const auto& d : list) {
      if (d && d->device && d->device->id == identifier) *found = true;
    }
  });
  if (!waitFor([&] { return found->load(); }, 20s)) return false;
  auto connected = std::make_shared<std::atomic<int>>(0);
  sdk.connect(identifier, [connected, &seen](bool ok) {
    seen.onCallback();
    *connected = ok ? 1 : -1;
  });
  if (!waitFor([&] { return connected->load() != 0; }, 60s)) return false;
  return connected->load() == 1;
}

// Issues one request of a kind drawn from `n`; every kind answers exactly
// once (a failure "超时" may be followed by a late success).
void issue(PelkoSDK& sdk, int n, Seen& seen) {
  const auto answered = [&seen] {
    seen.onCallback();
    ++seen.answers;
  };
  const auto failed = [&seen](std::int64_t, const std::string& message) {
    seen.onCallback();
    if (message == "超时") ++seen.timeouts;
    ++seen.answers;
  };
  switch (n % 10) {
    case 0: sdk.getAlarm([answered](const protocol_alarm_inquire_reply&) { answered(); }, failed); break;
    case 1: sdk.getTime([answered](const protocol_device_time_inquire_reply&) { answered(); }, failed); break;
    case 2: {
      protocol_call_switch call;
      call.set_call_switch(n % 3 == 0);
      sdk.setCall(call, answered, failed);
      break;
    }
    case 3: sdk.getCall([answered](const protocol_call_switch_inquire_reply&) { answered(); }, failed); break;
    case 4:
      sdk.getHeartRateNewTimeData("2026-12-01", "2026-12-21",
                                  [answered](std::shared_ptr<BaseModel<std::vector<HeartRateModel>>>) { answered(); });
      break;
    case 5: sdk.getSportRecord(std::nullopt, [answered](std::shared_ptr<BaseModel<std::vector<SportModel>>>) {
      answered();
    });
      break;
    case 6: sdk.getFirmware([answered](const protocol_device_info&) { answered(); }, failed); break;
    case 7: sdk.delSportRecord(n, [answered](std::shared_ptr<BaseModel<BaseDataModel>>) { answered(); }); break;
    case 8: sdk.getScreen([answered](const protocol_screen_brightness_inquire_reply&) { answered(); }, failed); break;
    default: sdk.syncTime(answered, failed); break;
  }
}

constexpr int kRequests = 3000;
constexpr int kInFlight = 40;  // the host waits while this many are unanswered

TEST(HostThreads, AHostThreadIssuesThousandsOfRequestsWhileAnswersArrive) {
  TempHome home;
  const std::string id = "5F1C2A4E-0000-4000-8000-0000000000C1";
  PelkoSDK sdk(worldOptions(home.path(), id));
  Seen seen;
  sdk.listenDeviceState([&seen](connectionStatus, const std::string&) {
    seen.onCallback();
    ++seen.states;
  });
  bool ok = false;
  std::thread host([&] {
    {
      std::lock_guard<std::mutex> lock(seen.mutex);
      seen.host = std::this_thread::get_id();
    }
    sdk.initSDK();
    sdk.autoConnect(0);
    if (!connectWatch(sdk, id, seen)) return;
    const long before = seen.answers.load();
    for (int i = 0; i < kRequests; ++i) {
      issue(sdk, i, seen);
      if (i - (seen.answers.load() - before) > kInFlight) {
        waitFor([&] { return i - (seen.answers.load() - before) <= kInFlight / 2; }, 60s);
      }
    }
    ok = waitFor([&] { return seen.answers.load() - before >= kRequests; }, 120s);
    // Late answers after a time-out, if any, arrive within the reply wait.
    if (seen.timeouts.load() > 0) std::this_thread::sleep_for(6s);
    const long extra = seen.answers.load() - before - kRequests;
    if (extra < 0 || extra > seen.timeouts.load()) ok = false;
  });
  host.join();
  std::printf("host threads: %ld answers (%ld failures \"超时\"), %ld status reports\n", seen.answers.load(),
              seen.timeouts.load(), seen.states.load());
  EXPECT_TRUE(ok) << seen.answers.load() << " answers, " << seen.timeouts.load() << " time-outs";
  EXPECT_EQ(seen.wrongThread.load(), 0);
  EXPECT_GT(seen.states.load(), 0);
}

// In a child: two facades, each with its engine and platform thread and its
// watch, requests under way in both; the process ends without stopping them.
[[noreturn]] void twoFacadesChild(const std::string& home) {
  auto* seen = new Seen();
  auto* a = new PelkoSDK(worldOptions(home + "/a", "5F1C2A4E-0000-4000-8000-0000000000A1"));
  auto* b = new PelkoSDK(worldOptions(home + "/b", "5F1C2A4E-0000-4000-8000-0000000000B1"));
  for (PelkoSDK* sdk : {a, b}) {
    sdk->initSDK();
    sdk->autoConnect(0);
  }
  if (!connectWatch(*a, "5F1C2A4E-0000-4000-8000-0000000000A1", *seen)) std::_Exit(20);
  for (int i = 0; i < 200; ++i) {
    issue(*a, i, *seen);
    issue(*b, i, *seen);
  }
  if (!waitFor([&] { return seen->answers.load() > 10; }, 30s)) std::_Exit(21);
  std::exit(0);
}

TEST(HostThreadsDeathTest, AProcessEndingWithTwoFacadesEnginesRunningExitsWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this body again from the start and exits without removing
  // anything: it takes the home the parent made (named in the environment it
  // inherits), which the parent removes.
  constexpr const char* kChildHome = "PELKO_TEST_CHILD_HOME";
  std::optional<TempHome> own;
  if (std::getenv(kChildHome) == nullptr) {
    own.emplace();
    ::setenv(kChildHome, own->path().c_str(), 1);
  }
  const std::string home = std::getenv(kChildHome);
  EXPECT_EXIT(twoFacadesChild(home), ::testing::ExitedWithCode(0), "");
  if (own) ::unsetenv(kChildHome);
}

}  // namespace
}  // namespace pelko::sdk
