// A scripted BlueZ: a small D-Bus service with BlueZ's object tree in front
// of the simulated central, for testing BluezCentral without a radio.
//
// It owns the name "org.bluez" on the bus it is given and offers what a
// central uses of BlueZ: the object manager on "/", one adapter
// "/org/bluez/hci0" (Adapter1: Powered, Discovering, SetDiscoveryFilter,
// StartDiscovery, StopDiscovery), a Device1 object per device the simulated
// scan sees ("dev_" + address; the simulated peripherals' identifiers are
// Bluetooth addresses), and, once a device is connected, its GATT services
// and characteristics (service%04x/char%04x; UUID, Flags, MTU, Value,
// Notifying; StartNotify, StopNotify, WriteValue). Every method is carried
// out on the simulated central (SimulatedCentral) and its peripherals, so
// the simulation's fault switches (silence, late or split replies, refused
// notifications, a dropped link, the adapter off) show through it; what
// the central reports comes back as BlueZ's signals (Connected,
// ServicesResolved, MTU, Value changes...).
//
// Its own faults are D-Bus's: a method that answers with an error, one that
// never answers, objects removed while in use, a PropertiesChanged for an
// object it never announced, raw property values of any type.
//
// Threads: none of its own. The test's thread drives it (process(), wait())
// beside the event loop that the simulated central runs on; BusDriver does
// both.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "sim/simulated_central.h"

namespace pelko::testing {

class ScriptedBluez {
 public:
  ScriptedBluez(const std::string& busAddress, sim::SimulatedCentral& central);
  ~ScriptedBluez();
  ScriptedBluez(const ScriptedBluez&) = delete;
  ScriptedBluez& operator=(const ScriptedBluez&) = delete;

  // Handles what arrived on the bus; returns how many method calls ran.
  std::size_t process();
  // Waits (real time) until something arrives on its connection, at most `d`.
  void wait(std::chrono::microseconds d);

  // Lists a device BlueZ knows from before (paired or cached): its object is
  // in the tree without a scan.
  void knowDevice(const std::string& address, const std::string& name);

  // --- D-Bus faults ------------------------------------------------------------
  // The next `times` calls of `member` (e.g. "Connect", "WriteValue") answer
  // with the error `name`.
  void failNext(const std::string& member, const std::string& name, int times = 1);
  // The next `times` calls of `member` are never answered.
  void neverAnswer(const std::string& member, int times = 1);
  // Removes the device's object (and its GATT objects) from the tree while
  // it may be in use, then drops its link without a word on the bus.
  void removeDevice(const std::string& address);
  // Removes only the device's GATT objects, leaving it connected.
  void removeGatt(const std::string& address);
  // A PropertiesChanged from an object that was never announced.
  void emitStray(const std::string& path);
  // A PropertiesChanged carrying `value` as `property` of `interface` on the
  // object of the device (or, for GattCharacteristic1, of each of its
  // characteristics).
  void injectProperty(const std::string& address, const std::string& interface, const std::string& property,
                      const sdbus::Variant& value);

  // --- Observation -------------------------------------------------------------
  std::size_t calls(const std::string& member) const;
  bool hasDevice(const std::string& address) const { return devices_.count(address) != 0; }
  std::string devicePath(const std::string& address) const;

 private:
  struct Characteristic;
  struct Service;
  struct Device;

  void countCall(const std::string& member) {
    ++calls_[member];
    ++work_;
  }
  // A fault for this call: true when it was answered (or kept) by the fault.
  template <class R>
  bool faulted(const std::string& member, R& result);

  Device& ensureDevice(const BleScanResult& r);
  Device& makeDevice(const std::string& address, const std::string& name);
  void deviceState(Device& d, BleConnectionState s);
  void resolve(Device& d);
  void buildGatt(Device& d, const std::vector<BleService>& services);
  void dropGatt(Device& d);
  void scanResults(const std::vector<BleScanResult>& results);
  Device* byPath(const std::string& path);
  Characteristic* charByPath(const std::string& path);

  sim::SimulatedCentral& central_;
  std::unique_ptr<sdbus::IConnection> connection_;
  std::unique_ptr<sdbus::IObject> root_;
  std::unique_ptr<sdbus::IObject> adapter_;
  bool powered_ = true;
  bool discovering_ = false;
  std::vector<std::string> filter_;
  std::map<std::string, std::unique_ptr<Device>> devices_;  // by address
  std::map<std::string, std::vector<std::pair<std::string, int>>> faults_;  // member -> (error or "", times)
  std::vector<std::shared_ptr<void>> parked_;  // calls that are never answered
  std::map<std::string, std::size_t> calls_;
  std::size_t work_ = 0;
  ScopedBleSubscription adapterSub_;
  ScopedBleSubscription scanSub_;
  std::map<std::string, TimePoint> lastSeen_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelko::testing
