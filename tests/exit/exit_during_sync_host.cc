// A host that returns from main() in the middle of a health sync, with the
// logic library and the simulated watch holding a few weeks of data. It
// scans, connects, starts a sync and returns as soon as the sync has
// reported STEPS progress steps (0: right after the request), the sync still
// under way. With `shared` it uses the shared facade, which goes on running
// until the process ends; with `own` a facade of its own, destroyed as main()
// returns. A clean exit writes nothing on standard error and ends with status
// 0; a failed step ends with status 3 and says which on standard error.
// exit_test runs it many times.
//
//   exit_during_sync_host HOME STEPS shared|own
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "sdk/facade/pelko_sdk.h"
#include "sim/health_data_generator.h"
#include "sim/simulated_world.h"

namespace {

using pelko::sdk::PelkoSDK;

constexpr const char* kWatch = "5F1C2A4E-0000-4000-8000-0000000000E1";

struct Progress {
  std::mutex mutex;
  std::condition_variable changed;
  bool found = false;
  int connected = 0;  // 1 connected, -1 failed
  int steps = 0;
  bool ended = false;

  template <class F>
  void update(F&& f) {
    std::lock_guard<std::mutex> lock(mutex);
    f();
    changed.notify_all();
  }
  template <class P>
  bool wait(P&& done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), done);
  }
};

// Why a run failed, on standard error: the test shows what a run wrote
// there, and a run that succeeds writes nothing on it.
int fail(const char* what) {
  std::fprintf(stderr, "exit_during_sync_host: %s\n", what);
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: exit_during_sync_host HOME STEPS shared|own");
  const int steps = std::atoi(argv[2]);
  PelkoSDK::Options options;
  options.home = argv[1];
  options.console = [](std::string_view) {};
  options.centralFactory = [](pelko::EventLoop& loop) -> std::shared_ptr<pelko::BleCentral> {
    pelko::sim::SimulatedWorldOptions world;
    world.watch.identifier = kWatch;
    pelko::sim::GeneratorOptions data;
    data.days = 30;
    world.health = pelko::sim::generateHealthData(data);
    return pelko::sim::SimulatedWorld::asCentral(std::make_shared<pelko::sim::SimulatedWorld>(loop, std::move(world)));
  };
  // Shared with the callbacks, which may still run after main() returned.
  auto progress = std::make_shared<Progress>();
  std::unique_ptr<PelkoSDK> own;
  if (std::string(argv[3]) == "own") {
    own = std::make_unique<PelkoSDK>(std::move(options));
  } else {
    PelkoSDK::configure(std::move(options));
  }
  PelkoSDK& sdk = own ? *own : PelkoSDK::instance();
  sdk.autoConnect(0);
  sdk.scan(5, [progress](std::vector<std::shared_ptr<pelko::sdk::ScanDeviceModel>> devices) {
    for (const auto& d : devices) {
      if (d && d->device && d->device->id == kWatch) progress->update([&] { progress->found = true; });
    }
  });
  if (!progress->wait([&] { return progress->found; })) return fail("the watch was not found");
  sdk.connect(kWatch, [progress](bool ok) { progress->update([&] { progress->connected = ok ? 1 : -1; }); });
  if (!progress->wait([&] { return progress->connected != 0; }) || progress->connected != 1) {
    return fail("the watch did not connect");
  }
  sdk.sync([progress](std::int64_t) { progress->update([&] { ++progress->steps; }); },
           [progress] { progress->update([&] { progress->ended = true; }); },
           [progress] { progress->update([&] { progress->ended = true; }); });
  if (!progress->wait([&] { return progress->steps >= steps || progress->ended; })) {
    return fail("the sync did not progress");
  }
  return 0;
}
