// The demo host program: runs the logic against the simulated watch, the way a
// host application would drive the SDK.
//
//   pelko_demo [--home DIR] [--days N] [--seed S] [--file PATH] [--trace]
//
// Exit status 0 on success; otherwise non-zero with a one-line reason. On
// success the last lines are "database: PATH" and "log: PATH".
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "examples/tracing_central.h"
#include "logic/db/db_manager.h"
#include "logic/link/bluetooth_central.h"
#include "logic/link/pelko_device_manger.h"
#include "logic/tools/pelko_file_manage2.h"
#include "logic/tools/pelko_logs.h"
#include "platform/engine_env.h"
#include "sim/simulated_central.h"
#include "sim/simulated_watch.h"

namespace {

using namespace std::chrono_literals;

struct Args {
  std::string home;
  int days = 7;
  unsigned long long seed = 1;
  std::string file;
  bool trace = false;
};

bool parseArgs(int argc, char** argv, Args& args, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--home") {
      if (!value(args.home)) return false;
    } else if (a == "--days") {
      if (!value(v)) return false;
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (*end != '\0' || n < 1 || n > 366) {
        error = "--days takes a number from 1 to 366";
        return false;
      }
      args.days = static_cast<int>(n);
    } else if (a == "--seed") {
      if (!value(v)) return false;
      char* end = nullptr;
      args.seed = std::strtoull(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0') {
        error = "--seed takes a whole number";
        return false;
      }
    } else if (a == "--file") {
      if (!value(args.file)) return false;
    } else if (a == "--trace") {
      args.trace = true;
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  return true;
}

// One demo run: the engine, the simulated world and the steps of the road.
class Demo {
 public:
  explicit Demo(const Args& args)
      : args_(args), env_(options(args)), bind_(&env_.runtime()), central_(env_.loop()),
        watch_(central_, watchOptions(args)),
        tracing_(central_, [](const std::string& line) { std::printf("%s\n", line.c_str()); }) {
    pelko::BleManger::instance().setPlatformCentral(args.trace ? static_cast<pelko::BleCentral*>(&tracing_)
                                                               : &central_);
  }

  // Runs every step; the reason of the first failure, or nullopt.
  std::optional<std::string> run() {
    std::printf("home: %s\n", env_.home().root.c_str());
    if (auto failed = startEngine()) return failed;
    if (auto failed = scan()) return failed;
    finish();
    return std::nullopt;
  }

 private:
  static pelko::EngineEnvOptions options(const Args& args) {
    pelko::EngineEnvOptions o;
    o.virtualTime = false;
    o.home = args.home;
    o.keepHome = true;
    o.stdoutConsole = true;
    return o;
  }
  static pelko::sim::WatchOptions watchOptions(const Args&) { return pelko::sim::WatchOptions{}; }

  // Runs the loop until `done` holds; false after `limit`.
  bool waitFor(const std::function<bool()>& done, pelko::Duration limit) {
    return env_.loop().runUntil(done, limit);
  }

  std::optional<std::string> startEngine() {
    pelko::PelkoLog::info("demo started");
    auto opened = pelko::DBManager::instance().db();
    if (!opened.ok) return "cannot open the store: " + opened.error;
    pelko::PelkoDeviceManger::instance().setIsAuto(false);  // the demo connects by itself
    return std::nullopt;
  }

  std::optional<std::string> scan() {
    std::vector<pelko::BlueDeviceInfo> found;
    bool ended = false;
    std::printf("scanning for 2 s...\n");
    pelko::PelkoDeviceManger::instance().startScan(
        [&](const std::vector<pelko::BlueDeviceInfo>& list) { found = list; }, [&] { ended = true; }, 2);
    waitFor([&] { return ended; }, 10s);
    if (found.empty()) return std::string("no device found");
    for (const auto& d : found) {
      std::printf("  found %-16s %s rssi %d\n", d.device.name.c_str(), d.device.identifier.c_str(),
                  d.rssi.value_or(0));
    }
    return std::nullopt;
  }

  void finish() {
    waitFor([] { return pelko::FileManage2::_getInstance().pendingLines() == 0; }, 5s);
    std::printf("database: %s\n", pelko::DBManager::databasePath().c_str());
    std::printf("log: %s\n", pelko::FileManage2::_getInstance().currentPath().c_str());
  }

  Args args_;
  pelko::EngineEnv env_;
  pelko::Runtime::Bind bind_;
  pelko::sim::SimulatedCentral central_;
  pelko::sim::SimulatedWatch watch_;
  pelko::demo::TracingCentral tracing_;
};

}  // namespace

int main(int argc, char** argv) {
  Args args;
  std::string error;
  if (!parseArgs(argc, argv, args, error)) {
    std::fprintf(stderr, "pelko_demo: %s\n", error.c_str());
    return 2;
  }
  Demo demo(args);
  if (auto failed = demo.run()) {
    std::fprintf(stderr, "pelko_demo: %s\n", failed->c_str());
    return 1;
  }
  return 0;
}
