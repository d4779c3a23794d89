// A host of the installed SDK, on virtual time against the simulated watch:
// scan, connect, bind, read one setting, synchronise two days of health data
// and read the steps back from the store. Prints one line per step; exit
// status 0 when every step succeeded.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "logic/backgroundTask/pelko_background_task.h"
#include "logic/commands/foundation_command.h"
#include "logic/interface/pelko_out_interface.h"
#include "logic/link/bluetooth_central.h"
#include "logic/link/pelko_device_manger.h"
#include "platform/engine_env.h"
#include "sim/health_data_generator.h"
#include "sim/simulated_central.h"
#include "sim/simulated_watch.h"
#include "sim/simulated_watch_commands.h"
#include "sim/watch_health_sync.h"

using namespace std::chrono_literals;

namespace {

int fail(const char* step) {
  std::fprintf(stderr, "pelko_host: %s failed\n", step);
  return 1;
}

}  // namespace

int main() {
  pelko::EngineEnv env;  // virtual time, a temporary home removed at the end
  pelko::Runtime::Bind bind(&env.runtime());
  pelko::sim::SimulatedCentral central(env.loop());
  pelko::sim::SimulatedWatch watch(central, {});
  pelko::sim::SimulatedWatchCommands commands(watch, {});
  const pelko::LocalDateTime today = env.wallClock().local();
  pelko::sim::GeneratorOptions data;
  data.days = 2;
  data.lastDay = pelko::sim::addDays(pelko::sim::HealthDate{today.year, today.month, today.day}, -1);
  pelko::sim::WatchHealthSync health(watch, pelko::sim::generateHealthData(data));
  pelko::BleManger::instance().setPlatformCentral(&central);
  auto& manager = pelko::PelkoDeviceManger::instance();
  manager.setIsAuto(false);

  std::vector<pelko::BlueDeviceInfo> found;
  bool scanned = false;
  manager.startScan([&](const std::vector<pelko::BlueDeviceInfo>& list) { found = list; },
                    [&] { scanned = true; }, 2);
  env.loop().runUntil([&] { return scanned; }, 10s);
  if (found.empty()) return fail("scan");
  std::printf("found %s\n", found.front().device.name.c_str());

  std::optional<bool> ready;
  manager.connectionDevice(found.front().device, [&](bool ok) { ready = ready.value_or(ok); });
  env.loop().runUntil([&] { return ready.has_value(); }, 40s);
  if (!ready.value_or(false)) return fail("connect");
  std::printf("connected\n");

  std::optional<bool> bound;
  pelko::BindingOptions options;
  options.errorCallBack = [&] { bound = false; };
  options.authorizationFailure = [&] { bound = false; };
  pelko::FoundationCommand::instance().bindingDevice(1, [&] { bound = true; }, options);
  env.loop().runUntil([&] { return bound.has_value(); }, 30s);
  if (!bound.value_or(false)) return fail("bind");
  std::printf("bound\n");

  std::optional<std::int64_t> battery;
  bool answered = false;
  pelko::FoundationCommand::instance().getDeviceInfo(
      [&](const pelko::DeviceModel& m) {
        if (m.deviceBatteryModel) battery = m.deviceBatteryModel->batteryLevel;
        answered = true;
      },
      [&](const std::string&) { answered = true; });
  env.loop().runUntil([&] { return answered; }, 30s);
  if (!battery) return fail("device information");
  std::printf("battery %lld%%\n", static_cast<long long>(*battery));

  std::optional<bool> synced;
  pelko::SyncModel sync;
  sync.success = [&] { synced = true; };
  sync.failure = [&] { synced = false; };
  pelko::PelkoBackGroundTask::instance().addTask(pelko::TaskModel::sync(std::move(sync)));
  env.loop().runUntil([&] { return synced.has_value(); }, 600s);
  if (!synced.value_or(false)) return fail("health sync");

  const pelko::LocalDateTime from =
      pelko::toLocal(env.wallClock().epochMillis() - 3 * 86400000LL, env.wallClock().utcOffsetMinutes());
  std::optional<std::size_t> days;
  pelko::PelkoOutInterFace::getActivityNewTimeData(from, env.wallClock().local())
      .then([&](const pelko::PelkoOutInterFace::Rows& rows) {
        if (rows.ok) days = rows.value.size();
      });
  env.loop().runUntil([&] { return days.has_value(); }, 30s);
  if (days.value_or(0) != 2) return fail("reading the stored days");
  std::printf("synced %zu days\n", *days);
  return 0;
}
