// The BLE central of a Linux host: BleCentral over BlueZ's D-Bus API.
//
// What it is for. On Linux the link reaches the watch through BlueZ
// (bluetoothd, bus name "org.bluez" on the system bus). BluezCentral keeps a
// copy of BlueZ's object tree (BluezObjectTree) and maps every operation of
// the seam onto it:
//   adapter        org.bluez.Adapter1 (the configured one, else the first,
//                  preferring a powered one): Powered is the adapter state,
//                  its changes the state stream; no bus, no BlueZ or no
//                  adapter read as `unavailable` with one log line saying why
//   scanning       SetDiscoveryFilter (the service UUIDs, Transport "le"),
//                  StartDiscovery / StopDiscovery, the scan's own time-out on
//                  the loop; results from InterfacesAdded and PropertiesChanged
//                  of org.bluez.Device1 (a device counts as seen while it
//                  carries an RSSI): the address is the identifier, the
//                  name is Name, else an Alias of its own, manufacturer data
//                  in company-id order
//   devices        Connect / Disconnect; the Connected property is the
//                  connection-state stream; a device missing from the tree
//                  is connected once it appears (it stays `connecting` until
//                  then); a device removed from the tree ends its connection
//                  as a disconnection
//   discovery      once ServicesResolved holds: GattService1 and
//                  GattCharacteristic1 objects in handle order, UUIDs
//                  normalised (normalizeUuid)
//   notifications  StartNotify / StopNotify; the Value changes of a
//                  characteristic are its value stream
//   writes         WriteValue with the type "command"
//   MTU            the characteristics' MTU property while connected (the
//                  ATT default 23 without it), kept within 23..517
// dissPar, createSocket and blueLog are Android's: they complete at once
// (blueLog with no text) and the platform-call stream stays silent.
//
// Threads. The D-Bus connection is driven by a thread of its own (BluezBus);
// every reply and every signal is turned into plain values there and posted
// to the event loop as a task. All state lives on the loop's thread, and
// every BleCentral call is made there (see platform/ble_central.h).
//
// Errors. No exception leaves this class. BlueZ's error names map to the
// texts of ble_texts: NotReady to kAdapterOff; NotConnected, a link that
// went meanwhile and Failed on a write to kNotConnected; a vanished object
// (UnknownObject, UnknownMethod, DoesNotExist) on a write to
// kServiceNotFound; NotSupported to the "unsupported" texts; NotPermitted on
// a notification switch is the device's "no" (result false); the rest, and
// a call that BlueZ leaves unanswered for longer than its limit (timed on
// the loop's clock), to kNotifyRefused, kDiscoveryFailed or kOperationFailed
// after the operation.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ble_central.h"
#include "platform/bluez/bluez_object_tree.h"
#include "platform/event_loop.h"
#include "platform/event_stream.h"

namespace sdbus {
class MethodCall;
}

namespace pelko::bluez {

class BluezBus;

struct BluezOptions {
  // The bus BlueZ is on: empty for the system bus (DBUS_SYSTEM_BUS_ADDRESS
  // overrides its place), else a D-Bus address ("unix:path=...").
  std::string busAddress;
  // The adapter's object path ("/org/bluez/hci1"); empty: the first one.
  std::string adapterPath;
  // How long a call to BlueZ may stay unanswered; Connect has its own limit.
  Duration callTimeout = std::chrono::seconds(25);
  Duration connectTimeout = std::chrono::seconds(40);
  // How long discoverServices waits for ServicesResolved.
  Duration resolveTimeout = std::chrono::seconds(30);
  // Where the central's own log lines go (thread of the loop); empty: stderr.
  std::function<void(const std::string&)> log;
};

class BluezCentral final : public BleCentral {
 public:
  explicit BluezCentral(EventLoop& loop, BluezOptions options = {});
  ~BluezCentral() override;

  // --- BleCentral ------------------------------------------------------------
  void isOn(std::function<void(std::optional<bool>)> done) override;
  BleSubscription listenAdapterState(Listener<BleAdapterState> listener) override;
  void startScan(Duration timeout, std::vector<std::string> withServices, BleDone done) override;
  void stopScan(BleDone done) override;
  BleSubscription listenScanResults(Listener<std::vector<BleScanResult>> listener) override;
  void connectedSystemDevices(ResultCallback<std::vector<BleDevice>> done) override;
  void connect(const BleDevice& device, BleDone accepted) override;
  void disconnect(const BleDevice& device, BleDone done) override;
  BleSubscription listenConnectionState(const BleDevice& device, Listener<BleConnectionState> listener) override;
  BleSubscription listenMtu(const BleDevice& device, Listener<int> listener) override;
  void discoverServices(const BleDevice& device, ResultCallback<std::vector<BleService>> done) override;
  void setNotifyValue(const BleCharacteristic& characteristic, bool enable, ResultCallback<bool> done) override;
  BleSubscription listenValue(const BleCharacteristic& characteristic, Listener<BleBytes> listener) override;
  void writeWithoutResponse(const BleCharacteristic& characteristic, BleBytes value, BleDone done) override;
  void dissPar(const std::string& identifier, BleDone done) override;
  void createSocket(const std::string& identifier, BleDone done) override;
  void blueLog(ResultCallback<std::optional<std::string>> done) override;
  BleSubscription listenPlatformCalls(Listener<BlePlatformCall> listener) override;

  // --- Observation -------------------------------------------------------------
  BleAdapterState adapterState() const { return adapterState_; }
  // Why the central is unavailable ("" while it is not).
  const std::string& unavailableReason() const { return reason_; }
  // A round trip to BlueZ (Peer.Ping). `done(true)` runs once BlueZ has
  // answered, after every signal that BlueZ sent before its answer has been
  // posted to the loop; false when there is no bus or no answer.
  void roundTrip(std::function<void(bool)> done);
  std::size_t connectRequestCount() const { return connectRequests_; }
  bool isScanning() const { return scanning_; }

 private:
  struct CallResult {
    std::string error;  // the D-Bus error name; empty on success
    std::string message;
    std::map<std::string, InterfaceMap> objects;  // GetManagedObjects
    bool ok() const { return error.empty(); }
  };
  using CallDone = std::function<void(const CallResult&)>;
  struct PendingCall {
    CallDone done;
    TimerId timer = 0;
    std::uint64_t busId = 0;
  };
  struct Link {
    explicit Link(EventLoop& loop) : stateStream(loop), mtuStream(loop) {}
    BleConnectionState state = BleConnectionState::disconnected;
    int mtu = 23;
    bool discovered = false;
    bool wantConnect = false;    // connect once the device is in the tree
    bool disconnecting = false;  // our Disconnect is under way
    std::uint64_t generation = 0;
    std::map<std::uint64_t, std::pair<ResultCallback<std::vector<BleService>>, TimerId>> resolving;
    EventStream<BleConnectionState> stateStream;
    EventStream<int> mtuStream;
  };

  // Calls a method of BlueZ; `done` runs once on the loop (also on a
  // time-out after `limit`, with error kTimeoutError).
  void callBluez(const std::string& path, const std::string& interface, const std::string& member,
                 std::function<void(sdbus::MethodCall&)> arguments, Duration limit, CallDone done,
                 bool listsObjects = false);
  void finishCall(std::uint64_t id, const CallResult& result);
  void post(EventLoop::Task task);

  // Bus events, on the loop.
  void loadObjects();
  void objectsLoaded(const CallResult& result);
  void interfacesAdded(const std::string& path, const InterfaceMap& interfaces);
  void interfacesRemoved(const std::string& path, const std::vector<std::string>& interfaces);
  void propertiesChanged(const std::string& path, const std::string& interface, const PropertyMap& changed,
                         const std::vector<std::string>& invalidated);
  void bluezGone(const std::string& reason);
  void busLost(const std::string& why);

  void chooseAdapter();
  void unavailable(const std::string& reason);
  void setAdapterState(BleAdapterState state);
  void log(const std::string& line);

  Link& linkFor(const std::string& identifier);
  void setState(Link& link, BleConnectionState state);
  void linkUp(const std::string& identifier);
  void linkDown(const std::string& identifier);
  void issueConnect(const std::string& identifier, const std::string& path);
  void connectedChanged(const std::string& identifier, bool connected);
  void servicesResolved(const std::string& identifier, const std::string& devicePath);
  std::vector<BleService> services(const std::string& identifier, const std::string& devicePath) const;
  int deviceMtu(const std::string& devicePath) const;
  void mtuChanged(const std::string& devicePath);
  std::optional<std::string> devicePath(const std::string& identifier) const;
  // The characteristic's object path, or the error text.
  std::optional<std::string> characteristicPath(const BleCharacteristic& c, std::string& path) const;
  BleCharacteristicProperties flagsOf(const std::string& path) const;

  void endScan();
  void deviceSeen(const std::string& path);
  std::string displayName(const PropertyMap& device) const;
  // The device's kind from its address type and class (an LE discovery
  // found it when `seenOnLe`).
  static BleDeviceType deviceType(const PropertyMap& device, bool seenOnLe);
  EventStream<BleBytes>& valueStream(const std::string& key);

  EventLoop& loop_;
  BluezOptions options_;
  std::shared_ptr<bool> alive_;
  std::unique_ptr<BluezBus> bus_;
  BluezObjectTree tree_;
  bool loaded_ = false;
  std::uint64_t loadGeneration_ = 0;
  std::string adapterPath_;
  BleAdapterState adapterState_ = BleAdapterState::unknown;
  std::string reason_;
  std::vector<std::function<void(std::optional<bool>)>> isOnWaiting_;
  EventStream<BleAdapterState> adapterStream_;
  EventStream<std::vector<BleScanResult>> scanStream_;
  EventStream<BlePlatformCall> platformStream_;
  std::map<std::string, std::unique_ptr<Link>> links_;
  std::map<std::string, std::unique_ptr<EventStream<BleBytes>>> values_;
  std::map<std::uint64_t, PendingCall> calls_;
  std::uint64_t nextCall_ = 1;
  // Scan.
  bool scanning_ = false;
  std::uint64_t scanGeneration_ = 0;
  bool discoveryStarted_ = false;
  std::vector<std::string> scanFilter_;
  std::vector<BleScanResult> scanResults_;
  BleDone scanDone_;
  TimerId scanTimer_ = 0;
  std::size_t connectRequests_ = 0;
};

}  // namespace pelko::bluez
