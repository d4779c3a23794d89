// The whole road (scan, connect with the link set-up, bind, settings, health
// sync, upload, reconnection by the device manager) through the device
// manager, once over the simulated central directly and once over BlueZ's
// D-Bus API (BluezCentral, the scripted BlueZ, the same simulated watch),
// with the same checks.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>

#include "logic/backgroundTask/pelko_background_task.h"
#include "logic/commands/foundation_command.h"
#include "logic/db/db_manager.h"
#include "logic/link/bluetooth_central.h"
#include "logic/link/pelko_device_manger.h"
#include "sim/health_data_generator.h"
#include "tests/bluez/bus_world.h"

namespace pelko::testing {
namespace {

using namespace std::chrono_literals;

class Statuses final : public PelkoBlueConnectionStatusListen {
 public:
  void pelkoBlueConnectionStatusListen(ConnectionStatus status, const std::optional<std::string>&) override {
    seen.push_back(status);
  }
  std::vector<ConnectionStatus> seen;
};

std::unique_ptr<RoadWorld> makeWorld(bool overBus) {
  if (overBus) return std::make_unique<BusWorld>();
  return std::make_unique<RoadWorld>();
}

std::size_t rows(const char* table) {
  auto db = DBManager::instance().db();
  if (!db.ok) return 0;
  auto r = db.value->rawQuery(std::string("SELECT COUNT(*) AS n FROM \"") + table + "\"");
  return r.ok && !r.value.empty() ? static_cast<std::size_t>(r.value[0].get("n").asInt().value_or(0)) : 0;
}

class Road : public ::testing::TestWithParam<bool> {};

TEST_P(Road, ScanConnectBindSettingsSyncUploadReconnect) {
  std::unique_ptr<RoadWorld> w = makeWorld(GetParam());
  ASSERT_TRUE(w->ready()) << w->problem;
  RoadWorld& world = *w;
  sim::GeneratorOptions data;
  data.seed = 7;
  data.days = 3;
  const sim::HealthDataSet original = sim::generateHealthData(data);
  world.health.setData(original);
  BleManger::instance().setPlatformCentral(&world.logicCentral());
  Statuses statuses;
  PelkoDeviceManger& m = PelkoDeviceManger::instance();
  m.setConnectionStatusNotify(&statuses);
  world.advance(2s);

  // Scan: the watch is listed with its name and signal strength.
  std::vector<BlueDeviceInfo> found;
  bool ended = false;
  m.startScan([&](const std::vector<BlueDeviceInfo>& l) { found = l; }, [&] { ended = true; }, 3);
  ASSERT_TRUE(world.runUntil([&] { return ended; }, 30s));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].device.identifier, world.watch.identifier());
  EXPECT_EQ(found[0].device.name, "Pelko Watch");
  EXPECT_EQ(found[0].rssi, -58);

  // Connect (the whole link set-up) and bind.
  std::optional<bool> connected;
  m.connectionDevice(found[0].device, [&](bool ok) { connected = ok; });
  ASSERT_TRUE(world.runUntil([&] { return connected.has_value(); }, 60s));
  ASSERT_TRUE(*connected);
  ASSERT_TRUE(world.runUntil([&] { return m.connectionStatus == ConnectionStatus::connect; }, 10s));
  EXPECT_TRUE(m.isWatchConnected());
  std::optional<bool> bound;
  BindingOptions options;
  options.errorCallBack = [&] { bound = false; };
  options.authorizationFailure = [&] { bound = false; };
  FoundationCommand::instance().bindingDevice(1, [&] { bound = true; }, options);
  ASSERT_TRUE(world.runUntil([&] { return bound.has_value(); }, 60s));
  ASSERT_TRUE(*bound);
  EXPECT_TRUE(world.commands.bound());

  // Settings: set, then read back.
  auto& fc = FoundationCommand::instance();
  std::optional<std::string> failure;
  bool set = false;
  fc.setCall(true, 17, [&] { set = true; }, [&](const std::string& t) { failure = t; });
  std::optional<pb::call::protocol_call_switch_inquire_reply> call;
  fc.getCall([&](const auto& r) { call = r; }, [&](const std::string& t) { failure = t; });
  bool timeSet = false;
  fc.setTime([&] { timeSet = true; }, [&](const std::string& t) { failure = t; });
  ASSERT_TRUE(world.runUntil([&] { return (set && call && timeSet) || failure; }, 60s));
  ASSERT_FALSE(failure) << *failure;
  EXPECT_TRUE(call->call_switch());
  EXPECT_EQ(call->call_delay(), 17u);

  // Health sync: every record the watch holds is stored.
  std::optional<bool> synced;
  std::vector<int> progress;
  SyncModel s;
  s.success = [&] { synced = true; };
  s.failure = [&] { synced = false; };
  s.progress = [&](int p) { progress.push_back(p); };
  PelkoBackGroundTask::instance().addTask(TaskModel::sync(std::move(s)));
  ASSERT_TRUE(world.runUntil([&] { return synced.has_value(); }, 10min));
  ASSERT_TRUE(*synced);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(rows("HEART_RATE_DATA_HEAD"), original.heartRate.size());
  EXPECT_EQ(rows("SLEEP_DATA_HEAD"), original.sleep.size());
  EXPECT_EQ(rows("ACTIVITY_DATA_HEAD"), original.activity.size());
  EXPECT_EQ(rows("SPORT_DATA_HEAD"), original.workouts.size());

  // Upload: the watch holds the file byte for byte.
  Bytes file(5000);
  std::mt19937 random(3);
  for (auto& b : file) b = static_cast<std::uint8_t>(random());
  std::optional<std::string> uploadEnd;
  UploadModel u;
  u.fileName = "road_dial.bin";
  u.fileData = file;
  u.success = [&] { uploadEnd = "ok"; };
  u.failure = [&](int code, const std::string& text) { uploadEnd = std::to_string(code) + " " + text; };
  PelkoBackGroundTask::instance().addTask(TaskModel::upload(std::move(u)));
  ASSERT_TRUE(world.runUntil([&] { return uploadEnd.has_value(); }, 10min));
  ASSERT_EQ(*uploadEnd, "ok");
  auto held = world.watch.fileReceiver().lastReceivedFile();
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->data, file);

  // The link is lost: the device manager reconnects the bound watch on its
  // own, verifies the binding, and commands work again.
  const std::size_t connections = world.watch.connectionCount();
  world.watch.dropLink();
  ASSERT_TRUE(world.runUntil([&] { return !m.isWatchConnected(); }, 10s));
  ASSERT_TRUE(world.runUntil(
      [&] { return m.isWatchConnected() && m.connectionStatus == ConnectionStatus::connect; }, 3min));
  EXPECT_EQ(world.watch.connectionCount(), connections + 1);
  std::optional<bool> info;
  fc.getDeviceInfo([&](const DeviceModel&) { info = true; }, [&](const std::string&) { info = false; });
  ASSERT_TRUE(world.runUntil([&] { return info.has_value(); }, 60s));
  EXPECT_TRUE(*info);
  EXPECT_TRUE(world.commands.bound());

  if (auto* bus = dynamic_cast<BusWorld*>(w.get())) {
    // Every write and notification went over the bus.
    EXPECT_GT(bus->bluez->calls("WriteValue"), 40u);
    EXPECT_EQ(bus->bluez->calls("Connect"), 2u);
  }
  std::erase(m.statusListeners, static_cast<PelkoBlueConnectionStatusListen*>(&statuses));
}

INSTANTIATE_TEST_SUITE_P(Centrals, Road, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "OverBlueZ" : "Simulated"); });

}  // namespace
}  // namespace pelko::testing
