/*
 * Drives the simulated Bluetooth central through a Rig that holds a watch and an event loop, and
 * checks scans, connections, writes, errors, subscriptions and packet pacing. Calls to the central
 * only post work: callbacks and events come as later tasks, so the tests let the loop run with
 * idle or advance before they look at results. Several checks made before the loop runs pin
 * exactly that. Simulated time moves with advance, and each test builds its own Rig, so no state
 * passes from one to the next.
 */
#include "sim/simulated_central.h"

#include <gtest/gtest.h>

#include "tests/sim/rig.h"

namespace pelko::sim {
namespace {

using namespace testing;

// Keeps the order of the list, so the comparisons also pin the order in which devices were found.
std::vector<std::string> names(const std::vector<BleScanResult>& results) {
  std::vector<std::string> out;
  for (const auto& r : results) out.push_back(r.device.name);
  return out;
}

// Puts three peripherals in range, two of which match the filter. The third advertises another
// service and must stay out until a scan without a filter lists it.
TEST(SimulatedCentral, ScanFindsWatchAndStrapWithUpperCaseFilter) {
  Rig rig;
  SimulatedHeartRateStrap strap(rig.central);
  SimulatedPeripheral other(rig.central, PeripheralConfig{"OTHER", "Other", {"Other", {"FEE7"}, {}, {}, -70}, 23});

  std::vector<std::vector<BleScanResult>> events;
  // Listening starts before the scan, which is why the first event is the list as it stood and the
  // second is the list being cleared.
  ScopedBleSubscription sub = rig.central.listenScanResults(
      [&](const std::vector<BleScanResult>& list) { events.push_back(list); });
  bool ended = false;
  // The filter mixes upper-case and lower-case hex digits, while the results below carry the
  // lower-case form, so the match must ignore case.
  rig.central.startScan(std::chrono::seconds(15),
                        {"00000FF0-0000-1000-8000-00805f9b34fb", "0000180D-0000-1000-8000-00805f9b34fb"},
                        [&](std::optional<BleError> e) { ended = !e; });
  EXPECT_TRUE(events.empty());  // nothing inside the call
  rig.idle();
  ASSERT_EQ(events.size(), 2u);  // the current (empty) list, then the cleared list
  EXPECT_TRUE(events[1].empty());
  rig.env.loop().advance(200ms);
  // Each event carries the whole list so far rather than only the new device: the third holds the
  // watch, the fourth the watch and the strap.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(names(events[2]), (std::vector<std::string>{"Pelko Watch"}));
  EXPECT_EQ(names(events[3]), (std::vector<std::string>{"Pelko Watch", "Polar HR Strap"}));
  const BleScanResult& watch = events[3][0];
  EXPECT_EQ(watch.rssi, -58);
  EXPECT_EQ(watch.device.identifier, rig.watch.identifier());
  EXPECT_EQ(watch.advertisementData.serviceUuids,
            (std::vector<std::string>{"00000ff0-0000-1000-8000-00805f9b34fb"}));
  ASSERT_EQ(watch.advertisementData.manufacturerData.size(), 1u);
  EXPECT_EQ(watch.advertisementData.manufacturerData[0].first, 0xFFFF);

  EXPECT_FALSE(ended);
  // With the 200 ms already passed this makes 15.2 s, just beyond the scan's 15 s.
  rig.env.loop().advance(15s);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(rig.central.isScanning());
  EXPECT_EQ(events.size(), 4u);  // one report per device and scan

  // A filter on the command service alone; no filter at all lists everyone.
  rig.central.startScan(1s, {"0ff0"}, nullptr);
  // Two seconds outlast the one-second scan, so the next scan starts after this one has ended
  // instead of cutting it short.
  rig.env.loop().advance(2s);
  EXPECT_EQ(names(events.back()), (std::vector<std::string>{"Pelko Watch"}));
  rig.central.startScan(1s, {}, nullptr);
  rig.env.loop().advance(2s);
  EXPECT_EQ(events.back().size(), 3u);
}

// Shows the three ways a scan ends before its time, and that each is reported to the callback of
// the scan it ended. A duration of 0s does not end a scan by itself: after idle the second scan is
// still running.
TEST(SimulatedCentral, ScanEndsOnStopNewScanAndAdapterOff) {
  Rig rig;
  std::vector<std::string> log;
  rig.central.startScan(0s, {}, [&](std::optional<BleError> e) { log.push_back(e ? e->text : "end1"); });
  rig.central.startScan(0s, {}, [&](std::optional<BleError> e) { log.push_back(e ? e->text : "end2"); });
  rig.idle();
  // Starting the second scan ended the first without an error.
  EXPECT_EQ(log, (std::vector<std::string>{"end1"}));
  rig.central.stopScan([&](std::optional<BleError>) { log.push_back("stopped"); });
  rig.idle();
  // The scan's own callback comes before the callback of the stop that ended it.
  EXPECT_EQ(log, (std::vector<std::string>{"end1", "end2", "stopped"}));

  rig.central.startScan(0s, {}, [&](std::optional<BleError> e) { log.push_back(e ? e->text : "end3"); });
  // Three calls in a row without running the loop: the running scan ends normally, while the one
  // started after the switch is refused with the adapter's error. The two checks below read the
  // log from its end, so they also pin that order.
  rig.central.setAdapterState(BleAdapterState::off);
  rig.central.startScan(0s, {}, [&](std::optional<BleError> e) { log.push_back(e ? e->text : "end4"); });
  rig.idle();
  EXPECT_EQ(log.back(), std::string(ble_texts::kAdapterOff));
  EXPECT_EQ(log[log.size() - 2], "end3");
}

// Follows one command from the phone to the watch and back: link, write, handler, notification.
// The handler is set for the command that phoneFrames builds below, and the reply must carry the
// same sequence number, 3.
TEST(SimulatedCentral, RoundTripWithEchoHandlerAsPostedTasks) {
  Rig rig;
  rig.watch.setHandler(1, 0, echo());
  std::vector<int> mtus;
  ScopedBleSubscription mtuSub =
      rig.central.listenMtu(rig.watch.device(), [&](const int& m) { mtus.push_back(m); });
  // After a successful link the rig has its services and its write characteristic, and
  // notifications are on; the rest of the test needs all of that.
  ASSERT_TRUE(rig.link());
  EXPECT_EQ(rig.states, (std::vector<BleConnectionState>{BleConnectionState::disconnected,
                                                         BleConnectionState::connecting,
                                                         BleConnectionState::connected}));
  // The listener first gets the value before the connection, 23, then the agreed 247. A
  // notification can hold three bytes less than the MTU, hence 244 on the next line.
  EXPECT_EQ(mtus, (std::vector<int>{23, 247}));
  EXPECT_EQ(rig.watch.notificationSize(), 244u);
  EXPECT_TRUE(rig.watch.isNotifying(kNotifyCharacteristicUuid));
  ASSERT_EQ(rig.services.size(), 1u);
  EXPECT_EQ(rig.services[0].deviceIdentifier, rig.watch.identifier());
  EXPECT_TRUE(rig.write->properties.writeWithoutResponse);

  bool written = false;
  // Two bytes of payload fit one piece of 20, so pieces[0] is the whole frame.
  const auto pieces = phoneFrames(1, 0, 3, {0x08, 0x01}, 20);
  rig.central.writeWithoutResponse(*rig.write, pieces[0], [&](std::optional<BleError> e) { written = !e; });
  EXPECT_FALSE(written);
  EXPECT_TRUE(rig.watch.requests().empty());  // the write reaches the watch in a later task
  rig.idle();
  EXPECT_TRUE(written);
  ASSERT_EQ(rig.watch.requests().size(), 1u);
  EXPECT_EQ(rig.watch.requests()[0].payload, (BleBytes{0x08, 0x01}));
  ASSERT_EQ(rig.frames.size(), 1u);
  // The length field is 13: the 11-byte head plus two bytes of payload. The two zero bytes at the
  // end are not counted in it, so the frame takes 15 bytes.
  EXPECT_EQ(rig.frames[0], (BleBytes{0xC1, 3, 0x01, 0x01, 0x00, 0x01, 13, 0, 0, 0, 0, 0x08, 0x01, 0x00, 0x00}));
}

// Takes one watch through a refusal, a wait while it is out of reach, and a disconnect, then does
// the same waiting with a device the central has never seen.
TEST(SimulatedCentral, ConnectOutcomes) {
  Rig rig;
  // Refused: connecting, then disconnected at once.
  rig.watch.setRefuseConnections(true);
  EXPECT_FALSE(rig.link());
  EXPECT_EQ(rig.states.back(), BleConnectionState::disconnected);
  // The state at the moment of listening, then connecting, then disconnected again.
  EXPECT_EQ(rig.states.size(), 3u);
  // Removes the first attempt's listener and its records, so that the next attempt is judged by
  // its own states.
  rig.stateSub.cancel();
  rig.states.clear();
  rig.watch.setRefuseConnections(false);

  // Out of reach: the request stays pending until the device is back.
  rig.watch.setReachable(false);
  EXPECT_FALSE(rig.link());
  EXPECT_EQ(rig.states.back(), BleConnectionState::connecting);
  // Half a minute changes nothing: the pending request has no timeout within that time.
  rig.env.loop().advance(30s);
  EXPECT_EQ(rig.states.back(), BleConnectionState::connecting);
  // Becoming reachable is enough to complete the waiting request; no second connect is made.
  rig.watch.setReachable(true);
  rig.idle();
  EXPECT_EQ(rig.states.back(), BleConnectionState::connected);

  // Central-side disconnect; a pending request ended by disconnect.
  bool done = false;
  rig.central.disconnect(rig.watch.device(), [&](std::optional<BleError> e) { done = !e; });
  rig.idle();
  EXPECT_TRUE(done);
  EXPECT_EQ(rig.states.back(), BleConnectionState::disconnected);
  EXPECT_FALSE(rig.watch.isConnected());

  // Made from an id alone, with no simulated peripheral behind it. Connecting to it waits like a
  // device out of reach, and disconnect is what ends the request.
  const BleDevice unknown = BleDevice::fromId("NOT-NEAR", "Gone");
  std::vector<BleConnectionState> states;
  ScopedBleSubscription s =
      rig.central.listenConnectionState(unknown, [&](const BleConnectionState& st) { states.push_back(st); });
  rig.central.connect(unknown, nullptr);
  rig.env.loop().advance(5s);
  rig.central.disconnect(unknown, nullptr);
  rig.idle();
  EXPECT_EQ(states, (std::vector<BleConnectionState>{BleConnectionState::disconnected,
                                                     BleConnectionState::connecting,
                                                     BleConnectionState::disconnected}));
}

// Checks that switching the adapter off drops all the connections, in which order this is
// reported, which errors later calls get, and that a new link works once the adapter is on again.
TEST(SimulatedCentral, AdapterOffEndsConnectionsWithStateEvents) {
  Rig rig;
  SimulatedHeartRateStrap strap(rig.central);
  ASSERT_TRUE(rig.link());
  std::vector<BleConnectionState> strapStates;
  ScopedBleSubscription s = rig.central.listenConnectionState(
      strap.device(), [&](const BleConnectionState& st) { strapStates.push_back(st); });
  rig.central.connect(strap.device(), nullptr);
  rig.idle();
  ASSERT_EQ(strapStates.back(), BleConnectionState::connected);

  std::vector<std::string> order;
  ScopedBleSubscription a = rig.central.listenAdapterState(
      [&](const BleAdapterState& st) { order.push_back(toString(st)); });
  ScopedBleSubscription w = rig.central.listenConnectionState(
      rig.watch.device(), [&](const BleConnectionState& st) { order.push_back("watch " + toString(st)); });
  // New listeners are first told the current state. Those events are let through and cleared here,
  // so that order holds only what the switch causes.
  rig.idle();
  order.clear();

  rig.central.setAdapterState(BleAdapterState::off);
  EXPECT_TRUE(order.empty());
  rig.idle();
  // The adapter's event comes before the connection's. The strap's change goes to strapStates and
  // so does not appear here.
  EXPECT_EQ(order, (std::vector<std::string>{"BluetoothAdapterState.off",
                                             "watch BluetoothConnectionState.disconnected"}));
  EXPECT_EQ(rig.states.back(), BleConnectionState::disconnected);
  EXPECT_EQ(strapStates.back(), BleConnectionState::disconnected);
  EXPECT_FALSE(rig.watch.isConnected());
  EXPECT_FALSE(strap.isConnected());

  // Starts as true so that the false expected below can only come from the callback.
  std::optional<bool> on = true;
  rig.central.isOn([&](std::optional<bool> v) { on = v; });
  std::optional<std::size_t> connected;
  rig.central.connectedSystemDevices(
      [&](BleResult<std::vector<BleDevice>> r) { connected = r.value ? r.value->size() : 99; });
  std::optional<std::string> writeError;
  rig.central.writeWithoutResponse(*rig.write, {0xC1}, [&](std::optional<BleError> e) {
    if (e) writeError = e->text;
  });
  std::optional<std::string> connectError;
  rig.central.connect(rig.watch.device(), [&](std::optional<BleError> e) {
    if (e) connectError = e->text;
  });
  rig.idle();
  EXPECT_EQ(on, false);
  EXPECT_EQ(connected, 0u);
  EXPECT_EQ(writeError, std::string(ble_texts::kNotConnected));
  EXPECT_EQ(connectError, std::string(ble_texts::kAdapterOff));

  rig.central.setAdapterState(BleAdapterState::on);
  rig.idle();
  // Being last in the log also shows that no watch event follows the adapter coming back.
  EXPECT_EQ(order.back(), "BluetoothAdapterState.on");
  rig.stateSub.cancel();
  rig.states.clear();
  EXPECT_TRUE(rig.link());
}

// Collects one result per write in the order of the calls, so each entry in the expected list
// belongs to one write. The wrong characteristics are copies of the good one with a single field
// changed, which ties each error to that field.
TEST(SimulatedCentral, CharacteristicErrors) {
  Rig rig;
  const BleCharacteristic write = rig.watch.writeCharacteristic();
  std::vector<std::string> errors;
  auto collect = [&](std::optional<BleError> e) { errors.push_back(e ? e->text : "ok"); };
  rig.central.writeWithoutResponse(write, {1}, collect);  // not connected
  rig.central.connect(rig.watch.device(), nullptr);
  rig.idle();
  rig.central.writeWithoutResponse(write, {1}, collect);  // services not discovered yet
  rig.central.discoverServices(rig.watch.device(), nullptr);
  rig.idle();
  BleCharacteristic missingService = write;
  missingService.serviceUuid = normalizeUuid("FEE7");
  rig.central.writeWithoutResponse(missingService, {1}, collect);
  BleCharacteristic missing = write;
  missing.uuid = normalizeUuid("0003");
  rig.central.writeWithoutResponse(missing, {1}, collect);
  rig.central.writeWithoutResponse(rig.watch.notifyCharacteristic(), {1}, collect);
  // One byte over the limit of 244; the write of 244 bytes below succeeds, so the pair pins the
  // edge. That second write also uses an upper-case service UUID, which must still be found.
  rig.central.writeWithoutResponse(write, BleBytes(245, 0), collect);
  BleCharacteristic upper = write;
  upper.serviceUuid = "00000FF0-0000-1000-8000-00805F9B34FB";
  rig.central.writeWithoutResponse(upper, BleBytes(244, 0), collect);
  rig.idle();
  EXPECT_EQ(errors, (std::vector<std::string>{
                        std::string(ble_texts::kNotConnected), std::string(ble_texts::kServiceNotFound),
                        std::string(ble_texts::kServiceNotFound), std::string(ble_texts::kCharacteristicNotFound),
                        std::string(ble_texts::kWriteUnsupported), std::string(ble_texts::kWriteTooLong), "ok"}));

  std::optional<std::string> notifyError;
  // The write characteristic cannot notify, so the request has to fail instead of reporting a
  // value.
  rig.central.setNotifyValue(write, true, [&](BleResult<bool> r) {
    if (r.error) notifyError = r.error->text;
  });
  rig.idle();
  EXPECT_EQ(notifyError, std::string(ble_texts::kNotifyUnsupported));
}

TEST(SimulatedCentral, CancelledSubscriptionMissesAnEventAlreadyPosted) {
  Rig rig;
  int calls = 0;
  BleSubscription sub = rig.central.listenAdapterState([&](const BleAdapterState&) { ++calls; });
  // The copy stands for the same subscription: cancelling it below also leaves sub inactive.
  BleSubscription copy = sub;
  rig.idle();
  EXPECT_EQ(calls, 1);  // the current state
  rig.central.setAdapterState(BleAdapterState::off);
  // Cancelling must hold back even an event that is waiting in the loop, so a listener's captures
  // may go away once cancel has returned.
  copy.cancel();  // the event is already posted
  rig.idle();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(sub.active());
  // A listener may cancel itself while it runs.
  BleSubscription self;
  int selfCalls = 0;
  // The variable is declared first because the callback uses it. Two events are on their way, the
  // current state and the switch to on, but the first one cancels, so only one call is counted.
  self = rig.central.listenAdapterState([&](const BleAdapterState&) {
    ++selfCalls;
    self.cancel();
  });
  rig.central.setAdapterState(BleAdapterState::on);
  rig.idle();
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(rig.central.listenerCount(), 0u);
}

// Covers devices that the system holds connected outside this central, and the platform calls in
// both directions.
TEST(SimulatedCentral, SystemConnectedDevicesAndPlatformCalls) {
  Rig rig;
  std::vector<BleDevice> devices;
  // Runs the loop itself, so devices is up to date when it returns.
  auto query = [&]() {
    rig.central.connectedSystemDevices([&](BleResult<std::vector<BleDevice>> r) { devices = *r.value; });
    rig.idle();
  };
  query();
  EXPECT_TRUE(devices.empty());
  // The watch now shows up as connected to the system although this central has not connected to
  // it.
  rig.watch.setSystemConnected(true);
  rig.watch.setAdvertising(false);
  query();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, "Pelko Watch");
  EXPECT_TRUE(rig.link());  // connectable without advertising

  std::optional<std::string> answer;
  rig.central.setBlueLogAnswer("native ready");
  rig.central.blueLog([&](BleResult<std::optional<std::string>> r) {
    // There are two layers to check: the call may have failed, and a successful call may still
    // carry no text.
    if (r.value && r.value->has_value()) answer = r.value->value();
  });
  std::vector<BlePlatformCall> calls;
  ScopedBleSubscription s =
      rig.central.listenPlatformCalls([&](const BlePlatformCall& c) { calls.push_back(c); });
  // Arrives at the listener as a platform call whose method is "blueLog" and whose argument is the
  // text.
  rig.central.emitNativeLog("gatt 133");
  rig.central.emitPlatformCall("other", std::nullopt);
  int done = 0;
  // Adding !e counts only callbacks without an error, so the 2 expected below means that both
  // calls succeeded.
  rig.central.dissPar("ID-1", [&](std::optional<BleError> e) { done += !e; });
  rig.central.createSocket("ID-2", [&](std::optional<BleError> e) { done += !e; });
  rig.idle();
  EXPECT_EQ(answer, "native ready");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "blueLog");
  EXPECT_EQ(calls[0].argument, "gatt 133");
  EXPECT_FALSE(calls[1].argument);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(rig.central.dissParCalls(), (std::vector<std::string>{"ID-1"}));
  EXPECT_EQ(rig.central.createSocketCalls(), (std::vector<std::string>{"ID-2"}));
}

// Gives the link real timing, to check that packets are spread over connection intervals instead
// of arriving together.
TEST(SimulatedCentral, AirTimeModelPacesPackets) {
  CentralOptions options;
  options.timing.connectionInterval = std::chrono::milliseconds(10);
  options.timing.packetsPerInterval = 2;
  options.timing.connectDelay = std::chrono::milliseconds(50);
  Rig rig({}, options);
  rig.central.connect(rig.watch.device(), nullptr);
  rig.idle();
  // Running the posted tasks does not use up the 50 ms connect delay; only advancing the clock
  // does.
  EXPECT_FALSE(rig.watch.isConnected());
  rig.env.loop().advance(50ms);
  EXPECT_TRUE(rig.watch.isConnected());
  // The watch is connected already, but link is still needed to set up rig.write.
  ASSERT_TRUE(rig.link());
  const TimePoint start = rig.env.loop().now();
  std::vector<Duration> arrivals;
  // All five writes are handed over at the same moment, so any spacing between the arrivals comes
  // from the timing model.
  for (int i = 0; i < 5; ++i) {
    rig.central.writeWithoutResponse(*rig.write, {0xAA}, [&](std::optional<BleError>) {
      arrivals.push_back(rig.env.loop().now() - start);
    });
  }
  rig.env.loop().advance(100ms);
  ASSERT_EQ(arrivals.size(), 5u);
  EXPECT_EQ(rig.watch.writtenPackets().size(), 5u);
  // Two packets per 10-ms interval, each delivered at its interval's end.
  EXPECT_EQ(arrivals[0], arrivals[1]);
  // Packets 0 and 1 share an interval, 2 and 3 the next, and 4 goes alone in the third. The first
  // pair may wait less than 10 ms, as the writes need not fall on the start of an interval; that
  // is why it only has an upper bound.
  EXPECT_EQ(arrivals[2] - arrivals[0], Duration(10ms));
  EXPECT_EQ(arrivals[4] - arrivals[2], Duration(10ms));
  EXPECT_LE(arrivals[0], Duration(10ms));
}

}  // namespace
}  // namespace pelko::sim
