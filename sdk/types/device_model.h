// Scan results: one device found by a scan (`ScanDeviceModel`) and the
// device inside it (`DeviceModel`).
//
// Every model here is a result model: public properties named as their JSON
// keys, each absent or holding a value; no public constructor but decoding
// (and copying). fromJson/fromJsonText decode by the rules of the result
// models (an object; unknown keys ignored; absent or null keys leave the
// property absent; a value of the wrong kind fails the whole model) and never
// throw; toJson writes the present properties in declaration order and cannot
// fail (ill-formed UTF-8 in a text becomes U+FFFD); toJsonText is its compact
// text. Plain values without locking: a host sharing one between threads
// synchronises its own access.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/types/decoded.h"
#include "sdk/types/pelko_enum.h"

namespace pelko::sdk {

// The device inside a scan result.
class DeviceModel {
 public:
  DeviceModel(const DeviceModel&) = default;
  DeviceModel(DeviceModel&&) noexcept = default;
  DeviceModel& operator=(const DeviceModel&) = default;
  DeviceModel& operator=(DeviceModel&&) noexcept = default;

  static Decoded<DeviceModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<DeviceModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::int64_t> type;

 private:
  DeviceModel() = default;
  static auto fields();
};

// One device found by a scan.
class ScanDeviceModel {
 public:
  ScanDeviceModel(const ScanDeviceModel&) = default;
  ScanDeviceModel(ScanDeviceModel&&) noexcept = default;
  ScanDeviceModel& operator=(const ScanDeviceModel&) = default;
  ScanDeviceModel& operator=(ScanDeviceModel&&) noexcept = default;

  static Decoded<ScanDeviceModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<ScanDeviceModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<DeviceModel> device;
  std::optional<std::int64_t> rssi;
  std::optional<std::string> advertisementData;

 private:
  ScanDeviceModel() = default;
  static auto fields();
};

}  // namespace pelko::sdk
