// A scanned, system-connected or bound device as the link lists it.
//
// Scan results carry their advertisement data and signal strength; devices
// the system holds connected and bound devices carry neither. Bound devices
// carry lastBind (true for the device bound last) and their stored blueName.
// Plain value.
#pragma once

#include <optional>
#include <string>

#include "platform/ble_central.h"

namespace pelko {

struct BlueDeviceInfo {
  BleDevice device;
  std::optional<BleAdvertisementData> advertisementData;
  std::optional<int> rssi;
  bool connectionStatus = false;
  bool lastBind = false;
  std::optional<std::string> blueName;

  // "BlueDeviceInfo{device: ..., advertisementData: ..., rssi: ...,
  // connectionStatus: ..., lastBind: ..., blueName: ...}"; absent values show
  // as null.
  std::string toString() const;
};

// The text form of advertisement data in log lines.
std::string toString(const BleAdvertisementData& data);

}  // namespace pelko
