/*
 * Converts a device information reply into a DeviceModel and gives the model and its parts a text
 * form. fromBuffer parses the protobuf message and then fills the model group by group, passing
 * the address bytes through macText and listText and guarding the enum fields with
 * hasUnknownValue. Most nested models are built as locals and assigned whole. Once the parse has
 * succeeded no step returns early: an enum value without a counterpart just leaves its member at
 * the initial value.
 */
#include "logic/model/device_model.h"

#include <google/protobuf/unknown_field_set.h>

#include <cstdio>

#include "logic/model/model_bytes.h"
#include "logic/model/model_text.h"
#include "logic/model/utf8_text.h"
#include "proto/deviceinfo.pb.h"

namespace pelko {

namespace {

namespace di = pb::deviceinfo;

std::string enumName(const char* type, const char* member) {
  return std::string(type) + "." + member;
}

// True when the message carried field `number` with a value its closed enum
// does not list (the runtime keeps such a value among the unknown fields).
bool hasUnknownValue(const google::protobuf::Message& m, int number) {
  // The enum getter alone cannot tell: for an unlisted value it falls back to a listed one,
  // normally the enum's default, which would look like a real answer from the watch.
  const auto& unknown = m.GetReflection()->GetUnknownFields(m);
  for (int i = 0; i < unknown.field_count(); ++i) {
    if (unknown.field(i).number() == number) return true;
  }
  return false;
}

std::string macText(const std::string& bytes) {
  std::string out;
  // Runs from the last byte to the first, so the bytes 01 02 ab become "ab:02:01". Comparing
  // before the decrement stops the unsigned index at 0. The length is not checked, and no bytes
  // give an empty text.
  for (std::size_t i = bytes.size(); i-- > 0;) {
    char buf[4];
    // The cast prevents sign extension where char is signed: 0xab would otherwise print as
    // ffffffab and be cut to fff by the 4-byte buffer.
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
    if (!out.empty()) out += ':';
    out += buf;
  }
  return out;
}

// Decimal and in the order received, unlike macText: the bytes 01 ab become "[1, 171]", and no
// bytes give "[]".
std::string listText(const std::string& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return out + "]";
}

}  // namespace

// A two-way choice: anything but squareShape is written as roundShape.
std::string toString(PelkoShape v) {
  return enumName("PelkoShape", v == PelkoShape::squareShape ? "squareShape" : "roundShape");
}
std::string toString(PelkoDevType v) {
  return enumName("PelkoDevType", v == PelkoDevType::watchType ? "watchType" : "bandType");
}
std::string toString(BatteryModel v) {
  // Indexed by the enumerator's number, so the names must stay in the order of the enum, and a new
  // enumerator needs an entry here or the lookup runs past the array. The same holds for the
  // BatteryStatus table.
  static const char* const n[] = {"invalid", "normal", "economy"};
  return enumName("BatteryModel", n[static_cast<int>(v)]);
}
std::string toString(BatteryStatus v) {
  static const char* const n[] = {"normal", "charge", "full", "low"};
  return enumName("BatteryStatus", n[static_cast<int>(v)]);
}

std::optional<DeviceModel> DeviceModel::fromBuffer(std::span<const std::uint8_t> bytes) {
  di::protocol_device_info info;
  if (!parseReply(info, bytes)) {
    return std::nullopt;
  }
  DeviceModel m;
  m.deviceId = info.device_id();
  m.majorVersion = info.major_version();
  m.minorVersion = info.minor_version();
  m.microVersion = info.micro_version();
  m.pairFlag = info.pair_flag();
  // With an unlisted shape, pelkoShape stays as constructed. A field that is absent altogether
  // passes this check and is mapped from the enum's default.
  if (!hasUnknownValue(info, di::protocol_device_info::kShapeFieldNumber)) {
    if (info.shape() == di::SQUARE_SHAPE) m.pelkoShape = PelkoShape::squareShape;
    if (info.shape() == di::ROUND_SHAPE) m.pelkoShape = PelkoShape::roundShape;
  }
  if (!hasUnknownValue(info, di::protocol_device_info::kDevTypeFieldNumber)) {
    if (info.dev_type() == di::WATCH_TYPE) m.pelkoDevType = PelkoDevType::watchType;
    if (info.dev_type() == di::BAND_TYPE) m.pelkoDevType = PelkoDevType::bandType;
  }
  m.macAddress = macText(info.mac_addr());
  m.btAddress = listText(info.bt_addr());

  // An absent submessage reads as protobuf's default instance, so the battery model, like the
  // other nested models, is assigned in every case and then holds default values.
  const auto& b = info.batt_info();
  DeviceBatteryModel battery;
  battery.voltage = b.voltage();
  // Asks b and not info, because protobuf keeps unknown fields per message and an unlisted mode
  // sits in the battery message.
  if (!hasUnknownValue(b, di::protocol_device_batt_info::kModeFieldNumber)) {
    switch (b.mode()) {
      case di::INVALID: battery.batteryModel = BatteryModel::invalid; break;
      case di::NORMAL_MODE: battery.batteryModel = BatteryModel::normal; break;
      case di::ECO_MODE: battery.batteryModel = BatteryModel::economy; break;
      default: break;
    }
  }
  battery.batteryLevel = b.batt_level();
  battery.lastChargingYear = b.last_charging_year();
  battery.lastChargingMonth = b.last_charging_month();
  battery.lastChargingDay = b.last_charging_day();
  battery.lastChargingHour = b.last_charging_hour();
  battery.lastChargingMinute = b.last_charging_minute();
  battery.lastChargingSecond = b.last_charging_second();
  if (!hasUnknownValue(b, di::protocol_device_batt_info::kStatusFieldNumber)) {
    // NORMAL is a status while NORMAL_MODE above is a mode; they belong to different enums that
    // share one namespace, so the two switches must not trade labels.
    switch (b.status()) {
      case di::NORMAL: battery.batteryStatus = BatteryStatus::normal; break;
      case di::CHARING: battery.batteryStatus = BatteryStatus::charge; break;
      case di::FULL: battery.batteryStatus = BatteryStatus::full; break;
      case di::LOW: battery.batteryStatus = BatteryStatus::low; break;
      default: break;
    }
  }
  m.deviceBatteryModel = battery;

  BtNameModel name;
  name.isSupport = info.bt_name().is_support();
  // bt_name names both the submessage and the text field inside it, hence the doubled call. The
  // text goes through utf8Lenient instead of being copied raw.
  name.name = utf8Lenient(info.bt_name().bt_name());
  m.btNameModel = name;

  m.fontMajorVersion = info.font_major_version();
  m.fontMinorVersion = info.font_minor_version();
  m.fontMicroVersion = info.font_micro_version();
  m.rebootFlag = info.reboot_flag();

  const auto& hw = info.hw_support();
  HardwareSupportModel h;
  h.heartRateHardware = hw.heartrate_hardware();
  h.accHardware = hw.acc_hardware();
  h.gyroHardware = hw.gyro_hardware();
  h.buttonHardware = hw.button_hardware();
  h.lcdHardware = hw.lcd_hardware();
  h.tpHardware = hw.tp_hardware();
  h.motorHardware = hw.motor_hardware();
  h.micHardware = hw.mic_hardware();
  h.speakHardware = hw.speak_hardware();
  h.gpsHardware = hw.gps_hardware();
  h.norFlashHardware = hw.norflash_hardware();
  h.nAndFlashHardware = hw.nandflash_hardware();
  m.hardwareSupportModel = h;

  const auto& sz = info.size_info();
  m.deviceSizeModel = DeviceSizeModel{sz.width(), sz.height(), sz.angle()};

  const auto& sn = info.sn_info();
  // Values are matched by position, as for the size model above, so the list has to follow the
  // order of DeviceSnModel's members; two swapped values of the same type would still compile.
  m.deviceSnModel = DeviceSnModel{sn.product_id(),      sn.factory_id(), sn.customer_id(),
                                  sn.production_date(), sn.batch_num(),  sn.serial_num(),
                                  sn.color_code()};
  m.isRecoveryMode = info.is_recovery_mode();
  m.deviceColor = info.device_color();
  m.photoNum = info.plate_photo_pic_support_num();
  return m;
}

// batteryModel and batteryStatus may still be at their initial values here, since fromBuffer skips
// them when the reply carries an unlisted value.
std::string DeviceBatteryModel::toString() const {
  return ModelText("DeviceBatteryModel")
      .field("voltage", voltage)
      .field("batteryModel", batteryModel)
      .field("batteryLevel", batteryLevel)
      .field("lastChargingYear", lastChargingYear)
      .field("lastChargingMonth", lastChargingMonth)
      .field("lastChargingDay", lastChargingDay)
      .field("lastChargingHour", lastChargingHour)
      .field("lastChargingMinute", lastChargingMinute)
      .field("lastChargingSecond", lastChargingSecond)
      .field("batteryStatus", batteryStatus)
      .str();
}

std::string BtNameModel::toString() const {
  return ModelText("BtNameModel").field("isSupport", isSupport).field("name", name).str();
}

std::string HardwareSupportModel::toString() const {
  return ModelText("HardwareSupportModel")
      .field("heartRateHardware", heartRateHardware)
      .field("accHardware", accHardware)
      .field("gyroHardware", gyroHardware)
      .field("buttonHardware", buttonHardware)
      .field("lcdHardware", lcdHardware)
      .field("tpHardware", tpHardware)
      .field("motorHardware", motorHardware)
      .field("micHardware", micHardware)
      .field("speakHardware", speakHardware)
      .field("gpsHardware", gpsHardware)
      .field("norFlashHardware", norFlashHardware)
      .field("nAndFlashHardware", nAndFlashHardware)
      .str();
}

std::string DeviceSizeModel::toString() const {
  return ModelText("DeviceSizeModel").field("width", width).field("height", height).field("angle", angle).str();
}

std::string DeviceSnModel::toString() const {
  return ModelText("DeviceSnModel")
      .field("productId", productId)
      .field("factoryId", factoryId)
      .field("customerId", customerId)
      .field("productionDate", productionDate)
      .field("batchNum", batchNum)
      .field("serialNum", serialNum)
      .field("colorCode", colorCode)
      .str();
}

// platform, lastBind and blueDeviceInfo are part of the text although fromBuffer does not assign
// them; after decoding alone they show their initial values.
std::string DeviceModel::toString() const {
  return ModelText("DeviceModel")
      .field("deviceId", deviceId)
      .field("majorVersion", majorVersion)
      .field("minorVersion", minorVersion)
      .field("microVersion", microVersion)
      .field("pairFlag", pairFlag)
      .field("platform", platform)
      .field("pelkoShape", pelkoShape)
      .field("pelkoDevType", pelkoDevType)
      .field("macAddress", macAddress)
      .field("btAddress", btAddress)
      .field("deviceBatteryModel", deviceBatteryModel)
      .field("btNameModel", btNameModel)
      .field("fontMajorVersion", fontMajorVersion)
      .field("fontMinorVersion", fontMinorVersion)
      .field("fontMicroVersion", fontMicroVersion)
      .field("rebootFlag", rebootFlag)
      .field("hardwareSupportModel", hardwareSupportModel)
      .field("deviceSizeModel", deviceSizeModel)
      .field("deviceSnModel", deviceSnModel)
      .field("isRecoveryMode", isRecoveryMode)
      .field("deviceColor", deviceColor)
      .field("photoNum", photoNum)
      .field("lastBind", lastBind)
      .field("blueDeviceInfo", blueDeviceInfo)
      .str();
}

}  // namespace pelko
