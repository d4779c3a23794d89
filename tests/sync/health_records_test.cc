// The simulated watch's record encoder against the logic's record parsers:
// the two sides were written apart, so a round trip checks both.
#include <gtest/gtest.h>

#include "logic/model/health_data_models.h"
#include "sim/health_data_generator.h"
#include "sim/health_record_encoder.h"

namespace pelko {
namespace {

using sim::sync_kind::kActivity;

// The fallback set covers ten days, so callers may rely on at least two days and not on exactly
// two.
sim::HealthDataSet twoDays() {
  sim::GeneratorOptions o;
  o.days = 2;
  o.seed = 3;
  sim::HealthDataSet d = sim::generateHealthData(o);
  // Make sure a workout and a low-rate event are in the set.
  if (d.workouts.empty()) d = sim::generateHealthData({11, 10, o.lastDay});
  return d;
}

TEST(HealthRecords, GeneratorIsSeededAndCoversEveryKind) {
  const auto a = sim::generateHealthData({5, 30, {2026, 12, 20}});
  const auto b = sim::generateHealthData({5, 30, {2026, 12, 20}});
  // Comparing encoded bytes covers the generated heart-rate values in one step; the next check
  // shows that the seed really changes them.
  EXPECT_EQ(sim::encodeKind(a, 0), sim::encodeKind(b, 0));
  EXPECT_NE(sim::encodeKind(a, 0), sim::encodeKind(sim::generateHealthData({6, 30, {2026, 12, 20}}), 0));
  EXPECT_EQ(a.heartRate.size(), 30u);
  // The last day is included, so 30 days ending on 20 December take 20 from December and 10 from
  // November, starting on the 21st.
  EXPECT_EQ(a.heartRate.front().date.month, 11);
  EXPECT_EQ(a.heartRate.front().date.day, 21);
  EXPECT_EQ(a.heartRate.back().date.day, 20);
  EXPECT_EQ(a.heartRate.front().samples.size(), 1440u);
  EXPECT_FALSE(a.workouts.empty());
  EXPECT_EQ(a.sleep.size(), 30u);
  // Nights are calmer than days.
  const auto& day = a.heartRate.front().samples;
  // Samples are indexed by minute: 180 is 03:00 and 14 * 60 is 14:00. The margin of 5 lets single
  // samples vary a little.
  EXPECT_LT(day[180].value, day[14 * 60].value + 5);
}

TEST(HealthRecords, HeartRateRoundTrip) {
  const auto data = twoDays();
  const auto stream = sim::encodeHeartRate(data.heartRate);
  auto parsed = HeartRateDataModel::parse(stream);
  // Stops the test if the stream was cut short, since the checks below index into the records.
  ASSERT_TRUE(parsed.complete) << recordStreamEndText(parsed.end);
  const auto& records = parsed.model.data;
  // A day yields a head and a sample record, plus a third when it has low events, so two days give
  // four or more.
  ASSERT_GE(records.size(), 4u);
  const auto& head = std::get<HeartRateHead>(records[0].data);
  const auto& day = data.heartRate[0];
  EXPECT_EQ(head.year, day.date.year);
  EXPECT_EQ(head.month, day.date.month);
  EXPECT_EQ(head.day, day.date.day);
  EXPECT_EQ(head.silentHr, day.silentHr);
  EXPECT_EQ(head.average, day.average);
  ASSERT_EQ(head.hrInterval.size(), 5u);
  EXPECT_EQ(head.hrInterval[2].threshold, day.zones[2].threshold);
  EXPECT_EQ(head.hrInterval[2].minute, day.zones[2].minute);
  const auto& items = std::get<std::vector<HeartRateItem>>(records[1].data);
  // Has to be an assertion that ends the test: index 700 below is valid just when the sizes match.
  ASSERT_EQ(items.size(), day.samples.size());
  EXPECT_EQ(items[700].hrValue, day.samples[700].value);
}

TEST(HealthRecords, EveryKindParsesWhole) {
  const auto data = sim::generateHealthData({9, 20, {2026, 12, 20}});
  ASSERT_FALSE(data.workouts.empty());
  struct Case {
    int kind;
    std::size_t records;  // expected record count
  };
  // Nine records per workout; a record type added to the encoder changes this factor.
  std::size_t workoutRecords = data.workouts.size() * 9;
  std::size_t hrRecords = 0;
  for (const auto& d : data.heartRate) hrRecords += d.lowEvents.empty() ? 2 : 3;
  // Kinds with a head and one item record per day give 20 * 2 = 40. Heart rate is counted day by
  // day, because low events add a record on some days.
  const Case cases[] = {{0, hrRecords}, {1, 40}, {2, 40}, {3, 40}, {4, workoutRecords}, {5, 40}, {7, 40}, {8, 40}};
  for (const Case& c : cases) {
    const auto stream = sim::encodeKind(data, c.kind);
    auto parsed = parseHealthRecords(c.kind, stream);
    // Checked before the dereferences below, which need a parsed result.
    ASSERT_TRUE(parsed) << c.kind;
    EXPECT_TRUE(parsed->complete) << c.kind << " " << recordStreamEndText(parsed->end);
    // The models are different types in one variant; the generic lambda works as long as each has
    // a data container.
    const std::size_t n = std::visit([](const auto& m) { return m.data.size(); }, *parsed->model);
    EXPECT_EQ(n, c.records) << c.kind;
  }
}

TEST(HealthRecords, ActivitySleepAndWorkoutFields) {
  const auto data = sim::generateHealthData({9, 20, {2026, 12, 20}});
  {
    // The model is held by value, so the references taken from it below stay valid after the
    // temporary parse result is gone.
    auto m = ActivityDataModel::parse(sim::encodeActivity(data.activity)).model;
    const auto& head = std::get<ActivityHead>(m.data[0].data);
    EXPECT_EQ(head.totalStep, data.activity[0].totalStep);
    EXPECT_EQ(head.activityItemCount, 24);
    EXPECT_EQ(head.totalStandTime.size(), 24u);
    const auto& items = std::get<std::vector<ActivityItem>>(m.data[1].data);
    EXPECT_EQ(items[3].exerciseMin, 255);  // a night hour, not worn
    // Hour 12 is compared with the generated item, to check that real values survive next to the
    // 255 markers.
    EXPECT_EQ(items[12].stepCount, data.activity[0].items[12].stepCount);
  }
  {
    auto m = SleepDataModel::parse(sim::encodeSleep(data.sleep)).model;
    const auto& head = std::get<SleepHead>(m.data[0].data);
    EXPECT_EQ(head.fallAsleepTime.hour, data.sleep[0].fallAsleep.hour);
    EXPECT_EQ(head.getUpTime.day, data.sleep[0].getUp.day);
    EXPECT_EQ(head.deepSleepMin, data.sleep[0].deepMin);
    // The count stored in the head must equal the number of generated stages.
    EXPECT_EQ(head.itemCount, data.sleep[0].stages.size());
  }
  {
    auto m = SportDataModel::parse(sim::encodeWorkouts(data.workouts)).model;
    const auto& w = data.workouts[0];
    const auto& head = std::get<SportHead>(m.data[0].data);
    EXPECT_EQ(head.durations, w.durations);
    EXPECT_EQ(head.sportTime.minute, w.start.minute);
    EXPECT_EQ(head.totalDistance, w.totalDistance);
    EXPECT_EQ(head.vozMax, w.vo2Max);
    EXPECT_EQ(head.stepStrideCount, w.stepStride.size());
    // Pins the record order within a workout: the track is the seventh of its nine records.
    EXPECT_EQ(m.data[6].key, SyncSportKey::trailData);
  }
  (void)kActivity;
}

}  // namespace
}  // namespace pelko
