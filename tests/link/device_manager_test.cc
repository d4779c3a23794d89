// The device manager against the simulated central: start-up and its first
// status report, the adapter, scanning, the status listeners and the
// reconnection of the bound watch up to the connect call.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "logic/db/pelko_procedure.h"
#include "logic/link/pelko_device_manger.h"
#include "tests/link/connected_link.h"

using namespace std::chrono_literals;

namespace pelko::testing {
namespace {

// The defaulted comparison covers all three fields, so comparing vectors of reports checks
// content, number and order at once.
struct Report {
  std::string who;
  ConnectionStatus status;
  std::optional<std::string> name;
  friend bool operator==(const Report&, const Report&) = default;
};

class Recorder final : public PelkoBlueConnectionStatusListen {
 public:
  // Both recorders append to the same vector, which is how a test sees the order across listeners
  // and not just within one.
  Recorder(std::string who, std::vector<Report>& into) : who_(std::move(who)), into_(into) {}
  void pelkoBlueConnectionStatusListen(ConnectionStatus status, const std::optional<std::string>& name) override {
    into_.push_back({who_, status, name});
  }

 private:
  std::string who_;
  std::vector<Report>& into_;
};

// Listeners outlive the engine, as the host bridge's channel object does.
class DeviceManagerTest : public ::testing::Test {
 protected:
  std::vector<Report> reports;
  Recorder a{"A", reports};
  Recorder b{"B", reports};
  // Declared last, so it is destroyed first, while the recorders and the vector they refer to
  // still exist.
  LinkEngine link;

  // Bound devices as the binding leaves them.
  void bind(const std::string& id, const std::string& name) {
    // The insert finishes on the loop. Waiting for it matters because tests call this before
    // start(), and the manager's first status depends on the stored device.
    bool done = false;
    PelkoProcedure::insertBindDevice(id, name).then([&](const DbStatus&) { done = true; });
    link.env.loop().runUntil([&] { return done; }, 5s);
  }

  // Starts the manager with both listeners registered right after, as the
  // host bridge does, and lets construction finish.
  PelkoDeviceManger& start() {
    PelkoDeviceManger& m = link.manager();
    m.setConnectionStatusNotify(&a);
    m.setConnectionStatusNotify(&b);
    // Registering A a second time must not give it a second report or move it behind B; the
    // start-up test relies on this.
    m.setConnectionStatusNotify(&a);
    link.settle();
    return m;
  }

  // The line logged for a connect to the watch. Tests count it to tell how many connects were
  // started.
  std::string connectLine() const {
    return std::string("连接设备id:") + LinkEngine::kWatchId + " name:" + LinkEngine::kWatchName;
  }
};

TEST_F(DeviceManagerTest, StartUpWithoutBoundDeviceReportsNoneToEveryListenerInOrder) {
  start();
  // Without a bound device the name is an empty string, not an empty optional. There are two
  // reports although three registrations were made.
  EXPECT_EQ(reports, (std::vector<Report>{{"A", ConnectionStatus::none, ""}, {"B", ConnectionStatus::none, ""}}));
  EXPECT_TRUE(link.logged("isBlueON = true"));
  EXPECT_TRUE(link.logged("蓝牙SDK通知蓝牙状态：ConnectionStatus.none    0"));
  // The adapter's first report starts a reconnection one second later, which
  // has nothing to reconnect.
  link.env.loop().advance(2s);
  EXPECT_TRUE(link.logged("没有绑定设备，自连取消"));
  EXPECT_EQ(link.central.scanStartCount(), 0u);
}

TEST_F(DeviceManagerTest, StartUpWithBoundDeviceReportsUnconnectedWithItsName) {
  bind(LinkEngine::kWatchId, LinkEngine::kWatchName);
  PelkoDeviceManger& m = start();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], (Report{"A", ConnectionStatus::unconnected, LinkEngine::kWatchName}));
  EXPECT_EQ(reports[1].who, "B");
  EXPECT_EQ(m.connectionStatus, ConnectionStatus::unconnected);
}

TEST_F(DeviceManagerTest, ProgressIsOnlyLogged) {
  PelkoDeviceManger& m = start();
  reports.clear();
  m.postConnectionStatusNotify(ConnectionStatus::sync, std::string("W"), 42);
  // The 42 appears in the log line but not here, since the listener interface takes only a status
  // and a name.
  EXPECT_EQ(reports, (std::vector<Report>{{"A", ConnectionStatus::sync, "W"}, {"B", ConnectionStatus::sync, "W"}}));
  EXPECT_TRUE(link.logged("蓝牙SDK通知蓝牙状态：ConnectionStatus.sync  W  42"));
}

TEST_F(DeviceManagerTest, AdapterOnReconnectsTheBoundWatchWhenSeen) {
  bind(LinkEngine::kWatchId, LinkEngine::kWatchName);
  start();
  // Covers the one-second delay between the adapter's first report and the reconnection.
  link.env.loop().advance(1s);
  EXPECT_TRUE(link.logged("开始自连"));
  link.env.loop().advance(2s);  // scan starts one second after its stop
  EXPECT_TRUE(link.logged("内部调用"));
  EXPECT_TRUE(link.logged("扫描到绑定的设备"));
  EXPECT_TRUE(link.logged("开始自动连接绑定的设备"));
  EXPECT_TRUE(link.logged(connectLine()));
  EXPECT_FALSE(link.central.isScanning());
  EXPECT_FALSE(link.manager().isAutoConnecting);
  // Runs well past the fifteen-second fallback to show that finding the watch cancelled it;
  // otherwise a second, direct connect would follow.
  link.env.loop().advance(20s);
  EXPECT_FALSE(link.logged("扫描超时尝试直接连接"));
}

TEST_F(DeviceManagerTest, UnseenWatchIsConnectedDirectlyAfterFifteenSeconds) {
  bind(LinkEngine::kWatchId, LinkEngine::kWatchName);
  // An unreachable watch is not seen by the scan, so only the fallback can lead to a connect.
  link.watch.setReachable(false);
  start();
  link.env.loop().advance(3s);
  EXPECT_TRUE(link.manager().isAutoConnecting);
  EXPECT_FALSE(link.logged("连接设备id:"));
  // With the 3 s before, this makes 17 s: one for the reconnection delay, one before the scan
  // starts and fifteen of waiting.
  link.env.loop().advance(14s);
  EXPECT_TRUE(link.logged("扫描超时尝试直接连接"));
  EXPECT_TRUE(link.logged("发现绑定设备准备连接"));
  EXPECT_TRUE(link.logged(connectLine()));
  EXPECT_FALSE(link.manager().isAutoConnecting);
}

TEST_F(DeviceManagerTest, SwitchedOffThereIsNoReconnectionUntilSwitchedOnAgain) {
  bind(LinkEngine::kWatchId, LinkEngine::kWatchName);
  PelkoDeviceManger& m = start();
  // Set before any time passes, so it takes effect before the delayed start-up reconnection comes
  // due.
  m.setIsAuto(false);
  link.env.loop().advance(5s);
  EXPECT_TRUE(link.logged("手动扫描中，取消自动扫描"));
  EXPECT_EQ(link.central.scanStartCount(), 0u);
  // Switching on is enough to start a reconnection by itself; the adapter does not change state
  // here.
  m.setIsAuto(true);
  EXPECT_TRUE(link.logged("设置自动扫描状态: true"));
  link.env.loop().advance(2s);
  EXPECT_TRUE(link.logged(connectLine()));
}

TEST_F(DeviceManagerTest, ReconnectionWhileConnectingStartsNoScan) {
  bind(LinkEngine::kWatchId, LinkEngine::kWatchName);
  PelkoDeviceManger& m = start();
  // Written directly to the field, without a real connect, to show that this status alone holds
  // the reconnection back before its first log line.
  m.connectionStatus = ConnectionStatus::connecting;
  link.env.loop().advance(5s);
  EXPECT_FALSE(link.logged("开始自连"));
  EXPECT_EQ(link.central.scanStartCount(), 0u);
}

TEST_F(DeviceManagerTest, AdapterOffReportsUnconnectedAndOnReconnects) {
  bind(LinkEngine::kWatchId, LinkEngine::kWatchName);
  start();
  ASSERT_TRUE(link.connect());
  // Lets the start-up reconnection run its course first, so the count taken next is a steady
  // baseline.
  link.env.loop().advance(5s);
  const int connects = link.count(connectLine());
  reports.clear();
  link.central.setAdapterState(BleAdapterState::off);
  link.settle();
  PelkoDeviceManger& m = link.manager();
  // Only the first report is compared, because B's report and those of later steps follow in the
  // same vector.
  EXPECT_EQ(reports.front(), (Report{"A", ConnectionStatus::unconnected, LinkEngine::kWatchName}));
  EXPECT_FALSE(m.isBlueON);
  EXPECT_FALSE(m.isWatchConnected());
  EXPECT_TRUE(link.logged("蓝牙状态关闭"));

  link.central.setAdapterState(BleAdapterState::on);
  link.settle();
  EXPECT_TRUE(m.isBlueON);
  EXPECT_TRUE(link.logged("蓝牙状态开启"));
  // Three seconds hold the reconnection delay and the scan's own start delay. The count must rise
  // by exactly one, so a doubled reconnection would fail here too.
  link.env.loop().advance(3s);
  EXPECT_EQ(link.count(connectLine()), connects + 1);
}

TEST_F(DeviceManagerTest, LostWatchIsReportedAndReconnectedOneSecondLater) {
  bind(LinkEngine::kWatchId, LinkEngine::kWatchName);
  PelkoDeviceManger& m = start();
  ASSERT_TRUE(link.connect());
  link.env.loop().advance(5s);
  const int connects = link.count(connectLine());
  reports.clear();
  link.watch.dropLink();
  link.settle();
  m.queryBlueState();  // follows the watch's state as the connection set-up does
  link.settle();
  EXPECT_EQ(reports.front(), (Report{"A", ConnectionStatus::unconnected, LinkEngine::kWatchName}));
  EXPECT_EQ(m.deviceState, BleConnectionState::disconnected);
  // Right after the loss no connect may have been started, as the reconnection is delayed.
  EXPECT_EQ(link.count(connectLine()), connects);
  // The first second reaches the reconnection, the next two give its scan time to start and find
  // the watch again.
  link.env.loop().advance(1s);
  link.env.loop().advance(2s);
  EXPECT_EQ(link.count(connectLine()), connects + 1);
}

TEST_F(DeviceManagerTest, BoundWatchHeldBySystemIsConnectedWithoutWaitingForTheScan) {
  bind(LinkEngine::kWatchId, LinkEngine::kWatchName);
  // Not advertising keeps the watch out of scan results, so the list of devices held by the system
  // is the only way to find it.
  link.watch.setAdvertising(false);
  link.watch.setSystemConnected(true);
  start();
  // One second reaches the reconnection but not the scan, which starts a second later, so the
  // connect cannot come from a scan result.
  link.env.loop().advance(1s);
  link.settle();
  EXPECT_TRUE(link.logged("获取连接设备" + std::string(LinkEngine::kWatchName)));
  EXPECT_TRUE(link.logged(connectLine()));
}

TEST_F(DeviceManagerTest, ScanListsNamedDevicesOnceConnectedOnesFirst) {
  sim::PeripheralConfig quiet;
  quiet.identifier = "NONAME";
  // It advertises the command service and so passes the scan filter; what keeps it out of the list
  // is the missing name.
  quiet.advertising.serviceUuids = {kCommandServiceUuid};
  sim::SimulatedPeripheral nameless(link.central, quiet);
  sim::PeripheralConfig held;
  held.identifier = "HELD";
  held.name = "Held Band";
  sim::SimulatedPeripheral system(link.central, held);
  // Held by the system and not advertising, this device can enter the list only through the
  // system's connected devices.
  system.setSystemConnected(true);
  system.setAdvertising(false);

  PelkoDeviceManger& m = start();
  // Keeps the start-up reconnection from running its own scan beside the one under test.
  m.setIsAuto(false);
  std::vector<std::vector<BlueDeviceInfo>> calls;
  int ended = 0;
  m.startScan([&](const std::vector<BlueDeviceInfo>& list) { calls.push_back(list); }, [&] { ++ended; }, 3);
  link.env.loop().advance(2s);
  // The signal changes while the scan runs. The list must still hold the watch once, with the -60
  // of its first sighting.
  link.watch.setRssi(-20);
  link.env.loop().advance(3s);
  // Stops the test before the indexing below if entries are missing; the next line then demands
  // the exact size.
  ASSERT_GE(m.scanList.size(), 2u);
  EXPECT_EQ(m.scanList.size(), 2u);
  EXPECT_EQ(m.scanList[0].device.identifier, "HELD");
  // A device that was not seen by the scan has neither signal strength nor advertisement, so
  // readers of the list must expect both to be empty.
  EXPECT_FALSE(m.scanList[0].rssi.has_value());
  EXPECT_FALSE(m.scanList[0].advertisementData.has_value());
  EXPECT_EQ(m.scanList[1].device.identifier, LinkEngine::kWatchId);
  EXPECT_EQ(m.scanList[1].rssi, -60);
  EXPECT_FALSE(m.scanList[1].lastBind);
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(m.scanCountdown);
  EXPECT_TRUE(link.logged("外部调用"));
  EXPECT_TRUE(link.logged("扫描结束"));
  EXPECT_EQ(link.central.scanFilter(),
            (std::vector<std::string>{"00000ff0-0000-1000-8000-00805f9b34fb", "0000180d-0000-1000-8000-00805f9b34fb"}));
  // Searching backwards from position 0 makes this a test of how the text starts.
  EXPECT_EQ(m.scanList[1].toString().rfind("BlueDeviceInfo{device: BluetoothDevice{remoteId: ", 0), 0u);
}

TEST_F(DeviceManagerTest, NativeLogLinesAreLogged) {
  start();
  link.central.emitNativeLog("gatt 133");
  // A platform call under another name must not be taken for a native log line, even though it
  // also carries a text.
  link.central.emitPlatformCall("other", std::string("x"));
  link.settle();
  EXPECT_TRUE(link.logged("蓝牙原生日志：gatt 133"));
  EXPECT_FALSE(link.logged("蓝牙原生日志：x"));
}

}  // namespace
}  // namespace pelko::testing
