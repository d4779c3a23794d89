// The database file: creation, migration of older files, replacement of
// files too old to migrate, and the single cached opening.
#include <algorithm>
#include <map>
#include <sstream>

#include "logic/db/pelko_procedure.h"
#include "tests/store/store_test_util.h"

namespace pelko::test {
namespace {

// The file layout of schema version 9, table by table in creation order.
const std::vector<std::pair<std::string, std::string>>& schema9() {
  // SPO_DATA_HEAD and NOISE_DATA_HEAD share this list. Adjacent literals are joined as they stand,
  // so the space at a break matters: layoutOf() rebuilds the list with ", " between the columns,
  // and the comparison is on the exact text.
  static const char* kSpoColumns =
      "id INTEGER, userID INTEGER, deviceId TEXT, creat_time TEXT, offset_last INTEGER, min "
      "INTEGER, max INTEGER, average INTEGER, datas TEXT";
  // The order is part of the expectation, since the test of a new file compares it with the
  // creation order in the file. Each list must begin with "id INTEGER, ", which is 12 characters:
  // writeOldFile() turns its start into the key declaration, and the second column's name is read
  // from position 12.
  static const std::vector<std::pair<std::string, std::string>> tables = {
      {"BIND_DEVICE", "id INTEGER, userID INTEGER, name TEXT, address TEXT, code TEXT, blueName TEXT, lastBind BOOLEAN"},
      {"DEVICE_INFO", "id INTEGER, name TEXT, address TEXT, device_id INTEGER, major_version INTEGER, minor_version INTEGER, micro_version INTEGER, pair_flag INTEGER, platform INTEGER, shape INTEGER, dev_type INTEGER, batteryLevel INTEGER, mac_addr TEXT, bt_addr TEXT, bt_name TEXT, font_major_version INTEGER, font_minor_version INTEGER, font_micro_version INTEGER, width INTEGER, height INTEGER, angle INTEGER, recoveryMode BOOLEAN, photoNum INTEGER, deviceColor INTEGER"},
      {"DIAL_INFO", "id INTEGER, userID INTEGER, dialId INTEGER, deviceId TEXT, dialName TEXT, fileName TEXT, dialVersion TEXT, newDialTime INTEGER, packageCompressSize REAL, packageSize REAL, packageUrl TEXT, previewUrl TEXT, screedPreviewUrl TEXT, type INTEGER, sort INTEGER, current INTEGER"},
      {"ALL_DIAL_INFO", "id INTEGER, userID INTEGER, dialId INTEGER, deviceId TEXT, dialVersion TEXT, dialName TEXT, fileName TEXT, newDialTime INTEGER, packageCompressSize REAL, packageSize REAL, packageUrl TEXT, previewUrl TEXT, screedPreviewUrl TEXT, type INTEGER, current INTEGER"},
      {"SPORT_DATA_HEAD", "id INTEGER, userID INTEGER, deviceId TEXT, creatTime TEXT, startTime TEXT, endTime TEXT, sportType INTEGER, isConnectApp INTEGER, sportStartType INTEGER, durations INTEGER, goalType INTEGER, goalData INTEGER, avgHrValue INTEGER, maxHrValue INTEGER, minHrValue INTEGER, warmUpTime INTEGER, fatBurningTime INTEGER, aerobicExerciseTime INTEGER, anaerobicExerciseTime INTEGER, extremeExerciseTime INTEGER, totalStep INTEGER, totalCalories INTEGER, totalDistance INTEGER, avgKmPace INTEGER, fastKmPace INTEGER, avgSpeed INTEGER, fastSpeed INTEGER, avgStepFrequency INTEGER, maxStepFrequency INTEGER, avgStepStride INTEGER, maxStepStride INTEGER, trainingEffect INTEGER, vozmax INTEGER, grade INTEGER, recoveryTime INTEGER, hrItemCount INTEGER, kmSpeedCount INTEGER, paceCount INTEGER, stepFrequencyCount INTEGER, stepStrideCount INTEGER, hrValueItem TEXT, kmSpeedItem TEXT, stepFrequencyItem TEXT, kmPaceItem TEXT, stepStrideItem TEXT, trailData TEXT, miSpeedItem TEXT, miPaceItem TEXT"},
      {"HEART_RATE_DATA_HEAD", "id INTEGER, userID INTEGER, deviceId TEXT, creat_time TEXT, offset_last INTEGER, silent_hr INTEGER, min INTEGER, max INTEGER, average INTEGER, raisedHr INTEGER, hr_interval TEXT, datas TEXT"},
      {"STRESS_DATA_HEAD", "id INTEGER, userID INTEGER, deviceId TEXT, creat_time TEXT, offset_last INTEGER, min INTEGER, max INTEGER, average INTEGER, low INTEGER, usual INTEGER, higher INTEGER, veryHigh INTEGER, datas TEXT"},
      {"SPO_DATA_HEAD", kSpoColumns},
      {"NOISE_DATA_HEAD", kSpoColumns},
      {"HRV_DATA_HEAD", "id INTEGER, userID INTEGER, deviceId TEXT, creat_time TEXT, offset_last INTEGER, min INTEGER, max INTEGER, average INTEGER, sleepMax INTEGER, sleepMin INTEGER, datas TEXT"},
      {"SLEEP_DATA_HEAD", "id INTEGER, userID INTEGER, deviceId TEXT, get_up_date TEXT, offset_last INTEGER, fall_asleep_time TEXT, get_up_time TEXT, total_sleep_time_mins INTEGER, wake_mins INTEGER, light_sleep_mins INTEGER, deep_sleep_mins INTEGER, rem_mins INTEGER, wake_count INTEGER, light_sleep_count INTEGER, deep_sleep_count INTEGER, rem_count INTEGER, sleep_score INTEGER, datas TEXT"},
      {"ACTIVITY_DATA_HEAD", "id INTEGER, userID INTEGER, deviceId TEXT, creat_time TEXT, offset_last INTEGER, total_step INTEGER, total_exercise_min INTEGER, total_activity_calories INTEGER, total_rest_calories INTEGER, total_distances INTEGER, total_stand_hour INTEGER, activity_item_count INTEGER, datas TEXT"},
      {"USER_INFO_DATA", "id INTEGER, userID TEXT, deviceId TEXT, userUpdateVersion TEXT, create_time TEXT, userInfo TEXT, userUnit TEXT"},
      {"GOALS_DATA", "id INTEGER, userID INTEGER, deviceId TEXT, creatTime TEXT, calories INTEGER, exercise INTEGER, stand INTEGER, steps INTEGER, distance INTEGER, sportDay INTEGER, sleepTotal INTEGER, notifySwitchFlag INTEGER, notifyFlag INTEGER"},
      {"ContactAndCommonReplay_DATA", "id INTEGER, userID INTEGER, deviceId TEXT, createTime TEXT, contact_person TEXT, short_message_reply TEXT, incoming_call_reply TEXT"},
      {"NoticeOpenCloseState_DATA", "id INTEGER, userID INTEGER, deviceId TEXT, createTime TEXT, messageNotice TEXT, noticeOpenClose TEXT, healthyNotice TEXT"},
      {"Time_Weather_Data", "id INTEGER, userID INTEGER, deviceId TEXT, createTime TEXT, weatherModel TEXT, notDisturbModel TEXT, timeZoneModel TEXT"},
  };
  return tables;
}

// HRV_DATA_HEAD as version 8 had it, without sleepMax and sleepMin. migratedFrom() starts from it
// for files without this table too, because there as well the two columns end up after datas, not
// before it as in schema9().
const std::string kHrvEarlier =
    "id INTEGER, userID INTEGER, deviceId TEXT, creat_time TEXT, offset_last INTEGER, min INTEGER, "
    "max INTEGER, average INTEGER, datas TEXT";

// The separator in front is part of the search text, so "type INTEGER, sort INTEGER, current
// INTEGER" without "sort INTEGER" becomes "type INTEGER, current INTEGER". The first column has no
// separator before it and cannot be removed this way; an unknown column leaves the list unchanged.
std::string without(std::string columns, const std::string& column) {
  const std::string needle = ", " + column;
  auto at = columns.find(needle);
  if (at != std::string::npos) columns.erase(at, needle.size());
  return columns;
}

// The layout of an older file, as the test writes it with raw sqlite3.
std::vector<std::pair<std::string, std::string>> schemaOf(int version) {
  std::vector<std::pair<std::string, std::string>> tables;
  for (auto [name, columns] : schema9()) {
    if (name == "HRV_DATA_HEAD") {
      // Files up to version 7 lack this table altogether. The sort column of DIAL_INFO is one step
      // older: it is there in version 7 and absent in 6.
      if (version <= 7) continue;
      if (version == 8) columns = kHrvEarlier;
    }
    if (name == "DIAL_INFO" && version <= 6) columns = without(columns, "sort INTEGER");
    tables.emplace_back(name, columns);
  }
  return tables;
}

// The layout a migrated file must have: the added columns stand last.
std::vector<std::pair<std::string, std::string>> migratedFrom(int version) {
  auto tables = schema9();
  // The references change the local copy, not the static list. SQLite's ADD COLUMN puts a new
  // column at the end, so sort moves behind current in a file from version 6, while files of
  // version 7 and 8 have it where schema9() has it.
  for (auto& [name, columns] : tables) {
    if (name == "HRV_DATA_HEAD") columns = kHrvEarlier + ", sleepMax INTEGER, sleepMin INTEGER";
    if (name == "DIAL_INFO" && version <= 6) {
      columns = without(columns, "sort INTEGER") + ", sort INTEGER";
    }
  }
  return tables;
}

// Builds the file without DBManager and must run before the manager's first opening, which would
// create the tables itself: a plain CREATE TABLE fails on a table that exists.
void writeOldFile(const std::string& path, int version) {
  RawDb raw(path);
  for (const auto& [name, columns] : schemaOf(version)) {
    std::string ddl = columns;
    ddl.replace(0, std::string("id INTEGER").size(), "id INTEGER PRIMARY KEY");
    raw.exec("CREATE TABLE " + name + " (" + ddl + ")");
    // Every table has a row; its second column holds a text.
    const std::string second = columns.substr(12, columns.find(' ', 12) - 12);
    // For BIND_DEVICE the second column is userID, cut out from position 12 up to the next space.
    // Column types in SQLite are affinities, so an INTEGER column keeps 'kept' as text, and one
    // value serves for each table.
    raw.exec("INSERT INTO " + name + " (id, " + second + ") VALUES (7, 'kept')");
  }
  raw.exec("PRAGMA user_version = " + std::to_string(version));
}

// name -> "col TYPE, col TYPE..." read back from the file.
std::vector<std::pair<std::string, std::string>> layoutOf(const std::string& path) {
  RawDb raw(path);
  std::vector<std::pair<std::string, std::string>> tables;
  // Rows of sqlite_master are added as tables are created, so the rowid order is the creation
  // order. An extra table would show up here too and break the comparison.
  for (const auto& name :
       raw.rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid")) {
    std::string columns;
    // rows() joins the columns of a result row with '|', so a line reads like "userID|INTEGER|0".
    // The first bar ends the name and the next one the type; what is left is the key flag.
    for (const auto& col : raw.rows("SELECT name, type, pk FROM pragma_table_info('" + name + "')")) {
      std::string n = col.substr(0, col.find('|'));
      std::string rest = col.substr(col.find('|') + 1);
      std::string type = rest.substr(0, rest.find('|'));
      // The rebuilt text does not show PRIMARY KEY, so the flag is checked on its own.
      if (n == "id") {
        EXPECT_EQ(rest.substr(rest.find('|') + 1), "1") << name << ".id is the key";
      }
      if (!columns.empty()) columns += ", ";
      columns += n + " " + type;
    }
    tables.emplace_back(name, columns);
  }
  return tables;
}

using Tables = std::vector<std::pair<std::string, std::string>>;

// For a file from version 7 or lower the migration adds HRV_DATA_HEAD after the older tables, so
// the creation order differs from schema9(). Sorting both sides leaves the table order out of the
// comparison; the column order still counts.
Tables sorted(Tables t) {
  std::sort(t.begin(), t.end());
  return t;
}

class DbManagerTest : public StoreTest {};

TEST_F(DbManagerTest, NewFileHasTheSeventeenTablesOfVersionNine) {
  auto opened = DBManager::instance().db();
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.value->version(), 9);
  EXPECT_EQ(layoutOf(dbPath()), schema9());
  RawDb raw(dbPath());
  // Only the lookup indexes of the health sync, which change no row.
  EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"),
            (std::vector<std::string>{"SLEEP_DATA_HEAD_fall_asleep_time", "SLEEP_DATA_HEAD_get_up_time",
                                      "SPORT_DATA_HEAD_times"}));
  // 0 stands for no older file met. The text searched for in the log means "old version of the
  // table layout" and begins the line that a migration or replacement writes.
  EXPECT_EQ(DBManager::instance().oldVersion, 0);
  for (const auto& line : logLines()) EXPECT_EQ(line.find("表结构老版本"), std::string::npos);
  auto console = env.memoryConsole()->lines();
  EXPECT_NE(std::find(console.begin(), console.end(), env.home().databasesDir()), console.end());
}

TEST_F(DbManagerTest, LaterUsesShareTheOneOpenDatabase) {
  auto first = DBManager::instance().db();
  ASSERT_TRUE(first.ok);
  auto second = DBManager::instance().db();
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(first.value.get(), second.value.get());
  // The platform layer hands out the same object for the same path.
  auto again = SqliteDatabase::open(dbPath(), SqlOpenOptions{9, nullptr, nullptr});
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.value.get(), first.value.get());
  EXPECT_EQ(env.memoryConsole()->lines().size(), 1u);  // the folder was printed once
}

struct UpgradeCase {
  int version;
  const char* logLine;
};

// GoogleTest finds PrintTo by the parameter's type and uses it in its messages; without it the
// struct would appear as raw bytes.
void PrintTo(const UpgradeCase& c, std::ostream* os) { *os << "version " << c.version; }

class DbUpgradeTest : public DbManagerTest, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(DbUpgradeTest, OlderFileIsMigratedAndKeepsItsRows) {
  const UpgradeCase c = GetParam();
  writeOldFile(dbPath(), c.version);
  auto opened = DBManager::instance().db();
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.value->version(), 9);
  EXPECT_EQ(DBManager::instance().oldVersion, c.version);
  EXPECT_EQ(sorted(layoutOf(dbPath())), sorted(migratedFrom(c.version)));
  RawDb raw(dbPath());
  // The loop goes over the old layout, not the new one, since a table added by the migration has
  // no row to keep. Key 7 and the text 'kept' are what writeOldFile() put there.
  for (const auto& [name, columns] : schemaOf(c.version)) {
    const std::string second = columns.substr(12, columns.find(' ', 12) - 12);
    EXPECT_EQ(raw.one("SELECT id, " + second + " FROM " + name), "7|kept") << name;
  }
  if (c.version <= 7) {
    EXPECT_EQ(raw.one("SELECT count(*) FROM HRV_DATA_HEAD"), "0");
  }
  auto lines = logLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(c.logLine)), 1);
}

// Version 6 is the oldest that is migrated; from 5 down the file is replaced instead. The names
// V8, V7 and V6 avoid the space of PrintTo(), which GoogleTest does not accept in a test name.
INSTANTIATE_TEST_SUITE_P(Versions, DbUpgradeTest,
                         ::testing::Values(UpgradeCase{8, "表结构老版本：8--新版本9"},
                                           UpgradeCase{7, "表结构老版本：7--新版本9"},
                                           UpgradeCase{6, "表结构老版本：6--新版本9"}),
                         [](const auto& info) { return std::string("V").append(std::to_string(info.param.version)); });

TEST_F(DbManagerTest, FileOfVersionFiveOrLowerIsReplacedByAnEmptyOne) {
  for (int version : {5, 1}) {
    // Each round has an environment and a databases folder of its own, so the second version does
    // not meet the opening cached in the first. b is declared after local and is therefore
    // destroyed before the runtime it binds.
    EngineEnv local;
    Runtime::Bind b(&local.runtime());
    const std::string path = local.home().databasesDir() + "/pelko.db";
    {
      RawDb raw(path);
      raw.exec("CREATE TABLE BIND_DEVICE (id INTEGER PRIMARY KEY, address TEXT)");
      raw.exec("INSERT INTO BIND_DEVICE (address) VALUES ('old')");
      // No layout has this table. Its absence from layoutOf() below shows that the file was
      // replaced and not just completed with the tables it lacked.
      raw.exec("CREATE TABLE OLD_ONLY (id INTEGER PRIMARY KEY)");
      raw.exec("PRAGMA user_version = " + std::to_string(version));
    }
    auto opened = DBManager::instance().db();
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(opened.value->version(), 9);
    EXPECT_EQ(layoutOf(path), schema9());
    RawDb raw(path);
    EXPECT_EQ(raw.one("SELECT count(*) FROM BIND_DEVICE"), "0");
    EXPECT_EQ(DBManager::instance().oldVersion, version);
  }
}

// For 9, schemaOf() returns the layout of schema9() unchanged. The surviving row, the empty log
// and oldVersion still at 0 together show that neither migration nor replacement ran.
TEST_F(DbManagerTest, FileOfVersionNineIsOpenedUntouched) {
  writeOldFile(dbPath(), 9);
  auto opened = DBManager::instance().db();
  ASSERT_TRUE(opened.ok);
  RawDb raw(dbPath());
  EXPECT_EQ(raw.one("SELECT userID FROM BIND_DEVICE"), "kept");
  EXPECT_TRUE(logLines().empty());
  EXPECT_EQ(DBManager::instance().oldVersion, 0);
}

TEST_F(DbManagerTest, FailedMigrationLeavesTheFileAsItWasAndIsRetried) {
  writeOldFile(dbPath(), 8);
  {
    RawDb raw(dbPath());
    // With sleepMin already there, adding it again is a duplicate column, which SQLite refuses
    // with an error naming the column. That text must reach the caller, as checked below.
    raw.exec("ALTER TABLE HRV_DATA_HEAD ADD COLUMN sleepMin INTEGER");  // the second ALTER fails
  }
  auto opened = DBManager::instance().db();
  EXPECT_FALSE(opened.ok);
  EXPECT_NE(opened.error.find("sleepMin"), std::string::npos) << opened.error;
  {
    RawDb raw(dbPath());
    // The version must stay at 8. Were it raised although the columns are lacking, the next
    // opening would take the file for current and skip the migration.
    EXPECT_EQ(raw.one("PRAGMA user_version"), "8");
    // The first ALTER was rolled back with the rest.
    EXPECT_EQ(raw.one("SELECT count(*) FROM pragma_table_info('HRV_DATA_HEAD') WHERE name = 'sleepMax'"), "0");
    raw.exec("ALTER TABLE HRV_DATA_HEAD DROP COLUMN sleepMin");
  }
  // The cache stayed empty: the next use opens the whole file again.
  auto retried = DBManager::instance().db();
  ASSERT_TRUE(retried.ok) << retried.error;
  EXPECT_EQ(retried.value->version(), 9);
}

TEST_F(DbManagerTest, UsesIssuedTogetherOnAnOldFileShareOneFreshFile) {
  {
    RawDb raw(dbPath());
    raw.exec("CREATE TABLE BIND_DEVICE (id INTEGER PRIMARY KEY, address TEXT)");
    raw.exec("PRAGMA user_version = 4");
  }
  // Three uses begin before any has completed.
  auto saved = PelkoProcedure::insertBindDevice("AA", "Watch");
  auto listed = PelkoProcedure::getBindDevice();
  auto savedToo = PelkoProcedure::insertBindDevice("BB", "Band");
  EXPECT_TRUE(await(saved).ok);
  auto map = await(listed);
  ASSERT_TRUE(map.ok);
  // One row shows that the uses ran in the order of issue: the listing came after AA was saved and
  // before BB was.
  EXPECT_EQ(map.value["data"].size(), 1u);
  EXPECT_TRUE(await(savedToo).ok);
  RawDb raw(dbPath());
  // Had a later use replaced the old file a second time, AA would be gone. The lastBind values
  // show that saving BB also took the mark away from AA.
  EXPECT_EQ(raw.rows("SELECT address, lastBind FROM BIND_DEVICE ORDER BY id"),
            (std::vector<std::string>{"AA|0", "BB|1"}));
  auto lines = logLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("表结构老版本：4--新版本9")), 1);
}

}  // namespace
}  // namespace pelko::test
