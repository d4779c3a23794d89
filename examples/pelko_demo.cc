// The demo host program: uses the SDK as a host application does, through
// PelkoSDK::instance() and its callbacks, against the simulated watch.
//
//   pelko_demo [--home DIR] [--days N] [--seed S] [--file PATH] [--central sim|bluez] [--trace]
//
// Steps: scan, connect, bind, settings, health sync, the stored days read back,
// a file transfer checked against what the watch holds. With --central bluez
// the road runs over this host's Bluetooth adapter (BlueZ) to a watch nearby;
// without an adapter the demo says so in one line and ends with status 1. Every line after
// "home:" is printed from a facade callback. With --trace every call on the
// channel "com.vorlane.app/sdk" is printed as it crosses ("=> NAME ARG" for a
// request, "<= NAME ARG" for an answer), beside the logic's console lines and
// the Bluetooth traffic ("> " written, "< " notified).
//
// Exit status 0 on success; otherwise non-zero with a one-line reason. It
// holds a failure callback's code and text where the SDK gives them; for a
// failure that the SDK reports without a cause, the part of the home's store
// that the demo cannot use (for a step that writes the store), or else the
// path of the day log, complete by then, where the logic wrote its account.
// On success the last lines are "database: PATH" and "log: PATH", the day log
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

#include <unistd.h>

#include "examples/demo_args.h"
#include "examples/demo_central.h"
#include "examples/demo_home.h"
#include "examples/demo_output.h"
#include "examples/first_value.h"
#include "examples/private_home.h"
#include "examples/tracing_central.h"
#include "sdk/facade/pelko_sdk.h"
#include "sim/simulated_world.h"

namespace {

using namespace std::chrono_literals;
using pelko::sdk::PelkoSDK;

using pelko::demo::FirstValue;

std::string localDate(std::time_t t, const char* format) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, format, &tm);
  return buffer;
}

// What the demo builds on the engine's loop: the simulated world, and with
// --trace the central that prints the Bluetooth traffic in front of it.
// The BlueZ central, with --trace behind the central that prints the traffic.
struct TracedCentral {
  TracedCentral(std::shared_ptr<pelko::BleCentral> central, std::function<void(const std::string&)> print)
      : inner(std::move(central)), tracing(*inner, std::move(print)) {}
  std::shared_ptr<pelko::BleCentral> inner;
  pelko::demo::TracingCentral tracing;
};

struct DemoWorld {
  DemoWorld(pelko::EventLoop& loop, pelko::sim::SimulatedWorldOptions options, bool trace,
            pelko::demo::DemoOutput& out)
      : loop(loop), world(std::make_shared<pelko::sim::SimulatedWorld>(loop, std::move(options))),
        tracing(world->central, [&out](const std::string& line) { out.line(line); }), trace(trace) {}
  pelko::BleCentral& central() { return trace ? static_cast<pelko::BleCentral&>(tracing) : world->central; }

  pelko::EventLoop& loop;
  std::shared_ptr<pelko::sim::SimulatedWorld> world;
  pelko::demo::TracingCentral tracing;
  bool trace;
};

class Demo {
 public:
  Demo(pelko::demo::DemoOptions args, pelko::demo::DemoOutput& out) : args_(std::move(args)), out_(out) {}

  std::optional<std::string> run() {
    bluez_ = pelko::demo::parseDemoCentral(args_.central) == pelko::demo::DemoCentral::bluez;
    if (bluez_) {
      if (auto missing = pelko::demo::probeBluez()) return missing;
    }
    if (auto failed = configure()) return failed;
    out_.line("home: " + home_);
    out_.line(bluez_ ? "central: bluez (this host's Bluetooth adapter through BlueZ)"
                     : "central: sim (the simulated watch)");
    PelkoSDK& sdk = PelkoSDK::instance();
    // Each change of the connection status (a sync reports its status at
    // every step). The facade calls a copy of the callback, so the last
    // status lives here, not in the callback.
    sdk.listenDeviceState([this](pelko::sdk::connectionStatus status, const std::string& name) {
      std::string text =
          "status: " + std::string(pelko::sdk::caseName(status)) + (name.empty() ? "" : " (" + name + ")");
      if (text != lastStatus_) out_.line(text);
      lastStatus_ = std::move(text);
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
  // A failure the SDK reports without a cause. `store`: the step writes the
  // home's store, so a part of it that cannot be written is named first.
  std::string unexplained(const std::string& what, bool store) {
    if (store) {
      if (auto problem = pelko::demo::storeProblem(home_)) return what + ": " + *problem;
    }
    const std::string log = waitForDayLog();
    return what + " (no cause given; see the day log " + log + ")";
  }

  std::optional<std::string> configure() {
    home_ = args_.home;
    if (home_.empty()) {
      auto made = pelko::examples::makePrivateHome("pelko");
      if (!made) return std::string("cannot create a home folder");
      home_ = std::move(*made);
    }
    PelkoSDK::Options options;
    options.home = home_;
    // The logic's console lines (and the facade's) are shown with --trace only.
    options.console = [this, trace = args_.trace](std::string_view line) {
      if (trace) out_.line(line);
    };
    if (args_.trace) options.channelTrace = [this](const std::string& line) { out_.line(line); };
    const pelko::demo::DemoOptions args = args_;
    options.centralFactory = [this, args](pelko::EventLoop& loop) -> std::shared_ptr<pelko::BleCentral> {
      if (bluez_) {
        auto central = pelko::demo::makeBluezCentral(loop, [this, trace = args.trace](const std::string& line) {
          if (trace) out_.line("bluez: " + line);
        });
        if (!args.trace || !central) return central;
        auto traced = std::make_shared<TracedCentral>(central, [this](const std::string& line) { out_.line(line); });
        return std::shared_ptr<pelko::BleCentral>(traced, &traced->tracing);
      }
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
      world_ = std::make_shared<DemoWorld>(loop, std::move(world), args.trace, out_);
      // The demo looks at no packet the watch sent or was written: the watch
      // keeps no copy of them (about 2 MB after a year's sync).
      world_->world->watch.keepPackets(false);
      return std::shared_ptr<pelko::BleCentral>(world_, &world_->central());
    };
    if (!PelkoSDK::configure(std::move(options))) return std::string("the SDK was started before the demo");
    return std::nullopt;
  }

  std::optional<std::string> scan(PelkoSDK& sdk) {
    auto found = std::make_shared<std::vector<std::shared_ptr<pelko::sdk::ScanDeviceModel>>>();
    auto mutex = std::make_shared<std::mutex>();
    out_.line("scanning for 2 s...");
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
      out_.line(line);
      if (id_.empty()) {
        id_ = *d->device->id;
        name_ = d->device->name.value_or("");
      }
    }
    if (id_.empty()) return std::string("no device found");
    return std::nullopt;
  }

  std::optional<std::string> connect(PelkoSDK& sdk) {
    out_.line("connecting " + name_ + "...");
    auto connected = std::make_shared<FirstValue<bool>>();
    sdk.connect(id_, [connected](bool ok) { connected->set(ok); });
    if (!connected->wait(40s).value_or(false)) return unexplained("the watch did not connect", false);
    auto info = std::make_shared<FirstValue<std::string>>();
    sdk.getFirmware(
        [this, info](const pelko::sdk::protocol_device_info& m) {
          char line[200];
          std::snprintf(line, sizeof line, "connected: device %u, firmware %u.%u.%u, battery %u%%, screen %ux%u",
                        m.device_id(), m.major_version(), m.minor_version(), m.micro_version(),
                        m.batt_info().batt_level(), m.size_info().width(), m.size_info().height());
          out_.line(line);
          info->set("");
        },
        [info](std::int64_t code, const std::string& message) { info->set(std::to_string(code) + " " + message); });
    const auto failure = info->wait(30s);
    if (!failure) return std::string("device information: no answer");
    if (!failure->empty()) return "device information: " + *failure;
    return std::nullopt;
  }

  std::optional<std::string> bind(PelkoSDK& sdk) {
    auto bound = std::make_shared<FirstValue<bool>>();
    sdk.bindingDevice(
        pelko::sdk::BindType::binNormal, id_, std::nullopt,
        [this, bound] {
          out_.line("bound (authorisation code kept in the protected store)");
          bound->set(true);
        },
        [bound] { bound->set(false); });
    const auto outcome = bound->wait(30s);
    if (!outcome) return std::string("binding: no answer");
    if (!*outcome) return unexplained("binding failed", true);
    return std::nullopt;
  }

  // Waits for one setting request: its failure text, or nullopt.
  static std::optional<std::string> outcome(const std::string& what, FirstValue<std::string>& done) {
    const auto failure = done.wait(30s);
    if (!failure) return what + ": no answer";
    if (!failure->empty()) return what + ": " + *failure;
    return std::nullopt;
  }
  static PelkoSDK::FailureArgumentCallback failed(std::shared_ptr<FirstValue<std::string>> done) {
    return [done](std::int64_t code, const std::string& message) { done->set(std::to_string(code) + " " + message); };
  }

  std::optional<std::string> settings(PelkoSDK& sdk) {
    {
      auto done = std::make_shared<FirstValue<std::string>>();
      sdk.syncTime([done] { done->set(""); }, failed(done));
      if (auto failure = outcome("set time", *done)) return failure;
    }
    {
      auto done = std::make_shared<FirstValue<std::string>>();
      sdk.setLanguage(pelko::sdk::CHINESE, [done] { done->set(""); }, failed(done));
      if (auto failure = outcome("set language", *done)) return failure;
    }
    {
      auto done = std::make_shared<FirstValue<std::string>>();
      sdk.getLanguage(
          [this, done](const pelko::sdk::protocol_language_inquire_reply& r) {
            out_.line("setting read back: language " + pelko::sdk::language_Name(r.cur_language()));
            done->set("");
          },
          failed(done));
      if (auto failure = outcome("get language", *done)) return failure;
    }
    {
      auto done = std::make_shared<FirstValue<std::string>>();
      sdk.getUserInfo(
          [this, done](const pelko::sdk::protocol_user_info_operate& r) {
            out_.line("setting read back: user goal " + std::to_string(r.goal_setting().steps()) + " steps");
            done->set("");
          },
          failed(done));
      if (auto failure = outcome("get user", *done)) return failure;
    }
    {
      auto done = std::make_shared<FirstValue<std::string>>();
      sdk.getAlarm(
          [this, done](const pelko::sdk::protocol_alarm_inquire_reply& r) {
            out_.line("setting read back: " + std::to_string(r.alarm_item_size()) + " alarms");
            done->set("");
          },
          failed(done));
      if (auto failure = outcome("get alarms", *done)) return failure;
    }
    return std::nullopt;
  }

  std::optional<std::string> sync(PelkoSDK& sdk) {
    auto done = std::make_shared<FirstValue<bool>>();
    sdk.sync([this](std::int64_t percent) { out_.progress("sync", static_cast<int>(percent)); },
             [this, done] {
               out_.end();
               done->set(true);
             },
             [this, done] {
               out_.end();
               done->set(false);
             });
    const auto outcome = done->wait(600s);
    if (!outcome) return std::string("health sync: no answer");
    if (!*outcome) return unexplained("health sync failed", true);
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
    auto finished = std::make_shared<FirstValue<bool>>();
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
        if (answer->data) for (const auto& r : *answer->data) {
          table->days[day(r.creat_time)].steps = r.total_step.value_or(-1);
        }
      }
      done(answer->code.value_or(-1) == 0);
    });
    sdk.getHeartRateNewTimeData(from, to, [=](auto answer) {
      {
        std::lock_guard<std::mutex> lock(table->mutex);
        if (answer->data) for (const auto& r : *answer->data) {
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
        if (answer->data) for (const auto& r : *answer->data) {
          Day& d = table->days[day(r.get_up_date)];
          d.sleepMins = std::max<std::int64_t>(d.sleepMins, 0) + r.total_sleep_time_mins.value_or(0);
        }
      }
      done(answer->code.value_or(-1) == 0);
    });
    const auto outcome = finished->wait(30s);
    if (!outcome) return std::string("reading the store: no answer");
    if (!*outcome) return unexplained("reading the store failed", true);
    std::lock_guard<std::mutex> lock(table->mutex);
    char line[160];
    std::snprintf(line, sizeof line, "%-10s %7s %13s %9s", "day", "steps", "hr min/avg/max", "sleep");
    out_.line(line);
    for (const auto& [name, d] : table->days) {
      std::snprintf(line, sizeof line, "%-10s %7lld %4lld/%3lld/%3lld %6lldmin", name.c_str(),
                    static_cast<long long>(d.steps), static_cast<long long>(d.hrMin), static_cast<long long>(d.hrAvg),
                    static_cast<long long>(d.hrMax), static_cast<long long>(d.sleepMins));
      out_.line(line);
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
    auto done = std::make_shared<FirstValue<std::string>>();
    sdk.upload(name, data, [this](std::int64_t percent) { out_.progress("upload", static_cast<int>(percent)); },
               [this, done] {
                 out_.progress("upload", 100);
                 out_.end();
                 done->set("");
               },
               [this, done](std::int64_t code, const std::string& message) {
                 out_.end();
                 done->set(std::to_string(code) + " " + message);
               });
    const auto failure = done->wait(600s);
    if (!failure) return std::string("upload: no answer");
    if (!failure->empty()) return "upload failed: " + *failure;
    if (!world_) {
      out_.line("uploaded " + name + " (" + std::to_string(data.size()) + " bytes)");
      return std::nullopt;
    }
    // What the watch holds, read on the loop it lives on.
    auto held = std::make_shared<FirstValue<bool>>();
    world_->loop.post([world = world_, data, held] {
      const auto file = world->world->watch.fileReceiver().lastReceivedFile();
      held->set(file && file->data == data);
    });
    if (!held->wait(5s).value_or(false)) return std::string("the watch holds another file than the one sent");
    out_.line("uploaded " + name + " (" + std::to_string(data.size()) + " bytes), the watch holds it byte for byte");
    return std::nullopt;
  }

  // Today's day log, once complete: it is written off the loop's hot path,
  // so this waits until it stops growing (10 s at most).
  std::string waitForDayLog() {
    const std::string log = pelko::demo::dayLogPath(home_);
    std::error_code error;
    std::uintmax_t size = 0;
    for (int still = 0, i = 0; still < 3 && i < 100; ++i) {
      std::this_thread::sleep_for(100ms);
      const auto now = std::filesystem::file_size(log, error);
      still = (!error && now == size) ? still + 1 : 0;
      size = error ? 0 : now;
    }
    return log;
  }

  void finish() {
    const std::string log = waitForDayLog();
    out_.line("database: " + home_ + "/Databases/pelko.db");
    out_.line("log: " + log);
  }

  pelko::demo::DemoOptions args_;
  pelko::demo::DemoOutput& out_;
  std::string home_;
  std::string lastStatus_;  // the last status line printed
  std::string id_;
  std::string name_;
  std::shared_ptr<DemoWorld> world_;
  bool bluez_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  try {
    auto parsed = pelko::demo::parseDemoArgs(argc, argv);
    if (auto* exit = std::get_if<pelko::demo::DemoExit>(&parsed)) {
      std::fputs(exit->text.c_str(), exit->status == 0 ? stdout : stderr);
      if (!exit->text.empty() && exit->text.back() != '\n') std::fputc('\n', exit->status == 0 ? stdout : stderr);
      return exit->status;
    }
    const auto& options = std::get<pelko::demo::DemoOptions>(parsed);
    if (auto bad = pelko::demo::checkDemoPaths(options)) {
      std::fprintf(stderr, "%s\n", bad->text.c_str());
      return bad->status;
    }
    // Bars redrawn in place only on a terminal, and not between trace lines.
    static pelko::demo::DemoOutput out(stdout, ::isatty(STDOUT_FILENO) == 1 && !options.trace);
    Demo demo(options, out);
    if (auto failed = demo.run()) {
      out.end();
      std::fprintf(stderr, "pelko_demo: %s\n", failed->c_str());
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelko_demo: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "pelko_demo: an unexpected failure\n");
  }
  return 1;
}
