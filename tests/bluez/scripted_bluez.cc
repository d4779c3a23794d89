/*
 * Plays BlueZ on a bus: D-Bus method calls become operations on the simulated central, and the
 * central's events become property changes and signals. Scan results create device objects;
 * Connect waits for the central's connection state, which answers the callers and starts service
 * discovery; that builds the GATT objects and then reports ServicesResolved. Calls are dispatched
 * only while process() runs. Replies are often sent later from the central's callbacks, so these
 * check alive_ first, and those about a device mostly find it again by address, as it may have
 * been removed meanwhile.
 */
#include "tests/bluez/scripted_bluez.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>

namespace pelko::testing {
namespace {

constexpr char kAdapterPath[] = "/org/bluez/hci0";
constexpr char kAdapter[] = "org.bluez.Adapter1";
constexpr char kDevice[] = "org.bluez.Device1";
constexpr char kService[] = "org.bluez.GattService1";
constexpr char kChar[] = "org.bluez.GattCharacteristic1";

using Dict = std::map<std::string, sdbus::Variant>;
using Done = std::shared_ptr<sdbus::Result<>>;

// Swallows what sdbus throws, so that a bus that has gone away does not throw into the central's
// callbacks, from which many replies are sent.
void answer(const Done& r) {
  try {
    r->returnResults();
  } catch (...) {
  }
}

void refuse(const Done& r, const std::string& name, const std::string& message) {
  try {
    r->returnError(sdbus::Error(name, message));
  } catch (...) {
  }
}

// D-Bus object paths allow no colons, so C0:FF:EE:00:00:01 becomes
// /org/bluez/hci0/dev_C0_FF_EE_00_00_01.
std::string pathOf(const std::string& address) {
  std::string p = std::string(kAdapterPath) + "/dev_" + address;
  std::replace(p.begin(), p.end(), ':', '_');
  return p;
}

std::string hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04x", v & 0xffffu);
  return b;
}

}  // namespace

// The property getters and method handlers capture a raw pointer to this struct, so it must stay
// at one heap address for as long as its object is registered; the owning unique_ptr may move, the
// struct may not.
struct ScriptedBluez::Characteristic {
  std::string path;
  std::string servicePath;
  BleCharacteristic handle;
  std::unique_ptr<sdbus::IObject> object;
  std::vector<std::uint8_t> value;
  bool notifying = false;
  ScopedBleSubscription values;
};

struct ScriptedBluez::Service {
  std::string path;
  std::string uuid;
  std::unique_ptr<sdbus::IObject> object;
  std::vector<std::unique_ptr<Characteristic>> characteristics;
};

struct ScriptedBluez::Device {
  std::string address;
  std::string name;
  std::string path;
  std::unique_ptr<sdbus::IObject> object;
  bool connected = false;
  bool resolved = false;
  std::int16_t rssi = 0;
  std::map<std::uint16_t, sdbus::Variant> manufacturer;
  std::vector<std::string> uuids;
  std::uint16_t mtu = 23;
  // Goes up at each connection and each disconnection, so a discovery answer can be matched to the
  // link that asked for it.
  std::uint64_t generation = 0;
  std::vector<std::unique_ptr<Service>> services;
  // Connect calls not yet answered; deviceState(), a failed connect or removeDevice() settles them
  // all together.
  std::vector<Done> connecting;
  ScopedBleSubscription state;
  ScopedBleSubscription mtuSub;
};

ScriptedBluez::ScriptedBluez(const std::string& busAddress, sim::SimulatedCentral& central) : central_(central) {
  connection_ = sdbus::createSessionBusConnectionWithAddress(busAddress);
  root_ = sdbus::createObject(*connection_, "/");
  // The object manager at the root lets a client list every object below it in one call and gives
  // the InterfacesAdded and InterfacesRemoved signals their sender.
  root_->addObjectManager();
  adapter_ = sdbus::createObject(*connection_, kAdapterPath);
  auto& a = *adapter_;
  a.registerProperty("Address").onInterface(kAdapter).withGetter([] { return std::string("00:1A:7D:DA:71:13"); });
  a.registerProperty("Name").onInterface(kAdapter).withGetter([] { return std::string("pelko-test"); });
  a.registerProperty("Powered")
      .onInterface(kAdapter)
      .withGetter([this] { return powered_; })
      .withSetter([this](const bool& on) {
        // The setter leaves powered_ alone: the adapter state listener below changes it and sends
        // the signal once the central reports the new state.
        countCall("Powered");
        central_.setAdapterState(on ? BleAdapterState::on : BleAdapterState::off);
      });
  a.registerProperty("Discovering").onInterface(kAdapter).withGetter([this] { return discovering_; });
  a.registerMethod("SetDiscoveryFilter").onInterface(kAdapter).implementedAs([this](sdbus::Result<>&& res, Dict filter) {
    // The reply object can only be moved, while std::function needs copyable captures; the shared
    // pointer lets a reply be captured by callbacks or kept in parked_.
    auto r = std::make_shared<sdbus::Result<>>(std::move(res));
    countCall("SetDiscoveryFilter");
    if (faulted("SetDiscoveryFilter", r)) return;
    std::vector<std::string> uuids;
    for (auto& [key, value] : filter) {
      if (key == "UUIDs" && value.containsValueOfType<std::vector<std::string>>()) {
        uuids = value.get<std::vector<std::string>>();
      } else if (key == "Transport" && value.containsValueOfType<std::string>()) {
        // "le" is all there is here.
      } else {
        refuse(r, "org.bluez.Error.InvalidArguments", "Invalid arguments in method call");
        return;
      }
    }
    // Reached only when all keys were accepted, so a refused call leaves the old filter in force.
    // A call without UUIDs clears it. The filter takes effect at the next StartDiscovery.
    filter_ = uuids;
    answer(r);
  });
  a.registerMethod("StartDiscovery").onInterface(kAdapter).implementedAs([this](sdbus::Result<>&& res) {
    auto r = std::make_shared<sdbus::Result<>>(std::move(res));
    countCall("StartDiscovery");
    if (faulted("StartDiscovery", r)) return;
    if (!powered_) return refuse(r, "org.bluez.Error.NotReady", "Resource Not Ready");
    if (discovering_) return refuse(r, "org.bluez.Error.InProgress", "Operation already in progress");
    // Set before the scan starts: if the callback ran at once with an early end, setting it
    // afterwards would turn discovery back on.
    discovering_ = true;
    // A new discovery reports devices afresh, even where the central still holds a result with the
    // same time stamp.
    lastSeen_.clear();
    central_.startScan(Duration::zero(), filter_, [this, alive = alive_](std::optional<BleError>) {
      if (!*alive || !discovering_) return;
      discovering_ = false;
      adapter_->emitPropertiesChangedSignal(kAdapter, {"Discovering"});
    });
    adapter_->emitPropertiesChangedSignal(kAdapter, {"Discovering"});
    answer(r);
  });
  a.registerMethod("StopDiscovery").onInterface(kAdapter).implementedAs([this](sdbus::Result<>&& res) {
    auto r = std::make_shared<sdbus::Result<>>(std::move(res));
    countCall("StopDiscovery");
    if (faulted("StopDiscovery", r)) return;
    if (!discovering_) return refuse(r, "org.bluez.Error.Failed", "No discovery started");
    // Cleared before stopScan(), so the callback given to startScan() finds nothing to do and
    // Discovering is not signalled twice.
    discovering_ = false;
    central_.stopScan(nullptr);
    adapter_->emitPropertiesChangedSignal(kAdapter, {"Discovering"});
    answer(r);
  });
  a.finishRegistration();
  adapterSub_ = central_.listenAdapterState([this](const BleAdapterState& s) {
    // Every state other than on counts as off, so a move between two such states is no change and
    // sends nothing. Losing power also ends discovery, and one signal carries both properties.
    const bool on = s == BleAdapterState::on;
    if (on == powered_) return;
    powered_ = on;
    if (!on) discovering_ = false;
    adapter_->emitPropertiesChangedSignal(kAdapter, {"Powered", "Discovering"});
  });
  scanSub_ = central_.listenScanResults([this](const std::vector<BleScanResult>& r) { scanResults(r); });
  // The name is taken last, so a client that sees org.bluez appear finds the root and the adapter
  // already registered.
  connection_->requestName("org.bluez");
}

ScriptedBluez::~ScriptedBluez() {
  *alive_ = false;
  // Teardown goes from the users to what they use: subscriptions end first, then parked replies
  // and objects go, and the connection they were made on goes last.
  adapterSub_.cancel();
  scanSub_.cancel();
  for (auto& [address, d] : devices_) {
    d->state.cancel();
    d->mtuSub.cancel();
    dropGatt(*d);
  }
  parked_.clear();
  devices_.clear();
  adapter_.reset();
  root_.reset();
  try {
    connection_->releaseName("org.bluez");
  } catch (...) {
  }
  connection_.reset();
}

// Dispatches until nothing is pending and returns how far work_ moved meanwhile. The driver takes
// zero as a sign of quiet, so a message that leaves work_ unchanged does not count.
std::size_t ScriptedBluez::process() {
  const std::size_t before = work_;
  try {
    while (connection_->processPendingRequest()) {
    }
  } catch (...) {
    // The bus went away; nothing more arrives.
  }
  return work_ - before;
}

void ScriptedBluez::wait(std::chrono::microseconds d) {
  try {
    const auto data = connection_->getEventLoopPollData();
    pollfd p{data.fd, data.events, 0};
    // The whole wait goes into the nanosecond field, which must stay below one second: 200
    // microseconds become 200000 ns. Incoming data ends the wait early.
    const timespec t{0, static_cast<long>(d.count()) * 1000};
    ::ppoll(&p, 1, &t, nullptr);
  } catch (...) {
  }
}

// Takes the oldest scripted fault for this member, if there is one, and uses up one of its times.
// True means the reply has been refused or parked, so the handler must return without answering.
template <class R>
bool ScriptedBluez::faulted(const std::string& member, R& r) {
  auto it = faults_.find(member);
  if (it == faults_.end() || it->second.empty()) return false;
  auto& [name, times] = it->second.front();
  // Copied before the erase below, which would leave `name` dangling. With times at 2, the first
  // call brings it to 1 and the entry stays; the second brings it to 0 and removes it.
  const std::string error = name;
  if (--times <= 0) it->second.erase(it->second.begin());
  if (error.empty()) {
    parked_.push_back(r);  // kept, never answered
  } else {
    refuse(r, error, "scripted failure");
  }
  return true;
}

// Faults for one member queue up in the order given: failNext with times 2, then neverAnswer with
// times 1, refuses two calls and leaves the third hanging.
void ScriptedBluez::failNext(const std::string& member, const std::string& name, int times) {
  faults_[member].emplace_back(name, times);
}

// The empty error name is the mark by which faulted() parks a reply in place of refusing it.
void ScriptedBluez::neverAnswer(const std::string& member, int times) { faults_[member].emplace_back("", times); }

// Handlers count a call before they look at faults or state, so refused and unanswered calls are
// included.
std::size_t ScriptedBluez::calls(const std::string& member) const {
  auto it = calls_.find(member);
  return it == calls_.end() ? 0 : it->second;
}

std::string ScriptedBluez::devicePath(const std::string& address) const { return pathOf(address); }

ScriptedBluez::Device* ScriptedBluez::byPath(const std::string& path) {
  for (auto& [a, d] : devices_) {
    if (d->path == path) return d.get();
  }
  return nullptr;
}

// The pointer holds only until the next dropGatt(), which destroys the characteristics.
ScriptedBluez::Characteristic* ScriptedBluez::charByPath(const std::string& path) {
  for (auto& [a, d] : devices_) {
    for (auto& s : d->services) {
      for (auto& c : s->characteristics) {
        if (c->path == path) return c.get();
      }
    }
  }
  return nullptr;
}

// --- Devices -------------------------------------------------------------------

void ScriptedBluez::scanResults(const std::vector<BleScanResult>& results) {
  for (const BleScanResult& r : results) {
    auto seen = lastSeen_.find(r.device.identifier);
    // The central hands over a list that may repeat results already handled; an unchanged time
    // stamp means no new advertisement, so no signal is sent.
    if (seen != lastSeen_.end() && seen->second == r.timeStamp) continue;
    lastSeen_[r.device.identifier] = r.timeStamp;
    // Must be asked before ensureDevice(), which adds the device and would make the answer false
    // for all.
    const bool fresh = devices_.count(r.device.identifier) == 0;
    Device& d = ensureDevice(r);
    // Keeps the value in -127 to 20 before narrowing it: -58 passes unchanged, -200 becomes -127.
    d.rssi = static_cast<std::int16_t>(std::clamp(r.rssi, -127, 20));
    d.manufacturer.clear();
    for (const auto& [id, bytes] : r.advertisementData.manufacturerData) d.manufacturer[id] = sdbus::Variant(bytes);
    d.uuids = r.advertisementData.serviceUuids;
    // An advertisement without a name keeps the name learned earlier.
    if (!r.device.name.empty()) d.name = r.device.name;
    if (fresh) {
      // Sent after the fields are filled, because the signal carries the current property values;
      // the client's first sight of the device thus has its RSSI and UUIDs.
      d.object->emitInterfacesAddedSignal();
    } else {
      d.object->emitPropertiesChangedSignal(kDevice, {"RSSI", "ManufacturerData", "UUIDs", "Name", "Alias"});
    }
  }
}

ScriptedBluez::Device& ScriptedBluez::ensureDevice(const BleScanResult& r) {
  auto it = devices_.find(r.device.identifier);
  if (it != devices_.end()) return *it->second;
  return makeDevice(r.device.identifier, r.device.name);
}

// Registers the device object and subscribes to its link events. The getters use the raw pointer
// `dp`, which stays valid when `owned` moves into devices_, since only the owning pointer moves.
// No signal is sent here; the callers do that once the device is ready to be shown.
ScriptedBluez::Device& ScriptedBluez::makeDevice(const std::string& address, const std::string& name) {
  auto owned = std::make_unique<Device>();
  Device& d = *owned;
  d.address = address;
  d.name = name;
  d.path = pathOf(address);
  d.object = sdbus::createObject(*connection_, d.path);
  auto& o = *d.object;
  Device* dp = &d;
  o.registerProperty("Address").onInterface(kDevice).withGetter([dp] { return dp->address; });
  o.registerProperty("AddressType").onInterface(kDevice).withGetter([] { return std::string("random"); });
  o.registerProperty("Name").onInterface(kDevice).withGetter([dp] { return dp->name; });
  // A device without a name shows its address with dashes, such as C0-FF-EE-00-00-01, so the alias
  // is not empty.
  o.registerProperty("Alias").onInterface(kDevice).withGetter([dp] {
    if (!dp->name.empty()) return dp->name;
    std::string a = dp->address;
    std::replace(a.begin(), a.end(), ':', '-');
    return a;
  });
  o.registerProperty("Adapter").onInterface(kDevice).withGetter([] { return sdbus::ObjectPath(kAdapterPath); });
  o.registerProperty("Paired").onInterface(kDevice).withGetter([] { return false; });
  o.registerProperty("Connected").onInterface(kDevice).withGetter([dp] { return dp->connected; });
  o.registerProperty("ServicesResolved").onInterface(kDevice).withGetter([dp] { return dp->resolved; });
  o.registerProperty("RSSI").onInterface(kDevice).withGetter([dp] { return dp->rssi; });
  o.registerProperty("ManufacturerData").onInterface(kDevice).withGetter([dp] { return dp->manufacturer; });
  o.registerProperty("UUIDs").onInterface(kDevice).withGetter([dp] { return dp->uuids; });
  o.registerMethod("Connect").onInterface(kDevice).implementedAs([this, dp](sdbus::Result<>&& res) {
    auto r = std::make_shared<sdbus::Result<>>(std::move(res));
    countCall("Connect");
    if (faulted("Connect", r)) return;
    if (!powered_) return refuse(r, "org.bluez.Error.NotReady", "Resource Not Ready");
    if (dp->connected) return answer(r);
    dp->connecting.push_back(r);
    // Only the first waiting call starts a connection; later ones join the list and get the same
    // outcome.
    if (dp->connecting.size() > 1) return;
    central_.connect(BleDevice{dp->address, dp->name}, [this, alive = alive_, address = dp->address](
                                                           std::optional<BleError> e) {
      // Success is not answered here: deviceState() does that when the central reports the link.
      // This callback handles just a connection that could not be started or failed with an error.
      if (!*alive || !e) return;
      auto it = devices_.find(address);
      if (it == devices_.end()) return;
      auto waiting = std::move(it->second->connecting);
      it->second->connecting.clear();
      for (auto& w : waiting) refuse(w, "org.bluez.Error.NotReady", "Resource Not Ready");
    });
  });
  o.registerMethod("Disconnect").onInterface(kDevice).implementedAs([this, dp](sdbus::Result<>&& res) {
    auto r = std::make_shared<sdbus::Result<>>(std::move(res));
    countCall("Disconnect");
    if (faulted("Disconnect", r)) return;
    central_.disconnect(BleDevice{dp->address, dp->name}, [r, alive = alive_](std::optional<BleError>) {
      // The reply is a success even if the central reports an error. Connected changes separately,
      // through deviceState().
      if (*alive) answer(r);
    });
  });
  o.finishRegistration();
  // The device enters devices_ only further down, so a state delivered during this very call finds
  // no entry and is ignored.
  d.state = central_.listenConnectionState(BleDevice{address, name}, [this, alive = alive_, address](
                                                                          const BleConnectionState& s) {
    if (!*alive) return;
    auto it = devices_.find(address);
    if (it != devices_.end()) deviceState(*it->second, s);
  });
  d.mtuSub = central_.listenMtu(BleDevice{address, name}, [this, alive = alive_, address](const int& mtu) {
    if (!*alive) return;
    auto it = devices_.find(address);
    if (it == devices_.end()) return;
    Device& dev = *it->second;
    // Held between 23, the smallest ATT MTU of Bluetooth LE, and 517. The MTU is a property of
    // each characteristic, so a change is signalled on all of them.
    dev.mtu = static_cast<std::uint16_t>(std::clamp(mtu, 23, 517));
    for (auto& s : dev.services) {
      for (auto& c : s->characteristics) c->object->emitPropertiesChangedSignal(kChar, {"MTU"});
    }
  });
  auto& slot = devices_[address];
  slot = std::move(owned);
  return *slot;
}

// Applies a link change from the central. The Connected signal goes out before the waiting Connect
// calls are answered, so a client has the new property by the time its call returns; discovery
// starts last.
void ScriptedBluez::deviceState(Device& d, BleConnectionState s) {
  if (s == BleConnectionState::connected && !d.connected) {
    d.connected = true;
    ++d.generation;
    d.object->emitPropertiesChangedSignal(kDevice, {"Connected"});
    auto waiting = std::move(d.connecting);
    d.connecting.clear();
    for (auto& w : waiting) answer(w);
    resolve(d);
  } else if (s == BleConnectionState::disconnected) {
    // Raised even if the link never came up, and waiting calls are refused in that case too. The
    // property signals below are for a link that had been reported as connected.
    ++d.generation;
    auto waiting = std::move(d.connecting);
    d.connecting.clear();
    for (auto& w : waiting) refuse(w, "org.bluez.Error.Failed", "le-connection-abort-by-remote");
    if (!d.connected) return;
    d.connected = false;
    d.resolved = false;
    for (auto& sv : d.services) {
      for (auto& c : sv->characteristics) {
        // A lost link ends notifications, so the client must call StartNotify again after
        // reconnecting; characteristics that were not notifying stay silent.
        if (!c->notifying) continue;
        c->notifying = false;
        c->object->emitPropertiesChangedSignal(kChar, {"Notifying"});
      }
    }
    d.object->emitPropertiesChangedSignal(kDevice, {"Connected", "ServicesResolved"});
  }
}

void ScriptedBluez::resolve(Device& d) {
  // If the link made at generation 1 drops (2) and comes back (3), a late answer tagged 1 is
  // discarded although the device is connected again.
  const std::uint64_t generation = d.generation;
  central_.discoverServices(
      BleDevice{d.address, d.name},
      [this, alive = alive_, address = d.address, generation](BleResult<std::vector<BleService>> r) {
        if (!*alive) return;
        auto it = devices_.find(address);
        if (it == devices_.end()) return;
        Device& dev = *it->second;
        if (dev.generation != generation || !dev.connected) return;
        if (!r.ok()) {
          // BlueZ drops a link whose GATT discovery failed.
          central_.disconnect(BleDevice{dev.address, dev.name}, nullptr);
          return;
        }
        // The objects must exist before ServicesResolved turns true, because a client takes that
        // property as its cue to look for them.
        buildGatt(dev, *r.value);
        dev.resolved = true;
        dev.object->emitPropertiesChangedSignal(kDevice, {"ServicesResolved"});
      });
}

void ScriptedBluez::buildGatt(Device& d, const std::vector<BleService>& services) {
  // GATT objects stay across connections while the device offers the same.
  bool same = services.size() == d.services.size();
  // Unequal service counts make `same` false before the first pass, so the index cannot run past
  // d.services.
  for (std::size_t i = 0; same && i < services.size(); ++i) {
    same = services[i].uuid == d.services[i]->uuid &&
           services[i].characteristics.size() == d.services[i]->characteristics.size();
  }
  if (same && !d.services.empty()) return;
  dropGatt(d);
  // Numbers the paths like attribute handles: the service is service000a, its characteristics
  // char000b and char000d, in steps of two.
  unsigned handle = 0x000a;
  for (const BleService& s : services) {
    auto sv = std::make_unique<Service>();
    sv->uuid = s.uuid;
    sv->path = d.path + "/service" + hex4(handle);
    sv->object = sdbus::createObject(*connection_, sv->path);
    const std::string devicePath = d.path;
    const std::string uuid = s.uuid;
    sv->object->registerProperty("UUID").onInterface(kService).withGetter([uuid] { return uuid; });
    sv->object->registerProperty("Primary").onInterface(kService).withGetter([] { return true; });
    sv->object->registerProperty("Device").onInterface(kService).withGetter([devicePath] {
      return sdbus::ObjectPath(devicePath);
    });
    sv->object->finishRegistration();
    unsigned charHandle = handle + 1;
    for (const BleCharacteristic& c : s.characteristics) {
      auto ch = std::make_unique<Characteristic>();
      ch->handle = c;
      ch->servicePath = sv->path;
      ch->path = sv->path + "/char" + hex4(charHandle);
      charHandle += 2;
      ch->object = sdbus::createObject(*connection_, ch->path);
      // Stays valid after `ch` moves into the service's list, until dropGatt() clears it.
      Characteristic* cp = ch.get();
      Device* dp = &d;
      auto& o = *ch->object;
      std::vector<std::string> flags;
      if (c.properties.read) flags.push_back("read");
      if (c.properties.writeWithoutResponse) flags.push_back("write-without-response");
      if (c.properties.write) flags.push_back("write");
      if (c.properties.notify) flags.push_back("notify");
      if (c.properties.indicate) flags.push_back("indicate");
      o.registerProperty("UUID").onInterface(kChar).withGetter([cp] { return cp->handle.uuid; });
      o.registerProperty("Service").onInterface(kChar).withGetter([cp] { return sdbus::ObjectPath(cp->servicePath); });
      o.registerProperty("Flags").onInterface(kChar).withGetter([flags] { return flags; });
      o.registerProperty("Value").onInterface(kChar).withGetter([cp] { return cp->value; });
      o.registerProperty("Notifying").onInterface(kChar).withGetter([cp] { return cp->notifying; });
      o.registerProperty("MTU").onInterface(kChar).withGetter([dp] { return dp->mtu; });
      // Serves both StartNotify and StopNotify, under their own names for counting and faults. The
      // notifying flag changes only when the central confirms, and its signal goes out ahead of
      // the reply.
      auto notify = [this, cp, dp](bool enable, const Done& r) {
        const std::string member = enable ? "StartNotify" : "StopNotify";
        countCall(member);
        if (faulted(member, r)) return;
        if (!dp->connected) return refuse(r, "org.bluez.Error.Failed", "Not connected");
        central_.setNotifyValue(cp->handle, enable, [alive = alive_, r, cp, enable](BleResult<bool> res) {
          if (!*alive) return;
          if (!res.ok()) {
            if (res.error->text == ble_texts::kNotConnected) return refuse(r, "org.bluez.Error.Failed", "Not connected");
            return refuse(r, "org.bluez.Error.Failed", "Operation failed with ATT error: 0x0e");
          }
          // The request went through, but the central answered false: this is a refusal and not a
          // lost link, so it gets another error name.
          if (!*res.value) return refuse(r, "org.bluez.Error.NotPermitted", "Write not permitted");
          cp->notifying = enable;
          cp->object->emitPropertiesChangedSignal(kChar, {"Notifying"});
          answer(r);
        });
      };
      o.registerMethod("StartNotify").onInterface(kChar).implementedAs([notify](sdbus::Result<>&& res) {
        notify(true, std::make_shared<sdbus::Result<>>(std::move(res)));
      });
      o.registerMethod("StopNotify").onInterface(kChar).implementedAs([notify](sdbus::Result<>&& res) {
        notify(false, std::make_shared<sdbus::Result<>>(std::move(res)));
      });
      o.registerMethod("WriteValue")
          .onInterface(kChar)
          .implementedAs([this, cp, dp](sdbus::Result<>&& res, std::vector<std::uint8_t> value, Dict options) {
            auto r = std::make_shared<sdbus::Result<>>(std::move(res));
            countCall("WriteValue");
            if (faulted("WriteValue", r)) return;
            // The type may be absent, but must be a string if given. Its text is not read: each
            // write goes to the central as one without response.
            auto type = options.find("type");
            if (type != options.end() && !type->second.containsValueOfType<std::string>()) {
              return refuse(r, "org.bluez.Error.InvalidArguments", "Invalid arguments in method call");
            }
            if (!dp->connected) return refuse(r, "org.bluez.Error.Failed", "Not connected");
            // An ATT write spends three bytes on its opcode and handle. At an MTU of 23, 20 bytes
            // fit, while 21 + 3 = 24 is refused.
            if (value.size() + 3 > dp->mtu) return refuse(r, "org.bluez.Error.InvalidArguments", "Invalid Length");
            central_.writeWithoutResponse(cp->handle, std::move(value), [r, alive = alive_](std::optional<BleError> e) {
              if (!*alive) return;
              if (!e) return answer(r);
              if (e->text == ble_texts::kNotConnected) return refuse(r, "org.bluez.Error.Failed", "Not connected");
              if (e->text == ble_texts::kWriteTooLong) {
                return refuse(r, "org.bluez.Error.InvalidArguments", "Invalid Length");
              }
              refuse(r, "org.bluez.Error.Failed", e->text);
            });
          });
      o.finishRegistration();
      if (c.properties.notify || c.properties.indicate) {
        ch->values = central_.listenValue(c, [cp, alive = alive_](const BleBytes& v) {
          if (!*alive) return;
          // Stored before the signal, which reads the value through the getter.
          cp->value = v;
          cp->object->emitPropertiesChangedSignal(kChar, {"Value"});
        });
      }
      sv->characteristics.push_back(std::move(ch));
    }
    // Moves to the next multiple of 16 above the last handle used: after two characteristics
    // charHandle is 0x0f and the next service gets 0x10; after three it is 0x11 and gives 0x20.
    handle = charHandle + 0x10 - (charHandle & 0x0f);
    d.services.push_back(std::move(sv));
  }
  // Announced only when the whole tree stands, each service ahead of its characteristics, so a
  // client never hears of a child before its parent.
  for (auto& sv : d.services) {
    sv->object->emitInterfacesAddedSignal();
    for (auto& c : sv->characteristics) c->object->emitInterfacesAddedSignal();
  }
}

// Cancels each value subscription before its characteristic goes, as the callback uses a raw
// pointer to it. Removal is signalled for children first, and errors are swallowed so that this
// also works in the destructor with the bus gone.
void ScriptedBluez::dropGatt(Device& d) {
  for (auto& sv : d.services) {
    for (auto& c : sv->characteristics) {
      c->values.cancel();
      try {
        c->object->emitInterfacesRemovedSignal();
      } catch (...) {
      }
    }
    try {
      sv->object->emitInterfacesRemovedSignal();
    } catch (...) {
    }
  }
  d.services.clear();
}

// Adds a device without any advertisement: RSSI 0 and no UUIDs. A later scan result then counts as
// a change to a known device and not as a new one. A known address is left as it is.
void ScriptedBluez::knowDevice(const std::string& address, const std::string& name) {
  if (devices_.count(address) != 0) return;
  makeDevice(address, name).object->emitInterfacesAddedSignal();
}

// --- Faults --------------------------------------------------------------------

void ScriptedBluez::removeDevice(const std::string& address) {
  auto it = devices_.find(address);
  if (it == devices_.end()) return;
  // Taken out of the map first, so callbacks that look the address up find nothing while the
  // device is being torn down.
  std::unique_ptr<Device> d = std::move(it->second);
  devices_.erase(it);
  d->state.cancel();
  d->mtuSub.cancel();
  dropGatt(*d);
  d->object->emitInterfacesRemovedSignal();
  for (auto& w : d->connecting) refuse(w, "org.freedesktop.DBus.Error.UnknownObject", "removed");
  // Remembered because the device is destroyed before the central is told to disconnect; by then
  // its state subscription is cancelled, so no Connected change is signalled for an object that no
  // longer exists.
  const bool connected = d->connected;
  d.reset();
  if (connected) central_.disconnect(BleDevice{address, ""}, nullptr);
}

void ScriptedBluez::removeGatt(const std::string& address) {
  auto it = devices_.find(address);
  // Connected and ServicesResolved keep their values. With the list empty, the next discovery
  // builds and announces the objects anew.
  if (it != devices_.end()) dropGatt(*it->second);
}

// Signals a property change from a path that was never announced with InterfacesAdded. The object
// lives only for this call.
void ScriptedBluez::emitStray(const std::string& path) {
  auto o = sdbus::createObject(*connection_, path);
  o->registerProperty("Connected").onInterface(kDevice).withGetter([] { return true; });
  o->registerProperty("RSSI").onInterface(kDevice).withGetter([] { return std::int16_t{-40}; });
  o->finishRegistration();
  o->emitPropertiesChangedSignal(kDevice, {"Connected", "RSSI"});
}

void ScriptedBluez::injectProperty(const std::string& address, const std::string& interface,
                                   const std::string& property, const sdbus::Variant& value) {
  auto it = devices_.find(address);
  if (it == devices_.end()) return;
  // Builds the signal by hand, so it can carry a value, or a type, that the getter would not give.
  // The stored state stays as it was, and reading the property still returns the old value.
  auto send = [&](sdbus::IObject& o) {
    auto signal = o.createSignal("org.freedesktop.DBus.Properties", "PropertiesChanged");
    signal << interface << Dict{{property, value}} << std::vector<std::string>{};
    o.emitSignal(signal);
  };
  // For the characteristic interface the signal goes out from every characteristic of the device;
  // for all others it comes from the device object itself.
  if (interface == kChar) {
    for (auto& sv : it->second->services) {
      for (auto& c : sv->characteristics) send(*c->object);
    }
  } else {
    send(*it->second->object);
  }
}

}  // namespace pelko::testing
