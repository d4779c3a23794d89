// The simulated BLE central: the BleCentral that tests, the demo and the
// benchmarks run the link against, with the simulated peripherals
// (SimulatedWatch, SimulatedHeartRateStrap) in its radio range.
//
// It keeps the adapter state, the scan and its result list, one link state
// per device identifier (connection state, MTU, whether services were
// discovered, which notifications are on) and the value streams of the
// characteristics. Everything it reports reaches the caller as tasks posted
// to its loop, in the order the causes happened; with a virtual clock every
// run with the same inputs is the same run.
//
// Link timing: by default a link has no latency (a write reaches the
// peripheral in the next task, a notification the logic likewise). With
// LinkTiming set, every packet in either direction waits for a slot of the
// connection: at most `packetsPerInterval` packets per `connectionInterval`
// (0: no limit), delivered at the end of their interval; a write completes
// when its packet has gone. `connectDelay` is the time from the connect
// request to the connection.
//
// The adapter starts `on` (configurable). Switching it off or making it
// unavailable posts the adapter state, ends the scan and reports every
// connected or connecting device `disconnected`.
//
// Used on the loop's thread only. Peripherals register themselves and must be
// destroyed before the central.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ble_central.h"
#include "platform/event_loop.h"
#include "sim/event_stream.h"

namespace pelko::sim {

class SimulatedPeripheral;
struct GattCharacteristicSpec;

struct LinkTiming {
  Duration connectionInterval{};  // zero: no latency
  int packetsPerInterval = 0;     // zero: no limit per interval
  Duration connectDelay{};
};

struct CentralOptions {
  BleAdapterState adapterState = BleAdapterState::on;
  int maxMtu = 517;
  // Report a device at every advertisement during a scan, not only once.
  bool continuousUpdates = false;
  LinkTiming timing;
  std::optional<std::string> blueLogAnswer = std::string();
};

class SimulatedCentral final : public BleCentral {
 public:
  explicit SimulatedCentral(EventLoop& loop, CentralOptions options = {});
  ~SimulatedCentral() override;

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

  // --- Control of the simulation ---------------------------------------------
  EventLoop& loop() const { return loop_; }
  void setAdapterState(BleAdapterState state);
  BleAdapterState adapterState() const { return adapterState_; }
  void setLinkTiming(LinkTiming timing) { options_.timing = timing; }
  const LinkTiming& linkTiming() const { return options_.timing; }
  void setContinuousUpdates(bool on) { options_.continuousUpdates = on; }
  void setBlueLogAnswer(std::optional<std::string> answer) { options_.blueLogAnswer = std::move(answer); }
  // Fault: disconnect requests fail with this error (the link stays as it
  // is); none restores them.
  void setDisconnectError(std::optional<BleError> error) { disconnectError_ = std::move(error); }
  // The platform side calls into the library ("blueLog" with a log line...).
  void emitPlatformCall(std::string method, std::optional<std::string> argument);
  void emitNativeLog(std::string line) { emitPlatformCall("blueLog", std::move(line)); }

  // --- Observation -------------------------------------------------------------
  bool isScanning() const { return scanning_; }
  const std::vector<std::string>& scanFilter() const { return scanFilter_; }
  std::size_t scanStartCount() const { return scanStarts_; }
  std::size_t connectRequestCount() const { return connectRequests_; }
  BleConnectionState connectionState(const std::string& identifier) const;
  const std::vector<std::string>& dissParCalls() const { return dissParCalls_; }
  const std::vector<std::string>& createSocketCalls() const { return createSocketCalls_; }
  std::size_t listenerCount() const;  // all live stream listeners, for leak checks

 private:
  friend class SimulatedPeripheral;

  struct Link {
    explicit Link(EventLoop& loop) : stateStream(loop), mtuStream(loop) {}
    BleConnectionState state = BleConnectionState::disconnected;
    int mtu = 23;
    bool discovered = false;
    std::set<std::string> notifying;  // "service|characteristic"
    std::uint64_t generation = 0;     // changes whenever the link goes up or down
    TimePoint connectedAt{};
    TimePoint slotEnd{};
    int slotCount = 0;
    EventStream<BleConnectionState> stateStream;
    EventStream<int> mtuStream;
  };

  // Peripheral side.
  void attach(SimulatedPeripheral* p);
  void detach(SimulatedPeripheral* p);
  void peripheralDropped(SimulatedPeripheral* p);
  void peripheralAvailabilityChanged(SimulatedPeripheral* p);
  bool peripheralNotify(SimulatedPeripheral* p, const std::string& serviceUuid, const std::string& characteristicUuid,
                        BleBytes value);

  Link& linkFor(const std::string& identifier);
  SimulatedPeripheral* peripheral(const std::string& identifier) const;
  bool canConnect(const SimulatedPeripheral* p) const;
  void tryEstablish(const std::string& identifier);
  void establish(const std::string& identifier, std::uint64_t generation);
  void setState(Link& link, BleConnectionState state);
  void linkDown(const std::string& identifier, bool tellPeripheral);
  // Time at which the next packet of the link goes; nullopt: at once.
  std::optional<TimePoint> reserveSlot(Link& link);
  void runAt(std::optional<TimePoint> when, EventLoop::Task task);
  // Validates a characteristic operation; an error text or nullopt (then
  // `p` and `spec` are set).
  std::optional<std::string> checkCharacteristic(const BleCharacteristic& c, const SimulatedPeripheral** p,
                                                 const GattCharacteristicSpec** spec = nullptr) const;
  // The normalised form of a UUID text, worked out once per distinct text
  // (the link names the same few characteristics on every write).
  const std::string& uuidOf(const std::string& text) const;
  std::string valueKey(const std::string& device, const std::string& service, const std::string& characteristic) const;
  EventStream<BleBytes>& valueStream(const std::string& key);
  void endScan();
  void scheduleAdvertisement(SimulatedPeripheral* p);
  void reportAdvertisement(const std::string& identifier, std::uint64_t scanGeneration);
  bool matchesFilter(const SimulatedPeripheral* p) const;
  void post(EventLoop::Task task) { loop_.post(life_.guard(std::move(task))); }

  EventLoop& loop_;
  CentralOptions options_;
  BleAdapterState adapterState_;
  EventStream<BleAdapterState> adapterStream_;
  EventStream<std::vector<BleScanResult>> scanStream_;
  EventStream<BlePlatformCall> platformStream_;
  std::vector<SimulatedPeripheral*> peripherals_;  // in attach order
  std::map<std::string, std::unique_ptr<Link>> links_;
  mutable std::unordered_map<std::string, std::string> uuids_;
  std::map<std::string, std::unique_ptr<EventStream<BleBytes>>> values_;
  // Scan.
  std::optional<BleError> disconnectError_;
  bool scanning_ = false;
  std::uint64_t scanGeneration_ = 0;
  std::vector<std::string> scanFilter_;
  std::vector<BleScanResult> scanResults_;
  std::set<std::string> scheduled_;  // identifiers with an advertisement report pending
  BleDone scanDone_;
  TimerId scanTimer_ = 0;
  std::size_t scanStarts_ = 0;
  std::size_t connectRequests_ = 0;
  std::vector<std::string> dissParCalls_;
  std::vector<std::string> createSocketCalls_;
  LifeToken life_;
};

}  // namespace pelko::sim
