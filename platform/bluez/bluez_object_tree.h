// The central's copy of BlueZ's object tree: every object path with the
// interfaces it offers and their properties, as GetManagedObjects,
// InterfacesAdded, InterfacesRemoved and PropertiesChanged report them.
//
// Plain data, used on the event loop's thread only. Objects are kept in path
// order, which for BlueZ's GATT objects (service%04x, char%04x) is the order
// of their handles on the device. A change for an object or an interface
// the tree does not hold is refused (change() returns false) and leaves the
// tree alone. Removing a device's or an adapter's interface removes every
// object below its path too (BlueZ removes those as well, in any order).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluez/bluez_values.h"

namespace pelko::bluez {

inline constexpr char kBluezService[] = "org.bluez";
inline constexpr char kAdapterInterface[] = "org.bluez.Adapter1";
inline constexpr char kDeviceInterface[] = "org.bluez.Device1";
inline constexpr char kServiceInterface[] = "org.bluez.GattService1";
inline constexpr char kCharacteristicInterface[] = "org.bluez.GattCharacteristic1";
inline constexpr char kObjectManagerInterface[] = "org.freedesktop.DBus.ObjectManager";
inline constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

class BluezObjectTree {
 public:
  void clear() { objects_.clear(); }
  // Adds the interfaces (merging properties into those already held).
  void add(const std::string& path, const InterfaceMap& interfaces);
  // Removes the interfaces from the object; returns the paths that are gone
  // altogether (the object itself and, for a device or an adapter, every
  // object below it).
  std::vector<std::string> remove(const std::string& path, const std::vector<std::string>& interfaces);
  // Merges a PropertiesChanged; false when the object or the interface is not
  // in the tree (nothing changes then).
  bool change(const std::string& path, const std::string& interface, const PropertyMap& changed,
              const std::vector<std::string>& invalidated);

  const PropertyMap* find(const std::string& path, const std::string& interface) const;
  bool has(const std::string& path, const std::string& interface) const { return find(path, interface) != nullptr; }
  // Every object with the interface, in path order.
  std::vector<std::string> withInterface(const std::string& interface) const;
  // The device object of `address` (compared without regard to case) under
  // the adapter.
  std::optional<std::string> deviceByAddress(const std::string& adapterPath, const std::string& address) const;
  // The GATT services of a device and the characteristics of a service, in
  // path order.
  std::vector<std::string> services(const std::string& devicePath) const;
  std::vector<std::string> characteristics(const std::string& servicePath) const;
  // The device object a GATT object belongs to ("" when none is known).
  std::string deviceOf(const std::string& gattPath) const;

 private:
  std::map<std::string, InterfaceMap> objects_;
};

}  // namespace pelko::bluez
