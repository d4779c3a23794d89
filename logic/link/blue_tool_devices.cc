// The bound-device operations of BlueTool, over the store.
#include <vector>

#include "logic/db/pelko_procedure.h"
#include "logic/interface/pelko_interface.h"
#include "logic/link/blue_device_info.h"
#include "logic/link/blue_tool.h"
#include "logic/link/pelko_device_manger.h"
#include "logic/tools/pelko_logs.h"
#include "platform/runtime.h"

namespace pelko {

// Turns the store's result into a plain list. A failed read and a store without bound devices look
// the same to the caller; the log line is what tells them apart.
Future<std::vector<BlueDeviceInfo>> BlueTool::getBluetoothDevice() {
  using Devices = std::vector<BlueDeviceInfo>;
  auto listed = interfaceProtocol().getBindDevice();
  return CompleterExt::awaitFor<Devices>([&](Completion<Devices> done) {
    listed.then([done](const DbResult<Devices>& r) {
      if (!r.ok) PelkoLog::info("读取绑定设备失败:" + r.error);
      done(r.ok ? r.value : Devices{});
    });
  });
}

// Passes on just the identifier and name of the current device.
Future<DbStatus> BlueTool::saveBluetoothDevice() {
  const auto* manager = Runtime::current().find<PelkoDeviceManger>();
  // The manager is looked up rather than created, so it may be absent. Both cases end in an
  // already completed failure and the store is not touched.
  if (!manager || !manager->currentDevice) {
    return Future<DbStatus>::ready(DbStatus::failure("no current device"));
  }
  return PelkoProcedure::insertBindDevice(manager->currentDevice->identifier,
                                          manager->currentDevice->name);
}

}  // namespace pelko
