// The demo host program: runs the logic against the simulated watch, the way a
// host application would drive the SDK.
//
//   pelko_demo [--home DIR] [--days N] [--seed S] [--file PATH] [--trace] [--help]
//
// Exit status 0 on success, 1 when a step fails, 2 for a bad argument, each
// failure with a one-line reason on stderr. On success the last lines are
// "database: PATH" and "log: PATH".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include <unistd.h>

#include "examples/demo_args.h"
#include "examples/demo_output.h"
#include "examples/tracing_central.h"
#include "logic/backgroundTask/pelko_background_task.h"
#include "logic/commands/foundation_command.h"
#include "logic/db/db_manager.h"
#include "logic/interface/pelko_out_interface.h"
#include "logic/link/bluetooth_central.h"
#include "logic/link/pelko_device_manger.h"
#include "logic/tools/pelko_file_manage2.h"
#include "logic/tools/pelko_logs.h"
#include "platform/engine_env.h"
#include "sim/health_data_generator.h"
#include "sim/simulated_central.h"
#include "sim/simulated_watch.h"
#include "sim/simulated_watch_commands.h"
#include "sim/watch_health_sync.h"

namespace {

using namespace std::chrono_literals;

// printf into one line of the demo's output.
template <class... T>
std::string format(const char* fmt, T... values) {
  const int n = std::snprintf(nullptr, 0, fmt, values...);
  std::string text(static_cast<std::size_t>(std::max(n, 0)), '\0');
  std::snprintf(text.data(), text.size() + 1, fmt, values...);
  return text;
}

// One demo run: the engine, the simulated world and the steps of the road.
class Demo {
 public:
  Demo(const pelko::demo::DemoOptions& args, pelko::demo::DemoOutput& out)
      : args_(args), out_(out), env_(options(args, out)), bind_(&env_.runtime()), central_(env_.loop()),
        watch_(central_, watchOptions(args)), commands_(watch_, commandOptions(args)),
        health_(watch_, healthData(args, env_)),
        tracing_(central_, [&out](const std::string& line) { out.line(line); }) {
    pelko::BleManger::instance().setPlatformCentral(args.trace ? static_cast<pelko::BleCentral*>(&tracing_)
                                                               : &central_);
  }

  // Runs every step; the reason of the first failure, or nullopt.
  std::optional<std::string> run() {
    out_.line(format("home: %s", env_.home().root.c_str()));
    if (auto failed = startEngine()) return failed;
    if (auto failed = scan()) return failed;
    if (auto failed = connect()) return failed;
    if (auto failed = bind()) return failed;
    if (auto failed = settings()) return failed;
    if (auto failed = sync()) return failed;
    if (auto failed = summary()) return failed;
    if (auto failed = upload()) return failed;
    finish();
    return std::nullopt;
  }

 private:
  static pelko::EngineEnvOptions options(const pelko::demo::DemoOptions& args, pelko::demo::DemoOutput& out) {
    pelko::EngineEnvOptions o;
    o.virtualTime = false;
    o.home = args.home;
    o.keepHome = true;
    // The logic's own console lines are shown with --trace only, between the
    // demo's lines and never inside a progress bar.
    if (args.trace) o.console = &out;
    return o;
  }
  static pelko::sim::WatchOptions watchOptions(const pelko::demo::DemoOptions&) { return pelko::sim::WatchOptions{}; }
  static pelko::sim::WatchCommandOptions commandOptions(const pelko::demo::DemoOptions& args) {
    pelko::sim::WatchCommandOptions o;
    o.seed = args.seed;
    return o;
  }
  // `days` of recorded data up to yesterday (local time).
  static pelko::sim::HealthDataSet healthData(const pelko::demo::DemoOptions& args, pelko::EngineEnv& env) {
    const pelko::LocalDateTime today = env.wallClock().local();
    pelko::sim::GeneratorOptions o;
    o.seed = args.seed;
    o.days = args.days;
    o.lastDay = pelko::sim::addDays(pelko::sim::HealthDate{today.year, today.month, today.day}, -1);
    return pelko::sim::generateHealthData(o);
  }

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
    std::vector<pelko::BlueDeviceInfo>& found = found_;
    bool ended = false;
    out_.line(format("scanning for 2 s..."));
    pelko::PelkoDeviceManger::instance().startScan(
        [&](const std::vector<pelko::BlueDeviceInfo>& list) { found = list; }, [&] { ended = true; }, 2);
    waitFor([&] { return ended; }, 10s);
    if (found.empty()) return std::string("no device found");
    for (const auto& d : found) {
      out_.line(format("  found %-16s %s rssi %d", d.device.name.c_str(), d.device.identifier.c_str(),
                  d.rssi.value_or(0)));
    }
    return std::nullopt;
  }

  std::optional<std::string> connect() {
    std::optional<bool> ready;
    out_.line(format("connecting %s...", found_.front().device.name.c_str()));
    pelko::PelkoDeviceManger::instance().connectionDevice(found_.front().device, [&](bool ok) {
      if (!ready) ready = ok;
    });
    waitFor([&] { return ready.has_value(); }, 40s);
    if (!ready.value_or(false)) return std::string("the watch did not connect");
    waitFor([] { return pelko::PelkoDeviceManger::instance().connectionStatus == pelko::ConnectionStatus::connect; },
            5s);
    std::optional<pelko::DeviceModel> info;
    std::optional<std::string> failure;
    pelko::FoundationCommand::instance().getDeviceInfo([&](const pelko::DeviceModel& m) { info = m; },
                                                      [&](const std::string& text) { failure = text; });
    waitFor([&] { return info || failure; }, 30s);
    if (!info) return "device information: " + failure.value_or("no answer");
    auto v = [](const std::optional<std::int64_t>& n) { return static_cast<long long>(n.value_or(0)); };
    out_.line(format("connected: device %lld, firmware %lld.%lld.%lld, battery %lld%%, screen %lldx%lld",
                v(info->deviceId), v(info->majorVersion), v(info->minorVersion), v(info->microVersion),
                v(info->deviceBatteryModel ? info->deviceBatteryModel->batteryLevel : std::nullopt),
                v(info->deviceSizeModel ? info->deviceSizeModel->width : std::nullopt),
                v(info->deviceSizeModel ? info->deviceSizeModel->height : std::nullopt)));
    return std::nullopt;
  }

  std::optional<std::string> bind() {
    std::optional<bool> bound;
    pelko::BindingOptions options;
    options.errorCallBack = [&] { bound = false; };
    options.authorizationFailure = [&] { bound = false; };
    pelko::FoundationCommand::instance().bindingDevice(1, [&] { bound = true; }, options);
    waitFor([&] { return bound.has_value(); }, 30s);
    if (!bound.value_or(false)) return std::string("binding failed");
    out_.line(format("bound (authorisation code kept in the protected store)"));
    return std::nullopt;
  }

  // Runs one inquiry or setting; the failure text, or nullopt.
  template <class Start>
  std::optional<std::string> command(const std::string& what, Start start) {
    bool done = false;
    std::optional<std::string> failure;
    start([&] { done = true; }, [&](const std::string& text) {
      failure = text;
      done = true;
    });
    waitFor([&] { return done; }, 30s);
    if (!done) return what + ": no answer";
    if (failure) return what + ": " + *failure;
    return std::nullopt;
  }

  std::optional<std::string> settings() {
    auto& fc = pelko::FoundationCommand::instance();
    if (auto failed = command("set time", [&](auto ok, auto err) { fc.setTime(ok, err); })) return failed;
    pelko::pb::language::protocol_language_operate language;
    language.set_cur_language(pelko::pb::language::CHINESE);
    if (auto failed = command("set language", [&](auto ok, auto err) { fc.setNewLanguage(language, ok, err); })) {
      return failed;
    }
    std::string languageText;
    if (auto failed = command("get language", [&](auto ok, auto err) {
          fc.getNewLanguage(
              [&, ok](const pelko::pb::language::protocol_language_inquire_reply& r) {
                languageText = pelko::pb::language::language_Name(r.cur_language());
                ok();
              },
              err);
        })) {
      return failed;
    }
    out_.line(format("setting read back: language %s", languageText.c_str()));
    std::string userText;
    if (auto failed = command("get user", [&](auto ok, auto err) {
          fc.getUserInfo(
              [&, ok](const pelko::UserModel& m) {
                userText = std::to_string(m.userGoalModel.steps.value_or(0));
                ok();
              },
              err);
        })) {
      return failed;
    }
    out_.line(format("setting read back: user goal %s steps", userText.c_str()));
    std::size_t alarms = 0;
    if (auto failed = command("get alarms", [&](auto ok, auto err) {
          fc.getNewAlarm(
              [&, ok](const pelko::pb::alarm::protocol_alarm_inquire_reply& r) {
                alarms = static_cast<std::size_t>(r.alarm_item_size());
                ok();
              },
              err);
        })) {
      return failed;
    }
    out_.line(format("setting read back: %zu alarms", alarms));
    return std::nullopt;
  }

  std::optional<std::string> sync() {
    std::optional<bool> outcome;
    pelko::SyncModel model;
    model.progress = [this](int percent) { out_.progress("sync", percent); };
    model.success = [&] { outcome = true; };
    model.failure = [&] { outcome = false; };
    pelko::PelkoBackGroundTask::instance().addTask(pelko::TaskModel::sync(std::move(model)));
    waitFor([&] { return outcome.has_value(); }, 600s);
    out_.end();
    if (!outcome.value_or(false)) return std::string("health sync failed");
    return std::nullopt;
  }

  // The stored days, read back through the queries.
  std::optional<std::string> summary() {
    const pelko::LocalDateTime now = env_.wallClock().local();
    const pelko::LocalDateTime from = pelko::toLocal(env_.wallClock().epochMillis() - (args_.days + 1) * 86400000LL,
                                                     env_.wallClock().utcOffsetMinutes());
    struct Day {
      std::int64_t steps = -1, hrMin = -1, hrAvg = -1, hrMax = -1, stress = -1, sleepMins = -1;
    };
    std::map<std::string, Day> days;
    bool ok = true;
    int pending = 3;
    auto day = [](const pelko::SqlRow& r, const char* column) {
      return r.get(column).asText().value_or("").substr(0, 10);
    };
    auto number = [](const pelko::SqlRow& r, const char* column) { return r.get(column).asInt().value_or(-1); };
    pelko::PelkoOutInterFace::getActivityNewTimeData(from, now).then([&](const pelko::PelkoOutInterFace::Rows& rows) {
      ok = ok && rows.ok;
      for (const auto& r : rows.value) days[day(r, "creat_time")].steps = number(r, "total_step");
      --pending;
    });
    pelko::PelkoOutInterFace::getHeartRateNewTimeData(from, now).then([&](const pelko::PelkoOutInterFace::Rows& rows) {
      ok = ok && rows.ok;
      for (const auto& r : rows.value) {
        Day& d = days[day(r, "creat_time")];
        d.hrMin = number(r, "min");
        d.hrAvg = number(r, "average");
        d.hrMax = number(r, "max");
      }
      --pending;
    });
    pelko::PelkoOutInterFace::getSleepNewTimeData(from, now).then([&](const pelko::PelkoOutInterFace::Rows& rows) {
      ok = ok && rows.ok;
      for (const auto& r : rows.value) {
        Day& d = days[day(r, "get_up_date")];
        d.sleepMins = std::max<std::int64_t>(d.sleepMins, 0) + number(r, "total_sleep_time_mins");
      }
      --pending;
    });
    waitFor([&] { return pending == 0; }, 30s);
    if (pending != 0 || !ok) return std::string("reading the store failed");
    out_.line(format("%-10s %7s %13s %9s", "day", "steps", "hr min/avg/max", "sleep"));
    for (const auto& [name, d] : days) {
      out_.line(format("%-10s %7lld %4lld/%3lld/%3lld %6lldmin", name.c_str(), static_cast<long long>(d.steps),
                  static_cast<long long>(d.hrMin), static_cast<long long>(d.hrAvg), static_cast<long long>(d.hrMax),
                  static_cast<long long>(d.sleepMins)));
    }
    return std::nullopt;
  }

  std::optional<std::string> upload() {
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
    std::optional<std::string> failure;
    bool done = false;
    pelko::UploadModel model;
    model.fileName = name;
    model.fileData = data;
    model.progress = [this](int percent) { out_.progress("upload", percent); };
    model.success = [&] { done = true; };
    model.failure = [&](int code, const std::string& text) {
      failure = std::to_string(code) + " " + text;
      done = true;
    };
    pelko::PelkoBackGroundTask::instance().addTask(pelko::TaskModel::upload(std::move(model)));
    waitFor([&] { return done; }, 600s);
    if (!failure) out_.progress("upload", 100);
    out_.end();
    if (!done) return std::string("upload: no answer");
    if (failure) return "upload failed: " + *failure;
    const auto held = watch_.fileReceiver().lastReceivedFile();
    if (!held || held->data != data) return std::string("the watch holds another file than the one sent");
    out_.line(format("uploaded %s (%zu bytes), the watch holds it byte for byte", name.c_str(), data.size()));
    return std::nullopt;
  }

  void finish() {
    waitFor([] { return pelko::FileManage2::_getInstance().pendingLines() == 0; }, 5s);
    out_.line(format("database: %s", pelko::DBManager::databasePath().c_str()));
    out_.line(format("log: %s", pelko::FileManage2::_getInstance().currentPath().c_str()));
  }

  pelko::demo::DemoOptions args_;
  pelko::demo::DemoOutput& out_;
  std::vector<pelko::BlueDeviceInfo> found_;
  pelko::EngineEnv env_;
  pelko::Runtime::Bind bind_;
  pelko::sim::SimulatedCentral central_;
  pelko::sim::SimulatedWatch watch_;
  pelko::sim::SimulatedWatchCommands commands_;
  pelko::sim::WatchHealthSync health_;
  pelko::demo::TracingCentral tracing_;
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
    pelko::demo::DemoOutput out(stdout, ::isatty(STDOUT_FILENO) == 1 && !options.trace);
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
