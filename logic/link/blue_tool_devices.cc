// The bound-device operations of BlueTool, over the store.
#include <utility>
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
    interfaceProtocol().getBindDevice().then([done](const DbResult<std::vector<BoundDevice>>& result) {
      std::vector<BlueDeviceInfo> list;
      if (!result.ok) {
        PelkoLog::info("读取绑定设备失败:" + result.error);
        done(std::move(list));
        return;
      }
      for (const BoundDevice& bound : result.value) {
        BlueDeviceInfo info;
        info.device = BleDevice::fromId(bound.address, bound.name);
        info.connectionStatus = false;
        info.lastBind = bound.lastBind;
        info.blueName = bound.blueName;
        list.push_back(std::move(info));
      }
      done(std::move(list));
    });
  });
}

void BlueTool::saveBluetoothDevice() {
  const auto& current = PelkoDeviceManger::instance().currentDevice;
  if (!current) return;
  PelkoProcedure::insertBindDevice(current->identifier, current->name);
}

}  // namespace pelko
