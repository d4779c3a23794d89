/*
 * Turns D-Bus variants into plain values that can be kept without sdbus types. Each value is read
 * by its type signature, and the map builders leave out what cannot be read, so a bad property
 * costs only itself. The typed getters then look a key up in the finished map.
 */
#include "platform/bluez/bluez_values.h"

#include <limits>

#include <sdbus-c++/sdbus-c++.h>

namespace pelko::bluez {
namespace {

// A missing key and a value of another type both give nullopt. Nothing is converted, so getInt()
// on a stored bool finds nothing.
template <class T>
std::optional<T> getAs(const PropertyMap& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  if (const T* v = std::get_if<T>(&it->second)) return *v;
  return std::nullopt;
}

std::optional<BleBytes> bytesOf(const sdbus::Variant& v) {
  if (v.peekValueType() != "ay") return std::nullopt;
  return v.get<std::vector<std::uint8_t>>();
}

// Integers of every width are widened to int64, so a reader needs no knowledge of the width on the
// bus. A signature not listed here, such as "d", gives nullopt.
std::optional<PropValue> read(const sdbus::Variant& v) {
  const std::string type = v.peekValueType();
  if (type == "b") return PropValue{v.get<bool>()};
  if (type == "y") return PropValue{std::int64_t{v.get<std::uint8_t>()}};
  if (type == "n") return PropValue{std::int64_t{v.get<std::int16_t>()}};
  if (type == "q") return PropValue{std::int64_t{v.get<std::uint16_t>()}};
  if (type == "i") return PropValue{std::int64_t{v.get<std::int32_t>()}};
  if (type == "u") return PropValue{std::int64_t{v.get<std::uint32_t>()}};
  if (type == "x") return PropValue{std::int64_t{v.get<std::int64_t>()}};
  if (type == "t") {
    const std::uint64_t u = v.get<std::uint64_t>();
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Values above the int64 maximum are clamped to it, as a plain cast could turn them negative:
    // 2^63 is stored as 2^63 - 1.
    return PropValue{static_cast<std::int64_t>(u > kMax ? kMax : u)};
  }
  if (type == "s") return PropValue{v.get<std::string>()};
  // Object paths are stored as plain strings, which is what lets getText() read properties such as
  // Adapter, Device and Service.
  if (type == "o") return PropValue{std::string(v.get<sdbus::ObjectPath>())};
  if (type == "as") return PropValue{v.get<std::vector<std::string>>()};
  if (type == "ao") {
    std::vector<std::string> out;
    for (const auto& p : v.get<std::vector<sdbus::ObjectPath>>()) out.emplace_back(p);
    return PropValue{std::move(out)};
  }
  if (type == "ay") return PropValue{v.get<std::vector<std::uint8_t>>()};
  if (type == "a{qv}") {
    ManufacturerEntries out;
    // The std::map yields its keys in ascending order, so the entries come out sorted by id. An
    // entry whose data is not a byte array is dropped and the others stay.
    for (const auto& [id, data] : v.get<std::map<std::uint16_t, sdbus::Variant>>()) {
      if (auto bytes = bytesOf(data)) out.emplace_back(id, std::move(*bytes));
    }
    return PropValue{std::move(out)};
  }
  if (type == "a{sv}") {
    ServiceDataEntries out;
    for (const auto& [uuid, data] : v.get<std::map<std::string, sdbus::Variant>>()) {
      if (auto bytes = bytesOf(data)) out.emplace_back(uuid, std::move(*bytes));
    }
    return PropValue{std::move(out)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<PropValue> readValue(const sdbus::Variant& value) {
  try {
    return read(value);
  } catch (...) {
    return std::nullopt;
  }
}

PropertyMap readProperties(const std::map<std::string, sdbus::Variant>& properties) {
  PropertyMap out;
  for (const auto& [name, value] : properties) {
    // An unreadable property is left out, so to the getters it looks the same as one that was
    // never sent.
    if (auto v = readValue(value)) out.emplace(name, std::move(*v));
  }
  return out;
}

InterfaceMap readInterfaces(const std::map<std::string, std::map<std::string, sdbus::Variant>>& interfaces) {
  InterfaceMap out;
  // An interface is entered even if none of its properties could be read, so its presence is not
  // lost.
  for (const auto& [name, properties] : interfaces) out.emplace(name, readProperties(properties));
  return out;
}

std::optional<bool> getBool(const PropertyMap& m, const std::string& key) { return getAs<bool>(m, key); }
std::optional<std::int64_t> getInt(const PropertyMap& m, const std::string& key) {
  return getAs<std::int64_t>(m, key);
}
std::optional<std::string> getText(const PropertyMap& m, const std::string& key) {
  return getAs<std::string>(m, key);
}
std::optional<std::vector<std::string>> getTexts(const PropertyMap& m, const std::string& key) {
  return getAs<std::vector<std::string>>(m, key);
}
std::optional<BleBytes> getBytes(const PropertyMap& m, const std::string& key) { return getAs<BleBytes>(m, key); }
std::optional<ManufacturerEntries> getManufacturerData(const PropertyMap& m, const std::string& key) {
  return getAs<ManufacturerEntries>(m, key);
}
std::optional<ServiceDataEntries> getServiceData(const PropertyMap& m, const std::string& key) {
  return getAs<ServiceDataEntries>(m, key);
}

}  // namespace pelko::bluez
