/*
 * Opens the app's SQLite file at schema version 9 and keeps the connection for later callers. db()
 * returns the cached connection or runs _initDB, which opens the file through openOnce; the open
 * calls back into _onCreate for a new file or _onUpgrade for an older one. Files of version 6 to 8
 * are migrated in place, while older ones are refused, deleted and created anew, losing their
 * rows. The version that _onUpgrade saw travels back to _initDB through a pointer, and that number
 * decides whether the file is replaced.
 */
#include "logic/db/db_manager.h"

#include <string>

#include "logic/tools/pelko_logs.h"
#include "platform/console.h"
#include "platform/runtime.h"

namespace pelko {

namespace {

// The 17 tables of schema version 9, in creation order.
constexpr const char* kCreateTables[] = {
    "CREATE TABLE BIND_DEVICE (id INTEGER PRIMARY KEY, userID INTEGER, name TEXT, address TEXT, "
    "code TEXT, blueName TEXT, lastBind BOOLEAN)",

    "CREATE TABLE DEVICE_INFO (id INTEGER PRIMARY KEY, name TEXT, address TEXT, "
    "device_id INTEGER, major_version INTEGER, minor_version INTEGER, micro_version INTEGER, "
    "pair_flag INTEGER, platform INTEGER, shape INTEGER, dev_type INTEGER, "
    "batteryLevel INTEGER, mac_addr TEXT, bt_addr TEXT, bt_name TEXT, "
    "font_major_version INTEGER, font_minor_version INTEGER, font_micro_version INTEGER, "
    "width INTEGER, height INTEGER, angle INTEGER, recoveryMode BOOLEAN, photoNum INTEGER, "
    "deviceColor INTEGER)",

    "CREATE TABLE DIAL_INFO (id INTEGER PRIMARY KEY, userID INTEGER, dialId INTEGER, "
    "deviceId TEXT, dialName TEXT, fileName TEXT, dialVersion TEXT, newDialTime INTEGER, "
    "packageCompressSize REAL, packageSize REAL, packageUrl TEXT, previewUrl TEXT, "
    "screedPreviewUrl TEXT, type INTEGER, sort INTEGER, current INTEGER)",

    "CREATE TABLE ALL_DIAL_INFO (id INTEGER PRIMARY KEY, userID INTEGER, dialId INTEGER, "
    "deviceId TEXT, dialVersion TEXT, dialName TEXT, fileName TEXT, newDialTime INTEGER, "
    "packageCompressSize REAL, packageSize REAL, packageUrl TEXT, previewUrl TEXT, "
    "screedPreviewUrl TEXT, type INTEGER, current INTEGER)",

    "CREATE TABLE SPORT_DATA_HEAD (id INTEGER PRIMARY KEY, userID INTEGER, deviceId TEXT, "
    "creatTime TEXT, startTime TEXT, endTime TEXT, sportType INTEGER, isConnectApp INTEGER, "
    "sportStartType INTEGER, durations INTEGER, goalType INTEGER, goalData INTEGER, "
    "avgHrValue INTEGER, maxHrValue INTEGER, minHrValue INTEGER, warmUpTime INTEGER, "
    "fatBurningTime INTEGER, aerobicExerciseTime INTEGER, anaerobicExerciseTime INTEGER, "
    "extremeExerciseTime INTEGER, totalStep INTEGER, totalCalories INTEGER, "
    "totalDistance INTEGER, avgKmPace INTEGER, fastKmPace INTEGER, avgSpeed INTEGER, "
    "fastSpeed INTEGER, avgStepFrequency INTEGER, maxStepFrequency INTEGER, "
    "avgStepStride INTEGER, maxStepStride INTEGER, trainingEffect INTEGER, vozmax INTEGER, "
    "grade INTEGER, recoveryTime INTEGER, hrItemCount INTEGER, kmSpeedCount INTEGER, "
    "paceCount INTEGER, stepFrequencyCount INTEGER, stepStrideCount INTEGER, "
    "hrValueItem TEXT, kmSpeedItem TEXT, stepFrequencyItem TEXT, kmPaceItem TEXT, "
    "stepStrideItem TEXT, trailData TEXT, miSpeedItem TEXT, miPaceItem TEXT)",

    "CREATE TABLE HEART_RATE_DATA_HEAD (id INTEGER PRIMARY KEY, userID INTEGER, "
    "deviceId TEXT, creat_time TEXT, offset_last INTEGER, silent_hr INTEGER, min INTEGER, "
    "max INTEGER, average INTEGER, raisedHr INTEGER, hr_interval TEXT, datas TEXT)",

    "CREATE TABLE STRESS_DATA_HEAD (id INTEGER PRIMARY KEY, userID INTEGER, deviceId TEXT, "
    "creat_time TEXT, offset_last INTEGER, min INTEGER, max INTEGER, average INTEGER, "
    "low INTEGER, usual INTEGER, higher INTEGER, veryHigh INTEGER, datas TEXT)",

    "CREATE TABLE SPO_DATA_HEAD (id INTEGER PRIMARY KEY, userID INTEGER, deviceId TEXT, "
    "creat_time TEXT, offset_last INTEGER, min INTEGER, max INTEGER, average INTEGER, "
    "datas TEXT)",

    "CREATE TABLE NOISE_DATA_HEAD (id INTEGER PRIMARY KEY, userID INTEGER, deviceId TEXT, "
    "creat_time TEXT, offset_last INTEGER, min INTEGER, max INTEGER, average INTEGER, "
    "datas TEXT)",

    "CREATE TABLE HRV_DATA_HEAD (id INTEGER PRIMARY KEY, userID INTEGER, deviceId TEXT, "
    "creat_time TEXT, offset_last INTEGER, min INTEGER, max INTEGER, average INTEGER, "
    "sleepMax INTEGER, sleepMin INTEGER, datas TEXT)",

    "CREATE TABLE SLEEP_DATA_HEAD (id INTEGER PRIMARY KEY, userID INTEGER, deviceId TEXT, "
    "get_up_date TEXT, offset_last INTEGER, fall_asleep_time TEXT, get_up_time TEXT, "
    "total_sleep_time_mins INTEGER, wake_mins INTEGER, light_sleep_mins INTEGER, "
    "deep_sleep_mins INTEGER, rem_mins INTEGER, wake_count INTEGER, "
    "light_sleep_count INTEGER, deep_sleep_count INTEGER, rem_count INTEGER, "
    "sleep_score INTEGER, datas TEXT)",

    "CREATE TABLE ACTIVITY_DATA_HEAD (id INTEGER PRIMARY KEY, userID INTEGER, deviceId TEXT, "
    "creat_time TEXT, offset_last INTEGER, total_step INTEGER, total_exercise_min INTEGER, "
    "total_activity_calories INTEGER, total_rest_calories INTEGER, total_distances INTEGER, "
    "total_stand_hour INTEGER, activity_item_count INTEGER, datas TEXT)",

    "CREATE TABLE USER_INFO_DATA (id INTEGER PRIMARY KEY, userID TEXT, deviceId TEXT, "
    "userUpdateVersion TEXT, create_time TEXT, userInfo TEXT, userUnit TEXT)",

    "CREATE TABLE GOALS_DATA (id INTEGER PRIMARY KEY, userID INTEGER, deviceId TEXT, "
    "creatTime TEXT, calories INTEGER, exercise INTEGER, stand INTEGER, steps INTEGER, "
    "distance INTEGER, sportDay INTEGER, sleepTotal INTEGER, notifySwitchFlag INTEGER, "
    "notifyFlag INTEGER)",

    "CREATE TABLE ContactAndCommonReplay_DATA (id INTEGER PRIMARY KEY, userID INTEGER, "
    "deviceId TEXT, createTime TEXT, contact_person TEXT, short_message_reply TEXT, "
    "incoming_call_reply TEXT)",

    "CREATE TABLE NoticeOpenCloseState_DATA (id INTEGER PRIMARY KEY, userID INTEGER, "
    "deviceId TEXT, createTime TEXT, messageNotice TEXT, noticeOpenClose TEXT, "
    "healthyNotice TEXT)",

    "CREATE TABLE Time_Weather_Data (id INTEGER PRIMARY KEY, userID INTEGER, deviceId TEXT, "
    "createTime TEXT, weatherModel TEXT, notDisturbModel TEXT, timeZoneModel TEXT)",
};

// Indexes for the lookups the health sync makes per stored row (a sleep
// period's overlap, a workout's times). They change no row and no result; a
// file is given them when it is created, upgraded or opened without them.
constexpr const char* kCreateIndexes[] = {
    "CREATE INDEX IF NOT EXISTS SLEEP_DATA_HEAD_fall_asleep_time ON SLEEP_DATA_HEAD (fall_asleep_time)",
    "CREATE INDEX IF NOT EXISTS SLEEP_DATA_HEAD_get_up_time ON SLEEP_DATA_HEAD (get_up_time)",
    "CREATE INDEX IF NOT EXISTS SPORT_DATA_HEAD_times ON SPORT_DATA_HEAD (creatTime, startTime, endTime)",
};

// Can run again on a file that has the indexes, because the statements say IF NOT EXISTS. It needs
// SLEEP_DATA_HEAD and SPORT_DATA_HEAD to exist, so it comes after the tables are made. The first
// error ends the loop and is returned.
DbStatus createIndexes(SqliteDatabase& db) {
  for (const char* sql : kCreateIndexes) {
    if (DbStatus s = db.execute(sql); !s.ok) return s;
  }
  return DbStatus::success();
}

// HRV_DATA_HEAD as files of version 7 and lower lacked it.
constexpr const char* kCreateEarlierHrv =
    "CREATE TABLE HRV_DATA_HEAD (id INTEGER PRIMARY KEY, userID INTEGER, deviceId TEXT, "
    "creat_time TEXT, offset_last INTEGER, min INTEGER, max INTEGER, average INTEGER, "
    "datas TEXT)";
// ALTER TABLE puts the column last, while a newly created DIAL_INFO has `sort` before `current`.
// Column positions thus differ between upgraded and new files, so rows should be read by column
// name. Rows already stored get NULL in the new column.
constexpr const char* kAddDialSort = "ALTER TABLE DIAL_INFO ADD COLUMN sort INTEGER";
// In upgraded files the two sleep columns follow `datas`; in new files they stand before it.
constexpr const char* kAddHrvSleepMax = "ALTER TABLE HRV_DATA_HEAD ADD COLUMN sleepMax INTEGER";
constexpr const char* kAddHrvSleepMin = "ALTER TABLE HRV_DATA_HEAD ADD COLUMN sleepMin INTEGER";

// Text of the refusal only. _initDB decides on the replacement by the version number, not by
// comparing this string.
constexpr const char* kReplaceFile = "schema too old: the file is replaced";

// Runs the statements in the given order and stops at the first error. The order matters to the
// callers: HRV_DATA_HEAD must be created before columns are added to it.
DbStatus executeAll(SqliteDatabase& db, std::initializer_list<const char*> statements) {
  for (const char* sql : statements) {
    if (DbStatus s = db.execute(sql); !s.ok) return s;
  }
  return DbStatus::success();
}

}  // namespace

DBManager& DBManager::instance() { return Runtime::current().instance<DBManager>(); }

std::string DBManager::databasePath() {
  return Runtime::current().databasesDir() + "/" + kFileName;
}

DbResult<std::shared_ptr<SqliteDatabase>> DBManager::db() {
  using R = DbResult<std::shared_ptr<SqliteDatabase>>;
  // A cached connection that has been closed is not handed out; the code below opens a new one and
  // replaces it.
  if (cache_ && cache_->isOpen()) return R::success(cache_);
  // A call that arrives while _initDB is still running gets a failure instead of starting a second
  // open of the same file.
  if (opening_) return R::failure("the database is being opened");
  opening_ = true;
  R opened = _initDB();
  opening_ = false;
  // A failed open leaves `cache_` as it was, so the next call tries again.
  if (opened.ok) {
    cache_ = opened.value;
    // A file of this version written before the indexes existed.
    if (DbStatus s = createIndexes(*cache_); !s.ok) PelkoLog::info("store: indexes not created: " + s.error);
  }
  return opened;
}

// Makes one attempt to open the file. `*upgradedFrom` is written only if the upgrade callback
// runs, so the caller sets it beforehand and must keep it alive until this returns.
DbResult<std::shared_ptr<SqliteDatabase>> DBManager::openOnce(const std::string& path,
                                                              int* upgradedFrom) {
  SqlOpenOptions options;
  // This number belongs together with the 9 in _initDB and the cases in _onUpgrade. Those cases
  // are distances to the newest version: with 10 here, a version 8 file would land in case 2
  // instead of case 1, so the cases must be shifted too.
  options.version = 9;
  options.onCreate = [](SqliteDatabase& d, int v) { return _onCreate(d, v); };
  // Needs `this` because _onUpgrade stores the old version in the object. The version is noted
  // before the upgrade runs, so it is known even when the upgrade fails.
  options.onUpgrade = [this, upgradedFrom](SqliteDatabase& d, int from, int to) {
    *upgradedFrom = from;
    return _onUpgrade(d, from, to);
  };
  return SqliteDatabase::open(path, options);
}

DbResult<std::shared_ptr<SqliteDatabase>> DBManager::_initDB() {
  using R = DbResult<std::shared_ptr<SqliteDatabase>>;
  Runtime& runtime = Runtime::current();
  runtime.console().print(runtime.databasesDir());
  const std::string path = databasePath();

  // 0 means that no upgrade was attempted.
  int upgradedFrom = 0;
  R opened = openOnce(path, &upgradedFrom);
  // The file is replaced only if the open failed and its version was more than 3 behind. Version 5
  // gives 9 - 5 = 4 and is replaced; version 6 gives 3, so an error in its migration is returned
  // and the file with its data is kept.
  if (opened.ok || !(upgradedFrom != 0 && 9 - upgradedFrom > 3)) return opened;
  // A file of version 5 or lower: its upgrade was refused and rolled back, so
  // the file is untouched until it is deleted here and created anew. Should
  // the deletion fail, the next use finds the old file again and retries.
  if (DbStatus s = SqliteDatabase::deleteDatabase(databasePath()); !s.ok) return R::failure(s.error);
  // Receives the version for the second attempt but is not looked at: the result is returned as it
  // is, so one call replaces the file at most once.
  int again = 0;
  return openOnce(path, &again);
}

// Builds the newest schema directly, without going through the upgrade steps. A column added to an
// upgrade must therefore be added to kCreateTables as well. An index error fails the creation
// here, whereas db() merely logs one.
DbStatus DBManager::_onCreate(SqliteDatabase& db, int /*version*/) {
  for (const char* sql : kCreateTables) {
    if (DbStatus s = db.execute(sql); !s.ok) return s;
  }
  return createIndexes(db);
}

DbStatus DBManager::_onUpgrade(SqliteDatabase& db, int oldV, int newV) {
  // Set before any check, so it holds the old version even after a refused upgrade. _onCreate does
  // not reset it when the file is then created anew.
  oldVersion = oldV;
  PelkoLog::info("表结构老版本：" + std::to_string(oldV) + "--新版本" + std::to_string(newV));
  if (oldV == newV) return DbStatus::success();
  DbStatus migrated;
  // Chooses by the number of versions to catch up, and each case holds the complete list of
  // statements for that distance.
  switch (newV - oldV) {
    case 3:
      // From version 6: DIAL_INFO lacks `sort` and there is no HRV table yet. That table is made
      // in its earlier form and then widened.
      migrated = executeAll(db, {kAddDialSort, kCreateEarlierHrv, kAddHrvSleepMax, kAddHrvSleepMin});
      break;
    case 2:
      // From version 7: `sort` is already there, the HRV table is not.
      migrated = executeAll(db, {kCreateEarlierHrv, kAddHrvSleepMax, kAddHrvSleepMin});
      break;
    case 1:
      // From version 8: the HRV table exists and lacks just the two sleep columns. Creating it
      // again would fail, as that statement has no IF NOT EXISTS.
      migrated = executeAll(db, {kAddHrvSleepMax, kAddHrvSleepMin});
      break;
    default:
      // Version 5 or lower: nothing to migrate; the opening replaces the file.
      return DbStatus::failure(kReplaceFile);
  }
  // Indexes are added only after a complete migration; an error in either step is returned to the
  // open as a failed upgrade.
  if (!migrated.ok) return migrated;
  return createIndexes(db);
}

}  // namespace pelko
