// Activity, sleep and workout storage.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "logic/db/pelko_procedure.h"
#include "tests/store/store_test_util.h"

namespace pelko::test {
namespace {

ActivityData activityHead(int day, std::uint32_t steps, std::vector<std::uint8_t> stand = {}) {
  ActivityHead h;
  h.year = 2024;
  h.month = 3;
  h.day = static_cast<std::uint8_t>(day);
  h.totalStep = steps;
  h.totalExerciseMin = 30;
  h.totalActivityCalories = 200;
  h.totalRestCalories = 1500;
  h.totalDistances = 4000;
  // A head carries 24 stand entries, so a short list is filled up with zeros; a longer one would
  // be cut.
  stand.resize(24, 0);
  h.totalStandTime = stand;
  h.activityItemCount = 24;
  return ActivityData{SyncActivityKey::head, 0, 0, h};
}

// One item per number, with the other figures the same in each, so the expected JSON differs in
// exercise_min alone. The cast keeps 8 bits, so the numbers must stay within 0 to 255; 255 itself
// is a case of its own, as the store drops that item.
ActivityData activityItems(const std::vector<int>& exerciseMins) {
  std::vector<ActivityItem> items;
  for (int m : exerciseMins) {
    ActivityItem i;
    i.stepCount = 100;
    i.exerciseMin = static_cast<std::uint8_t>(m);
    i.activityCalories = 5;
    i.restCalories = 60;
    i.distance = 70;
    i.standTime = 1;
    i.wearTime = 60;
    items.push_back(i);
  }
  return ActivityData{SyncActivityKey::data, 0, 0, items};
}

SleepTime at(int y, int mo, int d, int h, int mi, int s = 0) {
  return SleepTime{static_cast<std::uint16_t>(y), static_cast<std::uint8_t>(mo),
                   static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(h),
                   static_cast<std::uint8_t>(mi), static_cast<std::uint8_t>(s)};
}

// The total of 420 minutes is fixed and does not follow from fall and up, so tests can move the
// times freely. score tells which sync wrote a row.
SleepData sleepHead(SleepTime fall, SleepTime up, int score = 80) {
  SleepHead h;
  h.fallAsleepTime = fall;
  h.getUpTime = up;
  h.totalSleepTimeMin = 420;
  h.deepSleepMin = 90;
  h.wakeCount = 2;
  h.sleepScore = static_cast<std::uint8_t>(score);
  return SleepData{SyncSleepKey::head, 0, 0, h};
}

SleepData stages(const std::vector<std::pair<int, int>>& list) {
  std::vector<SleepItem> items;
  for (auto [s, d] : list) items.push_back({static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(d)});
  return SleepData{SyncSleepKey::data, 0, 0, items};
}

// durations is in seconds: the store adds it to start to get endTime.
SportData workoutHead(int type, SportTime start, std::uint32_t durations) {
  SportHead h;
  h.type = static_cast<std::uint8_t>(type);
  h.isConnectApp = true;
  h.sportTime = start;
  h.durations = durations;
  h.totalStep = 5000;
  h.vozMax = 45;
  return SportData{SyncSportKey::head, 0, 0, h};
}

SportTime sportAt(int y, int mo, int d, int h, int mi, int s = 0) {
  return SportTime{static_cast<std::uint16_t>(y), static_cast<std::uint8_t>(mo),
                   static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(h),
                   static_cast<std::uint8_t>(mi), static_cast<std::uint8_t>(s)};
}

class RecordsTest : public StoreTest {
 protected:
  // A separate raw connection for each call reads what has been committed to the file, not the
  // state of a transaction still open in the store.
  std::vector<std::string> table(const std::string& sql) { return RawDb(dbPath()).rows(sql); }
  // Counts the log lines that equal the text as a whole. 插入成功 reports an inserted row and 更新成功 an
  // updated one.
  long count(const std::string& line) {
    auto lines = logLines();
    return std::count(lines.begin(), lines.end(), line);
  }
};

TEST_F(RecordsTest, ActivityDayIsStoredAndReplaced) {
  // These give total_stand_hour 3 below: the entries equal to 1 are counted and the 2 is not. A
  // sum would give 5.
  std::vector<std::uint8_t> stand{1, 1, 0, 2, 1};
  ASSERT_TRUE(await(PelkoProcedure::insertActivityData(
                        {activityHead(5, 8000, stand), activityItems({10, 255, 254})}))
                  .ok);
  // The item with exercise_min 255 is left out while 254 stays, so three items give two in datas.
  // activity_item_count is still the head's 24, and offset_last stays NULL in this table.
  EXPECT_EQ(table("SELECT userID, deviceId, creat_time, offset_last, total_step, total_exercise_min, "
                  "total_activity_calories, total_rest_calories, total_distances, total_stand_hour, "
                  "activity_item_count, datas FROM ACTIVITY_DATA_HEAD"),
            (std::vector<std::string>{
                "1|1|2024-03-05|NULL|8000|30|200|1500|4000|3|24|"
                R"([{"step_count":100,"exercise_min":10,"activity_calories":5,"rest_calories":60,"distance":70,"stand_time":1,"wear_time":60},)"
                R"({"step_count":100,"exercise_min":254,"activity_calories":5,"rest_calories":60,"distance":70,"stand_time":1,"wear_time":60}])"}));
  // The same date again: the row is overwritten, not appended to, so an empty item list clears
  // datas and a head without stand entries brings total_stand_hour down to 0.
  ASSERT_TRUE(await(PelkoProcedure::insertActivityData({activityHead(5, 9000), activityItems({})}))
                  .ok);
  EXPECT_EQ(table("SELECT total_step, total_stand_hour, datas FROM ACTIVITY_DATA_HEAD"),
            (std::vector<std::string>{"9000|0|[]"}));
  EXPECT_EQ(count("插入成功"), 1);
  EXPECT_EQ(count("更新成功"), 1);
}

TEST_F(RecordsTest, ActivityItemsBelongToTheHeadBeforeThem) {
  ASSERT_TRUE(await(PelkoProcedure::insertActivityData(
                        {activityHead(5, 1), activityItems({1}), activityItems({2}),
                         activityHead(6, 2), activityItems({3})}))
                  .ok);
  // 5 March has two item records after its head, and the LIKE finds the 2 minutes of the second
  // one in its row. The item of 6 March has 3 minutes and must not match.
  EXPECT_EQ(table("SELECT creat_time, total_step, length(datas) > 0, datas LIKE '%\"exercise_min\":2%' "
                  "FROM ACTIVITY_DATA_HEAD ORDER BY id"),
            (std::vector<std::string>{"2024-03-05|1|1|1", "2024-03-06|2|1|0"}));
}

TEST_F(RecordsTest, SleepPeriodsAreWrittenLastFirst) {
  ASSERT_TRUE(await(PelkoProcedure::insertSleepData(
                        {sleepHead(at(2024, 3, 4, 23, 0), at(2024, 3, 5, 7, 0)),
                         stages({{1, 30}, {2, 45}}),
                         sleepHead(at(2024, 3, 5, 22, 0), at(2024, 3, 6, 6, 5, 9)), stages({})}))
                  .ok);
  // The night that ended on 6 March was passed in last but has the lower id. get_up_date comes
  // from the getting up, so that night is filed under the 6th although it began on the 5th.
  // offset_last is the last stage's duration, 45, not the sum of 75, and 0 without stages.
  EXPECT_EQ(table("SELECT userID, deviceId, get_up_date, offset_last, fall_asleep_time, get_up_time, "
                  "total_sleep_time_mins, deep_sleep_mins, wake_count, sleep_score, datas "
                  "FROM SLEEP_DATA_HEAD ORDER BY id"),
            (std::vector<std::string>{
                "1|1|2024-03-06|0|2024-03-05 22:00:00|2024-03-06 06:05:09|420|90|2|80|[]",
                R"(1|1|2024-03-05|45|2024-03-04 23:00:00|2024-03-05 07:00:00|420|90|2|80|[{"stage":1,"duration":30},{"stage":2,"duration":45}])"}));
}

struct NearCase {
  const char* name;
  SleepTime storedUp;
  SleepTime newFall;
  SleepTime newUp;
  // True when the new period takes over the stored row, leaving one row with score 90; false when
  // both remain, with 70 and 90.
  bool updates;
};

void PrintTo(const NearCase& c, std::ostream* os) { *os << c.name; }

class SleepNearTest : public RecordsTest, public ::testing::WithParamInterface<NearCase> {};

TEST_P(SleepNearTest, ANearbyOrOverlappingPeriodIsOverwritten) {
  const auto& c = GetParam();
  ASSERT_TRUE(await(PelkoProcedure::insertSleepData(
                        {sleepHead(at(2024, 3, 5, 23, 30), c.storedUp, 70), stages({{1, 1}})}))
                  .ok);
  ASSERT_TRUE(await(PelkoProcedure::insertSleepData(
                        {sleepHead(c.newFall, c.newUp, 90), stages({{1, 2}})}))
                  .ok);
  auto rows = table("SELECT sleep_score FROM SLEEP_DATA_HEAD ORDER BY id");
  const std::vector<std::string> expected =
      c.updates ? std::vector<std::string>{"90"} : std::vector<std::string>{"70", "90"};
  EXPECT_EQ(rows, expected);
}

// The stored period begins at 23:30. A new one from 00:20 is 50 minutes away and counts as near;
// one from 00:31 is 61 minutes away and does not. It then depends on the overlap: a stored period
// that ended at 00:25 is left alone, while one that ran until 07:00 still holds 00:31 and is
// overwritten.
INSTANTIATE_TEST_SUITE_P(
    Cases, SleepNearTest,
    ::testing::Values(
        NearCase{"FellAsleepWithinTheHour", at(2024, 3, 6, 0, 10), at(2024, 3, 6, 0, 20),
                 at(2024, 3, 6, 7, 0), true},
        NearCase{"LaterAndAfterTheStoredEnded", at(2024, 3, 6, 0, 25), at(2024, 3, 6, 0, 31),
                 at(2024, 3, 6, 7, 0), false},
        NearCase{"LaterButTheStoredStillRan", at(2024, 3, 6, 7, 0), at(2024, 3, 6, 0, 31),
                 at(2024, 3, 6, 7, 30), true},
        NearCase{"NewPeriodContainsTheStored", at(2024, 3, 6, 1, 0), at(2024, 3, 5, 21, 0),
                 at(2024, 3, 6, 8, 0), true},
        NearCase{"StoredContainsTheNewGetUp", at(2024, 3, 6, 7, 0), at(2024, 3, 5, 20, 0),
                 at(2024, 3, 6, 3, 0), true},
        NearCase{"WellBefore", at(2024, 3, 6, 1, 0), at(2024, 3, 5, 18, 0), at(2024, 3, 5, 22, 0),
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// The overlap lookup against the plain rule, period by period: several
// hundred periods first from the latest back (as a first sync writes them),
// then at random among them, with overlapping, nested, very long and
// back-to-front ones (getting up before falling asleep), so that the lookup
// meets the new period on either side of the stored ones and in the middle.
TEST_F(RecordsTest, SleepOverlapFindsWhatThePlainRuleFinds) {
  using namespace std::chrono;
  // One row of the model that the table is compared with. Times are kept as text, because with
  // zero-padded fields of fixed width the alphabetical order is the order in time.
  struct Period {
    std::int64_t id;
    std::string fall, up;
    int score;
  };
  // Turns minutes since 1970-01-01 00:00 into calendar fields, with no time zone involved.
  // Rounding down to days gives the date and the rest gives hours and minutes; the seconds stay 0.
  auto civil = [](std::int64_t minute) {
    const sys_seconds t{seconds{minute * 60}};
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    return at(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
              static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
              static_cast<int>(hms.minutes().count()));
  };
  auto text = [](const SleepTime& t) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return std::string(buf);
  };
  const std::int64_t base = 28401120;  // 2024-01-01 00:00 in minutes
  std::mt19937 gen(11);
  std::vector<std::pair<std::int64_t, std::int64_t>> periods;
  // Falling asleep lies between 22:00 and 23:59 on 200 different days and the sleep lasts 360 to
  // 599 minutes, so it ends by 09:58 the next morning. No two of these periods meet, and each adds
  // a row.
  for (int i = 0; i < 200; ++i) {
    const std::int64_t fall = base + (200 - i) * 24 * 60 + 22 * 60 + static_cast<std::int64_t>(gen() % 120);
    periods.emplace_back(fall, fall + 360 + static_cast<std::int64_t>(gen() % 240));
  }
  for (int i = 0; i < 200; ++i) {
    const std::int64_t fall = base + static_cast<std::int64_t>(gen() % (210 * 24 * 60));
    // With the 0 to 59 minutes added below, the lengths are -90 to -31 (up before asleep), 30 to
    // 89, 480 to 539, and a little over three days.
    const std::int64_t kinds[] = {-90, 30, 480, 3 * 24 * 60};
    periods.emplace_back(fall, fall + kinds[gen() % 4] + static_cast<std::int64_t>(gen() % 60));
  }
  std::vector<Period> model;
  std::int64_t nextId = 1;
  int score = 0;
  for (const auto& [fall, up] : periods) {
    // Runs from 1 to 250 and then starts over, since the head keeps the score in 8 bits.
    score = score % 250 + 1;
    const std::string s = text(civil(fall)), u = text(civil(up));
    const std::string lower = text(civil(fall - 60)), upper = text(civil(fall + 60));
    Period* hit = nullptr;
    for (Period& p : model) {
      const bool near = p.fall >= lower && p.fall <= upper;
      const bool holdsS = p.fall <= s && p.up >= s;
      const bool holdsU = p.fall <= u && p.up >= u;
      const bool within = p.fall >= s && p.up <= u;
      // Where several stored periods match, the one with the lowest id is overwritten and the
      // others stay as they are, even if they now overlap it.
      if ((near || holdsS || holdsU || within) && (!hit || p.id < hit->id)) hit = &p;
    }
    if (hit) {
      *hit = Period{hit->id, s, u, score};
    } else {
      // No row is ever deleted here, so SQLite's next key is the highest id plus one and nextId
      // keeps pace with it.
      model.push_back(Period{nextId++, s, u, score});
    }
    // One call for each period, because within a single call the periods are written last first,
    // which would not follow the model's order.
    ASSERT_TRUE(await(PelkoProcedure::insertSleepData({sleepHead(civil(fall), civil(up), score), stages({{1, 1}})}))
                    .ok);
  }
  std::vector<std::string> expected;
  for (const Period& p : model) {
    expected.push_back(std::to_string(p.id) + "|" + p.fall + "|" + p.up + "|" + std::to_string(p.score));
  }
  EXPECT_GT(model.size(), 150u);
  EXPECT_EQ(table("SELECT id, fall_asleep_time, get_up_time, sleep_score FROM SLEEP_DATA_HEAD ORDER BY id"),
            expected);
}

// Zeros in all fields are no valid time. That period is left out and named in the log, while the
// valid one beside it is stored and the call still succeeds.
TEST_F(RecordsTest, SleepPeriodWithoutAValidTimeIsSkipped) {
  ASSERT_TRUE(await(PelkoProcedure::insertSleepData(
                        {sleepHead(at(2024, 3, 4, 23, 0), at(2024, 3, 5, 7, 0)), stages({{1, 3}}),
                         sleepHead(at(0, 0, 0, 0, 0), at(0, 0, 0, 0, 0)), stages({{1, 3}})}))
                  .ok);
  EXPECT_EQ(table("SELECT get_up_date FROM SLEEP_DATA_HEAD"), (std::vector<std::string>{"2024-03-05"}));
  auto lines = logLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("00-00-00 00:00:00") != std::string::npos;
  }));
}

TEST_F(RecordsTest, WorkoutRowsSeriesAndEnd) {
  std::vector<SportData> records{
      {SyncSportKey::hr, 0, 0, std::vector<std::uint8_t>{1}},  // before the first head: dropped
      workoutHead(5, sportAt(2024, 3, 5, 23, 30), 3600),
      {SyncSportKey::hr, 0, 0, std::vector<std::uint8_t>{120, 130}},
      {SyncSportKey::kmPace, 0, 0, std::vector<std::uint16_t>{300, 65535}},
      {SyncSportKey::trailData, 0, 0, std::vector<TrailData>{{-33865143, 151209900}, {1, -2}}},
      workoutHead(6, sportAt(2024, 3, 6, 8, 0, 5), 59),
  };
  ASSERT_TRUE(await(PelkoProcedure::insertSportData(records)).ok);
  // endTime is the start plus durations: 23:30:00 plus 3600 seconds is 00:30:00 on the next day,
  // while creatTime keeps the date of the start; 08:00:05 plus 59 is 08:01:04. A pace of 65535 is
  // kept like any other number, and a series without a record is stored as [].
  EXPECT_EQ(table("SELECT userID, deviceId, creatTime, startTime, endTime, sportType, isConnectApp, "
                  "durations, totalStep, vozmax, hrValueItem, kmSpeedItem, stepFrequencyItem, "
                  "kmPaceItem, stepStrideItem, trailData, miSpeedItem, miPaceItem "
                  "FROM SPORT_DATA_HEAD ORDER BY id"),
            (std::vector<std::string>{
                "1|1|2024-03-05|2024-03-05 23:30:00|2024-03-06 00:30:00|5|1|3600|5000|45|[120,130]|[]|[]|"
                R"([300,65535]|[]|[{"latitude":-33865143,"longitude":151209900},{"latitude":1,"longitude":-2}]|[]|[])",
                "1|1|2024-03-06|2024-03-06 08:00:05|2024-03-06 08:01:04|6|1|59|5000|45|[]|[]|[]|[]|[]|[]|[]|[]"}));
  EXPECT_EQ(RawDb(dbPath()).one("SELECT count(*) FROM pragma_table_info('SPORT_DATA_HEAD')"), "48");
  EXPECT_EQ(RawDb(dbPath()).one("SELECT count(*) FROM SPORT_DATA_HEAD WHERE goalType IS NULL"), "0");
}

TEST_F(RecordsTest, WorkoutSyncedAgainIsUpdatedNotDuplicated) {
  std::vector<SportData> records{workoutHead(5, sportAt(2024, 3, 5, 7, 0), 600),
                                 workoutHead(5, sportAt(2024, 3, 5, 9, 0), 600)};
  ASSERT_TRUE(await(PelkoProcedure::insertSportData(records)).ok);
  // The added record follows the second head, so it must land in the 09:00 row. Both workouts have
  // the same type and day; the start time tells them apart when they are synced again.
  records.push_back({SyncSportKey::step, 0, 0, std::vector<std::uint16_t>{80}});
  ASSERT_TRUE(await(PelkoProcedure::insertSportData(records)).ok);
  EXPECT_EQ(table("SELECT startTime, stepFrequencyItem FROM SPORT_DATA_HEAD ORDER BY id"),
            (std::vector<std::string>{"2024-03-05 07:00:00|[]", "2024-03-05 09:00:00|[80]"}));
  EXPECT_EQ(count("插入成功"), 2);
  EXPECT_EQ(count("更新成功"), 2);
}

TEST_F(RecordsTest, UnknownWorkoutRecordIsSkippedAndTheRestStored) {
  std::vector<SportData> records{
      workoutHead(5, sportAt(2024, 3, 5, 7, 0), 600),
      {SyncSportKey::head, 0, 0, std::vector<std::uint8_t>{0xAA, 0xBB}},  // key byte outside 1 to 9
      {SyncSportKey::hr, 0, 0, std::vector<std::uint8_t>{99}},
      workoutHead(7, sportAt(2024, 3, 5, 9, 0), 600),
      workoutHead(8, sportAt(0, 0, 0, 0, 0), 600),  // no valid start: skipped
      {SyncSportKey::hr, 0, 0, std::vector<std::uint8_t>{98}},
  };
  ASSERT_TRUE(await(PelkoProcedure::insertSportData(records)).ok);
  // The unknown record does not end the current workout, so 99 still goes to type 5. The skipped
  // workout takes its 98 with it; otherwise type 7 would show [98].
  EXPECT_EQ(table("SELECT sportType, hrValueItem FROM SPORT_DATA_HEAD ORDER BY id"),
            (std::vector<std::string>{"5|[99]", "7|[]"}));
  EXPECT_EQ(count("workout: record with an unknown key skipped"), 1);
}

TEST_F(RecordsTest, DatabaseFailureRollsTheWorkoutsBack) {
  // Opening creates the table, which must exist before a trigger can be put on it.
  ASSERT_TRUE(DBManager::instance().db().ok);
  {
    RawDb raw(dbPath());
    // RAISE(ABORT) undoes just the failing INSERT and leaves the transaction open. The first
    // workout, inserted before it, disappears only if the whole transaction is rolled back.
    raw.exec("CREATE TRIGGER fail BEFORE INSERT ON SPORT_DATA_HEAD WHEN NEW.sportType = 9 "
             "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  }
  auto s = await(PelkoProcedure::insertSportData({workoutHead(5, sportAt(2024, 3, 5, 7, 0), 60),
                                                  workoutHead(9, sportAt(2024, 3, 5, 8, 0), 60),
                                                  workoutHead(5, sportAt(2024, 3, 5, 9, 0), 60)}));
  EXPECT_FALSE(s.ok);
  EXPECT_NE(s.error.find("disk is full"), std::string::npos);
  EXPECT_EQ(RawDb(dbPath()).one("SELECT count(*) FROM SPORT_DATA_HEAD"), "0");
  // The first insert had already worked when the second failed, so a count of 0 shows that success
  // is not logged before the outcome of the whole call is known.
  EXPECT_EQ(count("插入成功"), 0);
}

}  // namespace
}  // namespace pelko::test
