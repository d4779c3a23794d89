// The sync's failures against a misbehaving watch or store.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/sync/sync_rig.h"

namespace pelko::testing {
namespace {

using sim::SyncRequest;
namespace kind = sim::sync_kind;

TEST(SyncFaults, FifteenSecondsOfSilenceMidFrameTimesOut) {
  SyncRig rig(daysOfData(3));
  rig.health.stallKind(kind::kStress, 600);  // a few fragments, then nothing
  ASSERT_TRUE(rig.connect());
  const long start = rig.seconds();
  const SyncOutcome out = rig.runSync();
  EXPECT_EQ(out.failures, 1);
  EXPECT_EQ(out.successes, 0);
  // The frames before the stall use up no whole second of loop time, so what is measured is the
  // countdown's own 15 s.
  EXPECT_EQ(out.endedAtSecond - start, 15);
  EXPECT_EQ(rig.logged("同步健康数据超时"), 1);
  EXPECT_EQ(rig.recorder.statuses.back(), ConnectionStatus::syncComplete);
  EXPECT_EQ(PelkoSync::instance().status(), SyncStatus::failure);
  EXPECT_EQ(rig.rows("HEART_RATE_DATA_HEAD"), 3);  // finished before the failure
  EXPECT_EQ(rig.health.count(SyncRequest::start, kind::kSpo2), 0u);

  // Nothing of the ended run fires later; a new sync runs through.
  rig.env.loop().advance(std::chrono::seconds(60));
  EXPECT_EQ(out.failures, 1);
  rig.health.clearFaults();
  EXPECT_EQ(rig.runSync().successes, 1);
  EXPECT_EQ(rig.rows("STRESS_DATA_HEAD"), 3);
}

// One fault and what the sync must leave behind. `fault` is applied to the watch before it
// connects.
struct ErrorCase {
  const char* name;
  std::function<void(sim::WatchHealthSync&)> fault;
  // none when one of the opening requests (time, kinds, size) fails, failure once a kind has been
  // started.
  SyncStatus statusAfter;
  // The last connection status posted: syncComplete after a refused time or kinds request, sync
  // after a failure from the size request on.
  ConnectionStatus lastPost;
  // Both generated days where heart rate was stored before the failure. That includes a refused
  // end request, because the rows are stored before the end is asked for.
  std::size_t heartRateRows;
  std::size_t stressStarts;  // start requests of the kind after heart rate
  const char* logLine;
};

TEST(SyncFaults, ErrorAnswersFailTheSyncOnce) {
  // In the start case the refused request itself is counted, giving one stress start; in the end
  // case the run stops before it gets to stress, giving none.
  const ErrorCase cases[] = {
      {"time refused", [](auto& h) { h.failRequest(SyncRequest::time, 1); }, SyncStatus::none,
       ConnectionStatus::syncComplete, 0, 0, nullptr},
      {"kinds without answer message", [](auto& h) { h.failRequest(SyncRequest::kinds, 2); }, SyncStatus::none,
       ConnectionStatus::syncComplete, 0, 0, nullptr},
      {"size result code", [](auto& h) { h.failRequest(SyncRequest::size, 4); }, SyncStatus::none,
       ConnectionStatus::sync, 0, 0, nullptr},
      {"size error code", [](auto& h) { h.setSizeErrorCode(1); }, SyncStatus::none, ConnectionStatus::sync, 0, 0,
       nullptr},
      {"start refused", [](auto& h) { h.failRequest(SyncRequest::start, 3, kind::kStress); }, SyncStatus::failure,
       ConnectionStatus::sync, 2, 1, "同步出错"},
      {"end refused", [](auto& h) { h.failRequest(SyncRequest::end, 5, kind::kHeartRate); }, SyncStatus::failure,
       ConnectionStatus::sync, 2, 0, "SYNC_HEART_RATE结束命令出错"},
  };
  // Each case gets a fresh rig, so rows and request counts start from zero.
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    SyncRig rig(daysOfData(2));
    c.fault(rig.health);
    ASSERT_TRUE(rig.connect());
    const SyncOutcome out = rig.runSync();
    EXPECT_EQ(out.failures, 1);
    EXPECT_EQ(out.successes, 0);
    EXPECT_EQ(PelkoSync::instance().status(), c.statusAfter);
    EXPECT_FALSE(PelkoSync::instance().countdownRunning());
    EXPECT_EQ(rig.recorder.statuses.back(), c.lastPost);
    EXPECT_EQ(rig.rows("HEART_RATE_DATA_HEAD"), static_cast<std::int64_t>(c.heartRateRows));
    EXPECT_EQ(rig.health.count(SyncRequest::start, kind::kStress), c.stressStarts);
    EXPECT_EQ(rig.health.count(SyncRequest::start, kind::kSpo2), 0u);
    if (c.logLine) {
      EXPECT_EQ(rig.logged(c.logLine), 1);
    }
    // Nothing more arrives later, and the next sync may start at once.
    rig.env.loop().advance(std::chrono::seconds(30));
    EXPECT_EQ(out.failures, 1);
    rig.health.clearFaults();
    EXPECT_EQ(rig.runSync().successes, 1);
  }
}

TEST(SyncFaults, UndecodableAnswersFailTheSync) {
  // Key 14/0 is the kinds answer and 2/0 the time answer; the second serves as a control in which
  // the corruption has nothing to act on.
  for (const sim::CommandKey key : {sim::CommandKey{14, 0}, sim::CommandKey{2, 0}}) {
    SCOPED_TRACE(static_cast<int>(key.id));
    SyncRig rig(daysOfData(1));
    ASSERT_TRUE(rig.connect());
    // The kinds answer's bytes inverted: no message decodes from it.
    rig.watch.addFault(sim::WatchFault::corrupt().only(key).times(1));
    const SyncOutcome out = rig.runSync();
    if (key.id == 2) {
      // The time answer carries no payload: inverting nothing changes nothing.
      EXPECT_EQ(out.successes, 1);
      continue;
    }
    EXPECT_EQ(out.failures, 1);
    EXPECT_EQ(PelkoSync::instance().status(), SyncStatus::none);
    // The fault was good for one frame, so the same rig can sync again without being cleared.
    EXPECT_EQ(rig.runSync().successes, 1);
  }
}

TEST(SyncFaults, StoreFailingMidKindRollsItBackAndSendsNoEnd) {
  SyncRig rig(daysOfData(4));
  ASSERT_TRUE(rig.connect());
  // The third SpO2 day cannot be written.
  ASSERT_TRUE(rig.execute(
      "CREATE TRIGGER fail_spo BEFORE INSERT ON SPO_DATA_HEAD WHEN NEW.creat_time = '2026-12-19' "
      "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
  const SyncOutcome out = rig.runSync();
  EXPECT_EQ(out.failures, 1);
  EXPECT_EQ(rig.rows("HEART_RATE_DATA_HEAD"), 4);
  EXPECT_EQ(rig.rows("STRESS_DATA_HEAD"), 4);
  // The four days run from 12-17 to 12-20, so two days go in before the trigger aborts the third.
  // Zero rows means those two were undone as well.
  EXPECT_EQ(rig.rows("SPO_DATA_HEAD"), 0);  // the whole kind rolled back
  // Without the end request the watch does not delete the kind, which is what lets the later run
  // fetch all four days again.
  EXPECT_EQ(rig.health.count(SyncRequest::end, kind::kSpo2), 0u);
  EXPECT_EQ(rig.health.count(SyncRequest::start, kind::kSleep), 0u);
  EXPECT_EQ(rig.health.data().spo2.size(), 4u);  // the watch keeps it
  EXPECT_EQ(rig.logged("SYNC_SPO2插入数据库出错"), 1);
  EXPECT_EQ(PelkoSync::instance().status(), SyncStatus::failure);

  // The trigger lives in the database and would fail the next run too.
  ASSERT_TRUE(rig.execute("DROP TRIGGER fail_spo"));
  EXPECT_EQ(rig.runSync().successes, 1);
  EXPECT_EQ(rig.rows("SPO_DATA_HEAD"), 4);
}

TEST(SyncFaults, UnstorableRecordsDoNotFailTheKind) {
  auto data = daysOfData(3);
  // A day whose samples are all zero gives no row but is no store error either: two of three days
  // are kept and the kind still counts as delivered.
  for (auto& s : data.stress[1].samples) s.value = 0;  // a stress day without a level
  SyncRig rig(data);
  rig.health.setSupportedKinds({kind::kStress});
  ASSERT_TRUE(rig.connect());
  EXPECT_EQ(rig.runSync().successes, 1);
  EXPECT_EQ(rig.rows("STRESS_DATA_HEAD"), 2);
  EXPECT_EQ(rig.health.deliveredKinds(), std::vector<int>{kind::kStress});
}

TEST(SyncFaults, ZeroTotalSizeReportsNoShare) {
  SyncRig rig(daysOfData(2));
  // No share can be worked out against a total of 0, so progress has to stay at 0 until the final
  // 100.
  rig.health.announceSize(0);
  ASSERT_TRUE(rig.connect());
  const SyncOutcome out = rig.runSync();
  EXPECT_EQ(out.successes, 1);
  // all_of is true for an empty range, so the size is checked first; the range then leaves out the
  // closing 100.
  ASSERT_GT(out.progress.size(), 2u);
  EXPECT_TRUE(std::all_of(out.progress.begin(), out.progress.end() - 1, [](int p) { return p == 0; }));
  EXPECT_EQ(out.progress.back(), 100);
}

TEST(SyncFaults, FrameOfAnotherKindIsDropped) {
  SyncRig rig(daysOfData(2));
  rig.health.answerKindAs(kind::kStress, kind::kSpo2);  // data the watch still holds
  ASSERT_TRUE(rig.connect());
  const long start = rig.seconds();
  const SyncOutcome out = rig.runSync();
  EXPECT_EQ(out.failures, 1);
  EXPECT_EQ(out.endedAtSecond - start, 15);  // nothing answered the stress request
  EXPECT_EQ(rig.logged("同步数据类型不符"), 1);
  EXPECT_EQ(rig.rows("STRESS_DATA_HEAD"), 0);
  // The frame holds real SpO2 data, but it answered a stress request, so it may be stored under
  // neither kind.
  EXPECT_EQ(rig.rows("SPO_DATA_HEAD"), 0);
  EXPECT_EQ(rig.health.count(SyncRequest::end, kind::kStress), 0u);
  EXPECT_EQ(rig.health.count(SyncRequest::end, kind::kHeartRate), 1u);
}

TEST(SyncFaults, LateDataFrameOfAnEndedSyncChangesNothing) {
  SyncRig rig(daysOfData(2));
  rig.health.setSupportedKinds({kind::kHeartRate});
  ASSERT_TRUE(rig.connect());
  // The data frame comes 20 s late, after the sync has timed out.
  rig.watch.addFault(sim::WatchFault::late(std::chrono::seconds(20)).only(14, 1).times(1));
  const SyncOutcome out = rig.runSync();
  EXPECT_EQ(out.failures, 1);
  // The timeout at 15 s plus these 30 s passes the frame's arrival at about 20 s, so the checks
  // below see the state after it came in.
  rig.env.loop().advance(std::chrono::seconds(30));
  EXPECT_EQ(out.failures, 1);
  EXPECT_EQ(out.successes, 0);
  EXPECT_EQ(rig.rows("HEART_RATE_DATA_HEAD"), 0);
  EXPECT_EQ(rig.health.count(SyncRequest::end), 0u);
}

TEST(SyncFaults, CancelledSyncDoesNotDisturbTheNextOne) {
  SyncRig rig(daysOfData(2));
  rig.health.stallKind(kind::kHeartRate, 300);
  ASSERT_TRUE(rig.connect());
  SyncOutcome first;
  rig.startSync(first);
  rig.env.loop().advance(std::chrono::seconds(5));
  PelkoSync::instance().cancelSync();
  // A cancelled run is left in failure, not none, and the next start must be accepted from that
  // state.
  EXPECT_EQ(PelkoSync::instance().status(), SyncStatus::failure);
  rig.health.clearFaults();
  rig.health.setSupportedKinds({kind::kNoise});
  // The 12 s delay lies between the 10 s left on the cancelled run's countdown and the new run's
  // own 15 s. A countdown that survived the cancellation would fail the second sync at 10 s,
  // before its data came.
  rig.watch.addFault(sim::WatchFault::late(std::chrono::seconds(12)).only(14, 1).times(1));
  SyncOutcome second;
  rig.startSync(second);
  // The first run's countdown would have run out 10 s after the cancellation.
  rig.env.loop().runUntil([&] { return second.successes + second.failures > 0; }, std::chrono::seconds(60));
  // cancelSync reports to neither callback, so a caller that cancels gets no outcome.
  EXPECT_EQ(first.successes + first.failures, 0);
  EXPECT_EQ(second.successes, 1);
}

}  // namespace
}  // namespace pelko::testing
