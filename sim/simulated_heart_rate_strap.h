// A simulated heart-rate strap: advertises a name containing "Polar" and the
// Heart Rate service (0x180D), and notifies heart-rate measurements (0x2A37:
// a flags byte, then the rate as one byte, or as two little-endian bytes with
// flag bit 0 set above 255) every interval while notifications are on.
// Used on the loop's thread only.
#pragma once

#include <string>

#include "sim/simulated_peripheral.h"

namespace pelko::sim {

struct StrapOptions {
  std::string identifier = "8B7C6D5E-4F30-4A21-9C12-7E6D5C4B3A29";
  std::string name = "Polar HR Strap";
  int rssi = -66;
  int maxMtu = 23;
  HeartRateOptions heartRate;
};

class SimulatedHeartRateStrap : public SimulatedPeripheral {
 public:
  explicit SimulatedHeartRateStrap(SimulatedCentral& central, StrapOptions options = {});
};

}  // namespace pelko::sim
