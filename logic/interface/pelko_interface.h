// The link's way to the bound devices.
//
// PelkoInterfaceProtocol is what the link calls; PelkoInterface implements it
// on the store's procedures. interfaceProtocol() is the engine's one instance,
// created on first use. Results complete on the loop as later tasks; a
// database failure reaches the caller as a failed result.
//
// getBindDevice() lists the bound devices in row order as BoundDevice entries:
// the link turns each into its BlueDeviceInfo (a device handle made from the
// identifier and name, connection status false, no advertisement data or
// signal strength).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "logic/tools/completer_ext.h"
#include "platform/sqlite_database.h"

namespace pelko {

// One bound device as the store lists it.
struct BoundDevice {
  std::string address;                  // the central's device identifier
  std::string name;                     // "Unknown name" when the row has none
  bool connectionStatus = false;        // always false here
  bool lastBind = false;                // the row's lastBind is exactly 1
  std::optional<std::string> blueName;  // the row's blueName (absent: never written)

  friend bool operator==(const BoundDevice&, const BoundDevice&) = default;
};

class PelkoInterfaceProtocol {
 public:
  virtual ~PelkoInterfaceProtocol() = default;
  virtual Future<DbResult<std::vector<BoundDevice>>> getBindDevice() = 0;
  // Logs "删除绑定设备:" + address and deletes the device; true when exactly
  // one bound device was deleted.
  virtual Future<DbResult<bool>> delBindDevice(const std::string& address) = 0;
};

class PelkoInterface final : public PelkoInterfaceProtocol {
 public:
  Future<DbResult<std::vector<BoundDevice>>> getBindDevice() override;
  Future<DbResult<bool>> delBindDevice(const std::string& address) override;
};

// The engine's interface to the bound devices.
PelkoInterfaceProtocol& interfaceProtocol();

}  // namespace pelko
