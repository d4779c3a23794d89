// BluezCentral against the scripted BlueZ on a private bus, with the
// simulated watch behind it: the seam's operations over D-Bus, BlueZ's
// errors and D-Bus's own faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/bluez/bus_rig.h"

// sdbus-c++ 1.2 does not free the sd-bus object of a connection that fails
// to open (a bus address without a daemon): LeakSanitizer is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsystemd.so\n"; }

namespace pelko::testing {
namespace {

using namespace std::chrono_literals;
using bluez::BluezCentral;

// The long form of the 16-bit UUID 0FF0 on the Bluetooth base UUID. The scan test filters by the
// short "0FF0" and expects this long form back.
constexpr char kCommandService[] = "00000ff0-0000-1000-8000-00805f9b34fb";
// Discovery is expected to list the write characteristic at index 0 and the notifying one at index
// 1, both under the service above.
constexpr char kWrite[] = "00000001-0000-1000-8000-00805f9b34fb";
constexpr char kNotify[] = "00000002-0000-1000-8000-00805f9b34fb";

// Builds the handle from the address and UUIDs alone, not from a discovery result, so a test can
// still use it after the link or the GATT objects are gone.
BleCharacteristic handle(const char* uuid) { return BleCharacteristic{kWatchAddress, kCommandService, uuid, {}}; }

// Runs the loop on real time until `done` holds (for a central without the
// scripted BlueZ, where nothing but the bus daemon answers).
bool waitReal(EventLoop& loop, const std::function<bool()>& done) {
  // The limit is on wall-clock time, not on the loop's clock, because the answers come from a real
  // bus daemon.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    // The loop runs before each check, so `done` sees the effects of what was just dispatched.
    // `done` may also do work itself: several callers pump the scripted BlueZ inside it.
    loop.runUntilIdle();
    if (done()) return true;
    // Leaves the daemon time to run instead of spinning.
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Holds one rig and records what the central reports: connection states, MTU and notified values
// arrive through subscriptions made in link(). The helpers turn the central's callbacks into plain
// return values by running the rig until the callback has come, so tests read as straight
// sequences.
class BluezCentralTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so tests may assume a started rig.
  void SetUp() override { ASSERT_TRUE(rig.start(options())) << rig.problem; }
  // The limits matter to the tests: an unanswered write must take at least the 5 s of callTimeout,
  // and the waits around connects are chosen against connectTimeout. The test that builds a second
  // central starts from these options too.
  virtual bluez::BluezOptions options() {
    bluez::BluezOptions o;
    o.callTimeout = 5s;
    o.connectTimeout = 10s;
    return o;
  }
  BluezCentral& central() { return *rig.central; }

  // Returns the last result list reported during a two-second scan; each report replaces the one
  // before. Most tests scan first because a connect to a device BlueZ does not know stays in
  // connecting until a scan finds it.
  std::vector<BleScanResult> scan(std::vector<std::string> services, std::optional<BleError>* end = nullptr) {
    std::vector<BleScanResult> last;
    auto sub = ScopedBleSubscription(central().listenScanResults([&](const auto& r) { last = r; }));
    bool ended = false;
    central().startScan(2s, std::move(services), [&](std::optional<BleError> e) {
      ended = true;
      // Assigned on a clean end as well, which clears an error left in `end` by an earlier scan.
      if (end) *end = e;
    });
    // EXPECT, not ASSERT, because gtest's fatal macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(rig.runUntil([&] { return ended; }, 10s));
    return last;
  }

  // Connect, discover and switch notifications on; values go to `values`.
  bool link() {
    // The first state delivered is the one at the time of subscribing, which is why a first link
    // records disconnected, connecting, connected.
    states = ScopedBleSubscription(central().listenConnectionState(BleDevice::fromId(kWatchAddress), [this](const auto& s) {
      seen.push_back(s);
    }));
    mtus = ScopedBleSubscription(central().listenMtu(BleDevice::fromId(kWatchAddress), [this](const int& m) { mtu = m; }));
    central().connect(BleDevice::fromId(kWatchAddress), nullptr);
    // The wait looks at the last entry of `seen`. Before a reconnect `seen` has to end in
    // something other than connected, or be cleared, or an old entry would satisfy it at once.
    if (!rig.runUntil([&] { return !seen.empty() && seen.back() == BleConnectionState::connected; }, 20s)) return false;
    std::optional<BleResult<std::vector<BleService>>> found;
    central().discoverServices(BleDevice::fromId(kWatchAddress), [&](auto r) { found = std::move(r); });
    if (!rig.runUntil([&] { return found.has_value(); }, 20s) || !found->ok()) return false;
    services = *found->value;
    // Subscribed before notifications are switched on, so that the first value cannot slip past.
    values = ScopedBleSubscription(central().listenValue(handle(kNotify), [this](const BleBytes& v) { received.push_back(v); }));
    auto on = notify(true);
    // Both parts count: the switch can answer without an error and still say false, meaning
    // notifications stayed off.
    return on.ok() && *on.value;
  }

  // Has three outcomes: ok with true, ok with false (refused), or a failure with a text. If no
  // callback comes within the wait, the failure reads "no answer", so a time-out shows up in the
  // caller's text check.
  BleResult<bool> notify(bool enable) {
    std::optional<BleResult<bool>> r;
    central().setNotifyValue(handle(kNotify), enable, [&](BleResult<bool> x) { r = std::move(x); });
    rig.runUntil([&] { return r.has_value(); }, 60s);
    return r.value_or(BleResult<bool>::failure(BleError{"no answer", {}}));
  }

  // An empty result means the write succeeded. Inside, the outer optional tells whether the
  // callback came and the inner one carries its error, so a missing answer is not mistaken for
  // success.
  std::optional<BleError> write(BleBytes bytes) {
    std::optional<std::optional<BleError>> r;
    central().writeWithoutResponse(handle(kWrite), std::move(bytes), [&](std::optional<BleError> e) { r = e; });
    rig.runUntil([&] { return r.has_value(); }, 60s);
    return r.value_or(BleError{"no answer", {}});
  }

  // Returns void so that it can use the fatal macros, which link() cannot.
  void connectedWatch() {
    ASSERT_TRUE(link());
    ASSERT_EQ(seen.back(), BleConnectionState::connected);
  }

  // Declared first and therefore destroyed last: the subscriptions below end while the rig and its
  // central still exist.
  BusRig rig;
  ScopedBleSubscription states, mtus, values;
  // Every state since the last clear, in order. With the subscription still active after a clear,
  // the first entry is the next change, not the current state.
  std::vector<BleConnectionState> seen;
  int mtu = 0;
  std::vector<BleService> services;
  // Not cleared on a reconnect, so counts run across links.
  std::vector<BleBytes> received;
};

TEST_F(BluezCentralTest, AdapterStateAndScanWithTheServiceFilter) {
  std::optional<bool> on;
  central().isOn([&](std::optional<bool> v) { on = v; });
  // Hides the fixture's subscription of the same name within this test.
  std::vector<BleAdapterState> states;
  auto sub = ScopedBleSubscription(central().listenAdapterState([&](const auto& s) { states.push_back(s); }));
  rig.settle();
  // Compares the optional itself, so a callback that never came fails here too.
  EXPECT_EQ(on, true);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), BleAdapterState::on);

  std::optional<BleError> end;
  auto results = scan({"0FF0"}, &end);
  EXPECT_FALSE(end.has_value());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].device.identifier, kWatchAddress);
  EXPECT_EQ(results[0].device.name, "Pelko Watch");
  EXPECT_EQ(results[0].device.type, BleDeviceType::le);  // a random address
  EXPECT_EQ(results[0].rssi, -58);
  ASSERT_EQ(results[0].advertisementData.manufacturerData.size(), 1u);
  // The company id is kept apart from the data: the bytes checked next do not include it.
  EXPECT_EQ(results[0].advertisementData.manufacturerData[0].first, 0xFFFF);
  EXPECT_EQ(results[0].advertisementData.manufacturerData[0].second, (BleBytes{0x50, 0x4B, 0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(results[0].advertisementData.serviceUuids, std::vector<std::string>{kCommandService});
  EXPECT_EQ(rig.bluez->calls("SetDiscoveryFilter"), 1u);
  EXPECT_EQ(rig.bluez->calls("StopDiscovery"), 1u);  // at the scan's own time-out
  EXPECT_FALSE(central().isScanning());

  // A second scan for another service: the known device is not listed.
  EXPECT_TRUE(scan({"180D"}).empty());
}

// Walks one link through its whole life: connect, discovery, an echoed write, loss from the
// watch's side, reconnect, and a disconnect asked for by the central.
TEST_F(BluezCentralTest, ConnectDiscoverNotifyWriteAndLinkLoss) {
  rig.watch.setRawPacketHandler([this](const BleBytes& p) {
    BleBytes echo = p;
    // The extra leading byte tells the watch's echo from the bytes that were written.
    echo.insert(echo.begin(), 0xEE);
    rig.watch.sendPacket(echo);
  });
  scan({});
  connectedWatch();
  EXPECT_EQ(seen.front(), BleConnectionState::disconnected);
  EXPECT_EQ(seen[1], BleConnectionState::connecting);
  EXPECT_EQ(mtu, 247);
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].uuid, kCommandService);
  ASSERT_EQ(services[0].characteristics.size(), 2u);
  EXPECT_EQ(services[0].characteristics[0].uuid, kWrite);
  EXPECT_TRUE(services[0].characteristics[0].properties.writeWithoutResponse);
  EXPECT_TRUE(services[0].characteristics[1].properties.notify);

  EXPECT_FALSE(write({0x01, 0x02, 0x03}).has_value());
  // The write's completion does not bring the echo; that comes back separately as a notification
  // and has to be waited for.
  ASSERT_TRUE(rig.runUntil([&] { return !received.empty(); }, 5s));
  EXPECT_EQ(received[0], (BleBytes{0xEE, 0x01, 0x02, 0x03}));
  // One write carries at most MTU - 3 bytes.
  auto tooLong = write(BleBytes(245, 0x00));
  // With the MTU at 247 the limit is 247 - 3 = 244 bytes, so 245 is the shortest length that must
  // be refused.
  ASSERT_TRUE(tooLong.has_value());
  EXPECT_EQ(tooLong->text, ble_texts::kWriteTooLong);

  std::optional<std::vector<BleDevice>> connected;
  central().connectedSystemDevices([&](auto r) { connected = *r.value; });
  rig.settle();
  ASSERT_TRUE(connected.has_value());
  ASSERT_EQ(connected->size(), 1u);
  EXPECT_EQ((*connected)[0].identifier, kWatchAddress);
  EXPECT_EQ((*connected)[0].type, BleDeviceType::le);

  rig.watch.dropLink();
  ASSERT_TRUE(rig.runUntil([&] { return seen.back() == BleConnectionState::disconnected; }, 5s));
  // 23 is the smallest ATT MTU on LE; the listener is told of the fall back to it when the link is
  // lost.
  EXPECT_EQ(mtu, 23);
  auto after = write({0x01});
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->text, ble_texts::kNotConnected);

  // Reconnected: the GATT objects BlueZ kept are found again.
  seen.clear();
  ASSERT_TRUE(link());
  EXPECT_FALSE(write({0x05}).has_value());
  // Two in all: the echo from before the link loss and the one for this write.
  ASSERT_TRUE(rig.runUntil([&] { return received.size() == 2; }, 5s));

  std::optional<std::optional<BleError>> off;
  central().disconnect(BleDevice::fromId(kWatchAddress), [&](std::optional<BleError> e) { off = e; });
  ASSERT_TRUE(rig.runUntil([&] { return off.has_value(); }, 10s));
  EXPECT_FALSE(off->has_value());
  // Checked without running the loop again: the state change must have been delivered by the time
  // the disconnect callback has come.
  EXPECT_EQ(seen.back(), BleConnectionState::disconnected);
  EXPECT_FALSE(rig.watch.isConnected());
}

TEST_F(BluezCentralTest, AdapterOffEndsScanAndLinkAndRefusesNewOnes) {
  scan({});
  connectedWatch();
  bool scanEnded = false;
  // Set only when the callback carries no error, so the check below asks for a clean end, not just
  // for an end.
  central().startScan(0s, {}, [&](std::optional<BleError> e) { scanEnded = !e; });
  rig.settle();
  // Switched on the simulated side; the central learns of it through BlueZ, hence the wait.
  rig.sim.setAdapterState(BleAdapterState::off);
  ASSERT_TRUE(rig.runUntil([&] { return central().adapterState() == BleAdapterState::off; }, 5s));
  rig.settle();
  EXPECT_TRUE(scanEnded);
  EXPECT_EQ(seen.back(), BleConnectionState::disconnected);
  std::optional<BleError> refused;
  central().startScan(1s, {}, [&](std::optional<BleError> e) { refused = e; });
  central().connect(BleDevice::fromId(kWatchAddress), [&](std::optional<BleError> e) { EXPECT_TRUE(e.has_value()); });
  rig.settle();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->text, ble_texts::kAdapterOff);
  rig.sim.setAdapterState(BleAdapterState::on);
  EXPECT_TRUE(rig.runUntil([&] { return central().adapterState() == BleAdapterState::on; }, 5s));
}

// BlueZ's error replies, each on the operation it fails.
TEST_F(BluezCentralTest, ErrorRepliesMapToTheSeamsTexts) {
  std::optional<BleError> end;
  rig.bluez->failNext("StartDiscovery", "org.bluez.Error.NotReady");
  scan({}, &end);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->text, ble_texts::kAdapterOff);
  rig.bluez->failNext("StartDiscovery", "org.bluez.Error.Failed");
  scan({}, &end);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->text, ble_texts::kOperationFailed);
  // Nothing is made to fail here: this scan makes the device known for the connects that follow.
  scan({});

  // A refused connect ends as a disconnection.
  rig.bluez->failNext("Connect", "org.bluez.Error.Failed");
  auto sub = ScopedBleSubscription(central().listenConnectionState(BleDevice::fromId(kWatchAddress), [&](const auto& s) {
    seen.push_back(s);
  }));
  central().connect(BleDevice::fromId(kWatchAddress), nullptr);
  rig.settle();
  // At least the state at subscribing (disconnected), then connecting, then disconnected again.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[1], BleConnectionState::connecting);
  EXPECT_EQ(seen.back(), BleConnectionState::disconnected);
  // link() makes its own subscription that appends to `seen`; with this one still active each
  // state would be recorded twice.
  sub.cancel();
  seen.clear();

  connectedWatch();
  struct Case {
    const char* member;
    const char* error;
    std::string_view text;  // empty: the notification switch answers false
  };
  // The text depends on the call as well as the error name. Failed gives kNotifyRefused on
  // StartNotify but kNotConnected on WriteValue, and UnknownObject names the characteristic on one
  // and the service on the other. NotPermitted is no error at all but an answer of false.
  for (const Case& c : {Case{"StartNotify", "org.bluez.Error.NotPermitted", ""},
                        Case{"StartNotify", "org.bluez.Error.Failed", ble_texts::kNotifyRefused},
                        Case{"StartNotify", "org.bluez.Error.NotSupported", ble_texts::kNotifyUnsupported},
                        Case{"StartNotify", "org.freedesktop.DBus.Error.UnknownObject", ble_texts::kCharacteristicNotFound},
                        Case{"WriteValue", "org.bluez.Error.Failed", ble_texts::kNotConnected},
                        Case{"WriteValue", "org.freedesktop.DBus.Error.UnknownObject", ble_texts::kServiceNotFound},
                        Case{"WriteValue", "org.bluez.Error.InProgress", ble_texts::kOperationFailed},
                        Case{"WriteValue", "org.bluez.Error.NotSupported", ble_texts::kWriteUnsupported}}) {
    SCOPED_TRACE(std::string(c.member) + " " + c.error);
    rig.bluez->failNext(c.member, c.error);
    // Converted to a string so that the characters are compared, not the pointers.
    if (std::string(c.member) == "StartNotify") {
      auto r = notify(true);
      if (c.text.empty()) {
        ASSERT_TRUE(r.ok());
        EXPECT_FALSE(*r.value);
      } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error->text, c.text);
      }
    } else {
      auto e = write({0x01});
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(e->text, c.text);
    }
  }
  // None of them took the link down.
  EXPECT_EQ(seen.back(), BleConnectionState::connected);
  // Each prepared error was used up by one call, so a plain write goes through again.
  EXPECT_FALSE(write({0x01}).has_value());
}

// The simulated watch's own link faults, seen through BlueZ.
TEST_F(BluezCentralTest, TheWatchsLinkFaultsShowThroughBluez) {
  scan({});
  connectedWatch();
  rig.watch.setNotifyAnswer(sim::NotifyAnswer::refuse);
  auto refused = notify(true);
  ASSERT_TRUE(refused.ok());
  EXPECT_FALSE(*refused.value);
  // Unlike a refusal, which answers false, this surfaces as a failed result, with the text that
  // BlueZ's Failed error also gets.
  rig.watch.setNotifyAnswer(sim::NotifyAnswer::error);
  auto failed = notify(true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error->text, ble_texts::kNotifyRefused);
  // A late answer comes late, on the loop's clock.
  rig.watch.setNotifyAnswer(sim::NotifyAnswer::accept, 3s);
  const TimePoint asked = rig.env.loop().now();
  auto late = notify(true);
  ASSERT_TRUE(late.ok());
  EXPECT_TRUE(*late.value);
  EXPECT_GE(rig.env.loop().now() - asked, Duration(3s));

  // Discovery that fails ends the link (BlueZ drops it); an empty one lists nothing.
  central().disconnect(BleDevice::fromId(kWatchAddress), nullptr);
  rig.settle();
  // BlueZ keeps the GATT objects over a disconnect; left in place they would be found again and
  // the empty answer would not show.
  rig.bluez->removeGatt(kWatchAddress);  // no cached tree
  rig.watch.setDiscoveryAnswer(sim::DiscoveryAnswer::empty);
  seen.clear();
  // Connected by hand because link() also switches notifications on, which needs a characteristic
  // that the empty discovery does not provide.
  central().connect(BleDevice::fromId(kWatchAddress), nullptr);
  ASSERT_TRUE(rig.runUntil([&] { return !seen.empty() && seen.back() == BleConnectionState::connected; }, 10s));
  std::optional<BleResult<std::vector<BleService>>> found;
  central().discoverServices(BleDevice::fromId(kWatchAddress), [&](auto r) { found = std::move(r); });
  ASSERT_TRUE(rig.runUntil([&] { return found.has_value(); }, 40s));
  ASSERT_TRUE(found->ok());
  EXPECT_TRUE(found->value->empty());
  central().disconnect(BleDevice::fromId(kWatchAddress), nullptr);
  rig.settle();
  rig.watch.setDiscoveryAnswer(sim::DiscoveryAnswer::error);
  seen.clear();
  central().connect(BleDevice::fromId(kWatchAddress), nullptr);
  // Asks for one connected entry as well as the final disconnection, so a connect that was refused
  // outright does not pass for a link dropped by discovery.
  ASSERT_TRUE(rig.runUntil(
      [&] {
        return std::count(seen.begin(), seen.end(), BleConnectionState::connected) == 1 &&
               seen.back() == BleConnectionState::disconnected;
      },
      10s));
  found.reset();
  central().discoverServices(BleDevice::fromId(kWatchAddress), [&](auto r) { found = std::move(r); });
  ASSERT_TRUE(rig.runUntil([&] { return found.has_value(); }, 40s));
  ASSERT_FALSE(found->ok());
  EXPECT_EQ(found->error->text, ble_texts::kNotConnected);
  EXPECT_EQ(seen.back(), BleConnectionState::disconnected);
}

// Calls that BlueZ never answers end after their limit, on the loop's clock.
TEST_F(BluezCentralTest, UnansweredCallsEndAtTheirLimit) {
  scan({});
  connectedWatch();
  rig.bluez->neverAnswer("WriteValue");
  const TimePoint before = rig.env.loop().now();
  auto e = write({0x01});
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->text, ble_texts::kOperationFailed);
  // The lower bound is callTimeout: the write may not be given up before its 5 s have passed.
  EXPECT_GE(rig.env.loop().now() - before, Duration(5s));
  rig.bluez->neverAnswer("StartNotify");
  auto n = notify(true);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error->text, ble_texts::kNotifyRefused);
  // Also shows that WriteValue is answered again after the one that timed out.
  EXPECT_FALSE(write({0x02}).has_value());  // the link is still usable

  // A connect that never returns ends as a disconnection.
  central().disconnect(BleDevice::fromId(kWatchAddress), nullptr);
  rig.settle();
  rig.bluez->neverAnswer("Connect");
  seen.clear();
  central().connect(BleDevice::fromId(kWatchAddress), nullptr);
  // `seen` was cleared, so two entries are the least possible: connecting, then the disconnection.
  // The 60 s leave ample room for the 10 s connectTimeout.
  ASSERT_TRUE(rig.runUntil([&] { return seen.size() >= 2 && seen.back() == BleConnectionState::disconnected; }, 60s));
  EXPECT_EQ(seen[0], BleConnectionState::connecting);
  EXPECT_TRUE(rig.logged("Connect " + std::string(kWatchAddress) + " failed"));
}

// Takes away first the GATT objects and then the whole device under a live link, and checks that
// each loss gives its own error text.
TEST_F(BluezCentralTest, ObjectsRemovedInUse) {
  scan({});
  connectedWatch();
  // The GATT objects go: writes find no service.
  rig.bluez->removeGatt(kWatchAddress);
  // Lets the removal reach the central before the write is tried.
  rig.settle();
  auto e = write({0x01});
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->text, ble_texts::kServiceNotFound);

  // The device goes: its connection ends as a disconnection; no handle dangles.
  rig.bluez->removeDevice(kWatchAddress);
  ASSERT_TRUE(rig.runUntil([&] { return seen.back() == BleConnectionState::disconnected; }, 5s));
  EXPECT_EQ(mtu, 23);
  std::optional<BleResult<std::vector<BleService>>> found;
  central().discoverServices(BleDevice::fromId(kWatchAddress), [&](auto r) { found = std::move(r); });
  rig.settle();
  ASSERT_TRUE(found.has_value());
  ASSERT_FALSE(found->ok());
  EXPECT_EQ(found->error->text, ble_texts::kNotConnected);

  // A connect to the handle waits until a scan brings the device back.
  seen.clear();
  central().connect(BleDevice::fromId(kWatchAddress), nullptr);
  // 5 s is half of connectTimeout, so the attempt must still be waiting and not have ended.
  rig.advance(5s);
  EXPECT_EQ(seen.back(), BleConnectionState::connecting);
  central().startScan(2s, {}, nullptr);
  EXPECT_TRUE(rig.runUntil([&] { return seen.back() == BleConnectionState::connected; }, 10s));
}

TEST_F(BluezCentralTest, StrayAndOutOfRangeValuesAreHarmless) {
  rig.bluez->emitStray("/org/bluez/hci0/dev_00_11_22_33_44_55");
  rig.settle();
  std::optional<std::vector<BleDevice>> connected;
  central().connectedSystemDevices([&](auto r) { connected = *r.value; });
  rig.settle();
  // The stray signal's device must not turn up in the list.
  EXPECT_TRUE(connected && connected->empty());

  // Manufacturer data of no bytes and of 600 bytes; an RSSI far out of range.
  for (std::size_t length : {std::size_t{0}, std::size_t{600}}) {
    auto adv = rig.watch.advertisingConfig();
    // The higher company id goes in first, so the order check fails if entries merely kept their
    // order. The entry of varying length therefore comes back at index 1.
    adv.manufacturerData = {{0x004C, BleBytes(length, 0xAB)}, {0x0001, {0x01}}};
    rig.watch.setAdvertisingConfig(adv);
    auto results = scan({});
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].advertisementData.manufacturerData.size(), 2u);
    EXPECT_EQ(results[0].advertisementData.manufacturerData[0].first, 0x0001);  // company-id order
    EXPECT_EQ(results[0].advertisementData.manufacturerData[1].second.size(), length);
  }
  std::vector<BleScanResult> last;
  auto sub = ScopedBleSubscription(central().listenScanResults([&](const auto& r) { last = r; }));
  // Started with a zero duration and ended by stopScan below, so the injected RSSI values arrive
  // while the scan listener is active.
  central().startScan(0s, {}, nullptr);
  rig.settle();
  rig.bluez->injectProperty(kWatchAddress, "org.bluez.Device1", "RSSI", sdbus::Variant(std::int32_t{5000}));
  rig.settle();
  ASSERT_EQ(last.size(), 1u);
  // The reading is clamped: 5000 is reported as 20.
  EXPECT_EQ(last[0].rssi, 20);
  rig.bluez->injectProperty(kWatchAddress, "org.bluez.Device1", "RSSI", sdbus::Variant(std::string("loud")));
  rig.settle();
  EXPECT_EQ(last[0].rssi, 20);  // a value of another type is not an RSSI
  central().stopScan(nullptr);

  connectedWatch();
  // MTU values are held within 23 to 517: 9 is raised to 23, 60000 is lowered to 517, and 185
  // passes unchanged.
  for (auto [sent, expected] : {std::pair{std::uint16_t{9}, 23}, std::pair{std::uint16_t{60000}, 517},
                                std::pair{std::uint16_t{185}, 185}}) {
    rig.bluez->injectProperty(kWatchAddress, "org.bluez.GattCharacteristic1", "MTU", sdbus::Variant(sent));
    rig.settle();
    EXPECT_EQ(mtu, expected) << sent;
  }
}

// One central has to follow BlueZ from on to unavailable and back to on, without being built
// again.
TEST_F(BluezCentralTest, BluezLeavingAndComingBack) {
  scan({});
  connectedWatch();
  rig.stopCentral();  // the driver needs BlueZ; restarted below
  std::vector<BleAdapterState> states;
  auto central2 = std::make_unique<BluezCentral>(rig.env.loop(), [&] {
    auto o = options();
    o.busAddress = rig.bus.address();
    o.log = [this](const std::string& l) { rig.logs.push_back(l); };
    return o;
  }());
  auto sub = ScopedBleSubscription(central2->listenAdapterState([&](const auto& s) { states.push_back(s); }));
  ASSERT_TRUE(waitReal(rig.env.loop(), [&] {
    // The scripted BlueZ answers when it is processed, so the wait has to pump it along with the
    // loop.
    rig.bluez->process();
    return central2->adapterState() == BleAdapterState::on;
  }));
  rig.bluez.reset();
  // Nothing to pump here: the scripted BlueZ is gone and the bus daemon itself reports the lost
  // name.
  ASSERT_TRUE(waitReal(rig.env.loop(), [&] { return central2->adapterState() == BleAdapterState::unavailable; }));
  EXPECT_EQ(central2->unavailableReason(), "BlueZ (org.bluez) left the bus");
  // A new instance on the same bus address, which the existing central must pick up.
  rig.bluez = std::make_unique<ScriptedBluez>(rig.bus.address(), rig.sim);
  ASSERT_TRUE(waitReal(rig.env.loop(), [&] {
    rig.bluez->process();
    return central2->adapterState() == BleAdapterState::on;
  }));
  EXPECT_EQ(states.back(), BleAdapterState::on);
  sub.cancel();
  // Ended here, after its subscription and while the loop it was given still exists.
  central2.reset();
}

TEST_F(BluezCentralTest, TheBusGoingAway) {
  scan({});
  connectedWatch();
  rig.bluez->neverAnswer("WriteValue");
  std::optional<std::optional<BleError>> pending;
  // Called directly, since write() would wait for the answer and the bus has to stop while the
  // call is open.
  central().writeWithoutResponse(handle(kWrite), {0x01}, [&](std::optional<BleError> e) { pending = e; });
  // Gets the call under way before the bus goes.
  rig.settle();
  rig.bus.stop();
  // The daemon may first tell that BlueZ left; the lost connection follows.
  ASSERT_TRUE(waitReal(rig.env.loop(), [&] { return rig.logged("Bluetooth unavailable: the D-Bus connection was lost"); }));
  // Delivers what the lost connection left queued, such as the disconnection and the open write's
  // error.
  rig.env.loop().runUntilIdle();
  EXPECT_EQ(central().adapterState(), BleAdapterState::unavailable);
  EXPECT_EQ(seen.back(), BleConnectionState::disconnected);
  ASSERT_TRUE(pending.has_value());  // the call under way ended
  EXPECT_TRUE(pending->has_value());
  std::optional<BleError> refused;
  central().startScan(1s, {}, [&](std::optional<BleError> e) { refused = e; });
  rig.env.loop().runUntilIdle();
  ASSERT_TRUE(refused.has_value());
  // New scans get the adapter-off text even though the state is unavailable, not off.
  EXPECT_EQ(refused->text, ble_texts::kAdapterOff);
}

// Without BlueZ, without the adapter asked for, without a bus: unavailable,
// with one line saying why.
TEST(BluezUnavailable, SaysWhy) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok()) << bus.error();
  EngineEnv env(busEngineOptions());
  struct Case {
    std::string address;
    bool withBluez;
    std::string adapter;
    std::string reason;
  };
  sim::SimulatedCentral sim(env.loop());
  // The second case has BlueZ running but asks for an adapter it does not offer; the third address
  // has no daemon behind it.
  for (const Case& c : {Case{bus.address(), false, "", "BlueZ (org.bluez) is not running on the bus"},
                        Case{bus.address(), true, "/org/bluez/hci7", "no Bluetooth adapter /org/bluez/hci7"},
                        Case{"unix:path=/nonexistent/pelko-bus", false, "", "no D-Bus system bus"}}) {
    SCOPED_TRACE(c.reason);
    std::unique_ptr<ScriptedBluez> bluez;
    if (c.withBluez) bluez = std::make_unique<ScriptedBluez>(bus.address(), sim);
    std::vector<std::string> logs;
    bluez::BluezOptions o;
    o.busAddress = c.address;
    o.adapterPath = c.adapter;
    o.log = [&](const std::string& l) { logs.push_back(l); };
    // Declared after the log list and the scripted BlueZ, so in each round it is destroyed before
    // both.
    BluezCentral central(env.loop(), o);
    // The outer optional tells that isOn has answered, the inner one what it said; the answer must
    // be false, not empty.
    std::optional<std::optional<bool>> on;
    central.isOn([&](std::optional<bool> v) { on = v; });
    ASSERT_TRUE(waitReal(env.loop(), [&] {
      if (bluez) bluez->process();
      return on.has_value();
    }));
    EXPECT_EQ(*on, false);
    EXPECT_EQ(central.adapterState(), BleAdapterState::unavailable);
    // rfind from position 0 tests for a prefix, so the reason may go on with further detail.
    EXPECT_EQ(central.unavailableReason().rfind(c.reason, 0), 0u) << central.unavailableReason();
    // Exactly one line: the cause must not be logged again while the central stays unavailable.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "Bluetooth unavailable: " + central.unavailableReason());
  }
}

}  // namespace
}  // namespace pelko::testing
