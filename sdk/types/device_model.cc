/*
 * Maps the two scan models to and from JSON through one table of keys and members per class, which
 * decoding and encoding both walk. Text input is parsed first and then goes through fromJson; text
 * output is the dump of toJson. The nested device is decoded by DeviceModel::fromJson, so an error
 * inside it gains the outer key, as in "device.type".
 */
#include "sdk/types/device_model.h"

#include <tuple>

#include "sdk/types/json_coding.h"

namespace pelko::sdk {

// The return type is deduced, so this definition has to stand above the first function that calls
// it.
auto DeviceModel::fields() {
  return std::make_tuple(detail::Field<DeviceModel, std::string>{"id", &DeviceModel::id},
                         detail::Field<DeviceModel, std::string>{"name", &DeviceModel::name},
                         detail::Field<DeviceModel, std::int64_t>{"type", &DeviceModel::type});
}

Decoded<DeviceModel> DeviceModel::fromJson(const nlohmann::ordered_json& json) {
  return detail::decodeObject(json, DeviceModel(), fields());
}

Decoded<DeviceModel> DeviceModel::fromJsonText(std::string_view text) {
  return detail::decodeText<DeviceModel>(text);
}

nlohmann::ordered_json DeviceModel::toJson() const { return detail::encodeObject(*this, fields()); }

std::string DeviceModel::toJsonText() const { return detail::dumpText(toJson()); }

// Keys are written in this order, because ordered_json keeps the order of insertion.
auto ScanDeviceModel::fields() {
  return std::make_tuple(
      detail::Field<ScanDeviceModel, DeviceModel>{"device", &ScanDeviceModel::device},
      detail::Field<ScanDeviceModel, std::int64_t>{"rssi", &ScanDeviceModel::rssi},
      detail::Field<ScanDeviceModel, std::string>{"advertisementData",
                                                  &ScanDeviceModel::advertisementData});
}

Decoded<ScanDeviceModel> ScanDeviceModel::fromJson(const nlohmann::ordered_json& json) {
  return detail::decodeObject(json, ScanDeviceModel(), fields());
}

Decoded<ScanDeviceModel> ScanDeviceModel::fromJsonText(std::string_view text) {
  return detail::decodeText<ScanDeviceModel>(text);
}

nlohmann::ordered_json ScanDeviceModel::toJson() const {
  return detail::encodeObject(*this, fields());
}

std::string ScanDeviceModel::toJsonText() const { return detail::dumpText(toJson()); }

}  // namespace pelko::sdk
