// What the store keeps of a watch's device information: the parts of the
// device-information model that the DEVICE_INFO table holds. An absent field
// is stored as the table's rule for it says (NULL, 0, the empty text, 65).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pelko {

struct DeviceInfoRecord {
  std::optional<std::int64_t> deviceId;
  std::optional<std::int64_t> majorVersion;
  std::optional<std::int64_t> minorVersion;
  std::optional<std::int64_t> microVersion;
  std::optional<std::int64_t> pairFlag;
  // Positions of the shape and device type among their enumerations' members.
  std::optional<int> shapeIndex;
  std::optional<int> devTypeIndex;
  std::optional<std::int64_t> batteryLevel;  // of the battery part
  std::optional<std::string> macAddress;
  std::optional<std::string> btAddress;
  std::optional<std::string> btName;  // name of the Bluetooth-name part
  std::optional<std::int64_t> fontMajorVersion;
  std::optional<std::int64_t> fontMinorVersion;
  std::optional<std::int64_t> fontMicroVersion;
  std::optional<std::int64_t> width;  // of the size part
  std::optional<std::int64_t> height;
  std::optional<std::int64_t> angle;
  std::optional<std::int64_t> deviceColor;
  std::optional<std::int64_t> photoNum;
  std::optional<bool> isRecoveryMode;
};

// The watch the link is connected (or connecting) to.
struct StoreDevice {
  std::string identifier;
  std::string name;
};

}  // namespace pelko
