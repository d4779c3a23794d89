// A device's description as JSON (`DeviceInfo`) with its four parts:
// Bluetooth name, battery, screen size, hardware. Offered to hosts; nothing in
// the SDK produces or takes it.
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

namespace pelko::sdk {

// The Bluetooth name part of a device's description.
class DeviceInfoBtNameModel {
 public:
  DeviceInfoBtNameModel(const DeviceInfoBtNameModel&) = default;
  DeviceInfoBtNameModel(DeviceInfoBtNameModel&&) noexcept = default;
  DeviceInfoBtNameModel& operator=(const DeviceInfoBtNameModel&) = default;
  DeviceInfoBtNameModel& operator=(DeviceInfoBtNameModel&&) noexcept = default;

  static Decoded<DeviceInfoBtNameModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<DeviceInfoBtNameModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<bool> isSupport;
  std::optional<std::string> name;

 private:
  DeviceInfoBtNameModel() = default;
  static auto fields();
};

// The battery part of a device's description.
class DeviceInfoBatteryModel {
 public:
  DeviceInfoBatteryModel(const DeviceInfoBatteryModel&) = default;
  DeviceInfoBatteryModel(DeviceInfoBatteryModel&&) noexcept = default;
  DeviceInfoBatteryModel& operator=(const DeviceInfoBatteryModel&) = default;
  DeviceInfoBatteryModel& operator=(DeviceInfoBatteryModel&&) noexcept = default;

  static Decoded<DeviceInfoBatteryModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<DeviceInfoBatteryModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<std::int64_t> batteryLevel;
  std::optional<std::int64_t> batteryModel;
  std::optional<std::int64_t> batteryStatus;
  std::optional<std::int64_t> lastChargingDay;
  std::optional<std::int64_t> lastChargingHour;
  std::optional<std::int64_t> lastChargingMinute;
  std::optional<std::int64_t> lastChargingMonth;
  std::optional<std::int64_t> lastChargingSecond;
  std::optional<std::int64_t> lastChargingYear;
  std::optional<std::int64_t> voltage;

 private:
  DeviceInfoBatteryModel() = default;
  static auto fields();
};

// The screen-size part of a device's description.
class DeviceInfoSizeModel {
 public:
  DeviceInfoSizeModel(const DeviceInfoSizeModel&) = default;
  DeviceInfoSizeModel(DeviceInfoSizeModel&&) noexcept = default;
  DeviceInfoSizeModel& operator=(const DeviceInfoSizeModel&) = default;
  DeviceInfoSizeModel& operator=(DeviceInfoSizeModel&&) noexcept = default;

  static Decoded<DeviceInfoSizeModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<DeviceInfoSizeModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<std::int64_t> angle;
  std::optional<std::int64_t> height;
  std::optional<std::int64_t> width;

 private:
  DeviceInfoSizeModel() = default;
  static auto fields();
};

// The hardware part of a device's description: each flag true when
// the device has that hardware.
class DeviceInfoHardwareSupportModel {
 public:
  DeviceInfoHardwareSupportModel(const DeviceInfoHardwareSupportModel&) = default;
  DeviceInfoHardwareSupportModel(DeviceInfoHardwareSupportModel&&) noexcept = default;
  DeviceInfoHardwareSupportModel& operator=(const DeviceInfoHardwareSupportModel&) = default;
  DeviceInfoHardwareSupportModel& operator=(DeviceInfoHardwareSupportModel&&) noexcept = default;

  static Decoded<DeviceInfoHardwareSupportModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<DeviceInfoHardwareSupportModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<bool> accHardware;
  std::optional<bool> buttonHardware;
  std::optional<bool> gpsHardware;
  std::optional<bool> gyroHardware;
  std::optional<bool> heartRateHardware;
  std::optional<bool> lcdHardware;
  std::optional<bool> micHardware;
  std::optional<bool> motorHardware;
  std::optional<bool> nAndFlashHardware;
  std::optional<bool> norFlashHardware;
  std::optional<bool> speakHardware;
  std::optional<bool> tpHardware;

 private:
  DeviceInfoHardwareSupportModel() = default;
  static auto fields();
};

// A device's description.
class DeviceInfo {
 public:
  DeviceInfo(const DeviceInfo&) = default;
  DeviceInfo(DeviceInfo&&) noexcept = default;
  DeviceInfo& operator=(const DeviceInfo&) = default;
  DeviceInfo& operator=(DeviceInfo&&) noexcept = default;

  static Decoded<DeviceInfo> fromJson(const nlohmann::ordered_json& json);
  static Decoded<DeviceInfo> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<std::string> btAddress;
  std::optional<DeviceInfoBtNameModel> btNameModel;
  std::optional<std::int64_t> pelkoDevType;
  std::optional<std::int64_t> pelkoShape;
  std::optional<DeviceInfoBatteryModel> deviceBatteryModel;
  std::optional<std::int64_t> deviceId;
  std::optional<DeviceInfoSizeModel> deviceSizeModel;
  std::optional<std::int64_t> fontMajorVersion;
  std::optional<std::int64_t> fontMicroVersion;
  std::optional<std::int64_t> fontMinorVersion;
  std::optional<DeviceInfoHardwareSupportModel> hardwareSupportModel;
  std::optional<bool> isRecoveryMode;
  std::optional<std::string> macAddress;
  std::optional<std::int64_t> majorVersion;
  std::optional<std::int64_t> microVersion;
  std::optional<std::int64_t> minorVersion;
  std::optional<std::int64_t> pairFlag;
  std::optional<std::string> platform;
  std::optional<std::int64_t> rebootFlag;

 private:
  DeviceInfo() = default;
  static auto fields();
};

}  // namespace pelko::sdk
