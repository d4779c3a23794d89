/*
 * Converts a device description and its four nested parts between JSON and typed members. Each
 * class has a table of keys and member pointers; decodeObject fills a blank model from it and
 * encodeObject writes the model back, so the two directions cannot drift apart in their keys. The
 * text functions wrap these: decodeText on the way in, toJson followed by dumpText on the way out.
 * DeviceInfo holds the other four models as optional members, so a part may be missing as a whole
 * or present with only some of its own values.
 */
#include "sdk/types/device_info.h"

#include <tuple>

#include "sdk/types/json_coding.h"

namespace pelko::sdk {

// The deduced return type has to be known before fromJson and toJson use it, so each fields()
// stays above its callers in this source.
auto DeviceInfoBtNameModel::fields() {
  return std::make_tuple(
      detail::Field<DeviceInfoBtNameModel, bool>{"isSupport", &DeviceInfoBtNameModel::isSupport},
      detail::Field<DeviceInfoBtNameModel, std::string>{"name", &DeviceInfoBtNameModel::name});
}

Decoded<DeviceInfoBtNameModel> DeviceInfoBtNameModel::fromJson(const nlohmann::ordered_json& json) {
  // Only members can call the private default constructor, so the blank model is created here and
  // passed to the decoder. The other models in this source do the same.
  return detail::decodeObject(json, DeviceInfoBtNameModel(), fields());
}

Decoded<DeviceInfoBtNameModel> DeviceInfoBtNameModel::fromJsonText(std::string_view text) {
  // The class names no friends, so the decoder template cannot reach its constructor or table; a
  // model can come only from the public decoding functions, which keeps text and JSON input under
  // the same rules.
  return detail::decodeText<DeviceInfoBtNameModel>(text);
}

nlohmann::ordered_json DeviceInfoBtNameModel::toJson() const {
  return detail::encodeObject(*this, fields());
}

std::string DeviceInfoBtNameModel::toJsonText() const { return detail::dumpText(toJson()); }

// The ten members share one type, so a key paired with the wrong member still compiles; check both
// halves of an entry when editing. The last charging time is six independent integers: any of them
// may be absent, and the table sets no range, so nothing here holds a month to 1 to 12 or checks
// that the parts form a real date.
auto DeviceInfoBatteryModel::fields() {
  return std::make_tuple(
      detail::Field<DeviceInfoBatteryModel, std::int64_t>{"batteryLevel",
                                                          &DeviceInfoBatteryModel::batteryLevel},
      detail::Field<DeviceInfoBatteryModel, std::int64_t>{"batteryModel",
                                                          &DeviceInfoBatteryModel::batteryModel},
      detail::Field<DeviceInfoBatteryModel, std::int64_t>{"batteryStatus",
                                                          &DeviceInfoBatteryModel::batteryStatus},
      detail::Field<DeviceInfoBatteryModel, std::int64_t>{"lastChargingDay",
                                                          &DeviceInfoBatteryModel::lastChargingDay},
      detail::Field<DeviceInfoBatteryModel, std::int64_t>{
          "lastChargingHour", &DeviceInfoBatteryModel::lastChargingHour},
      detail::Field<DeviceInfoBatteryModel, std::int64_t>{
          "lastChargingMinute", &DeviceInfoBatteryModel::lastChargingMinute},
      detail::Field<DeviceInfoBatteryModel, std::int64_t>{
          "lastChargingMonth", &DeviceInfoBatteryModel::lastChargingMonth},
      detail::Field<DeviceInfoBatteryModel, std::int64_t>{
          "lastChargingSecond", &DeviceInfoBatteryModel::lastChargingSecond},
      detail::Field<DeviceInfoBatteryModel, std::int64_t>{
          "lastChargingYear", &DeviceInfoBatteryModel::lastChargingYear},
      detail::Field<DeviceInfoBatteryModel, std::int64_t>{"voltage",
                                                          &DeviceInfoBatteryModel::voltage});
}

Decoded<DeviceInfoBatteryModel> DeviceInfoBatteryModel::fromJson(
    const nlohmann::ordered_json& json) {
  // One value of the wrong kind fails the whole part: {"batteryLevel":80,"voltage":"x"} gives an
  // error at "voltage" and no model, not a model with the level alone.
  return detail::decodeObject(json, DeviceInfoBatteryModel(), fields());
}

Decoded<DeviceInfoBatteryModel> DeviceInfoBatteryModel::fromJsonText(std::string_view text) {
  return detail::decodeText<DeviceInfoBatteryModel>(text);
}

nlohmann::ordered_json DeviceInfoBatteryModel::toJson() const {
  // Works from the same table as decoding, so an entry added to fields() is both read and written
  // without a change here.
  return detail::encodeObject(*this, fields());
}

std::string DeviceInfoBatteryModel::toJsonText() const { return detail::dumpText(toJson()); }

// Each value stands alone: {"width":240} decodes with angle and height absent, and encodes back as
// {"width":240} with no zeros filled in.
auto DeviceInfoSizeModel::fields() {
  return std::make_tuple(
      detail::Field<DeviceInfoSizeModel, std::int64_t>{"angle", &DeviceInfoSizeModel::angle},
      detail::Field<DeviceInfoSizeModel, std::int64_t>{"height", &DeviceInfoSizeModel::height},
      detail::Field<DeviceInfoSizeModel, std::int64_t>{"width", &DeviceInfoSizeModel::width});
}

Decoded<DeviceInfoSizeModel> DeviceInfoSizeModel::fromJson(const nlohmann::ordered_json& json) {
  return detail::decodeObject(json, DeviceInfoSizeModel(), fields());
}

Decoded<DeviceInfoSizeModel> DeviceInfoSizeModel::fromJsonText(std::string_view text) {
  return detail::decodeText<DeviceInfoSizeModel>(text);
}

nlohmann::ordered_json DeviceInfoSizeModel::toJson() const {
  return detail::encodeObject(*this, fields());
}

std::string DeviceInfoSizeModel::toJsonText() const { return detail::dumpText(toJson()); }

// Each flag has three states: true, false and absent. A caller that tests only whether the
// optional holds a value would take a reported false for present hardware. Keys are matched as
// spelled, including the capital A in "nAndFlashHardware". All twelve members are of one type, so
// the compiler will not notice two swapped entries.
auto DeviceInfoHardwareSupportModel::fields() {
  return std::make_tuple(
      detail::Field<DeviceInfoHardwareSupportModel, bool>{
          "accHardware", &DeviceInfoHardwareSupportModel::accHardware},
      detail::Field<DeviceInfoHardwareSupportModel, bool>{
          "buttonHardware", &DeviceInfoHardwareSupportModel::buttonHardware},
      detail::Field<DeviceInfoHardwareSupportModel, bool>{
          "gpsHardware", &DeviceInfoHardwareSupportModel::gpsHardware},
      detail::Field<DeviceInfoHardwareSupportModel, bool>{
          "gyroHardware", &DeviceInfoHardwareSupportModel::gyroHardware},
      detail::Field<DeviceInfoHardwareSupportModel, bool>{
          "heartRateHardware", &DeviceInfoHardwareSupportModel::heartRateHardware},
      detail::Field<DeviceInfoHardwareSupportModel, bool>{
          "lcdHardware", &DeviceInfoHardwareSupportModel::lcdHardware},
      detail::Field<DeviceInfoHardwareSupportModel, bool>{
          "micHardware", &DeviceInfoHardwareSupportModel::micHardware},
      detail::Field<DeviceInfoHardwareSupportModel, bool>{
          "motorHardware", &DeviceInfoHardwareSupportModel::motorHardware},
      detail::Field<DeviceInfoHardwareSupportModel, bool>{
          "nAndFlashHardware", &DeviceInfoHardwareSupportModel::nAndFlashHardware},
      detail::Field<DeviceInfoHardwareSupportModel, bool>{
          "norFlashHardware", &DeviceInfoHardwareSupportModel::norFlashHardware},
      detail::Field<DeviceInfoHardwareSupportModel, bool>{
          "speakHardware", &DeviceInfoHardwareSupportModel::speakHardware},
      detail::Field<DeviceInfoHardwareSupportModel, bool>{
          "tpHardware", &DeviceInfoHardwareSupportModel::tpHardware});
}

Decoded<DeviceInfoHardwareSupportModel> DeviceInfoHardwareSupportModel::fromJson(
    const nlohmann::ordered_json& json) {
  return detail::decodeObject(json, DeviceInfoHardwareSupportModel(), fields());
}

Decoded<DeviceInfoHardwareSupportModel> DeviceInfoHardwareSupportModel::fromJsonText(
    std::string_view text) {
  return detail::decodeText<DeviceInfoHardwareSupportModel>(text);
}

nlohmann::ordered_json DeviceInfoHardwareSupportModel::toJson() const {
  // An absent flag is omitted and not written as false, so a description that says nothing about a
  // part stays distinct from one that denies it.
  return detail::encodeObject(*this, fields());
}

std::string DeviceInfoHardwareSupportModel::toJsonText() const {
  return detail::dumpText(toJson());
}

// The nested models are decoded under their own keys, and a failure inside one fails the whole
// description: a text in "isSupport" is reported at "btNameModel.isSupport". The version entries
// run major, micro, minor, both for the font and for the device, so read them by key and not by
// position when putting a version together.
auto DeviceInfo::fields() {
  return std::make_tuple(
      detail::Field<DeviceInfo, std::string>{"btAddress", &DeviceInfo::btAddress},
      detail::Field<DeviceInfo, DeviceInfoBtNameModel>{"btNameModel", &DeviceInfo::btNameModel},
      detail::Field<DeviceInfo, std::int64_t>{"pelkoDevType", &DeviceInfo::pelkoDevType},
      detail::Field<DeviceInfo, std::int64_t>{"pelkoShape", &DeviceInfo::pelkoShape},
      detail::Field<DeviceInfo, DeviceInfoBatteryModel>{"deviceBatteryModel",
                                                        &DeviceInfo::deviceBatteryModel},
      detail::Field<DeviceInfo, std::int64_t>{"deviceId", &DeviceInfo::deviceId},
      detail::Field<DeviceInfo, DeviceInfoSizeModel>{"deviceSizeModel",
                                                     &DeviceInfo::deviceSizeModel},
      detail::Field<DeviceInfo, std::int64_t>{"fontMajorVersion", &DeviceInfo::fontMajorVersion},
      detail::Field<DeviceInfo, std::int64_t>{"fontMicroVersion", &DeviceInfo::fontMicroVersion},
      detail::Field<DeviceInfo, std::int64_t>{"fontMinorVersion", &DeviceInfo::fontMinorVersion},
      detail::Field<DeviceInfo, DeviceInfoHardwareSupportModel>{"hardwareSupportModel",
                                                                &DeviceInfo::hardwareSupportModel},
      detail::Field<DeviceInfo, bool>{"isRecoveryMode", &DeviceInfo::isRecoveryMode},
      detail::Field<DeviceInfo, std::string>{"macAddress", &DeviceInfo::macAddress},
      detail::Field<DeviceInfo, std::int64_t>{"majorVersion", &DeviceInfo::majorVersion},
      detail::Field<DeviceInfo, std::int64_t>{"microVersion", &DeviceInfo::microVersion},
      detail::Field<DeviceInfo, std::int64_t>{"minorVersion", &DeviceInfo::minorVersion},
      detail::Field<DeviceInfo, std::int64_t>{"pairFlag", &DeviceInfo::pairFlag},
      detail::Field<DeviceInfo, std::string>{"platform", &DeviceInfo::platform},
      detail::Field<DeviceInfo, std::int64_t>{"rebootFlag", &DeviceInfo::rebootFlag});
}

Decoded<DeviceInfo> DeviceInfo::fromJson(const nlohmann::ordered_json& json) {
  // An empty object succeeds with every member absent, since no entry in this table is required;
  // callers have to test each member before using it.
  return detail::decodeObject(json, DeviceInfo(), fields());
}

Decoded<DeviceInfo> DeviceInfo::fromJsonText(std::string_view text) {
  return detail::decodeText<DeviceInfo>(text);
}

// The nested parts keep their tables private, so they can be encoded only through their own public
// toJson. A part that is present but holds no values is written as {}, unlike an absent one, which
// has no key.
nlohmann::ordered_json DeviceInfo::toJson() const { return detail::encodeObject(*this, fields()); }

// Goes through the JSON value and not straight to text, so both outputs hold the same keys in the
// same order.
std::string DeviceInfo::toJsonText() const { return detail::dumpText(toJson()); }

}  // namespace pelko::sdk
