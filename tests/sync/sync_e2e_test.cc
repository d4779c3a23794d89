// Whole syncs against the simulated watch on virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "logic/db/db_manager.h"
#include "logic/tools/pelko_file_manage2.h"
#include "tests/sync/sync_rig.h"

namespace pelko::testing {
namespace {

using sim::SyncRequest;

// Head table of each stored kind with its sync-type number, the one start and end requests carry.
// There is no entry for 6, the swimming kind, which KindWithoutDataIsSkippedWithoutEndRequest
// expects to be passed over.
const std::map<std::string, int> kTables = {
    {"HEART_RATE_DATA_HEAD", 0}, {"STRESS_DATA_HEAD", 1}, {"SPO_DATA_HEAD", 2}, {"SLEEP_DATA_HEAD", 3},
    {"SPORT_DATA_HEAD", 4},      {"ACTIVITY_DATA_HEAD", 5}, {"HRV_DATA_HEAD", 7}, {"NOISE_DATA_HEAD", 8}};

// Noise (8) is served by the default branch, so a number added to kTables needs its own case here;
// without one its table would be compared with the noise records.
std::size_t expectedRows(const sim::HealthDataSet& d, int kind) {
  switch (kind) {
    case 0: return d.heartRate.size();
    case 1: return d.stress.size();
    case 2: return d.spo2.size();
    case 3: return d.sleep.size();
    case 4: return d.workouts.size();
    case 5: return d.activity.size();
    case 7: return d.hrv.size();
    default: return d.noise.size();
  }
}

TEST(SyncEndToEnd, StoresEveryKindWithRisingProgress) {
  const auto data = daysOfData(10);
  // Without a workout in the ten days the sport table would be compared with zero and prove
  // nothing.
  ASSERT_FALSE(data.workouts.empty());
  // The rig takes its own copy, so `data` still holds the full set after the sync has emptied the
  // watch.
  SyncRig rig(data);
  ASSERT_TRUE(rig.connect());

  const SyncOutcome out = rig.runSync();
  EXPECT_EQ(out.successes, 1);
  EXPECT_EQ(out.failures, 0);
  for (const auto& [table, kind] : kTables) {
    EXPECT_EQ(rig.rows(table), static_cast<std::int64_t>(expectedRows(data, kind))) << table;
  }
  // The watch was asked for its clock, kinds and size, then each kind was
  // started and ended in sync-type order and deleted on the watch.
  EXPECT_EQ(rig.health.count(SyncRequest::time), 1u);
  EXPECT_EQ(rig.health.deliveredKinds(), (std::vector<int>{0, 1, 2, 3, 4, 5, 7, 8}));
  EXPECT_TRUE(rig.health.data().empty());
  ASSERT_TRUE(rig.health.lastTime());
  EXPECT_EQ(rig.health.lastTime()->year, 2026);

  // Progress never falls, stays below 100 until the end, ends with one 100.
  ASSERT_GT(out.progress.size(), 8u);
  EXPECT_TRUE(std::is_sorted(out.progress.begin(), out.progress.end()));
  EXPECT_EQ(out.progress.back(), 100);
  // is_sorted accepts equal neighbours and would let 100 repeat, so the 100s are counted
  // separately.
  EXPECT_EQ(std::count(out.progress.begin(), out.progress.end(), 100), 1);
  EXPECT_EQ(out.progress[out.progress.size() - 2], 99);  // the announced size is what arrived
  EXPECT_EQ(rig.recorder.statuses.front(), ConnectionStatus::sync);
  EXPECT_EQ(rig.recorder.statuses.back(), ConnectionStatus::syncComplete);
  EXPECT_EQ(PelkoSync::instance().status(), SyncStatus::none);
  EXPECT_FALSE(PelkoSync::instance().countdownRunning());
  EXPECT_EQ(rig.logged("同步完成"), 1);
  EXPECT_EQ(rig.logged("**************心率数据***************"), 1);

  // A stored heart-rate day holds the watch's minute samples.
  auto db = DBManager::instance().db();
  // daysOfData ends on 2026-12-20, so this row is the newest day and has to agree with
  // heartRate.back().
  auto day = db.value->rawQuery("SELECT datas, average FROM HEART_RATE_DATA_HEAD WHERE creat_time = ?",
                                {std::string("2026-12-20")});
  ASSERT_TRUE(day.ok);
  ASSERT_EQ(day.value.size(), 1u);
  EXPECT_EQ(day.value[0].get("average").asInt(), data.heartRate.back().average);
  // The datas column is JSON text; one entry a minute gives 24 * 60 = 1440.
  EXPECT_EQ(nlohmann::json::parse(*day.value[0].get("datas").asText()).size(), 1440u);
}

TEST(SyncEndToEnd, SecondSyncOfTheSameDaysAddsNoRows) {
  const auto data = daysOfData(5);
  SyncRig rig(data);
  ASSERT_TRUE(rig.connect());
  ASSERT_EQ(rig.runSync().successes, 1);
  std::map<std::string, std::int64_t> before;
  for (const auto& [table, kind] : kTables) before[table] = rig.rows(table);

  // The first sync left the watch empty, and a second one over no data would keep the counts equal
  // without testing duplicates.
  rig.health.setData(data);  // the watch offers the same days again
  ASSERT_EQ(rig.runSync().successes, 1);
  for (const auto& [table, kind] : kTables) EXPECT_EQ(rig.rows(table), before[table]) << table;
}

TEST(SyncEndToEnd, DeviceWithoutKindsSucceedsAtOnce) {
  SyncRig rig(daysOfData(2));
  rig.health.setSupportedKinds({});
  ASSERT_TRUE(rig.connect());
  const SyncOutcome out = rig.runSync();
  EXPECT_EQ(out.successes, 1);
  EXPECT_EQ(out.progress, std::vector<int>{100});
  EXPECT_EQ(rig.recorder.statuses.back(), ConnectionStatus::syncComplete);
  EXPECT_EQ(rig.health.count(SyncRequest::start), 0u);
}

TEST(SyncEndToEnd, KindWithoutDataIsSkippedWithoutEndRequest) {
  SyncRig rig(daysOfData(3));
  // SpO2 answers an empty stream; swimming is supported but has no parser.
  rig.health.emptyKind(sim::sync_kind::kSpo2);
  // Kinds 0 and 8 carry three days each while 2 and 6 deliver nothing, which accounts for the two
  // empty-data log lines below.
  rig.health.setSupportedKinds({0, 2, 6, 8});
  ASSERT_TRUE(rig.connect());
  const SyncOutcome out = rig.runSync();
  EXPECT_EQ(out.successes, 1);
  EXPECT_EQ(rig.logged("同步数据为空"), 2);
  // An end request makes the watch delete the kind, so an empty kind must not get one; that is why
  // the three SpO2 records are still there afterwards.
  EXPECT_EQ(rig.health.count(SyncRequest::end, 2), 0u);
  EXPECT_EQ(rig.health.count(SyncRequest::end, 6), 0u);
  EXPECT_EQ(rig.health.deliveredKinds(), (std::vector<int>{0, 8}));
  EXPECT_EQ(rig.rows("SPO_DATA_HEAD"), 0);
  EXPECT_EQ(rig.health.data().spo2.size(), 3u);  // still on the watch
  EXPECT_EQ(rig.rows("NOISE_DATA_HEAD"), 3);
  // logged counts lines, not matches, so the heart-rate separator counts once although it has
  // stars on both sides of its text.
  EXPECT_EQ(rig.logged("**************"), 1);  // noise has no separator line
}

TEST(SyncEndToEnd, FragmentsFourteenSecondsApartDoNotTimeOut) {
  SyncRig rig(daysOfData(1));
  rig.health.setSupportedKinds({sim::sync_kind::kHeartRate});
  // Fourteen seconds is one less than the silence that fails a sync, so this passes only if each
  // fragment starts the countdown afresh.
  rig.health.setFragmentGap(rig.env.loop(), std::chrono::seconds(14));
  ASSERT_TRUE(rig.connect());
  const long start = rig.seconds();
  // More than ten gaps of 14 s come to over 140 s, beyond runSync's default limit of 120 s, which
  // would stop the loop before the sync has ended.
  const SyncOutcome out = rig.runSync(std::chrono::seconds(3600));
  EXPECT_EQ(out.failures, 0);
  EXPECT_EQ(out.successes, 1);
  EXPECT_GT(out.progress.size(), 10u);
  EXPECT_GT(out.endedAtSecond - start, 14 * 10);
  EXPECT_EQ(rig.rows("HEART_RATE_DATA_HEAD"), 1);
}

TEST(SyncEndToEnd, SuccessCallbackMayStartTheNextSync) {
  SyncRig rig(daysOfData(1));
  ASSERT_TRUE(rig.connect());
  SyncOutcome second;
  int firstSuccess = 0;
  // Called directly instead of through startSync because the success callback itself has to start
  // the next run. The sync must leave its running state before it calls back, or the second start
  // would be refused and logged as 正在同步中.
  PelkoSync::instance().sync(
      nullptr, [] {}, [](int) {},
      [&] {
        ++firstSuccess;
        rig.startSync(second);
      });
  rig.env.loop().runUntil([&] { return second.successes + second.failures > 0; }, std::chrono::seconds(60));
  EXPECT_EQ(firstSuccess, 1);
  EXPECT_EQ(second.successes, 1);
  EXPECT_EQ(rig.logged("正在同步中"), 0);
}

TEST(SyncEndToEnd, RefusedWhileRunningOrWithoutLink) {
  SyncRig rig(daysOfData(1));
  SyncOutcome offline;
  rig.startSync(offline);  // not connected
  // No loop turn lies between the start and this check: without a link the failure callback runs
  // inside the call.
  EXPECT_EQ(offline.failures, 1);
  EXPECT_EQ(rig.logged("蓝牙未连接同步数据失败"), 1);

  ASSERT_TRUE(rig.connect());
  SyncOutcome first, second;
  rig.startSync(first);
  rig.startSync(second);
  rig.env.loop().runUntil([&] { return first.successes > 0; }, std::chrono::seconds(60));
  EXPECT_EQ(first.successes, 1);
  // A start refused because another sync is running calls neither callback and leaves only a log
  // line, unlike the refusal without a link.
  EXPECT_EQ(second.successes + second.failures, 0);
  EXPECT_EQ(rig.logged("正在同步中"), 1);
}

}  // namespace
}  // namespace pelko::testing

namespace pelko::testing {
namespace {

TEST(SyncEndToEnd, TheDayLogIsOnDiskWhenTheSyncEnds) {
  SyncRig rig(daysOfData(3));
  ASSERT_TRUE(rig.connect());
  // Both passes share one rig and one day file, so the second pass looks for the failure line,
  // which the successful first pass does not leave there.
  for (bool fails : {false, true}) {
    if (fails) rig.health.failRequest(sim::SyncRequest::start, 0x01, 1);
    SyncOutcome out;
    std::string onDisk;
    rig.startSync(out);
    // Read the file at the moment the caller hears of the end, before the
    // loop runs anything else.
    rig.env.loop().runUntil(
        [&] {
          if (out.successes + out.failures == 0) return false;
          if (onDisk.empty()) onDisk = *rig.env.files().readFile(FileManage2::_getInstance().currentPath());
          return true;
        },
        std::chrono::seconds(120));
    ASSERT_EQ(out.successes + out.failures, 1);
    const std::string last = fails ? "syncCommand.syncHealth ： 同步健康数据超时" : "同步完成";
    EXPECT_NE(onDisk.find(last), std::string::npos) << fails;
    rig.env.loop().runUntilIdle();
  }
}

}  // namespace
}  // namespace pelko::testing
