/*
 * Plays a Bluetooth LE central inside one process, joining callers that scan, connect, write and
 * listen to the simulated peripherals attached to it. Completion callbacks run later as event loop
 * tasks, some after a configured delay. State for a device sits in a Link keyed by its identifier,
 * whose generation number changes when a connection is requested, settled or lost, so that a task
 * started under an older number knows it is stale. A usual run is scan, connect, discover
 * services, enable notifications, then exchange values. Characteristic calls fail until discovery
 * has finished on the current connection.
 */
#include "sim/simulated_central.h"

#include <algorithm>

#include "sim/simulated_peripheral.h"

namespace pelko::sim {
namespace {

// A pending attempt counts as up too, so connect() does not start a second one, and disconnect()
// or an adapter change cancels it.
bool isUp(BleConnectionState s) { return s == BleConnectionState::connected || s == BleConnectionState::connecting; }

BleError error(std::string_view text) { return BleError{std::string(text), std::nullopt}; }

}  // namespace

// Normalises each spelling of a UUID once and remembers the result. The returned reference has to
// stay valid while entries are added, since valueKey() holds one across a second call and queued
// writes keep pointers to two.
const std::string& SimulatedCentral::uuidOf(const std::string& text) const {
  auto it = uuids_.find(text);
  if (it == uuids_.end()) it = uuids_.emplace(text, normalizeUuid(text)).first;
  return it->second;
}

// Joins the identifier as given and both UUIDs in normal form, so different spellings of one UUID
// lead to the same value stream.
std::string SimulatedCentral::valueKey(const std::string& device, const std::string& service,
                                       const std::string& characteristic) const {
  const std::string& s = uuidOf(service);
  const std::string& c = uuidOf(characteristic);
  std::string key;
  key.reserve(device.size() + s.size() + c.size() + 2);
  key += device;
  key += '|';
  key += s;
  key += '|';
  key += c;
  return key;
}

// adapterState_ reads the options_ member because the parameter has been moved from by then; this
// needs options_ to be declared ahead of adapterState_ in the class.
SimulatedCentral::SimulatedCentral(EventLoop& loop, CentralOptions options)
    : loop_(loop),
      options_(std::move(options)),
      adapterState_(options_.adapterState),
      adapterStream_(loop),
      scanStream_(loop),
      platformStream_(loop) {}

SimulatedCentral::~SimulatedCentral() {
  if (scanTimer_ != 0) loop_.cancel(scanTimer_);
}

// --- Adapter -----------------------------------------------------------------

void SimulatedCentral::isOn(std::function<void(std::optional<bool>)> done) {
  // Taken at the time of the call, so a change before the callback runs does not show in the
  // answer.
  const BleAdapterState s = adapterState_;
  post([done = std::move(done), s]() {
    if (!done) return;
    if (s == BleAdapterState::unknown) {
      done(std::nullopt);
    } else {
      done(s == BleAdapterState::on);
    }
  });
}

BleSubscription SimulatedCentral::listenAdapterState(Listener<BleAdapterState> listener) {
  return adapterStream_.listen(std::move(listener), adapterState_);
}

void SimulatedCentral::setAdapterState(BleAdapterState state) {
  if (state == adapterState_) return;
  adapterState_ = state;
  adapterStream_.emit(state);
  // Coming back on restarts nothing: leaving that state ended the scan and took pending attempts
  // down, so callers have to ask again.
  if (state == BleAdapterState::on) return;
  if (scanning_) endScan();
  // Identifiers are gathered first so that links_ is not being walked while linkDown() looks links
  // up in it and calls out to peripherals.
  std::vector<std::string> up;
  for (auto& [id, link] : links_) {
    if (isUp(link->state)) up.push_back(id);
  }
  for (const std::string& id : up) linkDown(id, true);
}

// --- Scanning ------------------------------------------------------------------

void SimulatedCentral::startScan(Duration timeout, std::vector<std::string> withServices, BleDone done) {
  if (adapterState_ != BleAdapterState::on) {
    post([done = std::move(done)]() {
      if (done) done(error(ble_texts::kAdapterOff));
    });
    return;
  }
  // A scan already running is finished first, which queues its callback before scanDone_ is
  // replaced below.
  if (scanning_) endScan();
  scanning_ = true;
  // endScan() raises the number as well: replacing a scan with number 1 goes through 2 to 3, and
  // reports still queued with 1 are dropped.
  ++scanGeneration_;
  ++scanStarts_;
  scanFilter_.clear();
  for (const std::string& s : withServices) scanFilter_.push_back(normalizeUuid(s));
  scanResults_.clear();
  scheduled_.clear();
  scanDone_ = std::move(done);
  // Clears what listeners hold from the previous scan.
  scanStream_.emit({});
  // Without a positive timeout the scan runs until stopScan(), another startScan() or the adapter
  // leaving the on state. `done` answers the end of the scan, not its start.
  if (timeout > Duration::zero()) {
    const std::uint64_t generation = scanGeneration_;
    scanTimer_ = loop_.schedule(timeout, life_.guard([this, generation]() {
      // The timer has fired, so its id is dropped before endScan() would try to cancel it.
      scanTimer_ = 0;
      if (scanning_ && scanGeneration_ == generation) endScan();
    }));
  }
  for (SimulatedPeripheral* p : peripherals_) scheduleAdvertisement(p);
}

// Ending the scan queues the callback given to startScan() ahead of this one. Stopping with no
// scan running also reports success.
void SimulatedCentral::stopScan(BleDone done) {
  if (scanning_) endScan();
  post([done = std::move(done)]() {
    if (done) done(std::nullopt);
  });
}

// Shared end for timeout, stop, restart and adapter loss. Report tasks already on the loop are not
// cancelled; the raised generation makes them return early. scanResults_ is kept, so the last list
// stays available to new listeners.
void SimulatedCentral::endScan() {
  scanning_ = false;
  ++scanGeneration_;
  if (scanTimer_ != 0) {
    loop_.cancel(scanTimer_);
    scanTimer_ = 0;
  }
  scheduled_.clear();
  // Moved out and cleared so that the callback runs once per scan.
  BleDone done = std::move(scanDone_);
  scanDone_ = nullptr;
  if (done) {
    post([done = std::move(done)]() { done(std::nullopt); });
  }
}

BleSubscription SimulatedCentral::listenScanResults(Listener<std::vector<BleScanResult>> listener) {
  return scanStream_.listen(std::move(listener), scanResults_);
}

// One shared UUID is enough. An empty filter lets any peripheral through; with a filter set, a
// peripheral that advertises no services is not reported.
bool SimulatedCentral::matchesFilter(const SimulatedPeripheral* p) const {
  if (scanFilter_.empty()) return true;
  for (const std::string& s : p->advertisingConfig().serviceUuids) {
    if (std::find(scanFilter_.begin(), scanFilter_.end(), s) != scanFilter_.end()) return true;
  }
  return false;
}

// Queues one report, an advertising interval from now. startScan(), a change in availability and
// the previous report lead here, and scheduled_ keeps them from starting two chains for one
// peripheral.
void SimulatedCentral::scheduleAdvertisement(SimulatedPeripheral* p) {
  if (!scanning_ || !p->isAdvertising() || !matchesFilter(p)) return;
  const std::string& id = p->identifier();
  if (scheduled_.count(id) != 0) return;
  // Without continuous updates a device already listed in this scan needs no further report.
  if (!options_.continuousUpdates) {
    const bool listed = std::any_of(scanResults_.begin(), scanResults_.end(),
                                    [&](const BleScanResult& r) { return r.device.identifier == id; });
    if (listed) return;
  }
  scheduled_.insert(id);
  const std::uint64_t generation = scanGeneration_;
  loop_.schedule(p->advertisingConfig().interval,
                 life_.guard([this, id, generation]() { reportAdvertisement(id, generation); }));
}

void SimulatedCentral::reportAdvertisement(const std::string& identifier, std::uint64_t scanGeneration) {
  // A stale report has to leave before the erase: scheduled_ may hold a mark set by the newer
  // scan, and removing it would allow a second chain.
  if (!scanning_ || scanGeneration != scanGeneration_) return;
  scheduled_.erase(identifier);
  // Looked up again by identifier, since the peripheral may have been detached or stopped
  // advertising during the interval.
  SimulatedPeripheral* p = peripheral(identifier);
  if (p == nullptr || !p->isAdvertising() || !matchesFilter(p)) return;
  const AdvertisingConfig& adv = p->advertisingConfig();
  BleScanResult result;
  result.device = BleDevice{identifier, adv.name, p->type()};
  result.advertisementData.advName = adv.name;
  result.advertisementData.txPowerLevel = adv.txPowerLevel;
  result.advertisementData.connectable = adv.connectable;
  result.advertisementData.manufacturerData = adv.manufacturerData;
  result.advertisementData.serviceUuids = adv.serviceUuids;
  result.rssi = adv.rssi;
  result.timeStamp = loop_.now();
  // A repeated report replaces the old entry in place, keeping one entry per device in order of
  // first sighting.
  auto it = std::find_if(scanResults_.begin(), scanResults_.end(),
                         [&](const BleScanResult& r) { return r.device.identifier == identifier; });
  if (it == scanResults_.end()) {
    scanResults_.push_back(std::move(result));
  } else {
    *it = std::move(result);
  }
  scanStream_.emit(scanResults_);
  if (options_.continuousUpdates) scheduleAdvertisement(p);
}

// Gives success with an empty list while the adapter is not on. A peripheral connected through
// this central is listed without further conditions; one held by the system must also be
// reachable.
void SimulatedCentral::connectedSystemDevices(ResultCallback<std::vector<BleDevice>> done) {
  std::vector<BleDevice> devices;
  if (adapterState_ == BleAdapterState::on) {
    for (const SimulatedPeripheral* p : peripherals_) {
      const bool ours = connectionState(p->identifier()) == BleConnectionState::connected;
      if (ours || (p->systemConnected() && p->reachable())) devices.push_back(p->device());
    }
  }
  post([done = std::move(done), devices = std::move(devices)]() mutable {
    if (done) done(BleResult<std::vector<BleDevice>>::success(std::move(devices)));
  });
}

// --- Devices -------------------------------------------------------------------

SimulatedCentral::Link& SimulatedCentral::linkFor(const std::string& identifier) {
  // Created on first use, which lets callers subscribe before connecting. The Link sits behind a
  // pointer, so a Link& stays valid when the map grows, and it is kept after a disconnect so that
  // its generation goes on counting.
  auto& slot = links_[identifier];
  if (!slot) slot = std::make_unique<Link>(loop_);
  return *slot;
}

SimulatedPeripheral* SimulatedCentral::peripheral(const std::string& identifier) const {
  for (SimulatedPeripheral* p : peripherals_) {
    if (p->identifier() == identifier) return p;
  }
  return nullptr;
}

// Unlike linkFor(), this creates no link; an unknown identifier counts as disconnected.
BleConnectionState SimulatedCentral::connectionState(const std::string& identifier) const {
  auto it = links_.find(identifier);
  return it == links_.end() ? BleConnectionState::disconnected : it->second->state;
}

// A device the system already holds need not advertise; any other has to have connectable
// advertising enabled.
bool SimulatedCentral::canConnect(const SimulatedPeripheral* p) const {
  if (adapterState_ != BleAdapterState::on || !p->reachable()) return false;
  return p->systemConnected() || (p->advertisingEnabled() && p->advertisingConfig().connectable);
}

void SimulatedCentral::setState(Link& link, BleConnectionState state) {
  link.state = state;
  link.stateStream.emit(state);
}

// `accepted` reports that the request was taken, not that the link is up; the outcome arrives
// through listenConnectionState(). A request on a link that is connected or pending is accepted
// and changes nothing.
void SimulatedCentral::connect(const BleDevice& device, BleDone accepted) {
  ++connectRequests_;
  if (adapterState_ != BleAdapterState::on) {
    post([accepted = std::move(accepted)]() {
      if (accepted) accepted(error(ble_texts::kAdapterOff));
    });
    return;
  }
  Link& link = linkFor(device.identifier);
  post([accepted = std::move(accepted)]() {
    if (accepted) accepted(std::nullopt);
  });
  if (isUp(link.state)) return;
  ++link.generation;
  setState(link, BleConnectionState::connecting);
  tryEstablish(device.identifier);
}

// If the peripheral is missing or cannot be connected, the link stays in connecting without a
// timeout until attach() or peripheralAvailabilityChanged() tries again. Several attempts may be
// queued under one generation; the first to be settled raises it in establish() and the rest drop
// out.
void SimulatedCentral::tryEstablish(const std::string& identifier) {
  Link& link = linkFor(identifier);
  if (link.state != BleConnectionState::connecting) return;
  SimulatedPeripheral* p = peripheral(identifier);
  if (p == nullptr || !canConnect(p)) return;
  const std::uint64_t generation = link.generation;
  const Duration delay = options_.timing.connectDelay;
  auto task = [this, identifier, generation]() { establish(identifier, generation); };
  if (delay > Duration::zero()) {
    loop_.schedule(delay, life_.guard(std::move(task)));
  } else {
    post(std::move(task));
  }
}

void SimulatedCentral::establish(const std::string& identifier, std::uint64_t generation) {
  Link& link = linkFor(identifier);
  if (link.generation != generation || link.state != BleConnectionState::connecting) return;
  SimulatedPeripheral* p = peripheral(identifier);
  if (p == nullptr || !canConnect(p)) return;  // stays pending
  ++link.generation;
  // A refusal ends the attempt, unlike an unreachable peripheral, which leaves it pending; trying
  // again takes a new connect().
  if (p->refusesConnections()) {
    setState(link, BleConnectionState::disconnected);
    return;
  }
  // Discovery and notifications start afresh on each connection, and packet slots are counted from
  // this moment.
  link.discovered = false;
  link.notifying.clear();
  link.connectedAt = loop_.now();
  link.slotEnd = link.connectedAt;
  link.slotCount = 0;
  setState(link, BleConnectionState::connected);
  // The smaller side decides: 517 here and 247 on the peripheral give 247. The connected state is
  // emitted before the MTU, and the peripheral is told last, when the link is complete.
  link.mtu = std::min(options_.maxMtu, p->maxMtu());
  link.mtuStream.emit(link.mtu);
  p->linkUp(link.mtu);
}

void SimulatedCentral::disconnect(const BleDevice& device, BleDone done) {
  // A configured error makes the call fail and leaves the link as it was.
  if (disconnectError_) {
    post([done = std::move(done), error = *disconnectError_]() {
      if (done) done(error);
    });
    return;
  }
  // This also cancels an attempt still in connecting. A link that is already down gives success.
  if (isUp(connectionState(device.identifier))) linkDown(device.identifier, true);
  post([done = std::move(done)]() {
    if (done) done(std::nullopt);
  });
}

// Ends a connected or pending link. The raised generation makes queued discovery, notify and write
// tasks answer kNotConnected, and queued notifications are dropped.
void SimulatedCentral::linkDown(const std::string& identifier, bool tellPeripheral) {
  Link& link = linkFor(identifier);
  // Read before the state is overwritten: a peripheral whose link was merely pending got no
  // linkUp(), so it gets no linkDown() either.
  const bool wasConnected = link.state == BleConnectionState::connected;
  ++link.generation;
  link.discovered = false;
  link.notifying.clear();
  setState(link, BleConnectionState::disconnected);
  // 23 is the default ATT MTU; listeners hear of the return to it if another value was in force.
  if (link.mtu != 23) {
    link.mtu = 23;
    link.mtuStream.emit(23);
  }
  if (wasConnected && tellPeripheral) {
    if (SimulatedPeripheral* p = peripheral(identifier)) p->linkDown();
  }
}

BleSubscription SimulatedCentral::listenConnectionState(const BleDevice& device,
                                                        Listener<BleConnectionState> listener) {
  Link& link = linkFor(device.identifier);
  return link.stateStream.listen(std::move(listener), link.state);
}

BleSubscription SimulatedCentral::listenMtu(const BleDevice& device, Listener<int> listener) {
  Link& link = linkFor(device.identifier);
  return link.mtuStream.listen(std::move(listener), link.mtu);
}

void SimulatedCentral::discoverServices(const BleDevice& device, ResultCallback<std::vector<BleService>> done) {
  using Result = BleResult<std::vector<BleService>>;
  const std::string id = device.identifier;
  Link& link = linkFor(id);
  SimulatedPeripheral* p = peripheral(id);
  if (link.state != BleConnectionState::connected || p == nullptr) {
    post([done = std::move(done)]() {
      if (done) done(Result::failure(error(ble_texts::kNotConnected)));
    });
    return;
  }
  const std::uint64_t generation = link.generation;
  // The kind of answer is fixed at the time of the call, while the service list is read when the
  // task runs.
  const DiscoveryAnswer answer = p->discoveryAnswer();
  auto task = [this, id, generation, answer, callback = std::move(done)]() {
    auto done = [&callback](Result r) {
      if (callback) callback(std::move(r));
    };
    Link& l = linkFor(id);
    SimulatedPeripheral* q = peripheral(id);
    // The link may have dropped and even come back during the delay; the new connection has
    // another generation and needs its own discovery.
    if (l.generation != generation || l.state != BleConnectionState::connected || q == nullptr) {
      done(Result::failure(error(ble_texts::kNotConnected)));
      return;
    }
    if (answer == DiscoveryAnswer::error) {
      done(Result::failure(error(ble_texts::kDiscoveryFailed)));
      return;
    }
    // An answer that is neither error nor normal also marks the link discovered, but succeeds with
    // an empty list.
    l.discovered = true;
    std::vector<BleService> services;
    if (answer == DiscoveryAnswer::normal) {
      for (const GattServiceSpec& s : q->services()) {
        BleService service{s.uuid, id, true, {}};
        for (const GattCharacteristicSpec& c : s.characteristics) {
          service.characteristics.push_back(BleCharacteristic{id, s.uuid, c.uuid, c.properties});
        }
        services.push_back(std::move(service));
      }
    }
    done(Result::success(std::move(services)));
  };
  if (p->discoveryDelay() > Duration::zero()) {
    loop_.schedule(p->discoveryDelay(), life_.guard(std::move(task)));
  } else {
    post(std::move(task));
  }
}

// --- Characteristics -----------------------------------------------------------

std::optional<std::string> SimulatedCentral::checkCharacteristic(const BleCharacteristic& c,
                                                                 const SimulatedPeripheral** out,
                                                                 const GattCharacteristicSpec** spec) const {
  // Checks link, then service, then characteristic, and returns the text of the first problem, or
  // nullopt if the characteristic can be used. The outputs are set on success alone; `spec` may be
  // null, `out` may not.
  auto it = links_.find(c.deviceIdentifier);
  const SimulatedPeripheral* p = peripheral(c.deviceIdentifier);
  if (it == links_.end() || it->second->state != BleConnectionState::connected || p == nullptr) {
    return std::string(ble_texts::kNotConnected);
  }
  const std::string& service = uuidOf(c.serviceUuid);
  // A service the peripheral does have still counts as not found until discovery has finished on
  // this connection.
  if (!it->second->discovered || p->findNormalizedService(service) == nullptr) {
    return std::string(ble_texts::kServiceNotFound);
  }
  const GattCharacteristicSpec* found = p->findNormalizedCharacteristic(service, uuidOf(c.uuid));
  if (found == nullptr) return std::string(ble_texts::kCharacteristicNotFound);
  *out = p;
  if (spec) *spec = found;
  return std::nullopt;
}

void SimulatedCentral::setNotifyValue(const BleCharacteristic& characteristic, bool enable,
                                      ResultCallback<bool> done) {
  using Result = BleResult<bool>;
  const SimulatedPeripheral* p = nullptr;
  const GattCharacteristicSpec* spec = nullptr;
  std::optional<std::string> problem = checkCharacteristic(characteristic, &p, &spec);
  if (!problem) {
    if (!spec->properties.notify && !spec->properties.indicate) problem = std::string(ble_texts::kNotifyUnsupported);
  }
  if (problem) {
    post([done = std::move(done), text = *problem]() {
      if (done) done(Result::failure(error(text)));
    });
    return;
  }
  const std::string id = characteristic.deviceIdentifier;
  const std::string service = uuidOf(characteristic.serviceUuid);
  const std::string uuid = uuidOf(characteristic.uuid);
  const std::uint64_t generation = linkFor(id).generation;
  // The peripheral's configured answer applies to enabling; disabling is accepted regardless.
  const NotifyAnswer answer = enable ? p->notifyAnswer() : NotifyAnswer::accept;
  auto task = [this, id, service, uuid, generation, answer, enable, done = std::move(done)]() {
    Link& l = linkFor(id);
    SimulatedPeripheral* q = peripheral(id);
    if (l.generation != generation || l.state != BleConnectionState::connected || q == nullptr) {
      if (done) done(Result::failure(error(ble_texts::kNotConnected)));
      return;
    }
    if (answer == NotifyAnswer::error) {
      if (done) done(Result::failure(error(ble_texts::kNotifyRefused)));
      return;
    }
    // A refusal is a completed call with the value false, whereas the error above fails the call.
    // Neither touches the set of enabled characteristics.
    if (answer == NotifyAnswer::refuse) {
      if (done) done(Result::success(false));
      return;
    }
    // Must have the form peripheralNotify() looks up. The device is left out because the set
    // belongs to one link.
    const std::string key = service + "|" + uuid;
    if (enable) {
      l.notifying.insert(key);
    } else {
      l.notifying.erase(key);
    }
    // Told after the set has changed, so a peripheral that notifies from within this call already
    // passes the check in peripheralNotify().
    q->notifyChanged(service, uuid, enable);
    if (done) done(Result::success(true));
  };
  if (p->notifyDelay() > Duration::zero()) {
    loop_.schedule(p->notifyDelay(), life_.guard(std::move(task)));
  } else {
    post(std::move(task));
  }
}

// Streams belong to the key, not to a connection, so listeners outlast a reconnect; notifications
// have to be enabled again, as establish() clears them.
EventStream<BleBytes>& SimulatedCentral::valueStream(const std::string& key) {
  auto& slot = values_[key];
  if (!slot) slot = std::make_unique<EventStream<BleBytes>>(loop_);
  return *slot;
}

// Needs neither a link nor discovery, and does not turn notifications on; that takes
// setNotifyValue().
BleSubscription SimulatedCentral::listenValue(const BleCharacteristic& characteristic, Listener<BleBytes> listener) {
  return valueStream(valueKey(characteristic.deviceIdentifier, characteristic.serviceUuid, characteristic.uuid))
      .listen(std::move(listener));
}

void SimulatedCentral::writeWithoutResponse(const BleCharacteristic& characteristic, BleBytes value, BleDone done) {
  const SimulatedPeripheral* p = nullptr;
  const GattCharacteristicSpec* spec = nullptr;
  std::optional<std::string> problem = checkCharacteristic(characteristic, &p, &spec);
  if (!problem) {
    if (!spec->properties.writeWithoutResponse) {
      problem = std::string(ble_texts::kWriteUnsupported);
    } else if (static_cast<std::uint64_t>(value.size()) + 3 > static_cast<std::uint64_t>(p->mtu())) {
      // Three bytes of the MTU go to the ATT header: at an MTU of 23 a value of 20 bytes fits and
      // one of 21 ends up here.
      problem = std::string(ble_texts::kWriteTooLong);
    }
  }
  if (problem) {
    post([done = std::move(done), text = *problem]() {
      if (done) done(error(text));
    });
    return;
  }
  const std::string id = characteristic.deviceIdentifier;
  Link& link = linkFor(id);
  const std::uint64_t generation = link.generation;
  // The remembered forms live as long as the central, and so past the task.
  auto task = [this, id, generation, service = &uuidOf(characteristic.serviceUuid),
               uuid = &uuidOf(characteristic.uuid), value = std::move(value), done = std::move(done)]() {
    Link& l = linkFor(id);
    SimulatedPeripheral* q = peripheral(id);
    if (l.generation != generation || l.state != BleConnectionState::connected || q == nullptr) {
      if (done) done(error(ble_texts::kNotConnected));
      return;
    }
    q->written(*service, *uuid, value);
    if (done) done(std::nullopt);
  };
  // The slot is taken at the time of the call, so writes issued in a row fill slots in that order.
  // Notifications draw on the same slots, and either direction can delay the other.
  runAt(reserveSlot(link), std::move(task));
}

// Gives the time at which the next packet on this link goes out, or nullopt when no positive
// interval is set and packets are not paced. Once a burst has filled an event, slotEnd runs ahead
// of the clock and later packets queue behind it.
std::optional<TimePoint> SimulatedCentral::reserveSlot(Link& link) {
  const Duration interval = options_.timing.connectionInterval;
  if (interval <= Duration::zero()) return std::nullopt;
  const TimePoint now = loop_.now();
  // A write issued at the very end of a connection event (as a writer that
  // awaits each write does) still joins that event while it has room: the
  // stack queues writes ahead, several packets go in one event.
  if (now > link.slotEnd) {
    // Moves to the end of the interval now falls in: connected at 0 with an interval of 30 ms, a
    // packet at 45 ms gives k = 45 / 30 + 1 = 2 and a slot at 60 ms.
    const auto k = (now - link.connectedAt) / interval + 1;
    link.slotEnd = link.connectedAt + k * interval;
    link.slotCount = 0;
  }
  // With two packets per interval, three issued at 45 ms in that example get 60, 60 and 90 ms. A
  // setting of zero or less means no limit.
  if (options_.timing.packetsPerInterval > 0 && link.slotCount >= options_.timing.packetsPerInterval) {
    link.slotEnd += interval;
    link.slotCount = 0;
  }
  ++link.slotCount;
  return link.slotEnd;
}

void SimulatedCentral::runAt(std::optional<TimePoint> when, EventLoop::Task task) {
  if (!when) {
    post(std::move(task));
    return;
  }
  const Duration delay = std::max(Duration::zero(), *when - loop_.now());
  loop_.schedule(delay, life_.guard(std::move(task)));
}

// --- Platform methods ------------------------------------------------------------

void SimulatedCentral::dissPar(const std::string& identifier, BleDone done) {
  // The call is recorded and answered with success; link and adapter state play no part.
  dissParCalls_.push_back(identifier);
  post([done = std::move(done)]() {
    if (done) done(std::nullopt);
  });
}

void SimulatedCentral::createSocket(const std::string& identifier, BleDone done) {
  createSocketCalls_.push_back(identifier);
  post([done = std::move(done)]() {
    if (done) done(std::nullopt);
  });
}

void SimulatedCentral::blueLog(ResultCallback<std::optional<std::string>> done) {
  post([done = std::move(done), answer = options_.blueLogAnswer]() {
    if (done) done(BleResult<std::optional<std::string>>::success(answer));
  });
}

BleSubscription SimulatedCentral::listenPlatformCalls(Listener<BlePlatformCall> listener) {
  return platformStream_.listen(std::move(listener));
}

void SimulatedCentral::emitPlatformCall(std::string method, std::optional<std::string> argument) {
  platformStream_.emit(BlePlatformCall{std::move(method), std::move(argument)});
}

// Links and value streams stay in their maps after the last listener leaves, so the streams are
// asked rather than the maps' sizes.
std::size_t SimulatedCentral::listenerCount() const {
  std::size_t n = adapterStream_.listenerCount() + scanStream_.listenerCount() + platformStream_.listenerCount();
  for (const auto& [id, link] : links_) n += link->stateStream.listenerCount() + link->mtuStream.listenerCount();
  for (const auto& [key, stream] : values_) n += stream->listenerCount();
  return n;
}

// --- Peripheral side ---------------------------------------------------------------

void SimulatedCentral::attach(SimulatedPeripheral* p) {
  // The pointer is not owned, so detach() has to come before the peripheral is destroyed. It is
  // stored before the next call, which finds it through peripheral() and can complete a connect()
  // made before the peripheral was attached.
  peripherals_.push_back(p);
  peripheralAvailabilityChanged(p);
}

void SimulatedCentral::detach(SimulatedPeripheral* p) {
  const std::string id = p->identifier();
  // False keeps linkDown() from calling back into the peripheral being detached.
  if (isUp(connectionState(id))) linkDown(id, false);
  std::erase(peripherals_, p);
  scheduled_.erase(id);
}

void SimulatedCentral::peripheralDropped(SimulatedPeripheral* p) {
  // An attempt still in connecting is left pending.
  if (connectionState(p->identifier()) == BleConnectionState::connected) linkDown(p->identifier(), true);
}

void SimulatedCentral::peripheralAvailabilityChanged(SimulatedPeripheral* p) {
  // Both calls check their own conditions, so without a pending connect() or a running scan
  // nothing is started.
  tryEstablish(p->identifier());
  scheduleAdvertisement(p);
}

// Returns false, with nothing sent, if the link is not connected, notifications are off for the
// characteristic or the value exceeds the MTU less 3 bytes. True means accepted: a paced value is
// still dropped if the link goes down before its slot.
bool SimulatedCentral::peripheralNotify(SimulatedPeripheral* p, const std::string& serviceUuid,
                                        const std::string& characteristicUuid, BleBytes value) {
  const std::string id = p->identifier();
  auto it = links_.find(id);
  if (it == links_.end() || it->second->state != BleConnectionState::connected) return false;
  Link& link = *it->second;
  if (link.notifying.count(uuidOf(serviceUuid) + "|" + uuidOf(characteristicUuid)) == 0) return false;
  if (static_cast<std::uint64_t>(value.size()) + 3 > static_cast<std::uint64_t>(link.mtu)) return false;
  const std::string key = valueKey(id, serviceUuid, characteristicUuid);
  const std::optional<TimePoint> when = reserveSlot(link);
  // Without pacing the value is handed to the stream within this call rather than by a later task.
  if (!when) {
    valueStream(key).emit(std::move(value));
    return true;
  }
  const std::uint64_t generation = link.generation;
  runAt(when, [this, id, key, generation, value = std::move(value)]() mutable {
    // The connection alone is checked here, so a value accepted before notifications were turned
    // off is still delivered.
    if (linkFor(id).generation != generation) return;
    valueStream(key).emit(std::move(value));
  });
  return true;
}

}  // namespace pelko::sim
