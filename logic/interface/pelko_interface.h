// The link's way to the bound devices.
//
// PelkoInterfaceProtocol is what the link calls; PelkoInterface implements it
// on the store's procedures. interfaceProtocol() is the engine's one instance,
// created on first use. Results complete on the loop as later tasks; a
// database failure reaches the caller as a failed result.
//
// getBindDevice() lists the bound devices in row order as BlueDeviceInfo: a
// device handle made from the stored identifier and name ("Unknown name" when
// the row has none), connection status false, lastBind true exactly when the
// row's lastBind is 1, the row's blueName, no advertisement data or signal
// strength.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "logic/link/blue_device_info.h"
#include "logic/tools/completer_ext.h"
#include "platform/sqlite_database.h"

namespace pelko {

class PelkoInterfaceProtocol {
 public:
  virtual ~PelkoInterfaceProtocol() = default;
  virtual Future<DbResult<std::vector<BlueDeviceInfo>>> getBindDevice() = 0;
  // Logs "删除绑定设备:" + address and deletes the device; true when exactly
  // one bound device was deleted.
  virtual Future<DbResult<bool>> delBindDevice(const std::string& address) = 0;
};

class PelkoInterface final : public PelkoInterfaceProtocol {
 public:
  Future<DbResult<std::vector<BlueDeviceInfo>>> getBindDevice() override;
  Future<DbResult<bool>> delBindDevice(const std::string& address) override;
};

// The engine's interface to the bound devices.
PelkoInterfaceProtocol& interfaceProtocol();

}  // namespace pelko
