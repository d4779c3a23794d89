// Round trips from the platform side to the engine and back, threaded (an
// engine thread and the platform side on the benchmark's thread, real clock):
//   Channel/16        a call with 16 bytes of typed data, answered with a small text
//   Channel/1048576   a call carrying 1 MiB of typed data, answered with no value
// beside the same payloads posted bare between the same two kinds of event
// loop (the payload copied into the task, a bare task posted back):
//   BarePost/small, BarePost/1MiB
// and a plain copy of 1 MiB. At the end the ratios are printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/channel/method_channel.h"
#include "platform/console.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_binding.h"

namespace {

using namespace pelko;
using namespace pelko::channel;
using namespace std::chrono_literals;

constexpr std::size_t kSmall = 16;
constexpr std::size_t kLarge = 1 << 20;

std::vector<std::uint8_t> payload(std::size_t n) {
  std::vector<std::uint8_t> p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(i * 131 + 17);
  return p;
}

// The platform side: an event loop the benchmark's thread runs.
struct PlatformSide {
  SteadyClock clock;
  EventLoop loop{clock};
  channel::PostFunction post() {
    return [this](std::function<void()> t) { loop.post(std::move(t)); };
  }
  void waitFor(const bool& done) { loop.runUntil([&] { return done; }, 60s); }
};

void Channel(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> data = payload(size);
  PlatformSide platform;
  engine::EngineOptions options;
  options.name = "bench";
  options.console = std::make_shared<MemoryConsole>();
  options.platformPost = platform.post();
  engine::Engine engine(options);
  engine.run([] {
    MethodChannel(engine::EngineBinding::ensureInitialized().messenger(), "bench")
        .setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
          if (call.arguments.asBytes() && call.arguments.asBytes()->size() > kSmall) {
            result->success();
          } else {
            result->success(Value("ok"));
          }
        });
  });
  engine.release();
  MethodChannel channel(engine.messenger(), "bench");
  const Value argument(data);
  for (auto _ : state) {
    bool done = false;
    // Crosses by copy: encoded on this side, decoded on the engine's.
    channel.invokeMethod("call", argument, [&](MethodReply reply) {
      benchmark::DoNotOptimize(reply);
      done = true;
    });
    platform.waitFor(done);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  engine.stopAndJoin();
}

void BarePost(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> data = payload(size);
  PlatformSide platform;
  SteadyClock clock;
  EventLoop engineLoop(clock);
  std::thread engineThread([&] { engineLoop.run(); });
  for (auto _ : state) {
    bool done = false;
    engineLoop.post([&platform, &done, copy = std::vector<std::uint8_t>(data)]() {
      benchmark::DoNotOptimize(copy.data());
      platform.loop.post([&done] { done = true; });
    });
    platform.waitFor(done);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  engineLoop.quit();
  engineThread.join();
}

void PlainCopy(benchmark::State& state) {
  const std::vector<std::uint8_t> data = payload(kLarge);
  for (auto _ : state) {
    std::vector<std::uint8_t> copy(data);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLarge));
}

BENCHMARK(Channel)->Arg(kSmall)->Arg(kLarge)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BarePost)->Arg(kSmall)->Arg(kLarge)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(PlainCopy)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the medians, to print the ratios after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.aggregate_name == "median") medians[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& m = reporter.medians;
  const std::string small = "/" + std::to_string(kSmall) + "/repeats:5/real_time_median";
  const std::string large = "/" + std::to_string(kLarge) + "/repeats:5/real_time_median";
  auto ratio = [&](const std::string& a, const std::string& b) {
    return m.count(a) && m.count(b) && m[b] > 0 ? m[a] / m[b] : 0.0;
  };
  std::printf("small call round trip / bare post round trip: %.2fx (aim: at most 5x)\n",
              ratio("Channel" + small, "BarePost" + small));
  std::printf("1 MiB call round trip / bare post of 1 MiB:    %.2fx\n",
              ratio("Channel" + large, "BarePost" + large));
  const double copyTime = m.count("PlainCopy/repeats:5/real_time_median") ? m["PlainCopy/repeats:5/real_time_median"] : 0.0;
  const double callTime = m.count("Channel" + large) ? m["Channel" + large] : 0.0;
  const double smallTime = m.count("Channel" + small) ? m["Channel" + small] : 0.0;
  if (copyTime > 0 && callTime > smallTime) {
    // The whole round trip, and what the 1 MiB adds to a small call's.
    std::printf("plain copy of 1 MiB / 1 MiB call round trip:   %.2f\n", copyTime / callTime);
    std::printf("1 MiB crossing speed / plain copy speed:       %.2f (aim: at least 0.5; the 1 MiB\n"
                "  call's round trip less the small call's, against the plain copy)\n",
                copyTime / (callTime - smallTime));
  }
  benchmark::Shutdown();
  return 0;
}
