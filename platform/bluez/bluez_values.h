// Property values of BlueZ's objects as plain C++ values.
//
// D-Bus hands properties over as variants inside a message; sdbus-c++'s
// Variant wraps a message of its own and must stay on the thread that read
// it. The bus thread therefore turns every property dictionary into a
// PropertyMap of plain values (readProperties) before anything crosses to
// the event loop. Integers of every D-Bus width become std::int64_t (an
// unsigned 64-bit value beyond its range is clamped), so a value outside the
// range that BlueZ documents reaches the central as it was sent and is
// checked there, never wrapped on the way. Types the central has no use for
// are left out; a dictionary entry of the wrong type inside ManufacturerData
// or ServiceData is skipped.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ble_central.h"

namespace sdbus {
class Variant;
}

namespace pelko::bluez {

// ManufacturerData (a{qv}) and ServiceData (a{sv}) with byte-array values.
using ManufacturerEntries = std::vector<std::pair<std::uint16_t, BleBytes>>;
using ServiceDataEntries = std::vector<std::pair<std::string, BleBytes>>;

using PropValue = std::variant<bool, std::int64_t, std::string, std::vector<std::string>, BleBytes,
                               ManufacturerEntries, ServiceDataEntries>;
using PropertyMap = std::map<std::string, PropValue>;
// Interface name to its properties, as InterfacesAdded and GetManagedObjects
// give them.
using InterfaceMap = std::map<std::string, PropertyMap>;

// Converts one variant; nullopt for a type the central does not read.
// Never throws.
std::optional<PropValue> readValue(const sdbus::Variant& value);
PropertyMap readProperties(const std::map<std::string, sdbus::Variant>& properties);
InterfaceMap readInterfaces(const std::map<std::string, std::map<std::string, sdbus::Variant>>& interfaces);

// Typed reads of a PropertyMap entry; nullopt when absent or of another type.
std::optional<bool> getBool(const PropertyMap& m, const std::string& key);
std::optional<std::int64_t> getInt(const PropertyMap& m, const std::string& key);
std::optional<std::string> getText(const PropertyMap& m, const std::string& key);
std::optional<std::vector<std::string>> getTexts(const PropertyMap& m, const std::string& key);
std::optional<BleBytes> getBytes(const PropertyMap& m, const std::string& key);
std::optional<ManufacturerEntries> getManufacturerData(const PropertyMap& m, const std::string& key);
std::optional<ServiceDataEntries> getServiceData(const PropertyMap& m, const std::string& key);

}  // namespace pelko::bluez
