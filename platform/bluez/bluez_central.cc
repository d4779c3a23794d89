/*
 * Runs the central role of Bluetooth LE on top of BlueZ, which it drives over D-Bus. Signals and
 * replies are turned into plain values where the bus delivers them and then posted to the event
 * loop, where the state is changed and callbacks run. A listing of BlueZ's objects fills tree_,
 * signals keep it current, and the adapter, the links and the scan results are derived from it.
 * Requests travel the other way through callBluez, and generation counters discard answers that
 * belong to an ended link, scan or listing. A device must be connected and its services discovered
 * before notifications or writes are accepted.
 */
#include "platform/bluez/bluez_central.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/bluez/bluez_bus.h"

namespace pelko::bluez {
namespace {

using namespace std::chrono_literals;

// Used for time-outs the loop's own timer decides, under a D-Bus style name so that timedOut
// treats them like errors from the bus.
constexpr char kTimeoutError[] = "org.freedesktop.DBus.Error.Timeout";
// The MTU of a link for which BlueZ has reported none, and the lower bound of a reported one.
constexpr int kAttDefaultMtu = 23;
constexpr int kAttMaxMtu = 517;

// Three rules made of five literals: the second and third rule each span two adjacent strings that
// the compiler joins. A comma between such halves would register two broken rules. The last rule's
// arg0 limits owner changes to BlueZ's own name.
const std::vector<std::string>& matchRules() {
  static const std::vector<std::string> rules = {
      "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',path='/'",
      "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
      "path_namespace='/org/bluez'",
      "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
      "member='NameOwnerChanged',arg0='org.bluez'",
  };
  return rules;
}

BleError error(std::string_view text) { return BleError{std::string(text), std::nullopt}; }

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF, which a plain char can hold.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Both listenValue and propertiesChanged build their key here, so a listener that spelled the
// address in lower case still gets the values BlueZ reports in upper case.
std::string valueKey(const std::string& device, const std::string& service, const std::string& characteristic) {
  return upper(device) + "|" + normalizeUuid(service) + "|" + normalizeUuid(characteristic);
}

// Clamps while the value is still 64 bits wide. With the range 23 to 517, 5000000000 gives 517;
// narrowing first would wrap it to an unrelated number.
int clampInt(std::int64_t v, int lo, int hi) { return static_cast<int>(std::clamp<std::int64_t>(v, lo, hi)); }

// A link that is still connecting counts as up, so whatever ends connections also ends an attempt
// under way.
bool isUp(BleConnectionState s) { return s == BleConnectionState::connected || s == BleConnectionState::connecting; }

bool named(const std::string& e, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (e == n) return true;
  }
  return false;
}

// An object can leave BlueZ's tree between the lookup of its path and the call to it. These are
// the error names taken as that case, not as a refusal.
bool vanished(const std::string& e) {
  return named(e, {"org.freedesktop.DBus.Error.UnknownObject", "org.freedesktop.DBus.Error.UnknownMethod",
                   "org.freedesktop.DBus.Error.UnknownInterface", "org.bluez.Error.DoesNotExist"});
}

// Covers both the loop's own time-out and the bus reporting that no reply came.
bool timedOut(const std::string& e) {
  return named(e, {kTimeoutError, "org.freedesktop.DBus.Error.NoReply"});
}

bool bluezMissing(const std::string& e) {
  return named(e, {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner"});
}

// The signals of the bus thread, as plain values.
struct Signal {
  // Tells which of the fields below are filled; readSignal leaves the others empty.
  enum class Kind { added, removed, changed, owner } kind;
  std::string path;
  std::string interface;
  InterfaceMap interfaces;
  PropertyMap changed;
  std::vector<std::string> names;  // removed interfaces, invalidated properties
  std::string owner;
};

// Must run while the message is still at hand, so everything is copied out into a Signal. The
// extractions have to follow the order of the signal's arguments. A signal of no interest gives
// nullopt; one with unexpected arguments throws, which the caller catches.
std::optional<Signal> readSignal(sdbus::Message& m) {
  const std::string interface = m.getInterfaceName();
  const std::string member = m.getMemberName();
  Signal s{};
  if (interface == kObjectManagerInterface && member == "InterfacesAdded") {
    sdbus::ObjectPath path;
    std::map<std::string, std::map<std::string, sdbus::Variant>> interfaces;
    m >> path >> interfaces;
    s.kind = Signal::Kind::added;
    s.path = path;
    s.interfaces = readInterfaces(interfaces);
    return s;
  }
  if (interface == kObjectManagerInterface && member == "InterfacesRemoved") {
    sdbus::ObjectPath path;
    m >> path >> s.names;
    s.kind = Signal::Kind::removed;
    s.path = path;
    return s;
  }
  if (interface == kPropertiesInterface && member == "PropertiesChanged") {
    std::map<std::string, sdbus::Variant> changed;
    m >> s.interface >> changed >> s.names;
    s.kind = Signal::Kind::changed;
    // The changed object is named by the message's path; the arguments carry only the interface
    // and its properties.
    s.path = m.getPath();
    s.changed = readProperties(changed);
    return s;
  }
  if (member == "NameOwnerChanged") {
    std::string name, oldOwner;
    m >> name >> oldOwner >> s.owner;
    // The old owner is read only to get at the new one behind it. An empty new owner means that
    // BlueZ left the bus.
    if (name != kBluezService) return std::nullopt;
    s.kind = Signal::Kind::owner;
    return s;
  }
  return std::nullopt;
}

}  // namespace

BluezCentral::BluezCentral(EventLoop& loop, BluezOptions options)
    : loop_(loop),
      options_(std::move(options)),
      alive_(std::make_shared<bool>(true)),
      adapterStream_(loop),
      scanStream_(loop),
      platformStream_(loop) {
  // A shared flag, copied into each handler, outlives the object. Tasks still queued in the loop
  // after destruction see false and return without touching this.
  std::shared_ptr<bool> alive = alive_;
  BluezBus::Handlers handlers;
  handlers.signal = [this, alive](sdbus::Message& m) {
    std::optional<Signal> s;
    try {
      s = readSignal(m);
    } catch (...) {
      return;  // a signal of another shape: not BlueZ's
    }
    if (!s) return;
    // From here on only plain values cross over to the loop, so tree_ and links_ need no lock
    // against the bus thread.
    loop_.post([this, alive, s = std::move(*s)]() {
      if (!*alive) return;
      switch (s.kind) {
        case Signal::Kind::added: interfacesAdded(s.path, s.interfaces); break;
        case Signal::Kind::removed: interfacesRemoved(s.path, s.names); break;
        case Signal::Kind::changed: propertiesChanged(s.path, s.interface, s.changed, s.names); break;
        case Signal::Kind::owner:
          // A restart of BlueZ arrives as two signals: first an empty owner, which ends links and
          // drops the tree, then a new owner, which lists the objects afresh.
          if (s.owner.empty()) {
            bluezGone("BlueZ (org.bluez) left the bus");
          } else {
            loadObjects();
          }
          break;
      }
    });
  };
  handlers.lost = [this, alive](const std::string& why) {
    loop_.post([this, alive, why] {
      if (*alive) busLost(why);
    });
  };
  std::string problem;
  bus_ = BluezBus::open(options_.busAddress, matchRules(), std::move(handlers), problem);
  if (!bus_) {
    // bus_ stays null from here on. Later calls then end with kDisconnectedError through callBluez
    // instead of being sent.
    unavailable("no D-Bus system bus: " + problem);
    return;
  }
  loadObjects();
}

BluezCentral::~BluezCentral() {
  bus_.reset();  // joins the bus thread: nothing is posted any more
  *alive_ = false;
  // Timers go after the bus is closed, since by then no new reply can reach the loop. Callbacks
  // still pending are dropped without being called.
  for (auto& [id, call] : calls_) loop_.cancel(call.timer);
  if (scanTimer_ != 0) loop_.cancel(scanTimer_);
  for (auto& [id, link] : links_) {
    for (auto& [rid, r] : link->resolving) loop_.cancel(r.second);
  }
}

// Queues a callback rather than running it inside the caller, so that code which passed it in has
// returned before it is answered. Nothing runs once this object is gone.
void BluezCentral::post(EventLoop::Task task) {
  loop_.post([alive = alive_, task = std::move(task)]() {
    if (*alive) task();
  });
}

void BluezCentral::log(const std::string& line) {
  if (options_.log) {
    options_.log(line);
  } else {
    std::fprintf(stderr, "pelko bluez: %s\n", line.c_str());
  }
}

// --- Calls -------------------------------------------------------------------

void BluezCentral::callBluez(const std::string& path, const std::string& interface, const std::string& member,
                             std::function<void(sdbus::MethodCall&)> arguments, Duration limit, CallDone done,
                             bool listsObjects) {
  // Every call ends at most once: a reply, the timer and a lost bus all go through finishCall, and
  // the first of them removes the entry under this id. The id, not busId, identifies the call
  // here, because a call can end before or without a reply.
  const std::uint64_t id = nextCall_++;
  if (!bus_) {
    post([done = std::move(done)] {
      CallResult r;
      r.error = kDisconnectedError;
      if (done) done(r);
    });
    return;
  }
  PendingCall& pending = calls_[id];
  pending.done = std::move(done);
  pending.timer = loop_.schedule(limit, [this, alive = alive_, id] {
    if (!*alive) return;
    auto it = calls_.find(id);
    if (it == calls_.end()) return;
    // The timer has fired, so finishCall must not cancel it again; zero marks that there is none.
    it->second.timer = 0;
    // Withdraws the call from the bus as well. A reply that was posted just before finds no entry
    // in calls_ and is ignored.
    bus_->cancel(it->second.busId);
    CallResult r;
    r.error = kTimeoutError;
    r.message = "no answer in time";
    finishCall(id, r);
  });
  BusCall call;
  call.destination = kBluezService;
  call.path = path;
  call.interface = interface;
  call.member = member;
  call.arguments = std::move(arguments);
  // The loop's timer decides; the bus's own limit only keeps sd-bus from
  // holding a call forever.
  call.timeout = limit + 5s;
  // Runs on the bus side and so touches no member other than loop_. The reply is unpacked here,
  // while it is valid, and only the plain CallResult moves on. For calls that list no objects, the
  // content of a successful reply is not read.
  call.done = [this, alive = alive_, id, listsObjects](sdbus::MethodReply* reply, const sdbus::Error* e) {
    CallResult r;
    if (e != nullptr) {
      r.error = e->getName();
      r.message = e->getMessage();
    } else if (listsObjects && reply != nullptr) {
      try {
        std::map<sdbus::ObjectPath, std::map<std::string, std::map<std::string, sdbus::Variant>>> objects;
        *reply >> objects;
        for (const auto& [path, interfaces] : objects) r.objects.emplace(path, readInterfaces(interfaces));
      } catch (const sdbus::Error& err) {
        // A listing that cannot be unpacked becomes a failed call, so objectsLoaded never takes a
        // partly read reply for a complete one.
        r.error = err.getName();
        r.message = err.getMessage();
      }
    }
    loop_.post([this, alive, id, r = std::move(r)] {
      if (*alive) finishCall(id, r);
    });
  };
  // The reply is posted to the loop, so even an immediate answer is handled after busId is stored.
  pending.busId = bus_->call(std::move(call));
}

void BluezCentral::finishCall(std::uint64_t id, const CallResult& result) {
  auto it = calls_.find(id);
  if (it == calls_.end()) return;  // ended already (time-out, lost bus)
  // The entry is taken out before its callback runs, because the callback may start further calls,
  // as a timed-out Connect does with its Disconnect, and these change calls_.
  PendingCall call = std::move(it->second);
  calls_.erase(it);
  if (call.timer != 0) loop_.cancel(call.timer);
  if (call.done) call.done(result);
}

void BluezCentral::roundTrip(std::function<void(bool)> done) {
  // The ping goes to BlueZ's name on the bus, so true means that BlueZ answered, not merely that
  // the bus is open. An error or a time-out gives false.
  callBluez("/", "org.freedesktop.DBus.Peer", "Ping", nullptr, options_.callTimeout,
            [done = std::move(done)](const CallResult& r) {
              if (done) done(r.ok());
            });
}

// --- The object tree -----------------------------------------------------------

void BluezCentral::loadObjects() {
  // Only the newest listing counts. If listing 1 is under way when BlueZ leaves, bluezGone moves
  // the counter to 2, and its return starts listing 3; a late answer to 1 no longer matches and is
  // dropped.
  const std::uint64_t generation = ++loadGeneration_;
  callBluez(
      "/", kObjectManagerInterface, "GetManagedObjects", nullptr, options_.callTimeout,
      [this, generation](const CallResult& r) {
        if (generation == loadGeneration_) objectsLoaded(r);
      },
      true);
}

void BluezCentral::objectsLoaded(const CallResult& result) {
  if (!result.ok()) {
    if (bluezMissing(result.error)) {
      unavailable("BlueZ (org.bluez) is not running on the bus");
    } else {
      unavailable("BlueZ did not list its objects (" + result.error + ")");
    }
    return;
  }
  // The listing replaces the tree as a whole, so objects that vanished unnoticed do not linger.
  tree_.clear();
  for (const auto& [path, interfaces] : result.objects) tree_.add(path, interfaces);
  // Signals are applied from now on. Those that came before the reply were skipped, since the
  // listing already reflects them.
  loaded_ = true;
  adapterPath_.clear();
  chooseAdapter();
}

// A configured adapter is taken or none at all, with no fallback to another. Without one, the
// first powered adapter wins: hci0 off and hci1 on gives hci1. If none is powered, the first
// listed is taken, and its state is then off rather than unavailable.
void BluezCentral::chooseAdapter() {
  const std::vector<std::string> adapters = tree_.withInterface(kAdapterInterface);
  std::string chosen;
  if (!options_.adapterPath.empty()) {
    if (std::find(adapters.begin(), adapters.end(), options_.adapterPath) != adapters.end()) {
      chosen = options_.adapterPath;
    }
  } else {
    for (const std::string& a : adapters) {
      // The pointer can be dereferenced because the paths come from the same tree, filtered by
      // this very interface.
      if (getBool(*tree_.find(a, kAdapterInterface), "Powered").value_or(false)) {
        chosen = a;
        break;
      }
    }
    if (chosen.empty() && !adapters.empty()) chosen = adapters.front();
  }
  if (chosen.empty()) {
    unavailable(options_.adapterPath.empty() ? std::string("no Bluetooth adapter found")
                                             : "no Bluetooth adapter " + options_.adapterPath);
    return;
  }
  // Must be set before the state changes, since a listener that reacts to "on" may connect at
  // once, and paths of devices are looked up under this adapter.
  adapterPath_ = chosen;
  reason_.clear();
  const bool powered = getBool(*tree_.find(chosen, kAdapterInterface), "Powered").value_or(false);
  setAdapterState(powered ? BleAdapterState::on : BleAdapterState::off);
  if (!powered) return;
  // Devices held connected already (by us before, or by another program),
  // and connects that waited for their device.
  for (const std::string& path : tree_.withInterface(kDeviceInterface)) {
    const PropertyMap& d = *tree_.find(path, kDeviceInterface);
    const auto address = getText(d, "Address");
    // The same device can be listed under several adapters. Only its object under the chosen
    // adapter speaks for it; the others are skipped here and in the signal handlers.
    if (!address || tree_.deviceByAddress(adapterPath_, *address) != path) continue;
    if (getBool(d, "Connected").value_or(false)) connectedChanged(*address, true);
    auto it = links_.find(upper(*address));
    // If the device was found connected just above, linkUp has cleared wantConnect, so no needless
    // Connect is sent.
    if (it != links_.end() && it->second->wantConnect) issueConnect(upper(*address), path);
  }
}

void BluezCentral::interfacesAdded(const std::string& path, const InterfaceMap& interfaces) {
  if (!loaded_) return;  // the listing that is under way holds it
  // The tree is updated first, because the code below reads the device back from it and looks up
  // its address there.
  tree_.add(path, interfaces);
  // A further adapter is ignored while one is in use. With none in use, its arrival is what makes
  // Bluetooth available.
  if (interfaces.count(kAdapterInterface) != 0 && adapterPath_.empty()) {
    chooseAdapter();
    return;
  }
  if (auto it = interfaces.find(kDeviceInterface); it != interfaces.end()) {
    const PropertyMap& d = *tree_.find(path, kDeviceInterface);
    const auto address = getText(d, "Address");
    if (!address || adapterPath_.empty() || tree_.deviceByAddress(adapterPath_, *address) != path) return;
    const std::string id = upper(*address);
    deviceSeen(path);
    if (getBool(d, "Connected").value_or(false)) connectedChanged(id, true);
    // This is the other half of connect for a device BlueZ did not know: the request waited in
    // wantConnect and is sent now that there is a path.
    auto link = links_.find(id);
    if (link != links_.end() && link->second->wantConnect && adapterState_ == BleAdapterState::on) {
      issueConnect(id, path);
    }
  }
  // The largest MTU of the device may rise with each characteristic that appears, so it is worked
  // out again.
  if (interfaces.count(kCharacteristicInterface) != 0) mtuChanged(tree_.deviceOf(path));
}

void BluezCentral::interfacesRemoved(const std::string& path, const std::vector<std::string>& interfaces) {
  if (!loaded_) return;
  const bool adapterGone = path == adapterPath_ &&
                           std::find(interfaces.begin(), interfaces.end(), kAdapterInterface) != interfaces.end();
  // The address has to be read before tree_.remove, which takes the properties away with the
  // interface.
  std::optional<std::string> deviceAddress;
  if (std::find(interfaces.begin(), interfaces.end(), kDeviceInterface) != interfaces.end()) {
    if (const PropertyMap* d = tree_.find(path, kDeviceInterface)) deviceAddress = getText(*d, "Address");
  }
  tree_.remove(path, interfaces);
  if (adapterGone) {
    adapterPath_.clear();
    // The links must be ended here. If another powered adapter takes over, the state goes from on
    // to on, setAdapterState returns early, and links of the lost adapter would stay connected.
    for (auto& [id, link] : links_) {
      if (isUp(link->state)) linkDown(id);
    }
    chooseAdapter();
    return;
  }
  if (deviceAddress) {
    // The device left the tree: its connection ends here; a handle for it
    // finds it again by address once BlueZ lists it anew.
    const std::string id = upper(*deviceAddress);
    auto it = links_.find(id);
    if (it != links_.end() && isUp(it->second->state)) {
      log("device " + id + " was removed from BlueZ's tree during its connection");
      linkDown(id);
    }
  }
}

void BluezCentral::propertiesChanged(const std::string& path, const std::string& interface,
                                     const PropertyMap& changed, const std::vector<std::string>& invalidated) {
  if (!loaded_) return;
  if (!tree_.change(path, interface, changed, invalidated)) return;  // not an object we know
  if (interface == kAdapterInterface) {
    // Changes of other adapters update the tree but not the state; powering on a second adapter
    // does not switch to it.
    if (path != adapterPath_) return;
    if (auto powered = getBool(changed, "Powered")) {
      setAdapterState(*powered ? BleAdapterState::on : BleAdapterState::off);
    }
    return;
  }
  if (interface == kDeviceInterface) {
    const PropertyMap& d = *tree_.find(path, kDeviceInterface);
    const auto address = getText(d, "Address");
    if (!address || tree_.deviceByAddress(adapterPath_, *address) != path) return;
    const std::string id = upper(*address);
    // Connected comes before ServicesResolved because servicesResolved ignores a link that is not
    // connected yet. One signal can carry both.
    if (auto connected = getBool(changed, "Connected")) connectedChanged(id, *connected);
    if (getBool(changed, "ServicesResolved").value_or(false)) servicesResolved(id, path);
    // Any of these keys refreshes the scan result, but the break keeps it to one update per
    // signal, however many of them changed.
    for (const char* key : {"RSSI", "ManufacturerData", "ServiceData", "TxPower", "Name", "Alias", "UUIDs"}) {
      if (changed.count(key) != 0) {
        deviceSeen(path);
        break;
      }
    }
    return;
  }
  if (interface == kCharacteristicInterface) {
    if (changed.count("MTU") != 0) mtuChanged(tree_.deviceOf(path));
    // Notified values arrive as changes of the Value property. The signal names only an object
    // path, so the characteristic, its service and its device are looked up to build the key
    // listeners use.
    auto value = getBytes(changed, "Value");
    if (!value) return;
    const std::string device = tree_.deviceOf(path);
    const PropertyMap* d = tree_.find(device, kDeviceInterface);
    const PropertyMap* c = tree_.find(path, kCharacteristicInterface);
    const PropertyMap* s = c ? tree_.find(getText(*c, "Service").value_or(""), kServiceInterface) : nullptr;
    if (!d || !c || !s) return;
    const auto address = getText(*d, "Address");
    const auto serviceUuid = getText(*s, "UUID");
    const auto uuid = getText(*c, "UUID");
    if (!address || !serviceUuid || !uuid) return;
    auto it = values_.find(valueKey(*address, *serviceUuid, *uuid));
    // Without a stream for this key nobody has asked for the value, and it is dropped; no stream
    // is created here.
    if (it != values_.end()) it->second->emit(std::move(*value));
  }
}

// The counter moves on so that a listing under way cannot bring back the old tree, and loaded_
// keeps signals out until the next listing succeeds.
void BluezCentral::bluezGone(const std::string& reason) {
  ++loadGeneration_;
  loaded_ = false;
  for (auto& [id, link] : links_) {
    if (isUp(link->state)) linkDown(id);
  }
  tree_.clear();
  adapterPath_.clear();
  unavailable(reason);
}

void BluezCentral::busLost(const std::string& why) {
  // Done before the calls end, so that their callbacks find the links down already and the failed
  // listing is ignored as outdated.
  bluezGone("the D-Bus connection was lost (" + why + ")");
  // Every call still under way ends now.
  std::vector<std::uint64_t> ids;
  // The ids are copied first, since finishCall erases entries and callbacks may add new ones while
  // this runs.
  for (const auto& [id, call] : calls_) ids.push_back(id);
  for (std::uint64_t id : ids) {
    CallResult r;
    r.error = kDisconnectedError;
    finishCall(id, r);
  }
}

// --- Adapter -------------------------------------------------------------------

void BluezCentral::unavailable(const std::string& reason) {
  // Logged only when the reason or the state is new, so repeated failures of the same kind leave
  // one line.
  if (reason_ != reason || adapterState_ != BleAdapterState::unavailable) log("Bluetooth unavailable: " + reason);
  reason_ = reason;
  setAdapterState(BleAdapterState::unavailable);
}

void BluezCentral::setAdapterState(BleAdapterState state) {
  // Answers those who asked isOn before the state was known. This stands before the check for an
  // unchanged state and runs for the first known state, whatever it is.
  if (state != BleAdapterState::unknown && !isOnWaiting_.empty()) {
    auto waiting = std::move(isOnWaiting_);
    isOnWaiting_.clear();
    for (auto& done : waiting) {
      post([done = std::move(done), on = state == BleAdapterState::on] {
        if (done) done(on);
      });
    }
  }
  if (state == adapterState_) return;
  // Stored before endScan runs, which then sees an adapter that is not on and sends it no
  // StopDiscovery.
  adapterState_ = state;
  adapterStream_.emit(state);
  if (state == BleAdapterState::on) return;
  if (scanning_) endScan();
  for (auto& [id, link] : links_) {
    if (isUp(link->state)) linkDown(id);
  }
}

void BluezCentral::isOn(std::function<void(std::optional<bool>)> done) {
  // While the first listing is under way there is no true answer yet, so the caller waits for
  // setAdapterState. Afterwards off and unavailable both answer false.
  if (adapterState_ == BleAdapterState::unknown) {
    isOnWaiting_.push_back(std::move(done));
    return;
  }
  post([done = std::move(done), on = adapterState_ == BleAdapterState::on] {
    if (done) done(on);
  });
}

BleSubscription BluezCentral::listenAdapterState(Listener<BleAdapterState> listener) {
  return adapterStream_.listen(std::move(listener), adapterState_);
}

// --- Scanning ------------------------------------------------------------------

void BluezCentral::startScan(Duration timeout, std::vector<std::string> withServices, BleDone done) {
  // The callback done reports the end of the scan, not its start: it is kept in scanDone_ and
  // called on stop, time-out, failure or when a new scan takes over.
  if (adapterState_ != BleAdapterState::on) {
    post([done = std::move(done)] {
      if (done) done(error(ble_texts::kAdapterOff));
    });
    return;
  }
  // Must come before the new callback is stored, so that the earlier scan's callback is completed
  // and not overwritten.
  if (scanning_) endScan();
  scanning_ = true;
  const std::uint64_t generation = ++scanGeneration_;
  scanFilter_.clear();
  for (const std::string& s : withServices) scanFilter_.push_back(normalizeUuid(s));
  scanResults_.clear();
  scanDone_ = std::move(done);
  // Empties the list listeners hold from the scan before.
  scanStream_.emit({});
  std::vector<std::string> uuids = scanFilter_;
  // Sent before StartDiscovery so that the filter is in place when discovery begins. The UUIDs are
  // captured as a copy, independent of later changes to scanFilter_.
  callBluez(
      adapterPath_, kAdapterInterface, "SetDiscoveryFilter",
      [uuids](sdbus::MethodCall& m) {
        std::map<std::string, sdbus::Variant> filter;
        filter.emplace("UUIDs", sdbus::Variant(uuids));
        filter.emplace("Transport", sdbus::Variant(std::string("le")));
        m << filter;
      },
      options_.callTimeout,
      [this](const CallResult& r) {
        // The scan still runs unfiltered; every result is checked here anyway.
        if (!r.ok()) log("SetDiscoveryFilter failed: " + r.error + " " + r.message);
      });
  // Set without waiting for the answer. A scan stopped in the meantime then still sends
  // StopDiscovery and does not leave BlueZ discovering.
  discoveryStarted_ = true;
  callBluez(adapterPath_, kAdapterInterface, "StartDiscovery", nullptr, options_.callTimeout,
            [this, generation](const CallResult& r) {
              // InProgress means that discovery is running already, which is all the scan needs.
              if (r.ok() || r.error == "org.bluez.Error.InProgress") return;
              log("StartDiscovery failed: " + r.error + " " + r.message);
              // The scan this answer belongs to may be over, or another may have begun; its
              // failure must not end the newer one.
              if (!scanning_ || generation != scanGeneration_) return;
              // With the flag cleared endScan sends no StopDiscovery, and with the callback taken
              // out it cannot report success for a scan that failed.
              discoveryStarted_ = false;
              BleDone done = std::move(scanDone_);
              scanDone_ = nullptr;
              endScan();
              if (done) {
                done(error(r.error == "org.bluez.Error.NotReady" ? ble_texts::kAdapterOff
                                                                  : ble_texts::kOperationFailed));
              }
            });
  // A timeout of zero or less sets no timer; the scan then runs until it is stopped, replaced or
  // the adapter goes down.
  if (timeout > Duration::zero()) {
    scanTimer_ = loop_.schedule(timeout, [this, alive = alive_, generation] {
      if (!*alive) return;
      scanTimer_ = 0;
      if (scanning_ && generation == scanGeneration_) endScan();
    });
  }
}

void BluezCentral::endScan() {
  scanning_ = false;
  // Makes answers and timers of the ended scan outdated at once, even before another scan starts.
  ++scanGeneration_;
  if (scanTimer_ != 0) {
    loop_.cancel(scanTimer_);
    scanTimer_ = 0;
  }
  if (discoveryStarted_ && adapterState_ == BleAdapterState::on && !adapterPath_.empty()) {
    callBluez(adapterPath_, kAdapterInterface, "StopDiscovery", nullptr, options_.callTimeout,
              [this](const CallResult& r) {
                if (!r.ok()) log("StopDiscovery failed: " + r.error + " " + r.message);
              });
  }
  discoveryStarted_ = false;
  BleDone done = std::move(scanDone_);
  scanDone_ = nullptr;
  if (done) {
    // Ending is a success for whoever started the scan, whether by time-out, by stopScan or
    // because the adapter went down.
    post([done = std::move(done)] { done(std::nullopt); });
  }
}

void BluezCentral::stopScan(BleDone done) {
  // The scan's own callback is queued here first, so it is called before the one of stopScan.
  // Neither waits for BlueZ's answer to StopDiscovery, and stopping without a scan succeeds too.
  if (scanning_) endScan();
  post([done = std::move(done)] {
    if (done) done(std::nullopt);
  });
}

BleSubscription BluezCentral::listenScanResults(Listener<std::vector<BleScanResult>> listener) {
  // The results stay after a scan has ended and are cleared only by the next startScan.
  return scanStream_.listen(std::move(listener), scanResults_);
}

std::string BluezCentral::displayName(const PropertyMap& device) const {
  if (auto name = getText(device, "Name"); name && !name->empty()) return *name;
  auto alias = getText(device, "Alias");
  if (!alias) return "";
  // BlueZ's alias of a device without a name is its address with dashes:
  // that is no name.
  std::string dashed = upper(getText(device, "Address").value_or(""));
  std::replace(dashed.begin(), dashed.end(), ':', '-');
  // Upper case on both sides keeps the comparison from depending on how BlueZ spells the alias. A
  // device with no Name and the alias "Lamp" is shown as Lamp.
  return upper(*alias) == dashed ? std::string() : *alias;
}

BleDeviceType BluezCentral::deviceType(const PropertyMap& device, bool seenOnLe) {
  // A random address exists on LE only; a class of device means BR/EDR, which
  // a device an LE discovery found speaks as well.
  if (getText(device, "AddressType") == std::optional<std::string>("random")) return BleDeviceType::le;
  // A device with a public address and a class is dualMode in a scan but classic in
  // connectedSystemDevices, which passes false because it has no proof of LE.
  if (getInt(device, "Class")) return seenOnLe ? BleDeviceType::dualMode : BleDeviceType::classic;
  return seenOnLe ? BleDeviceType::le : BleDeviceType::unknown;
}

void BluezCentral::deviceSeen(const std::string& path) {
  // Property changes also arrive outside a scan; they keep the tree current but must not alter the
  // results of the last scan.
  if (!scanning_) return;
  const PropertyMap* d = tree_.find(path, kDeviceInterface);
  if (!d) return;
  const auto address = getText(*d, "Address");
  const auto rssi = getInt(*d, "RSSI");
  if (!address || !rssi) return;  // not seen by this discovery
  std::vector<std::string> uuids;
  for (const std::string& u : getTexts(*d, "UUIDs").value_or(std::vector<std::string>{})) {
    uuids.push_back(normalizeUuid(u));
  }
  if (!scanFilter_.empty()) {
    // One matching service is enough. Both sides went through normalizeUuid, so plain comparison
    // works.
    const bool wanted = std::any_of(uuids.begin(), uuids.end(), [&](const std::string& u) {
      return std::find(scanFilter_.begin(), scanFilter_.end(), u) != scanFilter_.end();
    });
    if (!wanted) return;
  }
  BleScanResult result;
  result.device = BleDevice{upper(*address), displayName(*d), deviceType(*d, true)};
  result.advertisementData.advName = result.device.name;
  if (auto tx = getInt(*d, "TxPower")) result.advertisementData.txPowerLevel = clampInt(*tx, -127, 127);
  result.advertisementData.manufacturerData = getManufacturerData(*d, "ManufacturerData").value_or(ManufacturerEntries{});
  for (auto& [uuid, bytes] : getServiceData(*d, "ServiceData").value_or(ServiceDataEntries{})) {
    result.advertisementData.serviceData.emplace_back(normalizeUuid(uuid), std::move(bytes));
  }
  result.advertisementData.serviceUuids = std::move(uuids);
  // A value of -200 is stored as -127 and one of 50 as 20.
  result.rssi = clampInt(*rssi, -127, 20);
  result.timeStamp = loop_.now();
  // One entry per device, replaced where it stands. The order of the list is therefore that of
  // first sighting and does not jump with each update.
  auto it = std::find_if(scanResults_.begin(), scanResults_.end(),
                         [&](const BleScanResult& r) { return r.device.identifier == result.device.identifier; });
  if (it == scanResults_.end()) {
    scanResults_.push_back(std::move(result));
  } else {
    *it = std::move(result);
  }
  scanStream_.emit(scanResults_);
}

// Answered from the tree, without a call to BlueZ, and includes devices another program connected.
// With the adapter not on, the result is an empty list and not an error.
void BluezCentral::connectedSystemDevices(ResultCallback<std::vector<BleDevice>> done) {
  std::vector<BleDevice> devices;
  if (adapterState_ == BleAdapterState::on) {
    for (const std::string& path : tree_.withInterface(kDeviceInterface)) {
      const PropertyMap& d = *tree_.find(path, kDeviceInterface);
      const auto address = getText(d, "Address");
      if (!address || tree_.deviceByAddress(adapterPath_, *address) != path) continue;
      if (getBool(d, "Connected").value_or(false)) devices.push_back(BleDevice{upper(*address), displayName(d), deviceType(d, false)});
    }
  }
  post([done = std::move(done), devices = std::move(devices)]() mutable {
    if (done) done(BleResult<std::vector<BleDevice>>::success(std::move(devices)));
  });
}

// --- Devices -------------------------------------------------------------------

BluezCentral::Link& BluezCentral::linkFor(const std::string& identifier) {
  // Created on first use, so a listener can be registered for a device before it is connected. The
  // Link sits behind a pointer and stays in place when links_ gains entries, which the references
  // held by callers rely on.
  auto& slot = links_[upper(identifier)];
  if (!slot) slot = std::make_unique<Link>(loop_);
  return *slot;
}

std::optional<std::string> BluezCentral::devicePath(const std::string& identifier) const {
  // The path is looked up afresh on each use, because a device can leave the tree and come back.
  if (adapterPath_.empty()) return std::nullopt;
  return tree_.deviceByAddress(adapterPath_, identifier);
}

void BluezCentral::setState(Link& link, BleConnectionState state) {
  if (link.state == state) return;
  link.state = state;
  link.stateStream.emit(state);
}

// Reached from the reply to Connect and from the Connected signal, in either order. The first one
// does the work; the second finds the link connected and changes nothing.
void BluezCentral::linkUp(const std::string& identifier) {
  Link& link = linkFor(identifier);
  if (link.state == BleConnectionState::connected) return;
  // A Connect reply still on its way now carries an old generation, so a late error cannot tear
  // down the link.
  ++link.generation;
  link.wantConnect = false;
  // Each connection needs its own discoverServices; until then characteristicPath answers that the
  // service was not found.
  link.discovered = false;
  setState(link, BleConnectionState::connected);
  const auto path = devicePath(identifier);
  const int mtu = path ? deviceMtu(*path) : kAttDefaultMtu;
  if (mtu != link.mtu) {
    link.mtu = mtu;
    link.mtuStream.emit(mtu);
  }
  // Services BlueZ resolved already (a cached tree, or a device that was
  // connected before) are usable at once.
  if (path) {
    if (const PropertyMap* d = tree_.find(*path, kDeviceInterface); d && getBool(*d, "ServicesResolved").value_or(false)) {
      servicesResolved(identifier, *path);
    }
  }
}

// Ends the link on this side only and sends nothing to BlueZ; disconnect and issueConnect do that
// themselves where needed.
void BluezCentral::linkDown(const std::string& identifier) {
  Link& link = linkFor(identifier);
  ++link.generation;
  link.wantConnect = false;
  link.discovered = false;
  // Taken out before the state is announced, so that a listener which reacts to it finds no
  // leftover requests in the link.
  auto resolving = std::move(link.resolving);
  link.resolving.clear();
  setState(link, BleConnectionState::disconnected);
  if (link.mtu != kAttDefaultMtu) {
    link.mtu = kAttDefaultMtu;
    link.mtuStream.emit(kAttDefaultMtu);
  }
  // Open service requests fail now with "not connected" instead of waiting for their timers.
  for (auto& [id, r] : resolving) {
    loop_.cancel(r.second);
    post([done = std::move(r.first)] {
      if (done) done(BleResult<std::vector<BleService>>::failure(error(ble_texts::kNotConnected)));
    });
  }
}

void BluezCentral::connectedChanged(const std::string& identifier, bool connected) {
  Link& link = linkFor(identifier);
  if (connected) {
    // While a Disconnect is under way, a late report of "connected" must not bring the link up
    // again.
    if (!link.disconnecting && link.state != BleConnectionState::connected) linkUp(identifier);
  } else if (link.state == BleConnectionState::connected) {
    // A report of "not connected" is ignored while connecting, where the answer to Connect
    // decides.
    linkDown(identifier);
  }
}

// The callback tells only that the request was accepted. Whether the connection comes about is
// seen in the connection state, which goes to connected or back to disconnected.
void BluezCentral::connect(const BleDevice& device, BleDone accepted) {
  if (adapterState_ != BleAdapterState::on) {
    post([accepted = std::move(accepted)] {
      if (accepted) accepted(error(ble_texts::kAdapterOff));
    });
    return;
  }
  ++connectRequests_;
  const std::string id = upper(device.identifier);
  Link& link = linkFor(id);
  post([accepted = std::move(accepted)] {
    if (accepted) accepted(std::nullopt);
  });
  // A second request for a link that is up or under way is accepted without another Connect.
  if (isUp(link.state)) return;
  link.disconnecting = false;
  setState(link, BleConnectionState::connecting);
  if (auto path = devicePath(id)) {
    issueConnect(id, *path);
  } else {
    // No timer runs for this wait: the link stays connecting until the device is listed,
    // disconnect is called or the adapter goes down.
    link.wantConnect = true;  // connected once BlueZ lists the device
  }
}

void BluezCentral::issueConnect(const std::string& identifier, const std::string& path) {
  Link& link = linkFor(identifier);
  link.wantConnect = false;
  // If disconnect is called while generation 4 is connecting, linkDown makes it 5. The answer to
  // this Connect then differs and is ignored, even when a new attempt has put the link back to
  // connecting.
  const std::uint64_t generation = link.generation;
  callBluez(path, kDeviceInterface, "Connect", nullptr, options_.connectTimeout,
            [this, identifier, path, generation](const CallResult& r) {
              Link& l = linkFor(identifier);
              if (l.generation != generation || l.state != BleConnectionState::connecting) return;
              if (r.ok() || r.error == "org.bluez.Error.AlreadyConnected") {
                linkUp(identifier);
                return;
              }
              // The link stays in connecting; the Connected signal brings it up if that other
              // attempt succeeds.
              if (r.error == "org.bluez.Error.InProgress") return;  // a connect of BlueZ's own is under way
              log("Connect " + identifier + " failed: " + r.error + " " + r.message);
              linkDown(identifier);
              // BlueZ is told only after a time-out, since any other error means that it has
              // finished with the attempt itself.
              if (timedOut(r.error)) {
                // Ends the connect BlueZ may still be trying.
                callBluez(path, kDeviceInterface, "Disconnect", nullptr, options_.callTimeout, nullptr);
              }
            });
}

void BluezCentral::disconnect(const BleDevice& device, BleDone done) {
  const std::string id = upper(device.identifier);
  Link& link = linkFor(id);
  const auto path = devicePath(id);
  const bool up = isUp(link.state);
  bool systemConnected = false;
  if (path) {
    if (const PropertyMap* d = tree_.find(*path, kDeviceInterface)) {
      // The device may be connected by another program while this link is down; a disconnect is
      // then still sent.
      systemConnected = getBool(*d, "Connected").value_or(false);
    }
  }
  // The link goes down at once, before BlueZ answers, which also makes a Connect still under way
  // outdated.
  if (up) linkDown(id);
  if (!path || (!up && !systemConnected)) {
    post([done = std::move(done)] {
      if (done) done(std::nullopt);
    });
    return;
  }
  // Set after linkDown and cleared by the answer, success or not, so connectedChanged ignores
  // "connected" for just that time.
  link.disconnecting = true;
  callBluez(*path, kDeviceInterface, "Disconnect", nullptr, options_.callTimeout,
            [this, id, done = std::move(done)](const CallResult& r) {
              linkFor(id).disconnecting = false;
              if (!r.ok()) log("Disconnect " + id + ": " + r.error + " " + r.message);
              // Errors that mean the connection is gone anyway count as success: no such device,
              // no BlueZ, no bus, or not connected.
              const bool fine = r.ok() || vanished(r.error) || bluezMissing(r.error) ||
                                r.error == "org.bluez.Error.NotConnected" || r.error == kDisconnectedError;
              if (done) done(fine ? std::nullopt : std::optional<BleError>(error(ble_texts::kOperationFailed)));
            });
}

BleSubscription BluezCentral::listenConnectionState(const BleDevice& device, Listener<BleConnectionState> listener) {
  Link& link = linkFor(device.identifier);
  return link.stateStream.listen(std::move(listener), link.state);
}

BleSubscription BluezCentral::listenMtu(const BleDevice& device, Listener<int> listener) {
  Link& link = linkFor(device.identifier);
  return link.mtuStream.listen(std::move(listener), link.mtu);
}

// BlueZ reports the MTU per characteristic, so the largest one stands for the link.
// Characteristics with 23 and 185 give 185, a report of 600 gives 517, and none at all gives 23.
int BluezCentral::deviceMtu(const std::string& devicePath) const {
  std::optional<std::int64_t> mtu;
  for (const std::string& s : tree_.services(devicePath)) {
    for (const std::string& c : tree_.characteristics(s)) {
      if (auto m = getInt(*tree_.find(c, kCharacteristicInterface), "MTU")) mtu = std::max(mtu.value_or(0), *m);
    }
  }
  return mtu ? clampInt(*mtu, kAttDefaultMtu, kAttMaxMtu) : kAttDefaultMtu;
}

void BluezCentral::mtuChanged(const std::string& devicePath) {
  const PropertyMap* d = tree_.find(devicePath, kDeviceInterface);
  if (!d) return;
  const auto address = getText(*d, "Address");
  if (!address) return;
  auto it = links_.find(upper(*address));
  // A link that is not connected keeps the default; linkUp works the MTU out itself when the
  // connection stands.
  if (it == links_.end() || it->second->state != BleConnectionState::connected) return;
  const int mtu = deviceMtu(devicePath);
  if (mtu == it->second->mtu) return;
  it->second->mtu = mtu;
  it->second->mtuStream.emit(mtu);
}

std::vector<BleService> BluezCentral::services(const std::string& identifier, const std::string& devicePath) const {
  std::vector<BleService> out;
  for (const std::string& s : tree_.services(devicePath)) {
    const PropertyMap& sp = *tree_.find(s, kServiceInterface);
    BleService service;
    service.uuid = normalizeUuid(getText(sp, "UUID").value_or(""));
    service.deviceIdentifier = identifier;
    // A service that does not say whether it is primary counts as primary.
    service.isPrimary = getBool(sp, "Primary").value_or(true);
    for (const std::string& c : tree_.characteristics(s)) {
      const PropertyMap& cp = *tree_.find(c, kCharacteristicInterface);
      service.characteristics.push_back(BleCharacteristic{identifier, service.uuid,
                                                          normalizeUuid(getText(cp, "UUID").value_or("")),
                                                          flagsOf(c)});
    }
    out.push_back(std::move(service));
  }
  return out;
}

// Works from BlueZ's own flag names; others are passed over. A path without a characteristic, or
// one without flags, leaves the result at its defaults.
BleCharacteristicProperties BluezCentral::flagsOf(const std::string& path) const {
  BleCharacteristicProperties p;
  const PropertyMap* c = tree_.find(path, kCharacteristicInterface);
  if (!c) return p;
  for (const std::string& f : getTexts(*c, "Flags").value_or(std::vector<std::string>{})) {
    if (f == "read") p.read = true;
    if (f == "write") p.write = true;
    if (f == "write-without-response") p.writeWithoutResponse = true;
    if (f == "notify") p.notify = true;
    if (f == "indicate") p.indicate = true;
  }
  return p;
}

void BluezCentral::servicesResolved(const std::string& identifier, const std::string& devicePath) {
  Link& link = linkFor(identifier);
  // Without an open request nothing happens here, so discovered becomes true only in answer to
  // discoverServices.
  if (link.state != BleConnectionState::connected || link.resolving.empty()) return;
  auto waiting = std::move(link.resolving);
  link.resolving.clear();
  link.discovered = true;
  const std::vector<BleService> list = services(identifier, devicePath);
  // Requests made at the same time share one list; each has its timer cancelled and gets its own
  // copy.
  for (auto& [id, r] : waiting) {
    loop_.cancel(r.second);
    post([done = std::move(r.first), list] {
      if (done) done(BleResult<std::vector<BleService>>::success(list));
    });
  }
}

// Sends no call: BlueZ resolves the services itself after connecting, and this waits for it to say
// so. The request ends by servicesResolved, by linkDown or by its timer, whichever comes first.
void BluezCentral::discoverServices(const BleDevice& device, ResultCallback<std::vector<BleService>> done) {
  using Result = BleResult<std::vector<BleService>>;
  const std::string id = upper(device.identifier);
  Link& link = linkFor(id);
  const auto path = devicePath(id);
  if (link.state != BleConnectionState::connected || !path) {
    post([done = std::move(done)] {
      if (done) done(Result::failure(error(ble_texts::kNotConnected)));
    });
    return;
  }
  // Shares the counter with the calls, which keeps the id unique among the open requests.
  const std::uint64_t waitId = nextCall_++;
  const TimerId timer = loop_.schedule(options_.resolveTimeout, [this, alive = alive_, id, waitId] {
    if (!*alive) return;
    Link& l = linkFor(id);
    auto it = l.resolving.find(waitId);
    if (it == l.resolving.end()) return;
    auto cb = std::move(it->second.first);
    // Removed before the callback runs, which may well start another discovery for the same link.
    l.resolving.erase(it);
    log("services of " + id + " not resolved in time");
    if (cb) cb(Result::failure(error(ble_texts::kDiscoveryFailed)));
  });
  // Registered before the check below, because servicesResolved completes only requests it finds
  // in the link. When everything is resolved already, this one is answered without waiting.
  link.resolving.emplace(waitId, std::make_pair(std::move(done), timer));
  const PropertyMap* d = tree_.find(*path, kDeviceInterface);
  if (d && getBool(*d, "ServicesResolved").value_or(false)) servicesResolved(id, *path);
}

// --- Characteristics -------------------------------------------------------------

std::optional<std::string> BluezCentral::characteristicPath(const BleCharacteristic& c, std::string& path) const {
  // Returns the text of the problem, or nullopt with path set; on a problem path is left
  // untouched. The order of the checks decides the error a caller sees: connection first, then
  // discovery, then service, then characteristic.
  auto it = links_.find(upper(c.deviceIdentifier));
  const auto device = devicePath(c.deviceIdentifier);
  if (it == links_.end() || it->second->state != BleConnectionState::connected || !device) {
    return std::string(ble_texts::kNotConnected);
  }
  if (!it->second->discovered) return std::string(ble_texts::kServiceNotFound);
  for (const std::string& s : tree_.services(*device)) {
    if (!sameUuid(getText(*tree_.find(s, kServiceInterface), "UUID").value_or(""), c.serviceUuid)) continue;
    for (const std::string& ch : tree_.characteristics(s)) {
      if (sameUuid(getText(*tree_.find(ch, kCharacteristicInterface), "UUID").value_or(""), c.uuid)) {
        path = ch;
        return std::nullopt;
      }
    }
    // The first service with the wanted UUID decides; later ones with the same UUID are not
    // searched.
    return std::string(ble_texts::kCharacteristicNotFound);
  }
  return std::string(ble_texts::kServiceNotFound);
}

void BluezCentral::setNotifyValue(const BleCharacteristic& characteristic, bool enable, ResultCallback<bool> done) {
  using Result = BleResult<bool>;
  std::string path;
  std::optional<std::string> problem = characteristicPath(characteristic, path);
  if (!problem) {
    const BleCharacteristicProperties p = flagsOf(path);
    // Either way of reporting will do, since StartNotify serves notifications and indications
    // alike.
    if (!p.notify && !p.indicate) problem = std::string(ble_texts::kNotifyUnsupported);
  }
  if (problem) {
    post([done = std::move(done), text = *problem] {
      if (done) done(Result::failure(error(text)));
    });
    return;
  }
  const std::string id = upper(characteristic.deviceIdentifier);
  // Lets the answer tell a refusal from a connection that ended in between, even if the device has
  // reconnected since.
  const std::uint64_t generation = linkFor(id).generation;
  callBluez(path, kCharacteristicInterface, enable ? "StartNotify" : "StopNotify", nullptr, options_.callTimeout,
            [this, id, generation, done = std::move(done)](const CallResult& r) {
              if (!done) return;
              const Link& l = linkFor(id);
              // Success is true for switching off as well: it says that the request was carried
              // out, not that notifications are on.
              if (r.ok()) {
                done(Result::success(true));
              } else if (l.generation != generation || l.state != BleConnectionState::connected ||
                         r.error == "org.bluez.Error.NotConnected") {
                done(Result::failure(error(ble_texts::kNotConnected)));
              } else if (r.error == "org.bluez.Error.NotPermitted") {
                // A refusal by permission is a regular answer of false here, unlike the failures
                // around it.
                done(Result::success(false));  // the device said no
              } else if (r.error == "org.bluez.Error.NotSupported") {
                done(Result::failure(error(ble_texts::kNotifyUnsupported)));
              } else if (vanished(r.error)) {
                done(Result::failure(error(ble_texts::kCharacteristicNotFound)));
              } else {
                log("notifications on " + id + ": " + r.error + " " + r.message);
                done(Result::failure(error(ble_texts::kNotifyRefused)));
              }
            });
}

EventStream<BleBytes>& BluezCentral::valueStream(const std::string& key) {
  auto& slot = values_[key];
  if (!slot) slot = std::make_unique<EventStream<BleBytes>>(loop_);
  return *slot;
}

BleSubscription BluezCentral::listenValue(const BleCharacteristic& characteristic, Listener<BleBytes> listener) {
  // Needs no connection. The key holds the address and UUIDs rather than an object path, so the
  // same listener goes on receiving after a reconnect.
  return valueStream(valueKey(characteristic.deviceIdentifier, characteristic.serviceUuid, characteristic.uuid))
      .listen(std::move(listener));
}

void BluezCentral::writeWithoutResponse(const BleCharacteristic& characteristic, BleBytes value, BleDone done) {
  std::string path;
  std::optional<std::string> problem = characteristicPath(characteristic, path);
  const std::string id = upper(characteristic.deviceIdentifier);
  if (!problem) {
    if (!flagsOf(path).writeWithoutResponse) {
      problem = std::string(ble_texts::kWriteUnsupported);
    } else if (static_cast<std::uint64_t>(value.size()) + 3 > static_cast<std::uint64_t>(linkFor(id).mtu)) {
      // A write command spends 3 bytes of the MTU on its opcode and handle. At the default of 23,
      // 20 bytes fit; 21 plus 3 is 24 and is refused before anything is sent.
      problem = std::string(ble_texts::kWriteTooLong);
    }
  }
  if (problem) {
    post([done = std::move(done), text = *problem] {
      if (done) done(error(text));
    });
    return;
  }
  const std::uint64_t generation = linkFor(id).generation;
  callBluez(
      path, kCharacteristicInterface, "WriteValue",
      [value = std::move(value)](sdbus::MethodCall& m) {
        std::map<std::string, sdbus::Variant> options;
        // Asks BlueZ for a write without response; the type is stated so that it does not choose
        // one by itself.
        options.emplace("type", sdbus::Variant(std::string("command")));
        m << value << options;
      },
      options_.callTimeout,
      [this, id, generation, done = std::move(done)](const CallResult& r) {
        if (!done) return;
        const Link& l = linkFor(id);
        if (r.ok()) {
          done(std::nullopt);
        } else if (l.generation != generation || l.state != BleConnectionState::connected ||
                   named(r.error, {"org.bluez.Error.NotConnected", "org.bluez.Error.Failed"})) {
          // BlueZ's general failure is counted as a lost connection here, also when the link still
          // looks connected.
          done(error(ble_texts::kNotConnected));
        } else if (vanished(r.error)) {
          done(error(ble_texts::kServiceNotFound));
        } else if (named(r.error, {"org.bluez.Error.NotSupported", "org.bluez.Error.NotPermitted"})) {
          done(error(ble_texts::kWriteUnsupported));
        } else if (r.error == "org.bluez.Error.InvalidArguments") {
          done(error(ble_texts::kWriteTooLong));
        } else {
          log("write to " + id + ": " + r.error + " " + r.message);
          done(error(ble_texts::kOperationFailed));
        }
      });
}

// --- Platform methods ------------------------------------------------------------

void BluezCentral::dissPar(const std::string&, BleDone done) {
  // Succeeds without a call to BlueZ, as createSocket does, and ignores its argument.
  post([done = std::move(done)] {
    if (done) done(std::nullopt);
  });
}

void BluezCentral::createSocket(const std::string&, BleDone done) {
  post([done = std::move(done)] {
    if (done) done(std::nullopt);
  });
}

void BluezCentral::blueLog(ResultCallback<std::optional<std::string>> done) {
  post([done = std::move(done)] {
    // Success with no text: there is no log to hand over, and the caller does not get an error for
    // it.
    if (done) done(BleResult<std::optional<std::string>>::success(std::nullopt));
  });
}

BleSubscription BluezCentral::listenPlatformCalls(Listener<BlePlatformCall> listener) {
  return platformStream_.listen(std::move(listener));
}

}  // namespace pelko::bluez
