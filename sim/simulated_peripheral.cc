/*
 * Keeps one simulated device's advertising data, GATT table and link flags, and tells the central
 * whenever something changes that may affect whether the device can be seen or connected. The
 * central drives the other direction: linkUp(), notifyChanged(), written() and linkDown() update
 * the state first and then run the subclass hook. Outgoing values pass through notify(), which
 * counts failures. Heart-rate values come from a self-rescheduling timer, and a generation counter
 * decides which timer chain is still current.
 */
#include "sim/simulated_peripheral.h"

#include <algorithm>

#include "sim/simulated_central.h"

namespace pelko::sim {
namespace {

void normalise(AdvertisingConfig& adv) {
  for (std::string& s : adv.serviceUuids) s = normalizeUuid(s);
}

}  // namespace

SimulatedPeripheral::SimulatedPeripheral(SimulatedCentral& central, PeripheralConfig config)
    : central_(central), config_(std::move(config)) {
  // Must precede attach(), so the central never sees UUIDs in another form. The subclass
  // constructor has not run at that point, so services_ is still empty.
  normalise(config_.advertising);
  central_.attach(this);
}

SimulatedPeripheral::~SimulatedPeripheral() {
  ++heartRateGeneration_;
  // The subclass part is already destroyed here, so a hook reached from this call would run the
  // empty base version.
  central_.detach(this);
}

EventLoop& SimulatedPeripheral::loop() const { return central_.loop(); }

void SimulatedPeripheral::setAdvertising(bool on) {
  advertising_ = on;
  central_.peripheralAvailabilityChanged(this);
}

bool SimulatedPeripheral::isAdvertising() const {
  return reachable_ && advertising_ && (!connected_ || config_.advertiseWhileConnected);
}

// Replaces the whole configuration, including the Heart Rate UUID that offerHeartRate() put in the
// list; pass it again if it should stay advertised.
void SimulatedPeripheral::setAdvertisingConfig(AdvertisingConfig config) {
  config_.advertising = std::move(config);
  normalise(config_.advertising);
  central_.peripheralAvailabilityChanged(this);
}

void SimulatedPeripheral::setRssi(int rssi) { config_.advertising.rssi = rssi; }

void SimulatedPeripheral::setReachable(bool reachable) {
  // Set before the drop, so that isAdvertising() already answers false while the central handles
  // the lost link.
  reachable_ = reachable;
  if (!reachable && connected_) central_.peripheralDropped(this);
  central_.peripheralAvailabilityChanged(this);
}

void SimulatedPeripheral::setSystemConnected(bool on) {
  systemConnected_ = on;
  central_.peripheralAvailabilityChanged(this);
}

void SimulatedPeripheral::dropLink() {
  if (connected_) central_.peripheralDropped(this);
}

bool SimulatedPeripheral::isNotifying(const std::string& characteristicUuid) const {
  return notifying_.count(normalizeUuid(characteristicUuid)) != 0;
}

const GattServiceSpec* SimulatedPeripheral::findService(const std::string& serviceUuid) const {
  return findNormalizedService(normalizeUuid(serviceUuid));
}

const GattCharacteristicSpec* SimulatedPeripheral::findCharacteristic(const std::string& serviceUuid,
                                                                      const std::string& characteristicUuid) const {
  return findNormalizedCharacteristic(normalizeUuid(serviceUuid), normalizeUuid(characteristicUuid));
}

// Compares plain text, so the argument must be normalised. The pointer leads into services_ and
// can dangle after a later addService(), which may move the vector's elements.
const GattServiceSpec* SimulatedPeripheral::findNormalizedService(const std::string& uuid) const {
  for (const GattServiceSpec& s : services_) {
    if (s.uuid == uuid) return &s;
  }
  return nullptr;
}

const GattCharacteristicSpec* SimulatedPeripheral::findNormalizedCharacteristic(const std::string& serviceUuid,
                                                                                const std::string& uuid) const {
  const GattServiceSpec* s = findNormalizedService(serviceUuid);
  if (s == nullptr) return nullptr;
  for (const GattCharacteristicSpec& c : s->characteristics) {
    if (c.uuid == uuid) return &c;
  }
  return nullptr;
}

void SimulatedPeripheral::addService(GattServiceSpec service) {
  service.uuid = normalizeUuid(service.uuid);
  for (GattCharacteristicSpec& c : service.characteristics) c.uuid = normalizeUuid(c.uuid);
  services_.push_back(std::move(service));
}

bool SimulatedPeripheral::notify(const std::string& characteristicUuid, BleBytes value) {
  const std::string uuid = normalizeUuid(characteristicUuid);
  const GattServiceSpec* owner = nullptr;
  // Callers name only the characteristic, so its service is searched for here; if several services
  // contain the UUID, the first one added wins.
  for (const GattServiceSpec& s : services_) {
    for (const GattCharacteristicSpec& c : s.characteristics) {
      if (c.uuid == uuid) owner = &s;
    }
    if (owner != nullptr) break;
  }
  if (!connected_ || owner == nullptr || !central_.peripheralNotify(this, owner->uuid, uuid, std::move(value))) {
    ++droppedNotifications_;
    return false;
  }
  return true;
}

void SimulatedPeripheral::offerHeartRate(HeartRateOptions options) {
  heartRate_ = options;
  // A repeated call only replaces the rate and interval; the service is not added twice.
  if (heartRateOffered_) return;
  heartRateOffered_ = true;
  BleCharacteristicProperties notifyOnly;
  notifyOnly.notify = true;
  addService(GattServiceSpec{kHeartRateServiceUuid, {GattCharacteristicSpec{kHeartRateMeasurementUuid, notifyOnly}}});
  auto& advertised = config_.advertising.serviceUuids;
  if (std::find(advertised.begin(), advertised.end(), kHeartRateServiceUuid) == advertised.end()) {
    advertised.push_back(kHeartRateServiceUuid);
  }
}

void SimulatedPeripheral::linkUp(int mtu) {
  connected_ = true;
  mtu_ = mtu;
  notifying_.clear();
  ++connectionCount_;
  // Retires any tick still pending from an earlier link; notifications start switched off on every
  // connection.
  ++heartRateGeneration_;
  onConnected();
}

void SimulatedPeripheral::linkDown() {
  connected_ = false;
  mtu_ = 23;
  notifying_.clear();
  ++heartRateGeneration_;
  onDisconnected();
  // Comes after connected_ is cleared, because isAdvertising() can turn true again at this point.
  central_.peripheralAvailabilityChanged(this);
}

void SimulatedPeripheral::notifyChanged(const std::string& serviceUuid, const std::string& characteristicUuid,
                                        bool enabled) {
  if (enabled) {
    notifying_.insert(characteristicUuid);
  } else {
    notifying_.erase(characteristicUuid);
  }
  if (heartRateOffered_ && characteristicUuid == kHeartRateMeasurementUuid) {
    // Enabling twice must not leave two timers running: the new number makes the earlier chain
    // stop at its next tick. The first value goes out one interval after enabling.
    const std::uint64_t generation = ++heartRateGeneration_;
    if (enabled) {
      loop().schedule(heartRate_.interval, life_.guard([this, generation]() { heartRateTick(generation); }));
    }
  }
  onNotifyChanged(serviceUuid, characteristicUuid, enabled);
}

void SimulatedPeripheral::written(const std::string& serviceUuid, const std::string& characteristicUuid,
                                  const BleBytes& value) {
  onWrite(serviceUuid, characteristicUuid, value);
}

void SimulatedPeripheral::heartRateTick(std::uint64_t generation) {
  // A stale tick returns without rescheduling, which ends its chain.
  if (generation != heartRateGeneration_ || !connected_ || !isNotifying(kHeartRateMeasurementUuid)) return;
  const int bpm = std::clamp(heartRate_.bpm, 0, 0xFFFF);
  BleBytes value;
  if (bpm <= 0xFF) {
    value = {0x00, static_cast<std::uint8_t>(bpm)};
  } else {
    // Low byte first: 300 is 0x012C and is sent as 01 2C 01, while 72 takes the short form 00 48.
    value = {0x01, static_cast<std::uint8_t>(bpm & 0xFF), static_cast<std::uint8_t>(bpm >> 8)};
  }
  if (notify(kHeartRateMeasurementUuid, std::move(value))) ++heartRateSent_;
  // Reschedules even when notify() failed, so one dropped value does not end the series. The
  // interval is read afresh each time.
  loop().schedule(heartRate_.interval, life_.guard([this, generation]() { heartRateTick(generation); }));
}

}  // namespace pelko::sim
