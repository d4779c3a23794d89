// Per-day series storage: samples and offsets, replace and append, the
// stress shares, the day of zeros, the ownership of sample records, and the
// kind rolled back on a database failure.
#include <algorithm>

#include "logic/db/pelko_procedure.h"
#include "tests/store/store_test_util.h"

namespace pelko::test {
namespace {

using Items = std::vector<std::pair<int, int>>;  // offset, value

// Builds the record that opens a day. A start time of 0 makes the store replace that day, any
// other start time used here makes it append. The average is stored as given, not worked out from
// the samples: the sample cases below expect 95 although their values lie between 0 and 70.
SpoData spoHead(int y, int m, int d, std::uint32_t start, int average = 95) {
  SpoHead h;
  h.year = static_cast<std::uint16_t>(y);
  h.month = static_cast<std::uint8_t>(m);
  h.day = static_cast<std::uint8_t>(d);
  h.startTime = start;
  h.average = static_cast<std::uint8_t>(average);
  return SpoData{SyncSpoKey::head, 0, 0, h};
}

// One record of samples for the day whose head precedes it. Offset and value are a byte each, so a
// single step reaches at most 255 and longer distances need a gap item.
SpoData spoSamples(const Items& items) {
  std::vector<SpoItem> list;
  for (auto [o, v] : items) list.push_back({static_cast<std::uint8_t>(o), static_cast<std::uint8_t>(v)});
  return SpoData{SyncSpoKey::data, 0, 0, list};
}

// The average is fixed at 40 because these tests look at the shares, which come from the samples.
StressData stressHead(int y, int m, int d, std::uint32_t start = 0) {
  StressHead h;
  h.year = static_cast<std::uint16_t>(y);
  h.month = static_cast<std::uint8_t>(m);
  h.day = static_cast<std::uint8_t>(d);
  h.startTime = start;
  h.average = 40;
  return StressData{SyncStressKey::head, 0, 0, h};
}

// Each sample gets offset 1, so no item is taken for a gap and the values alone decide the result.
StressData stressValues(const std::vector<int>& values) {
  std::vector<StressItem> list;
  for (int v : values) list.push_back({1, static_cast<std::uint8_t>(v)});
  return StressData{SyncStressKey::data, 0, 0, list};
}

class SeriesTest : public StoreTest {
 protected:
  void store(const std::vector<SpoData>& records) {
    auto s = await(PelkoProcedure::insertSpoData(records));
    ASSERT_TRUE(s.ok) << s.error;
  }
  void storeStress(const std::vector<StressData>& records) {
    auto s = await(PelkoProcedure::insertStressData(records));
    ASSERT_TRUE(s.ok) << s.error;
  }
  std::vector<std::string> table(const std::string& sql) { return RawDb(dbPath()).rows(sql); }
  // Compares whole lines, so a line that merely contains the text is not counted.
  long count(const std::string& line) {
    auto lines = logLines();
    return std::count(lines.begin(), lines.end(), line);
  }
};

struct SampleCase {
  const char* name;
  Items items;
  const char* datas;
  // offsetLast is the running sum of the offsets. For min and max a value of 0 means that no
  // sample counted.
  int offsetLast, min, max;
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

class SampleListTest : public SeriesTest, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(SampleListTest, BuildsTheDaysSamplesAndFigures) {
  const auto& c = GetParam();
  // The table is empty and the start time is 0, so the figures come from this one list, with
  // nothing stored to combine them with.
  store({spoHead(2024, 3, 5, 0), spoSamples(c.items)});
  EXPECT_EQ(table("SELECT userID, deviceId, creat_time, datas, offset_last, min, max, average "
                  "FROM SPO_DATA_HEAD"),
            (std::vector<std::string>{"1|1|2024-03-05|" + std::string(c.datas) + "|" +
                                      std::to_string(c.offsetLast) + "|" + std::to_string(c.min) +
                                      "|" + std::to_string(c.max) + "|95"}));
}

// An item with offset 255 or 0 is not stored; it adds 255 to the offset of the next item, so 7
// becomes 262. The two differ in the running sum: 5 + 262 gives 267 after a 255, but 5 + 7 gives
// 12 after a 0. A value of 0 stays in the list and is passed over for min, so 0, 70, 65 gives 65
// and 70. An empty sample record still makes a row, with an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleListTest,
    ::testing::Values(
        SampleCase{"Offset255IsAGap", {{5, 60}, {255, 0}, {7, 62}},
                   R"([{"offset":5,"value":60},{"offset":262,"value":62}])", 267, 60, 62},
        SampleCase{"Offset0IsAGapThatAddsNothing", {{5, 60}, {0, 61}, {7, 62}},
                   R"([{"offset":5,"value":60},{"offset":262,"value":62}])", 12, 60, 62},
        SampleCase{"ZeroValueIsStoredButNotCounted", {{5, 0}, {5, 70}, {5, 65}},
                   R"([{"offset":5,"value":0},{"offset":5,"value":70},{"offset":5,"value":65}])",
                   15, 65, 70},
        SampleCase{"AllZeroValues", {{1, 0}, {2, 0}},
                   R"([{"offset":1,"value":0},{"offset":2,"value":0}])", 3, 0, 0},
        SampleCase{"NoItems", {}, "[]", 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SeriesTest, StartTimeZeroReplacesOtherwiseAppends) {
  store({spoHead(2024, 3, 5, 0, 90), spoSamples({{5, 80}, {5, 90}})});
  // Start time 0 again: the two samples of the first call vanish, and the sum, min and max start
  // anew from the single sample 3, 85.
  store({spoHead(2024, 3, 5, 0, 91), spoSamples({{3, 85}})});
  EXPECT_EQ(table("SELECT datas, offset_last, min, max, average FROM SPO_DATA_HEAD"),
            (std::vector<std::string>{R"([{"offset":3,"value":85}]|3|85|85|91)"}));
  // Start time 120 appends. The sum goes on from 3 to 3 + 4 + 4 = 11, min falls from 85 to 70, max
  // rises to 99, and the average is the new head's 92, not a mean of both.
  store({spoHead(2024, 3, 5, 120, 92), spoSamples({{4, 70}, {4, 99}})});
  EXPECT_EQ(table("SELECT datas, offset_last, min, max, average FROM SPO_DATA_HEAD"),
            (std::vector<std::string>{
                R"([{"offset":3,"value":85},{"offset":4,"value":70},{"offset":4,"value":99}]|11|70|99|92)"}));
  EXPECT_EQ(count("插入成功"), 1);
  EXPECT_EQ(count("更新成功"), 2);
}

TEST_F(SeriesTest, AppendKeepsAMinimumWhereOneSideHasNone) {
  // The single value 0 stores min and max as 0, which means none. The next append must take 88
  // instead of the smaller 0, and the third, which again has no counted value, must not pull the
  // stored 88 back to 0.
  store({spoHead(2024, 3, 5, 0), spoSamples({{5, 0}})});
  store({spoHead(2024, 3, 5, 9), spoSamples({{5, 88}})});
  EXPECT_EQ(table("SELECT min, max FROM SPO_DATA_HEAD"), (std::vector<std::string>{"88|88"}));
  store({spoHead(2024, 3, 5, 9), spoSamples({{5, 0}})});
  EXPECT_EQ(table("SELECT min, max FROM SPO_DATA_HEAD"), (std::vector<std::string>{"88|88"}));
}

TEST_F(SeriesTest, EachHeadOwnsTheSampleRecordsThatFollowIt) {
  // Samples ahead of the first head go to that head, so 2024-03-05 gets 91 and 92. Two sample
  // records after one head are joined in order. 2024-03-07 has no sample record at all and gets no
  // row, unlike a head followed by an empty one.
  store({spoSamples({{1, 91}}), spoHead(2024, 3, 5, 0),  // samples before the first head
         spoSamples({{1, 92}}), spoHead(2024, 3, 6, 0), spoSamples({{1, 93}}),
         spoSamples({{1, 94}}), spoHead(2024, 3, 7, 0),  // a head without samples
         spoHead(2024, 3, 8, 0), spoSamples({{1, 95}})});
  EXPECT_EQ(table("SELECT creat_time, datas, offset_last, min, max FROM SPO_DATA_HEAD ORDER BY id"),
            (std::vector<std::string>{
                R"(2024-03-05|[{"offset":1,"value":91},{"offset":1,"value":92}]|2|91|92)",
                R"(2024-03-06|[{"offset":1,"value":93},{"offset":1,"value":94}]|2|93|94)",
                R"(2024-03-08|[{"offset":1,"value":95}]|1|95|95)"}));
}

TEST_F(SeriesTest, DayOfZerosIsFilteredOut) {
  // The dropped day comes with a sample of its own, and the day after it must still be stored. The
  // log tells of the drop once, for the day and not for its samples.
  store({spoHead(0, 0, 0, 0), spoSamples({{1, 90}}), spoHead(2024, 3, 5, 0),
         spoSamples({{1, 90}})});
  EXPECT_EQ(table("SELECT creat_time FROM SPO_DATA_HEAD"), (std::vector<std::string>{"2024-03-05"}));
  EXPECT_EQ(count("过滤掉00-00-00的数据"), 1);
  EXPECT_EQ(count("插入成功"), 1);
}

TEST_F(SeriesTest, HeartRateHeadColumnsAndNoLowData) {
  HeartRateHead h;
  h.year = 2024;
  h.month = 12;
  h.day = 25;
  h.silentHr = 58;
  h.raisedHr = 3;
  h.average = 72;
  h.hrInterval = {{100, 10}, {120, 20}, {140, 30}, {160, 4}, {180, 0}};
  // The low record holds numbers below 70, so min staying at 70 shows that it enters neither the
  // sample list nor the figures; the call still succeeds.
  std::vector<HeartRateData> records{
      {HeartRateKey::head, 0, 0, h},
      {HeartRateKey::data, 0, 0, std::vector<HeartRateItem>{{1, 70}, {1, 75}}},
      {HeartRateKey::lowData, 0, 0, std::vector<LowHeartRateItem>{{3, 4, 1, 40}}}};
  ASSERT_TRUE(await(PelkoProcedure::insertHeartRateData(records)).ok);
  // The intervals are stored as one JSON text in the order given, and the last one is kept
  // although its minutes are 0.
  EXPECT_EQ(table("SELECT creat_time, silent_hr, raisedHr, average, hr_interval, datas, min, max "
                  "FROM HEART_RATE_DATA_HEAD"),
            (std::vector<std::string>{
                R"(2024-12-25|58|3|72|[{"threshold":100,"minute":10},{"threshold":120,"minute":20},)"
                R"({"threshold":140,"minute":30},{"threshold":160,"minute":4},{"threshold":180,"minute":0}]|)"
                R"([{"offset":1,"value":70},{"offset":1,"value":75}]|70|75)"}));
}

TEST_F(SeriesTest, HrvAndNoiseColumns) {
  HrvHead hrv;
  hrv.year = 2024;
  hrv.month = 1;
  hrv.day = 2;
  hrv.average = 40;
  hrv.sleepHrvMin = 20;
  hrv.sleepHrvMax = 60;
  ASSERT_TRUE(await(PelkoProcedure::insertHrvData(
                        {{SyncHrvKey::head, 0, 0, hrv},
                         {SyncHrvKey::data, 0, 0, std::vector<HrvItem>{{2, 33}}}}))
                  .ok);
  // The sleep limits 20 and 60 are copied from the head; the only sample, 33, has no part in them.
  EXPECT_EQ(table("SELECT creat_time, average, sleepMin, sleepMax, datas FROM HRV_DATA_HEAD"),
            (std::vector<std::string>{R"(2024-01-02|40|20|60|[{"offset":2,"value":33}])"}));
  NoiseHead noise;
  noise.year = 2024;
  noise.month = 1;
  noise.day = 2;
  noise.average = 55;
  ASSERT_TRUE(await(PelkoProcedure::insertNoiseData(
                        {{SyncNoiseKey::head, 0, 0, noise},
                         {SyncNoiseKey::data, 0, 0, std::vector<NoiseItem>{{2, 61}}}}))
                  .ok);
  // Here average comes from the head, 55, while min and max come from the sample, 61.
  EXPECT_EQ(table("SELECT average, datas, min, max FROM NOISE_DATA_HEAD"),
            (std::vector<std::string>{R"(55|[{"offset":2,"value":61}]|61|61)"}));
}

struct ShareCase {
  const char* name;
  std::vector<int> values;
  // Percentages written as the raw connection joins them. In each case below they add up to 100.
  const char* shares;  // low|usual|higher|veryHigh
};

void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

class StressShareTest : public SeriesTest, public ::testing::WithParamInterface<ShareCase> {};

std::vector<int> repeat(int value, int times) { return std::vector<int>(static_cast<std::size_t>(times), value); }

// The first list is taken by value, so it can be extended and returned without touching the
// caller's.
std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_P(StressShareTest, SharesOfTheCountedSamples) {
  const auto& c = GetParam();
  storeStress({stressHead(2024, 3, 5), stressValues(c.values)});
  EXPECT_EQ(RawDb(dbPath()).one("SELECT low, usual, higher, veryHigh FROM STRESS_DATA_HEAD"), c.shares);
}

// Counted values are those from 1 to 99: 29 is low, 30 usual, 60 and 79 higher, 80 very high. Each
// share is cut to a whole number and what is missing to 100 goes to the largest, the first on a
// tie. Three levels of one sample give 33 each, so the first gets 34; six samples give 33, 33, 16,
// 16, and the missing 2 make 35. With 29 of 100, 0.29 times 100 in doubles lies just under 29 and
// is cut to 28, so usual gets 72.
INSTANTIATE_TEST_SUITE_P(
    Cases, StressShareTest,
    ::testing::Values(ShareCase{"OneEachOfThreeLevels", {10, 40, 65}, "34|33|33|0"},
                      ShareCase{"TruncationIsMadeUpByTheLargest", concat(repeat(10, 29), repeat(40, 71)), "28|72|0|0"},
                      ShareCase{"Value79IsHigher", {79}, "0|0|100|0"},
                      ShareCase{"Value80IsVeryHigh", {80}, "0|0|0|100"},
                      ShareCase{"ZeroAnd100CountNowhere", {0, 100, 150, 29, 30}, "50|50|0|0"},
                      ShareCase{"TieGoesToTheFirst", {10, 10, 40, 40, 60, 80}, "35|33|16|16"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SeriesTest, StressDayWithoutCountableSampleIsSkipped) {
  // Neither 0 nor 100 is counted, so the first day has nothing to take shares of and gets no row;
  // the day after it in the same call is stored.
  storeStress({stressHead(2024, 3, 5), stressValues({0, 100}), stressHead(2024, 3, 6),
               stressValues({50})});
  EXPECT_EQ(table("SELECT creat_time, usual FROM STRESS_DATA_HEAD"),
            (std::vector<std::string>{"2024-03-06|100"}));
  // A replacing sync of such a day leaves the stored row as it was.
  storeStress({stressHead(2024, 3, 6), stressValues({0})});
  EXPECT_EQ(table("SELECT creat_time, usual, datas FROM STRESS_DATA_HEAD"),
            (std::vector<std::string>{R"(2024-03-06|100|[{"offset":1,"value":50}])"}));
  // An appending one counts the combined list.
  storeStress({stressHead(2024, 3, 6, 7), stressValues({10})});
  // The stored 50 and the new 10 make one usual and one low sample. Shares of the new samples
  // alone would give low 100.
  EXPECT_EQ(RawDb(dbPath()).one("SELECT low, usual FROM STRESS_DATA_HEAD"), "50|50");
}

// A stored day whose numbers no build of the store writes (a damaged file):
// an offset sum at the integer limit leaves the day as it is instead of
// overflowing; reals beyond the integer range count as no value.
TEST_F(SeriesTest, AppendToADamagedDayStaysWithinTheIntegers) {
  store({spoHead(2024, 3, 5, 0), spoSamples({{5, 80}})});
  store({spoHead(2024, 3, 6, 0), spoSamples({{5, 80}})});
  {
    RawDb raw(dbPath());
    // The largest 64-bit integer: adding the new offset 5 to it would overflow, so this day must
    // keep its list and figures.
    raw.exec("UPDATE SPO_DATA_HEAD SET offset_last = 9223372036854775807 WHERE creat_time = '2024-03-05'");
    // These reals have no integer counterpart. The sum therefore starts from 0 and ends at 5, and
    // min and max come from the new 70 alone, although the list still holds the 80.
    raw.exec("UPDATE SPO_DATA_HEAD SET offset_last = -1e300, min = 1e300, max = -1e300 "
             "WHERE creat_time = '2024-03-06'");
  }
  // Both days go in one call, so a day that is left alone must not fail the call or keep the other
  // from being updated.
  store({spoHead(2024, 3, 5, 9), spoSamples({{5, 70}}), spoHead(2024, 3, 6, 9), spoSamples({{5, 70}})});
  EXPECT_EQ(table("SELECT creat_time, datas, offset_last, min, max FROM SPO_DATA_HEAD ORDER BY creat_time"),
            (std::vector<std::string>{
                R"(2024-03-05|[{"offset":5,"value":80}]|9223372036854775807|80|80)",
                R"(2024-03-06|[{"offset":5,"value":80},{"offset":5,"value":70}]|5|70|70)"}));
}

// A stored day nested far deeper than any list the store writes (a damaged
// file) is left as it is, as samples that cannot be read; one within the
// bound is a list and is appended to.
TEST_F(SeriesTest, AppendToADayNestedTooDeepLeavesTheDay) {
  store({spoHead(2024, 3, 5, 0), spoSamples({{5, 80}})});
  store({spoHead(2024, 3, 6, 0), spoSamples({{5, 80}})});
  // A depth of 2 gives [[]]: arrays inside one another with no values in them.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  {
    RawDb raw(dbPath());
    raw.exec("UPDATE SPO_DATA_HEAD SET datas = '" + nested(100000) + "' WHERE creat_time = '2024-03-05'");
    raw.exec("UPDATE SPO_DATA_HEAD SET datas = '" + nested(100) + "' WHERE creat_time = '2024-03-06'");
  }
  store({spoHead(2024, 3, 5, 9), spoSamples({{5, 70}}), spoHead(2024, 3, 6, 9), spoSamples({{5, 70}})});
  // The outermost array of the 100 is the day's list and the other 99 are its first element, so
  // the new sample follows them inside the outer brackets.
  EXPECT_EQ(table("SELECT creat_time, datas FROM SPO_DATA_HEAD ORDER BY creat_time"),
            (std::vector<std::string>{"2024-03-05|" + nested(100000),
                                      "2024-03-06|[" + nested(99) + R"(,{"offset":5,"value":70}])"}));
  // One line, for the deep day alone. The call itself succeeds, so this line is how the skipped
  // day can be noticed.
  EXPECT_EQ(count("spo2 2024-03-05: stored samples cannot be read, day not updated"), 1);
}

TEST_F(SeriesTest, DatabaseFailureRollsTheKindBack) {
  store({spoHead(2024, 3, 1, 0), spoSamples({{1, 90}})});
  {
    RawDb raw(dbPath());
    // The trigger fires on inserts of one date, so the replaced day and 2024-03-05 go through
    // first. RAISE(ABORT) undoes just the failing statement and leaves the transaction open; the
    // earlier changes disappear because the store rolls back.
    raw.exec("CREATE TRIGGER fail BEFORE INSERT ON SPO_DATA_HEAD WHEN NEW.creat_time = '2024-03-06' "
             "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  }
  auto s = await(PelkoProcedure::insertSpoData(
      {spoHead(2024, 3, 1, 0), spoSamples({{1, 50}}),  // would replace the stored day
       spoHead(2024, 3, 5, 0), spoSamples({{1, 91}}), spoHead(2024, 3, 6, 0),
       spoSamples({{1, 92}}), spoHead(2024, 3, 7, 0), spoSamples({{1, 93}})}));
  EXPECT_FALSE(s.ok);
  EXPECT_NE(s.error.find("disk I/O error"), std::string::npos) << s.error;
  // The first day still has min 90, not the 50 that had replaced it within the transaction, and
  // none of the three new days is there.
  EXPECT_EQ(table("SELECT creat_time, min FROM SPO_DATA_HEAD"),
            (std::vector<std::string>{"2024-03-01|90"}));
  EXPECT_EQ(count("插入成功"), 1);  // only the first, committed kind
  // The replacement ran before the failure, yet no line reports it: success lines stand for
  // committed rows.
  EXPECT_EQ(count("更新成功"), 0);
}

}  // namespace
}  // namespace pelko::test
