// The cost and the goodput of file transfers.
//
// BM_UploadCpu: CPU time per megabyte that a whole transfer takes over a
// zero-latency simulated link, from the request to its success (the watch,
// the central, the device manager, the reply queue and the day log included;
// the engine's set-up and the connection left out), beside one plain CRC-16/XMODEM pass
// over the same bytes in the same run; the counters give both per megabyte and
// their ratio.
//
// BM_UploadAirTime: the same transfer on a simulated link that models BLE air
// time (connection interval and packets per interval), on virtual time; the
// counters give the goodput (file bytes per second of link time) and its share
// of the link's capacity (packets per interval × (MTU − 3) bytes per
// interval), over the whole transfer and without the fixed 3-second start
// delay.
//
// Flags (besides Google Benchmark's own):
//   --interval_us=N   connection interval in microseconds (default 7500)
//   --packets=N       packets per connection interval (default 6)
//   --payload=N       data bytes per data frame (default 234: MTU 247 less
//                     the link's 10-byte reserve and the 3-byte ATT header)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "logic/link/link_globals.h"
#include "logic/tools/pelko_file_manage2.h"
#include "logic/upload/pelko_crc.h"
#include "logic/upload/pelko_upload.h"
#include "tests/upload/watch_rig.h"

namespace {

using namespace std::chrono_literals;

long gIntervalUs = 7500;
int gPackets = 6;
long gPayload = 234;
constexpr int kMtu = 247;

std::vector<std::uint8_t> file(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  std::mt19937 gen(42);
  for (auto& b : data) b = static_cast<std::uint8_t>(gen());
  return data;
}

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Transfer {
  bool ok = false;
  pelko::Duration elapsed{};
  double cpuSeconds = 0;  // the transfer alone: engine set-up and link excluded
};

// One transfer of `data` on a fresh engine; false when it did not succeed.
Transfer transfer(const std::vector<std::uint8_t>& data, pelko::sim::LinkTiming timing) {
  pelko::sim::CentralOptions central;
  central.timing = timing;
  pelko::sim::WatchOptions watch;
  watch.maxMtu = kMtu;
  pelko::testing::WatchRig rig(central, watch);
  Transfer result;
  if (!rig.connect()) return result;
  pelko::LinkGlobals::instance().setPayloadSize(gPayload);
  int ended = 0;
  const pelko::TimePoint t0 = rig.env.loop().now();
  const double cpu0 = threadCpuSeconds();
  pelko::PelkoUpload::instance().upLoadFile([&](int, const std::string&) { ++ended; }, data, "bench.bin",
                                            [](int) {}, [&] {
                                              ++ended;
                                              result.ok = true;
                                            });
  rig.env.loop().runUntil([&] { return ended > 0; }, std::chrono::hours(10));
  pelko::FileManage2::_getInstance().flush();  // its day log is written
  result.cpuSeconds = threadCpuSeconds() - cpu0;
  result.elapsed = rig.env.loop().now() - t0;
  const auto received = rig.watch.fileReceiver().lastReceivedFile();
  result.ok = result.ok && received && received->data == data;
  return result;
}

void BM_UploadCpu(benchmark::State& state) {
  const auto data = file(static_cast<std::size_t>(state.range(0)));
  double uploadCpu = 0;
  double crcCpu = 0;
  for (auto _ : state) {
    const Transfer r = transfer(data, {});
    uploadCpu += r.cpuSeconds;
    if (!r.ok) {
      state.SkipWithError("transfer failed");
      return;
    }
    const double t = threadCpuSeconds();
    benchmark::DoNotOptimize(pelko::crc16Xmodem(data));
    crcCpu += threadCpuSeconds() - t;
  }
  const double mb = static_cast<double>(data.size()) * static_cast<double>(state.iterations()) / (1024.0 * 1024.0);
  state.SetBytesProcessed(static_cast<std::int64_t>(data.size()) * state.iterations());
  state.counters["upload_cpu_ms_per_MB"] = uploadCpu / mb * 1e3;
  state.counters["crc_cpu_ms_per_MB"] = crcCpu / mb * 1e3;
  state.counters["upload_over_crc"] = crcCpu > 0 ? uploadCpu / crcCpu : 0;
}
BENCHMARK(BM_UploadCpu)->Arg(1 << 20)->Arg(256 << 10)->Unit(benchmark::kMillisecond);

void BM_UploadAirTime(benchmark::State& state) {
  const auto data = file(static_cast<std::size_t>(state.range(0)));
  pelko::sim::LinkTiming timing;
  timing.connectionInterval = std::chrono::microseconds(gIntervalUs);
  timing.packetsPerInterval = gPackets;
  Transfer last;
  for (auto _ : state) {
    last = transfer(data, timing);
    if (!last.ok) {
      state.SkipWithError("transfer failed");
      return;
    }
  }
  const double seconds = std::chrono::duration<double>(last.elapsed).count();
  const double dataSeconds = seconds - pelko::PelkoUpload::kStartDelaySeconds;
  const double capacity = static_cast<double>(gPackets) * (kMtu - 3) / (static_cast<double>(gIntervalUs) * 1e-6);
  const double bytes = static_cast<double>(data.size());
  state.counters["link_seconds"] = seconds;
  state.counters["goodput_kB_s"] = bytes / seconds / 1000.0;
  state.counters["capacity_kB_s"] = capacity / 1000.0;
  state.counters["share"] = bytes / seconds / capacity;
  state.counters["share_without_start_delay"] = dataSeconds > 0 ? bytes / dataSeconds / capacity : 0;
}
BENCHMARK(BM_UploadAirTime)->Arg(1 << 20)->Arg(256 << 10)->Unit(benchmark::kMillisecond)->Iterations(1);

bool takeFlag(const char* arg, const char* name, long* value) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  *value = std::strtol(arg + n + 1, nullptr, 10);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    long v = 0;
    if (i > 0 && takeFlag(argv[i], "--interval_us", &v)) {
      gIntervalUs = v > 0 ? v : gIntervalUs;
    } else if (i > 0 && takeFlag(argv[i], "--packets", &v)) {
      gPackets = v > 0 ? static_cast<int>(v) : gPackets;
    } else if (i > 0 && takeFlag(argv[i], "--payload", &v)) {
      gPayload = v > 0 ? v : gPayload;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
