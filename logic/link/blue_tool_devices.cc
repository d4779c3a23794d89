// The bound-device operations of BlueTool, over the store.
#include <vector>

#include "logic/db/pelko_procedure.h"
#include "logic/interface/pelko_interface.h"
#include "logic/link/blue_device_info.h"
#include "logic/link/blue_tool.h"
#include "logic/link/pelko_device_manger.h"
#include "logic/tools/pelko_logs.h"

namespace pelko {

Future<std::vector<BlueDeviceInfo>> BlueTool::getBluetoothDevice() {
  return CompleterExt::awaitFor<std::vector<BlueDeviceInfo>>([](Completion<std::vector<BlueDeviceInfo>> done) {
    interfaceProtocol().getBindDevice().then([done](const DbResult<std::vector<BoundDevice>>& bound) {
      std::vector<BlueDeviceInfo> list;
      if (!bound.ok) {
        PelkoLog::info("读取绑定设备失败:" + bound.error);
        done(std::move(list));
        return;
      }
      for (const BoundDevice& entry : bound.value) {
        BlueDeviceInfo info;
        info.device = BleDevice::fromId(entry.address, entry.name);
        info.connectionStatus = false;
        info.lastBind = entry.lastBind;
        info.blueName = entry.blueName;
        list.push_back(std::move(info));
      }
      done(std::move(list));
    });
  });
}

void BlueTool::saveBluetoothDevice() {
  const auto& device = PelkoDeviceManger::instance().currentDevice;
  if (!device) return;
  PelkoProcedure::insertBindDevice(device->identifier, device->name);
}

}  // namespace pelko
