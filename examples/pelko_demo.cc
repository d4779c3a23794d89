// The demo host program: uses the SDK as a host application does, through
// PelkoSDK::instance() and its callbacks, against the simulated watch.
//
//   pelko_demo [--home DIR] [--days N] [--seed S] [--file PATH] [--trace]
//
// Steps: scan, connect, bind, settings, health sync, the stored days read back,
// a file transfer checked against what the watch holds. Every line after
// "home:" is printed from a facade callback. With --trace every call on the
// channel "com.vorlane.app/sdk" is printed as it crosses ("=> NAME ARG" for a
// request, "<= NAME ARG" for an answer), beside the logic's console lines and
// the Bluetooth traffic ("> " written, "< " notified).
//
// Exit status 0 on success; otherwise non-zero with a one-line reason. On
// success the last lines are "database: PATH" and "log: PATH", the day log
// then complete.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "examples/tracing_central.h"
#include "sdk/facade/pelko_sdk.h"
#include "sim/simulated_world.h"

namespace {

using namespace std::chrono_literals;
using pelko::sdk::PelkoSDK;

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

// One value handed over from a callback (the facade's platform thread) to
// the demo's main thread.
template <class T>
class Handover {
 public:
  void set(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!value_) value_ = std::move(value);
    changed_.notify_all();
  }
  std::optional<T> wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return value_.has_value(); });
    return value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<T> value_;
};

void printLine(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Redraws the bar when the percentage changes (platform thread only).
class ProgressBar {
 public:
  explicit ProgressBar(const char* what) : what_(what) {}
  void show(std::int64_t percent) {
    if (percent == shown_) return;
    shown_ = percent;
    const int width = 40;
    const int filled = static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100)) * width / 100;
    std::printf("\r%-8s [%s%s] %3lld%%", what_, std::string(static_cast<std::size_t>(filled), '#').c_str(),
                std::string(static_cast<std::size_t>(width - filled), '.').c_str(), static_cast<long long>(percent));
    std::fflush(stdout);
  }

 private:
  const char* what_;
  std::int64_t shown_ = -1;
};

std::string localDate(std::time_t t, const char* format) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, format, &tm);
  return buffer;
}

// What the demo builds on the engine's loop: the simulated world, and with
// --trace the central that prints the Bluetooth traffic in front of it.
struct DemoWorld {
  DemoWorld(pelko::EventLoop& loop, pelko::sim::SimulatedWorldOptions options, bool trace)
      : loop(loop), world(std::make_shared<pelko::sim::SimulatedWorld>(loop, std::move(options))),
        tracing(world->central, printLine), trace(trace) {}
  pelko::BleCentral& central() { return trace ? static_cast<pelko::BleCentral&>(tracing) : world->central; }

  pelko::EventLoop& loop;
  std::shared_ptr<pelko::sim::SimulatedWorld> world;
  pelko::demo::TracingCentral tracing;
  bool trace;
};

class Demo {
 public:
  explicit Demo(Args args) : args_(std::move(args)) {}

  std::optional<std::string> run() {
    if (auto failed = configure()) return failed;
    printLine("home: " + home_);
    PelkoSDK& sdk = PelkoSDK::instance();
    sdk.listenDeviceState([](pelko::sdk::connectionStatus status, const std::string& name) {
      printLine("status: " + std::string(pelko::sdk::caseName(status)) + (name.empty() ? "" : " (" + name + ")"));
    });
    sdk.initSDK();
    sdk.autoConnect(0);  // the demo connects by itself
    for (auto step : {&Demo::scan, &Demo::connect, &Demo::bind, &Demo::settings, &Demo::sync, &Demo::summary,
                      &Demo::upload}) {
      if (auto failed = (this->*step)(sdk)) return failed;
    }
    finish();
    return std::nullopt;
  }

 private:
  std::optional<std::string> configure() {
    home_ = args_.home;
    if (home_.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "pelko-demo-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) return std::string("cannot create a home folder");
      home_ = pattern;
    }
    PelkoSDK::Options options;
    options.home = home_;
    // The logic's console lines (and the facade's) are shown with --trace only.
    options.console = [trace = args_.trace](std::string_view line) {
      if (trace) printLine(std::string(line));
    };
    if (args_.trace) options.channelTrace = printLine;
    const Args args = args_;
    options.centralFactory = [this, args](pelko::EventLoop& loop) -> std::shared_ptr<pelko::BleCentral> {
      pelko::sim::SimulatedWorldOptions world;
      world.commands.seed = args.seed;
      pelko::sim::GeneratorOptions data;
      data.seed = args.seed;
      data.days = args.days;
      // `days` of recorded data up to yesterday (local time).
      const std::time_t yesterday = std::time(nullptr) - 86400;
      std::tm tm{};
      localtime_r(&yesterday, &tm);
      data.lastDay = pelko::sim::HealthDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
      world.health = pelko::sim::generateHealthData(data);
      world_ = std::make_shared<DemoWorld>(loop, std::move(world), args.trace);
      return std::shared_ptr<pelko::BleCentral>(world_, &world_->central());
    };
    if (!PelkoSDK::configure(std::move(options))) return std::string("the SDK was started before the demo");
    return std::nullopt;
  }

  std::optional<std::string> scan(PelkoSDK& sdk) {
    auto found = std::make_shared<std::vector<std::shared_ptr<pelko::sdk::ScanDeviceModel>>>();
    auto mutex = std::make_shared<std::mutex>();
    printLine("scanning for 2 s...");
    sdk.scan(2, [found, mutex](std::vector<std::shared_ptr<pelko::sdk::ScanDeviceModel>> list) {
      std::lock_guard<std::mutex> lock(*mutex);
      *found = std::move(list);
    });
    std::this_thread::sleep_for(2500ms);  // the scan ends by itself after its time-out
    std::lock_guard<std::mutex> lock(*mutex);
    for (const auto& d : *found) {
      if (!d->device || !d->device->id) continue;
      char line[160];
      std::snprintf(line, sizeof line, "  found %-16s %s rssi %lld", d->device->name.value_or("").c_str(),
                    d->device->id->c_str(), static_cast<long long>(d->rssi.value_or(0)));
      printLine(line);
      if (id_.empty()) {
        id_ = *d->device->id;
        name_ = d->device->name.value_or("");
      }
    }
    if (id_.empty()) return std::string("no device found");
    return std::nullopt;
  }

  std::optional<std::string> connect(PelkoSDK& sdk) {
    printLine("connecting " + name_ + "...");
    auto connected = std::make_shared<Handover<bool>>();
    sdk.connect(id_, [connected](bool ok) { connected->set(ok); });
    if (!connected->wait(40s).value_or(false)) return std::string("the watch did not connect");
    auto info = std::make_shared<Handover<std::string>>();
    sdk.getFirmware(
        [info](const pelko::sdk::protocol_device_info& m) {
          char line[200];
          std::snprintf(line, sizeof line, "connected: device %u, firmware %u.%u.%u, battery %u%%, screen %ux%u",
                        m.device_id(), m.major_version(), m.minor_version(), m.micro_version(),
                        m.batt_info().batt_level(), m.size_info().width(), m.size_info().height());
          printLine(line);
          info->set("");
        },
        [info](std::int64_t code, const std::string& message) { info->set(std::to_string(code) + " " + message); });
    const auto failure = info->wait(30s);
    if (!failure) return std::string("device information: no answer");
    if (!failure->empty()) return "device information: " + *failure;
    return std::nullopt;
  }

  std::optional<std::string> bind(PelkoSDK& sdk) {
    auto bound = std::make_shared<Handover<bool>>();
    sdk.bindingDevice(
        pelko::sdk::BindType::binNormal, id_, std::nullopt,
        [bound] {
          printLine("bound (authorisation code kept in the protected store)");
          bound->set(true);
        },
        [bound] { bound->set(false); });
    if (!bound->wait(30s).value_or(false)) return std::string("binding failed");
    return std::nullopt;
  }

  // Waits for one setting request: its failure text, or nullopt.
  static std::optional<std::string> outcome(const std::string& what, Handover<std::string>& done) {
    const auto failure = done.wait(30s);
    if (!failure) return what + ": no answer";
    if (!failure->empty()) return what + ": " + *failure;
    return std::nullopt;
  }
  static PelkoSDK::FailureArgumentCallback failed(std::shared_ptr<Handover<std::string>> done) {
    return [done](std::int64_t code, const std::string& message) { done->set(std::to_string(code) + " " + message); };
  }

  std::optional<std::string> settings(PelkoSDK& sdk) {
    {
      auto done = std::make_shared<Handover<std::string>>();
      sdk.syncTime([done] { done->set(""); }, failed(done));
      if (auto failure = outcome("set time", *done)) return failure;
    }
    {
      auto done = std::make_shared<Handover<std::string>>();
      sdk.setLanguage(pelko::sdk::CHINESE, [done] { done->set(""); }, failed(done));
      if (auto failure = outcome("set language", *done)) return failure;
    }
    {
      auto done = std::make_shared<Handover<std::string>>();
      sdk.getLanguage(
          [done](const pelko::sdk::protocol_language_inquire_reply& r) {
            printLine("setting read back: language " + pelko::sdk::language_Name(r.cur_language()));
            done->set("");
          },
          failed(done));
      if (auto failure = outcome("get language", *done)) return failure;
    }
    {
      auto done = std::make_shared<Handover<std::string>>();
      sdk.getUserInfo(
          [done](const pelko::sdk::protocol_user_info_operate& r) {
            printLine("setting read back: user goal " + std::to_string(r.goal_setting().steps()) + " steps");
            done->set("");
          },
          failed(done));
      if (auto failure = outcome("get user", *done)) return failure;
    }
    {
      auto done = std::make_shared<Handover<std::string>>();
      sdk.getAlarm(
          [done](const pelko::sdk::protocol_alarm_inquire_reply& r) {
            printLine("setting read back: " + std::to_string(r.alarm_item_size()) + " alarms");
            done->set("");
          },
          failed(done));
      if (auto failure = outcome("get alarms", *done)) return failure;
    }
    return std::nullopt;
  }

  std::optional<std::string> sync(PelkoSDK& sdk) {
    auto done = std::make_shared<Handover<bool>>();
    auto bar = std::make_shared<ProgressBar>("sync");
    sdk.sync([bar](std::int64_t percent) { bar->show(percent); },
             [done] {
               std::printf("\n");
               done->set(true);
             },
             [done] {
               std::printf("\n");
               done->set(false);
             });
    if (!done->wait(600s).value_or(false)) return std::string("health sync failed");
    return std::nullopt;
  }

  // The stored days, read back through the range queries.
  std::optional<std::string> summary(PelkoSDK& sdk) {
    struct Day {
      std::int64_t steps = -1, hrMin = -1, hrAvg = -1, hrMax = -1, sleepMins = -1;
    };
    struct Table {
      std::mutex mutex;
      std::map<std::string, Day> days;
      int pending = 3;
      bool ok = true;
    };
    auto table = std::make_shared<Table>();
    auto finished = std::make_shared<Handover<bool>>();
    const auto done = [table, finished](bool ok) {
      std::lock_guard<std::mutex> lock(table->mutex);
      table->ok = table->ok && ok;
      if (--table->pending == 0) finished->set(table->ok);
    };
    const std::time_t now = std::time(nullptr);
    const std::string from = localDate(now - (args_.days + 1) * 86400, "%Y-%m-%d");
    const std::string to = localDate(now, "%Y-%m-%d") + "T23:59:59";
    const auto day = [](const std::optional<std::string>& text) { return text.value_or("").substr(0, 10); };
    sdk.getActivityNewTimeData(from, to, [=](auto answer) {
      {
        std::lock_guard<std::mutex> lock(table->mutex);
        for (const auto& r : answer->data.value_or(std::vector<pelko::sdk::ActivityModel>{})) {
          table->days[day(r.creat_time)].steps = r.total_step.value_or(-1);
        }
      }
      done(answer->code.value_or(-1) == 0);
    });
    sdk.getHeartRateNewTimeData(from, to, [=](auto answer) {
      {
        std::lock_guard<std::mutex> lock(table->mutex);
        for (const auto& r : answer->data.value_or(std::vector<pelko::sdk::HeartRateModel>{})) {
          Day& d = table->days[day(r.creat_time)];
          d.hrMin = r.min.value_or(-1);
          d.hrAvg = r.average.value_or(-1);
          d.hrMax = r.max.value_or(-1);
        }
      }
      done(answer->code.value_or(-1) == 0);
    });
    sdk.getSleepNewTimeData(from, to, [=](auto answer) {
      {
        std::lock_guard<std::mutex> lock(table->mutex);
        for (const auto& r : answer->data.value_or(std::vector<pelko::sdk::SleepModel>{})) {
          Day& d = table->days[day(r.get_up_date)];
          d.sleepMins = std::max<std::int64_t>(d.sleepMins, 0) + r.total_sleep_time_mins.value_or(0);
        }
      }
      done(answer->code.value_or(-1) == 0);
    });
    if (!finished->wait(30s).value_or(false)) return std::string("reading the store failed");
    std::lock_guard<std::mutex> lock(table->mutex);
    char line[160];
    std::snprintf(line, sizeof line, "%-10s %7s %13s %9s", "day", "steps", "hr min/avg/max", "sleep");
    printLine(line);
    for (const auto& [name, d] : table->days) {
      std::snprintf(line, sizeof line, "%-10s %7lld %4lld/%3lld/%3lld %6lldmin", name.c_str(),
                    static_cast<long long>(d.steps), static_cast<long long>(d.hrMin), static_cast<long long>(d.hrAvg),
                    static_cast<long long>(d.hrMax), static_cast<long long>(d.sleepMins));
      printLine(line);
    }
    return std::nullopt;
  }

  std::optional<std::string> upload(PelkoSDK& sdk) {
    std::vector<std::uint8_t> data;
    std::string name = "demo_dial.bin";
    if (!args_.file.empty()) {
      std::ifstream in(args_.file, std::ios::binary);
      if (!in) return "cannot read " + args_.file;
      data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      const auto slash = args_.file.find_last_of('/');
      name = slash == std::string::npos ? args_.file : args_.file.substr(slash + 1);
    } else {
      // A generated watch-dial file: 96 KiB of seeded bytes.
      std::mt19937_64 rng(args_.seed);
      data.resize(96 * 1024);
      for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    }
    auto done = std::make_shared<Handover<std::string>>();
    auto bar = std::make_shared<ProgressBar>("upload");
    sdk.upload(name, data, [bar](std::int64_t percent) { bar->show(percent); },
               [done, bar] {
                 bar->show(100);
                 std::printf("\n");
                 done->set("");
               },
               [done](std::int64_t code, const std::string& message) {
                 std::printf("\n");
                 done->set(std::to_string(code) + " " + message);
               });
    const auto failure = done->wait(600s);
    if (!failure) return std::string("upload: no answer");
    if (!failure->empty()) return "upload failed: " + *failure;
    // What the watch holds, read on the loop it lives on.
    auto held = std::make_shared<Handover<bool>>();
    world_->loop.post([world = world_, data, held] {
      const auto file = world->world->watch.fileReceiver().lastReceivedFile();
      held->set(file && file->data == data);
    });
    if (!held->wait(5s).value_or(false)) return std::string("the watch holds another file than the one sent");
    printLine("uploaded " + name + " (" + std::to_string(data.size()) + " bytes), the watch holds it byte for byte");
    return std::nullopt;
  }

  void finish() {
    const std::string log = home_ + "/Documents/pelko/" + localDate(std::time(nullptr), "%Y%m%d") + "_log.txt";
    // The day log is written off the loop's hot path: wait until it stops
    // growing.
    std::error_code error;
    std::uintmax_t size = 0;
    for (int still = 0, i = 0; still < 3 && i < 100; ++i) {
      std::this_thread::sleep_for(100ms);
      const auto now = std::filesystem::file_size(log, error);
      still = (!error && now == size) ? still + 1 : 0;
      size = error ? 0 : now;
    }
    printLine("database: " + home_ + "/Databases/pelko.db");
    printLine("log: " + log);
  }

  Args args_;
  std::string home_;
  std::string id_;
  std::string name_;
  std::shared_ptr<DemoWorld> world_;
};

}  // namespace

int main(int argc, char** argv) {
  Args args;
  std::string error;
  if (!parseArgs(argc, argv, args, error)) {
    std::fprintf(stderr, "pelko_demo: %s\n", error.c_str());
    return 2;
  }
  Demo demo(std::move(args));
  if (auto failed = demo.run()) {
    std::fprintf(stderr, "pelko_demo: %s\n", failed->c_str());
    return 1;
  }
  return 0;
}
