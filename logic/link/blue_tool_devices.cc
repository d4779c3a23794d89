// The bound-device operations of BlueTool, over the store.
#include <vector>

#include "logic/link/blue_device_info.h"
#include "logic/link/blue_tool.h"

namespace pelko {

Future<std::vector<BlueDeviceInfo>> BlueTool::getBluetoothDevice() {
  return Future<std::vector<BlueDeviceInfo>>::ready({});
}

void BlueTool::saveBluetoothDevice() {}

}  // namespace pelko
