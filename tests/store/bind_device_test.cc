// Bound devices, the last-bound mark and the device information.
#include <algorithm>

#include "logic/db/pelko_procedure.h"
#include "logic/interface/pelko_interface.h"
#include "logic/link/blue_tool.h"
#include "tests/store/store_test_util.h"

namespace pelko::test {
namespace {

// Binds, deletes and lists devices through the store's asynchronous procedures, then checks what
// reached the file by reading it over a separate raw connection. A test waits for each procedure
// with await, compares rows in id order and, where the log matters, the save and delete lines in
// the order they were written. The state under test is the lastBind mark, which moves on binding
// and on deleting its holder, so the order of the binds decides the expected rows.
class BindDeviceTest : public StoreTest {
 protected:
  // An ASSERT leaves only the function it stands in, so after a failed bind the test is marked
  // failed but its remaining lines still run.
  void bindOk(const std::string& address, const std::string& name) {
    auto s = await(PelkoProcedure::insertBindDevice(address, name));
    ASSERT_TRUE(s.ok) << s.error;
  }
  // "address|name|lastBind" per row, in id order.
  std::vector<std::string> rows() {
    // The raw connection is a temporary of this one statement, so it is gone before the store
    // writes again. Columns are joined with a bar, and a database null prints as NULL.
    return RawDb(dbPath()).rows("SELECT address, name, lastBind FROM BIND_DEVICE ORDER BY id");
  }
  std::vector<std::string> storeLines() {
    std::vector<std::string> out;
    for (auto& line : logLines()) {
      // rfind with start 0 can match only at the beginning of the line, so this is a prefix test;
      // other log lines are dropped and the order is kept.
      if (line.rfind("保存绑定设备:", 0) == 0 || line.rfind("删除绑定设备:", 0) == 0) {
        out.push_back(line);
      }
    }
    return out;
  }
};

TEST_F(BindDeviceTest, BindingAndRebindingMoveTheMark) {
  bindOk("A", "Watch A");
  bindOk("B", "Watch B");
  EXPECT_EQ(rows(), (std::vector<std::string>{"A|Watch A|0", "B|Watch B|1"}));
  // The third bind finds A by its address: no third row appears, the mark leaves B, and the name
  // Renamed is not stored.
  bindOk("A", "Renamed");  // a known device keeps its first name
  EXPECT_EQ(rows(), (std::vector<std::string>{"A|Watch A|1", "B|Watch B|0"}));
  RawDb raw(dbPath());
  // The code column holds an empty text while blueName is null, which is why the expected line has
  // nothing between its two bars.
  EXPECT_EQ(raw.one("SELECT userID, code, blueName FROM BIND_DEVICE WHERE address = 'A'"),
            "1||NULL");
  EXPECT_EQ(storeLines(),
            (std::vector<std::string>{"保存绑定设备:A", "保存绑定设备:B", "保存绑定设备:A"}));
  auto console = env.memoryConsole()->lines();
  // Counts console lines that are exactly this word, one for each of the three binds; the
  // rebinding counts like a new one.
  EXPECT_EQ(std::count(console.begin(), console.end(), std::string("成功")), 3);
}

struct DeleteCase {
  const char* name;
  std::vector<std::string> bind;  // in order; the last one carries the mark
  std::string remove;
  // What the deletion reports: true where a row went, false where the address matched none. Both
  // are successful calls, so ok is checked apart from it.
  bool result;
  std::vector<std::string> after;
  std::vector<std::string> lines;  // after the binding lines
};

// googletest finds this by argument lookup and prints the case's name in a failure instead of the
// bytes of the struct.
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

class DeleteBindDeviceTest : public BindDeviceTest,
                             public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteBindDeviceTest, DeletesAndMovesTheMarkOnlyWithTheLastBound) {
  const DeleteCase& c = GetParam();
  for (const auto& a : c.bind) bindOk(a, "n" + a);
  auto removed = await(interfaceProtocol().delBindDevice(c.remove));
  ASSERT_TRUE(removed.ok) << removed.error;
  EXPECT_EQ(removed.value, c.result);
  EXPECT_EQ(rows(), c.after);
  auto lines = storeLines();
  // Each bind wrote one save line, so dropping as many lines as there were binds leaves those of
  // the deletion alone.
  lines.erase(lines.begin(), lines.begin() + static_cast<long>(c.bind.size()));
  EXPECT_EQ(lines, c.lines);
}

// In the first case A, C and B get ids 1, 2 and 3 and B holds the mark. Deleting B gives the mark
// to A, the lowest id, not to C, which was bound more recently, and the move logs a save line for
// A. The case names become test names, so they keep to letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteBindDeviceTest,
    ::testing::Values(
        DeleteCase{"LastBoundGoesLowestIdTakesTheMark", {"A", "C", "B"}, "B", true,
                   {"A|nA|1", "C|nC|0"}, {"删除绑定设备:B", "保存绑定设备:A"}},
        DeleteCase{"OtherDeviceGoesMarkStays", {"A", "C", "B"}, "C", true,
                   {"A|nA|0", "B|nB|1"}, {"删除绑定设备:C"}},
        DeleteCase{"OnlyDeviceGoesTableEmpty", {"A"}, "A", true, {}, {"删除绑定设备:A"}},
        DeleteCase{"UnknownDeviceDeletesNothing", {"A", "B"}, "Z", false,
                   {"A|nA|0", "B|nB|1"}, {"删除绑定设备:Z"}},
        DeleteCase{"QuotedIdentifierChangesNothing", {"A", "B"}, "x' OR '1'='1", false,
                   {"A|nA|0", "B|nB|1"}, {"删除绑定设备:x' OR '1'='1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BindDeviceTest, OddIdentifierIsStoredAndFoundLiterally) {
  const std::string evil = "x' OR '1'='1";
  bindOk("A", "nA");
  bindOk(evil, "Evil\"; DROP TABLE BIND_DEVICE; --");
  // Binding A again takes the mark off the odd device, so its deletion below has no mark to move.
  // Were the identifier read as SQL, its OR part would match each row and A would go too.
  bindOk("A", "nA");
  EXPECT_EQ(rows(), (std::vector<std::string>{"A|nA|1", evil + "|Evil\"; DROP TABLE BIND_DEVICE; --|0"}));
  auto removed = await(PelkoProcedure::delBindDevice(evil));
  EXPECT_TRUE(removed.value);
  EXPECT_EQ(rows(), (std::vector<std::string>{"A|nA|1"}));
}

TEST_F(BindDeviceTest, DeleteAlsoRemovesTheDevicesUserRows) {
  bindOk("A", "nA");
  ASSERT_TRUE(DBManager::instance().db().ok);
  {
    RawDb raw(dbPath());
    // B is not a bound device here; its row is there to show that the deletion filters by the
    // device's identifier and doesn't empty the table.
    raw.exec("INSERT INTO USER_INFO_DATA (deviceId) VALUES ('A'), ('B')");
  }
  EXPECT_TRUE(await(PelkoProcedure::delBindDevice("A")).value);
  EXPECT_EQ(RawDb(dbPath()).rows("SELECT deviceId FROM USER_INFO_DATA"),
            (std::vector<std::string>{"B"}));
}

TEST_F(BindDeviceTest, BoundDeviceListAndMap) {
  auto empty = await(PelkoProcedure::getBindDevice());
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(empty.value.dump(), R"({"data":[]})");

  bindOk("A", "nA");
  {
    RawDb raw(dbPath());
    // Written past the store to get a row with no name and a mark of 2. The map hands both on
    // unchanged, while the typed list turns them into a default name and a false flag.
    raw.exec("INSERT INTO BIND_DEVICE (userID, address, code, lastBind) VALUES (1, 'N', '', 2)");
  }
  auto map = await(PelkoProcedure::getBindDevice());
  EXPECT_EQ(map.value.dump(),
            R"({"data":[{"userID":1,"name":"nA","address":"A","code":"","blueName":null,"lastBind":1},)"
            R"({"userID":1,"name":null,"address":"N","code":"","blueName":null,"lastBind":2}]})");

  auto list = await(interfaceProtocol().getBindDevice());
  ASSERT_TRUE(list.ok);
  std::vector<std::string> listed;
  for (const auto& d : list.value) {
    // The two digits are the connection status and then the mark: 01- is a device not connected,
    // last bound and without a blueName. The word scan would follow if either scan field were set.
    listed.push_back(d.device.identifier + "|" + d.device.name + "|" +
                     (d.connectionStatus ? "1" : "0") + (d.lastBind ? "1" : "0") +
                     (d.blueName ? "name" : "-") + (d.rssi || d.advertisementData ? "scan" : ""));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"A|nA|01-", "N|Unknown name|00-"}));
}

TEST_F(BindDeviceTest, FailedSaveReachesTheCallerAndChangesNothing) {
  bindOk("A", "nA");
  {
    RawDb raw(dbPath());
    // The trigger refuses B alone, so the bind fails at its insert, after the mark on A was
    // cleared.
    raw.exec("CREATE TRIGGER no_b BEFORE INSERT ON BIND_DEVICE WHEN NEW.address = 'B' "
             "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  }
  auto s = await(PelkoProcedure::insertBindDevice("B", "nB"));
  EXPECT_FALSE(s.ok);
  EXPECT_NE(s.error.find("disk full"), std::string::npos);
  // The clearing of the mark went back with the failed insert.
  EXPECT_EQ(rows(), (std::vector<std::string>{"A|nA|1"}));
  // The failed bind leaves no save line, so such a line in the log stands for a stored row.
  EXPECT_EQ(storeLines(), (std::vector<std::string>{"保存绑定设备:A"}));
  // Without a device being connected there is nothing to save, and the caller hears so.
  auto none = await(BlueTool::saveBluetoothDevice());
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.error, "no current device");
}

TEST_F(BindDeviceTest, DeviceInformationIsInsertedThenUpdated) {
  DeviceInfoRecord m;
  m.deviceId = 42;
  m.majorVersion = 1;
  m.shapeIndex = 1;
  m.batteryLevel = 80;
  m.macAddress = "06:05:04:03:02:01";
  m.btName = "BT";
  m.isRecoveryMode = true;
  const StoreDevice device{"ID-1", "Watch"};
  ASSERT_TRUE(await(PelkoProcedure::insertDeviceInfo(m, device)).ok);

  const std::string columns =
      "SELECT name, address, device_id, major_version, minor_version, pair_flag, platform, shape, "
      "dev_type, batteryLevel, mac_addr, bt_addr, bt_name, width, height, angle, deviceColor, "
      "photoNum, recoveryMode FROM DEVICE_INFO";
  // Fields left unset don't all look alike in the row: minor_version and pair_flag are null,
  // platform and the sizes are 0, and deviceColor is 65.
  EXPECT_EQ(RawDb(dbPath()).rows(columns),
            (std::vector<std::string>{
                "Watch|ID-1|42|1|NULL|NULL|0|1|0|80|06:05:04:03:02:01|NULL|BT|0|0|0|65|0|1"}));

  DeviceInfoRecord later;
  later.deviceId = 43;
  later.width = 466;
  later.height = 466;
  later.angle = 90;
  later.deviceColor = 3;
  ASSERT_TRUE(await(PelkoProcedure::insertDeviceInfo(later, device)).ok);
  // Still one row, and it was replaced rather than merged: the major version 1, the battery level
  // 80 and the address of the first record are gone because the second record does not set them.
  EXPECT_EQ(RawDb(dbPath()).rows(columns),
            (std::vector<std::string>{
                "Watch|ID-1|43|NULL|NULL|NULL|0|0|0|0|NULL|NULL||466|466|90|3|0|0"}));
}

TEST_F(BindDeviceTest, DeviceInformationWithoutCurrentDeviceFails) {
  auto s = await(PelkoProcedure::insertDeviceInfo(DeviceInfoRecord{}, std::nullopt));
  EXPECT_FALSE(s.ok);
  EXPECT_FALSE(await(PelkoProcedure::insertDeviceInfo(DeviceInfoRecord{})).ok);  // no manager
  // Asks for the store's database first, so the raw count has a table to read even if the refused
  // calls opened nothing.
  ASSERT_TRUE(DBManager::instance().db().ok);
  EXPECT_EQ(RawDb(dbPath()).one("SELECT count(*) FROM DEVICE_INFO"), "0");
}

}  // namespace
}  // namespace pelko::test
