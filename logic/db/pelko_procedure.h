// The store's procedures: the table work behind the bound devices, the device
// information and the health data.
//
// Every procedure takes the open database from DBManager::db(), runs its
// statements at once (in the order issued) and returns a Future that completes
// on the loop, as a later task, with the outcome: a database failure carries
// the database's error text. Every condition compares a column with a bound
// parameter; no value is pasted into a statement text.
//
// Bound devices (BIND_DEVICE): at most one row per identifier; after every
// save exactly one row has lastBind 1. Each operation runs in one transaction.
//
// Called on the loop's thread with a runtime bound. No state of its own.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "logic/db/device_info_record.h"
#include "logic/tools/completer_ext.h"
#include "platform/sqlite_database.h"

namespace pelko {

class PelkoProcedure {
 public:
  PelkoProcedure() = delete;

  // Records the device as bound and as the last bound one (a known identifier
  // keeps its first name). Logs "保存绑定设备:" + address and prints "成功".
  static Future<DbStatus> insertBindDevice(const std::string& address, const std::string& name);
  // Deletes the device (and its USER_INFO_DATA rows); true when exactly one
  // row was deleted. When the deleted device carried the last-bound mark, the
  // remaining device with the lowest id receives it.
  static Future<DbResult<bool>> delBindDevice(const std::string& address);
  // The bound-device map {"data": [{"userID", "name", "address", "code",
  // "blueName", "lastBind"}, ...]} in row order.
  static Future<DbResult<nlohmann::ordered_json>> getBindDevice();
  static nlohmann::ordered_json toBindDeviceJson(const std::vector<SqlRow>& rows);

  // Stores the device information of the current device: updates its
  // DEVICE_INFO row or inserts one. Fails, storing nothing, without a current
  // device.
  static Future<DbStatus> insertDeviceInfo(const DeviceInfoRecord& model,
                                           const std::optional<StoreDevice>& currentDevice);
};

}  // namespace pelko
