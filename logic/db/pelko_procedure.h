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
// Health data: each procedure stores one kind's record list (the `data` of
// the kind's model) in one transaction. A database failure rolls the whole
// kind back and is the procedure's failed result; a record that can never be
// stored (a day of zeros, a stress day without a sample from 1 to 99, a
// record whose content is not the kind's, an unknown workout record) is
// skipped with a day-log line and the rest is stored. The lines "插入成功" and
// "更新成功" are written once the kind has been committed.
//
// Per-day series (heart rate, HRV, noise, SpO2, stress): one row per day; a
// head owns the sample records that follow it (sample records before the
// first head belong to the first head). A stored day is replaced when the
// head's start time is 0 and appended to otherwise.
//
// Called on the loop's thread with a runtime bound. No state of its own.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "logic/db/device_info_record.h"
#include "logic/model/activity_data_model.h"
#include "logic/model/heart_rate_data_model.h"
#include "logic/model/hrv_data_model.h"
#include "logic/model/noise_data_model.h"
#include "logic/model/sleep_data_model.h"
#include "logic/model/spo_data_model.h"
#include "logic/model/sport_data_model.h"
#include "logic/model/stress_data_model.h"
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
  // device. The first form takes the device manager's currentDevice (no
  // manager yet: no current device).
  static Future<DbStatus> insertDeviceInfo(const DeviceInfoRecord& model);
  static Future<DbStatus> insertDeviceInfo(const DeviceInfoRecord& model,
                                           const std::optional<StoreDevice>& currentDevice);

  // Per-day series into HEART_RATE_DATA_HEAD, HRV_DATA_HEAD, NOISE_DATA_HEAD,
  // SPO_DATA_HEAD and STRESS_DATA_HEAD.
  static Future<DbStatus> insertHeartRateData(const std::vector<HeartRateData>& records);
  static Future<DbStatus> insertHrvData(const std::vector<HrvData>& records);
  static Future<DbStatus> insertNoiseData(const std::vector<NoiseData>& records);
  static Future<DbStatus> insertSpoData(const std::vector<SpoData>& records);
  static Future<DbStatus> insertStressData(const std::vector<StressData>& records);

  // One row per day in ACTIVITY_DATA_HEAD, replaced by every later sync of it.
  static Future<DbStatus> insertActivityData(const std::vector<ActivityData>& records);
  // One row per sleep period in SLEEP_DATA_HEAD, written last period first;
  // a period overwrites the first stored one that overlaps it or fell asleep
  // within an hour of it.
  static Future<DbStatus> insertSleepData(const std::vector<SleepData>& records);
  // One row per workout in SPORT_DATA_HEAD, identified by its day, start and
  // end; a workout synced again updates its row.
  static Future<DbStatus> insertSportData(const std::vector<SportData>& records);
};

}  // namespace pelko
