// Stored-data queries: date ranges (start day excluded), sport type, id, the
// workout delete, and database failures.
#include <algorithm>

#include "logic/db/db_json.h"
#include "logic/interface/pelko_out_interface.h"
#include "tests/store/store_test_util.h"

namespace pelko::test {
namespace {

// Runs the PelkoOutInterFace queries against a store whose rows are written through a separate raw
// sqlite3 connection. The calls return futures, which await drives on the engine's loop until the
// result is there; column then reduces rows to the texts of one column for comparing. A result's
// ok tells a failed query from one that matched nothing, which is still ok. Expected ids follow
// from the insert order in SetUp, so the rows there and the expectations must change together.
LocalDateTime day(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  LocalDateTime t;
  t.year = y;
  t.month = m;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  return t;
}

// Holds three days of heart rate, one night and three workouts. Workout 2 starts later on its day
// than workout 3, so sorting by start time and sorting by id give different orders.
class QueriesTest : public StoreTest {
 protected:
  void SetUp() override {
    // Opening through the manager comes first, because the raw connection only inserts and needs
    // the tables to exist.
    ASSERT_TRUE(DBManager::instance().db().ok);
    RawDb raw(dbPath());
    for (const char* d : {"2024-03-05", "2024-03-06", "2024-03-07"}) {
      raw.exec(std::string("INSERT INTO HEART_RATE_DATA_HEAD (userID, deviceId, creat_time, datas) "
                           "VALUES (1, '1', '") + d + "', '[{\"offset\":1,\"value\":60}]')");
    }
    // The night begins on the 5th and ends on the 6th, so a query shows which of the two days it
    // goes by.
    raw.exec("INSERT INTO SLEEP_DATA_HEAD (get_up_date, fall_asleep_time, get_up_time) VALUES "
             "('2024-03-06', '2024-03-05 23:00:00', '2024-03-06 07:00:00')");
    raw.exec("INSERT INTO SPORT_DATA_HEAD (creatTime, startTime, sportType, hrValueItem) VALUES "
             "('2024-03-06', '2024-03-06 08:00:00', 5, '[1,2]'), "
             "('2024-03-07', '2024-03-07 18:00:00', 6, '[]'), "
             "('2024-03-07', '2024-03-07 07:00:00', 5, '[]')");
  }

  static std::vector<std::string> column(const std::vector<SqlRow>& rows, const char* name) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
      auto v = r.get(name);
      // Texts are taken as they are; a value that is neither text nor readable as an integer
      // becomes -1, which no expected list contains.
      out.push_back(v.isText() ? *v.asText() : std::to_string(v.asInt().value_or(-1)));
    }
    return out;
  }

  using Strings = std::vector<std::string>;
};

// name also becomes part of the gtest test name, so it must be unique and use letters and digits
// only. days is in the order the query has to return.
struct RangeCase {
  const char* name;
  LocalDateTime start, end;
  std::vector<std::string> days;
};

// gtest finds this overload by the argument's type; without it a failure would print the struct's
// raw bytes.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class RangeTest : public QueriesTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeTest, DaysAfterTheStartUpToTheEndLatestFirst) {
  const auto& c = GetParam();
  auto rows = await(PelkoOutInterFace::getHeartRateNewTimeData(c.start, c.end));
  // Checked first, since a failed query could otherwise pass for an empty range.
  ASSERT_TRUE(rows.ok) << rows.error;
  EXPECT_EQ(column(rows.value, "creat_time"), c.days);
}

// A row is kept when start < day <= end, compared by date alone. From the 4th at 23:59:59 to the
// 6th at 00:00:01 both the 5th and the 6th count, while start and end on the 6th leave nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeTest,
    ::testing::Values(
        RangeCase{"StartDayExcluded", day(2024, 3, 5), day(2024, 3, 7), {"2024-03-07", "2024-03-06"}},
        RangeCase{"SameDayIsEmpty", day(2024, 3, 6), day(2024, 3, 6, 23, 59), {}},
        RangeCase{"TimeOfDayPlaysNoPart", day(2024, 3, 4, 23, 59, 59), day(2024, 3, 6, 0, 0, 1),
                  {"2024-03-06", "2024-03-05"}},
        RangeCase{"NothingInRange", day(2025, 1, 1), day(2025, 2, 1), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueriesTest, RowsHoldEveryColumnAsStoredAndAreLogged) {
  auto rows = await(PelkoOutInterFace::getHeartRateNewTimeData(day(2024, 3, 6), day(2024, 3, 7)));
  ASSERT_EQ(rows.value.size(), 1u);
  // Columns never set appear as null, and datas stays a text with escaped quotes instead of
  // becoming a nested list. The id is 3 because this was the third insert.
  EXPECT_EQ(toJson(rows.value[0]).dump(),
            R"({"id":3,"userID":1,"deviceId":"1","creat_time":"2024-03-07","offset_last":null,)"
            R"("silent_hr":null,"min":null,"max":null,"average":null,"raisedHr":null,)"
            R"("hr_interval":null,"datas":"[{\"offset\":1,\"value\":60}]"})");
  // logLines lets the loop go idle before it reads the file, so log writes still waiting there get
  // their turn first.
  auto lines = logLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), toJson(rows.value).dump());
  // A range without rows logs the empty list.
  EXPECT_TRUE(await(PelkoOutInterFace::getNoiseNewTimeData(day(2024, 1, 1), day(2024, 12, 1))).value.empty());
  EXPECT_EQ(logLines().back(), "[]");
}

TEST_F(QueriesTest, SleepBelongsToItsGetUpDay) {
  auto on6 = await(PelkoOutInterFace::getSleepNewTimeData(day(2024, 3, 5), day(2024, 3, 6)));
  EXPECT_EQ(column(on6.value, "get_up_date"), Strings{"2024-03-06"});
  // This range covers the evening the night began but not the morning it ended, so it must stay
  // empty.
  auto on5 = await(PelkoOutInterFace::getSleepNewTimeData(day(2024, 3, 4), day(2024, 3, 5)));
  EXPECT_TRUE(on5.value.empty());
  EXPECT_TRUE(await(PelkoOutInterFace::getActivityNewTimeData(day(2024, 3, 4), day(2024, 3, 9))).value.empty());
  EXPECT_TRUE(await(PelkoOutInterFace::getStressNewTimeData(day(2024, 3, 4), day(2024, 3, 9))).value.empty());
}

TEST_F(QueriesTest, WorkoutsByTypeRangeAndId) {
  auto all = await(PelkoOutInterFace::getSportRecord(PelkoOutInterFace::kAllSportTypes));
  // Latest start first, also within a day: the ids come as 2, 3, 1.
  EXPECT_EQ(column(all.value, "startTime"),
            (Strings{"2024-03-07 18:00:00", "2024-03-07 07:00:00", "2024-03-06 08:00:00"}));
  auto fives = await(PelkoOutInterFace::getSportRecord(5));
  EXPECT_EQ(column(fives.value, "id"), (Strings{"3", "1"}));
  EXPECT_TRUE(await(PelkoOutInterFace::getSportRecord(77)).value.empty());

  // 1000 lets both types through, so only the range filters here: the 6th is the excluded start
  // day, which drops workout 1.
  auto range = await(PelkoOutInterFace::getSportTimeData(day(2024, 3, 6), day(2024, 3, 7), 1000));
  EXPECT_EQ(column(range.value, "id"), (Strings{"2", "3"}));
  // All three workouts lie in this range; the type removes workout 2.
  auto typed = await(PelkoOutInterFace::getSportTimeData(day(2024, 3, 5), day(2024, 3, 7), 5));
  EXPECT_EQ(column(typed.value, "id"), (Strings{"3", "1"}));

  auto details = await(PelkoOutInterFace::getSportDetails(1));
  ASSERT_TRUE(details.ok);
  EXPECT_EQ(details.value.get("hrValueItem"), SqlValue("[1,2]"));
  // Pins the number of columns in a detail row, so adding or dropping one shows up here.
  EXPECT_EQ(details.value.size(), 48u);
  auto missing = await(PelkoOutInterFace::getSportDetails(99));
  // An unknown id is no failure: the result is ok and holds a row without columns.
  ASSERT_TRUE(missing.ok);
  EXPECT_TRUE(missing.value.empty());
}

TEST_F(QueriesTest, DeleteWorkout) {
  EXPECT_TRUE(await(PelkoOutInterFace::delSportRecord(2)));
  EXPECT_TRUE(await(PelkoOutInterFace::delSportRecord(99)));  // no such id: still ran
  // Read through a second connection, so the delete must have been committed to the file. The
  // other rows keep their ids.
  EXPECT_EQ(RawDb(dbPath()).rows("SELECT id FROM SPORT_DATA_HEAD ORDER BY id"), (Strings{"1", "3"}));
}

TEST_F(QueriesTest, DatabaseFailureReachesTheCaller) {
  // The table vanishes through another connection while the store has the database open, so the
  // failure arises when a query runs and not on opening.
  RawDb(dbPath()).exec("DROP TABLE SPORT_DATA_HEAD");
  auto rows = await(PelkoOutInterFace::getSportRecord(1000));
  EXPECT_FALSE(rows.ok);
  EXPECT_NE(rows.error.find("no such table"), std::string::npos) << rows.error;
  EXPECT_FALSE(await(PelkoOutInterFace::getSportDetails(1)).ok);
  // False means the statement failed, in contrast to the unknown id above, which gives true.
  EXPECT_FALSE(await(PelkoOutInterFace::delSportRecord(1)));
}

}  // namespace
}  // namespace pelko::test
