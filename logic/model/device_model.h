// The device information the watch sends in answer to the device command.
//
// DeviceModel::fromBuffer decodes the payload as the device-information
// message (nullopt when the bytes are not a valid encoding) and fills every
// field it maps; a left-out sub-message reads as its defaults, so the five
// sub-models always exist afterwards. An enum value the model has no member
// for (a shape, device type, battery mode or status the schema does not know)
// leaves that field absent. The Bluetooth name is decoded as UTF-8 with
// ill-formed bytes replaced by U+FFFD. Plain values; a model owns its
// sub-models. toString() is the day-log text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "logic/link/blue_device_info.h"

namespace pelko {

enum class PelkoShape { squareShape, roundShape };
enum class PelkoDevType { watchType, bandType };
enum class BatteryModel { invalid, normal, economy };
enum class BatteryStatus { normal, charge, full, low };

std::string toString(PelkoShape v);
std::string toString(PelkoDevType v);
std::string toString(BatteryModel v);
std::string toString(BatteryStatus v);

struct DeviceBatteryModel {
  std::optional<std::int64_t> voltage;
  std::optional<BatteryModel> batteryModel;
  std::optional<std::int64_t> batteryLevel;
  std::optional<std::int64_t> lastChargingYear;
  std::optional<std::int64_t> lastChargingMonth;
  std::optional<std::int64_t> lastChargingDay;
  std::optional<std::int64_t> lastChargingHour;
  std::optional<std::int64_t> lastChargingMinute;
  std::optional<std::int64_t> lastChargingSecond;
  std::optional<BatteryStatus> batteryStatus;
  std::string toString() const;
};

struct BtNameModel {
  std::optional<bool> isSupport;
  std::optional<std::string> name;
  std::string toString() const;
};

struct HardwareSupportModel {
  std::optional<bool> heartRateHardware;
  std::optional<bool> accHardware;
  std::optional<bool> gyroHardware;
  std::optional<bool> buttonHardware;
  std::optional<bool> lcdHardware;
  std::optional<bool> tpHardware;
  std::optional<bool> motorHardware;
  std::optional<bool> micHardware;
  std::optional<bool> speakHardware;
  std::optional<bool> gpsHardware;
  std::optional<bool> norFlashHardware;
  std::optional<bool> nAndFlashHardware;
  std::string toString() const;
};

struct DeviceSizeModel {
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::optional<std::int64_t> angle;
  std::string toString() const;
};

struct DeviceSnModel {
  std::optional<std::int64_t> productId;
  std::optional<std::int64_t> factoryId;
  std::optional<std::int64_t> customerId;
  std::optional<std::int64_t> productionDate;
  std::optional<std::int64_t> batchNum;
  std::optional<std::int64_t> serialNum;
  std::optional<std::int64_t> colorCode;
  std::string toString() const;
};

struct DeviceModel {
  std::optional<std::int64_t> deviceId;
  std::optional<std::int64_t> majorVersion;
  std::optional<std::int64_t> minorVersion;
  std::optional<std::int64_t> microVersion;
  std::optional<std::int64_t> pairFlag;
  std::optional<std::int64_t> platform;  // never filled
  std::optional<PelkoShape> pelkoShape;
  std::optional<PelkoDevType> pelkoDevType;
  std::optional<std::string> macAddress;  // "ab:22:11", bytes in reverse order
  std::optional<std::string> btAddress;   // "[17, 34, 171]"
  std::optional<DeviceBatteryModel> deviceBatteryModel;
  std::optional<BtNameModel> btNameModel;
  std::optional<std::int64_t> fontMajorVersion;
  std::optional<std::int64_t> fontMinorVersion;
  std::optional<std::int64_t> fontMicroVersion;
  std::optional<std::int64_t> rebootFlag;
  std::optional<HardwareSupportModel> hardwareSupportModel;
  std::optional<DeviceSizeModel> deviceSizeModel;
  std::optional<DeviceSnModel> deviceSnModel;
  std::optional<bool> isRecoveryMode;
  std::optional<std::int64_t> deviceColor;
  std::optional<std::int64_t> photoNum;
  std::optional<bool> lastBind;                   // never filled by fromBuffer
  std::optional<BlueDeviceInfo> blueDeviceInfo;   // never filled by fromBuffer

  static std::optional<DeviceModel> fromBuffer(std::span<const std::uint8_t> bytes);
  std::string toString() const;
};

}  // namespace pelko
