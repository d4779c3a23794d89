/*
 * Builds the one-line log texts of a listed device. The device text nests the advertisement text,
 * which in turn takes the hex form of the maker bytes from BluetoothCentral. Optional values that
 * are absent are written as null, so a missing signal strength stays distinct from 0.
 */
#include "logic/link/blue_device_info.h"

#include "logic/link/bluetooth_central.h"

namespace pelko {

namespace {
const char* boolText(bool b) { return b ? "true" : "false"; }
}  // namespace

std::string toString(const BleAdvertisementData& data) {
  std::string uuids = "[";
  for (std::size_t i = 0; i < data.serviceUuids.size(); ++i) {
    if (i) uuids += ", ";
    uuids += data.serviceUuids[i];
  }
  uuids += "]";
  std::string maker = "{";
  for (std::size_t i = 0; i < data.manufacturerData.size(); ++i) {
    if (i) maker += ", ";
    // The key is printed in decimal and its bytes in hex: key 76 with bytes 2 and 21 gives "76:
    // 02:15".
    maker += std::to_string(data.manufacturerData[i].first) + ": " +
             BluetoothCentral::getNiceHexArray(data.manufacturerData[i].second);
  }
  maker += "}";
  return "AdvertisementData{advName: " + data.advName + ", txPowerLevel: " +
         (data.txPowerLevel ? std::to_string(*data.txPowerLevel) : std::string("null")) +
         ", connectable: " + boolText(data.connectable) +
         ", manufacturerData: " + maker +
         ", serviceUuids: " + uuids + "}";
}

// The nested calls are qualified with pelko:: because this member hides the free toString
// functions of the namespace.
std::string BlueDeviceInfo::toString() const {
  return "BlueDeviceInfo{device: " + pelko::toString(device) + ", advertisementData: " +
         (advertisementData ? pelko::toString(*advertisementData) : std::string("null")) +
         ", rssi: " + (rssi ? std::to_string(*rssi) : std::string("null")) +
         ", connectionStatus: " + boolText(connectionStatus) + ", lastBind: " + boolText(lastBind) +
         ", blueName: " + (blueName ? *blueName : std::string("null")) + "}";
}

}  // namespace pelko
