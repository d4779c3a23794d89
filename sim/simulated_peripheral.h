// A simulated BLE peripheral: what it advertises, its GATT database, and
// the behaviour of its link to the simulated central.
//
// A peripheral registers with one SimulatedCentral when it is made and leaves
// it (dropping a connection) when it is destroyed; it must not outlive the
// central. It advertises from the start (while not connected, unless told to
// advertise also when connected), can be switched off or taken out of reach,
// can drop the link, can refuse connections, answer service discovery with an
// error, an empty list or late, and answer a notification request with an
// error, false or late. It can also offer the standard Heart Rate service
// (0x180D) whose measurement characteristic (0x2A37) notifies a heart-rate
// value periodically while notifications are on.
//
// Subclasses (SimulatedWatch, SimulatedHeartRateStrap) add services with
// addService() and react to the protected hooks, which run inside tasks of the
// central's loop, never inside a call of the logic. notify() sends a value to
// the central; it arrives at the logic as a posted task. Used on the loop's
// thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ble_central.h"
#include "platform/event_loop.h"
#include "sim/event_stream.h"

namespace pelko::sim {

class SimulatedCentral;

inline constexpr char kHeartRateServiceUuid[] = "0000180d-0000-1000-8000-00805f9b34fb";
inline constexpr char kHeartRateMeasurementUuid[] = "00002a37-0000-1000-8000-00805f9b34fb";

struct GattCharacteristicSpec {
  std::string uuid;  // any form; stored normalised
  BleCharacteristicProperties properties;
};

struct GattServiceSpec {
  std::string uuid;  // any form; stored normalised
  std::vector<GattCharacteristicSpec> characteristics;
};

struct AdvertisingConfig {
  std::string name;                        // advertised local name ("" = none)
  std::vector<std::string> serviceUuids;   // any form; stored normalised
  std::vector<std::pair<std::uint16_t, BleBytes>> manufacturerData;
  std::optional<int> txPowerLevel;
  int rssi = -60;
  bool connectable = true;
  // A scan sees the peripheral one interval after the scan (or the
  // advertising) starts, and again every interval with continuous updates.
  Duration interval = std::chrono::milliseconds(100);
};

// How the peripheral answers a request to switch notifications.
enum class NotifyAnswer { accept, error, refuse /* answers false */ };
// How it answers service discovery.
enum class DiscoveryAnswer { normal, error, empty };

struct HeartRateOptions {
  int bpm = 72;
  Duration interval = std::chrono::seconds(1);
};

struct PeripheralConfig {
  std::string identifier;  // the system's identifier text of the device
  std::string name;        // its GAP name, what the system calls it
  AdvertisingConfig advertising;
  int maxMtu = 247;
  bool advertiseWhileConnected = false;
  BleDeviceType type = BleDeviceType::le;  // the kind the platform reports
};

class SimulatedPeripheral {
 public:
  SimulatedPeripheral(SimulatedCentral& central, PeripheralConfig config);
  SimulatedPeripheral(const SimulatedPeripheral&) = delete;
  SimulatedPeripheral& operator=(const SimulatedPeripheral&) = delete;
  virtual ~SimulatedPeripheral();

  const std::string& identifier() const { return config_.identifier; }
  const std::string& name() const { return config_.name; }
  BleDeviceType type() const { return config_.type; }
  // The handle the logic would get for this device.
  BleDevice device() const { return BleDevice{config_.identifier, config_.name, config_.type}; }

  // --- Advertising and reach ---------------------------------------------
  void setAdvertising(bool on);
  bool advertisingEnabled() const { return advertising_; }
  // True when a scan can see it now.
  bool isAdvertising() const;
  const AdvertisingConfig& advertisingConfig() const { return config_.advertising; }
  void setAdvertisingConfig(AdvertisingConfig config);
  void setRssi(int rssi);
  // Out of reach (or powered off): not seen, not connectable, and a running
  // connection is lost. Back in reach: advertises again and a pending connect
  // request completes.
  void setReachable(bool reachable);
  bool reachable() const { return reachable_; }
  // Held connected by the system (another app): listed among the system's
  // connected devices and connectable without advertising.
  void setSystemConnected(bool on);
  bool systemConnected() const { return systemConnected_; }

  // --- Link behaviour ------------------------------------------------------
  // Connect requests end in `disconnected` instead of a connection.
  void setRefuseConnections(bool refuse) { refuseConnections_ = refuse; }
  bool refusesConnections() const { return refuseConnections_; }
  // Ends the connection from the peripheral's side (link loss).
  void dropLink();
  void setDiscoveryAnswer(DiscoveryAnswer answer, Duration delay = Duration::zero()) {
    discoveryAnswer_ = answer;
    discoveryDelay_ = delay;
  }
  DiscoveryAnswer discoveryAnswer() const { return discoveryAnswer_; }
  Duration discoveryDelay() const { return discoveryDelay_; }
  // Refusing notifications: `error` fails the request, `refuse` answers
  // false; `delay` holds every answer back. A delayed answer (also of
  // discovery) that falls due after the link went fails with kNotConnected.
  void setNotifyAnswer(NotifyAnswer answer, Duration delay = Duration::zero()) {
    notifyAnswer_ = answer;
    notifyDelay_ = delay;
  }
  NotifyAnswer notifyAnswer() const { return notifyAnswer_; }
  Duration notifyDelay() const { return notifyDelay_; }
  int maxMtu() const { return config_.maxMtu; }

  // --- State ---------------------------------------------------------------
  bool isConnected() const { return connected_; }
  int mtu() const { return mtu_; }
  // Bytes one notification carries: MTU - 3.
  std::size_t notificationSize() const { return static_cast<std::size_t>(mtu_ - 3); }
  bool isNotifying(const std::string& characteristicUuid) const;
  const std::vector<GattServiceSpec>& services() const { return services_; }
  // Service and characteristic as stored, or null.
  const GattServiceSpec* findService(const std::string& serviceUuid) const;
  const GattCharacteristicSpec* findCharacteristic(const std::string& serviceUuid,
                                                   const std::string& characteristicUuid) const;
  // The same for UUIDs already normalised (normalizeUuid).
  const GattServiceSpec* findNormalizedService(const std::string& serviceUuid) const;
  const GattCharacteristicSpec* findNormalizedCharacteristic(const std::string& serviceUuid,
                                                             const std::string& characteristicUuid) const;
  std::size_t connectionCount() const { return connectionCount_; }
  // Notifications that could not be sent (not connected, not enabled, too long).
  std::size_t droppedNotifications() const { return droppedNotifications_; }

  // --- Heart rate ------------------------------------------------------------
  // Adds the Heart Rate service with its measurement characteristic.
  void offerHeartRate(HeartRateOptions options = {});
  void setHeartRate(int bpm) { heartRate_.bpm = bpm; }
  std::size_t heartRateNotifications() const { return heartRateSent_; }

 protected:
  EventLoop& loop() const;
  SimulatedCentral& central() const { return central_; }
  const LifeToken& life() const { return life_; }

  void addService(GattServiceSpec service);
  // Sends a notification; false (and counted as dropped) when the link is
  // down, notifications are off or the value is longer than MTU - 3.
  bool notify(const std::string& characteristicUuid, BleBytes value);

  // Hooks, called inside the central's tasks.
  virtual void onConnected() {}
  virtual void onDisconnected() {}
  virtual void onWrite(const std::string& serviceUuid, const std::string& characteristicUuid, const BleBytes& value) {}
  virtual void onNotifyChanged(const std::string& serviceUuid, const std::string& characteristicUuid, bool enabled) {}

 private:
  friend class SimulatedCentral;

  // Called by the central.
  void linkUp(int mtu);
  void linkDown();
  void notifyChanged(const std::string& serviceUuid, const std::string& characteristicUuid, bool enabled);
  void written(const std::string& serviceUuid, const std::string& characteristicUuid, const BleBytes& value);
  void heartRateTick(std::uint64_t generation);

  SimulatedCentral& central_;
  PeripheralConfig config_;
  std::vector<GattServiceSpec> services_;
  bool advertising_ = true;
  bool reachable_ = true;
  bool systemConnected_ = false;
  bool refuseConnections_ = false;
  DiscoveryAnswer discoveryAnswer_ = DiscoveryAnswer::normal;
  Duration discoveryDelay_{};
  NotifyAnswer notifyAnswer_ = NotifyAnswer::accept;
  Duration notifyDelay_{};
  bool connected_ = false;
  int mtu_ = 23;
  std::set<std::string> notifying_;  // characteristic UUIDs
  std::size_t connectionCount_ = 0;
  std::size_t droppedNotifications_ = 0;
  bool heartRateOffered_ = false;
  HeartRateOptions heartRate_;
  std::uint64_t heartRateGeneration_ = 0;
  std::size_t heartRateSent_ = 0;
  LifeToken life_;
};

}  // namespace pelko::sim
