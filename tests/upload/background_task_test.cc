// The task queue: one sync or upload at a time, the deferred upload, and the
// watch's link lost under a running task. Uploads run against the simulated
// watch; the sync is scripted.
#include "logic/backgroundTask/pelko_background_task.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logic/link/link_globals.h"
#include "logic/link/pelko_device_manger.h"
#include "logic/sync/pelko_sync.h"
#include "sim/health_data_generator.h"
#include "tests/upload/upload_fixture.h"

namespace pelko::testing {
namespace {

using namespace std::chrono_literals;

// A sync the test ends by hand.
struct ScriptedSync {
  int started = 0;
  int cancelled = 0;
  // The callbacks of the sync under way, handed over by the queue; they are empty before the first
  // sync and after an end or a cancel.
  std::function<void()> failure;
  std::function<void(int)> progress;
  std::function<void()> success;

  // Both callbacks are moved out and the fields emptied before either is called. A callback may
  // make the queue start another sync, which stores new callbacks here; clearing afterwards would
  // wipe those. A second finish() finds nothing to call.
  void finish(bool ok) {
    auto s = std::move(success);
    auto f = std::move(failure);
    success = nullptr;
    failure = nullptr;
    if (ok && s) s();
    if (!ok && f) f();
  }
};

class QueueTest : public UploadFixture {
 protected:
  QueueTest() { install(); }

  void install() {
    // Starting from the default operations leaves uploads on their real path; only starting and
    // cancelling a sync are replaced.
    TaskOperations ops = defaultTaskOperations();
    ops.sync = [this](PelkoChannel*, std::function<void()> failure, std::function<void(int)> progress,
                      std::function<void()> success) {
      ++scripted.started;
      scripted.failure = std::move(failure);
      scripted.progress = std::move(progress);
      scripted.success = std::move(success);
    };
    // A cancelled script forgets its callbacks and reports nothing, so a failure the host sees
    // after a cancel has to come from the queue itself.
    ops.cancelSync = [this] {
      ++scripted.cancelled;
      scripted.failure = nullptr;
      scripted.success = nullptr;
    };
    queue().setOperations(std::move(ops));
  }

  PelkoBackGroundTask& queue() { return PelkoBackGroundTask::instance(); }

  // The host's view of a task: every callback as a line, in order.
  struct Host {
    std::vector<std::string> events;
  };

  // The name is copied into each callback because they run long after this call returns. Each
  // callback adds one line, so comparing the whole list checks order and count together.
  TaskModel upload(const std::string& name, Bytes data) {
    UploadModel m;
    m.fileName = name;
    m.fileData = std::move(data);
    m.success = [this, name] { host.events.push_back(name + " success"); };
    m.failure = [this, name](int code, const std::string& text) {
      host.events.push_back(name + " failure " + std::to_string(code) + " " + text);
    };
    // The flag sits behind a shared pointer because std::function may copy the lambda; with a flag
    // held by value each copy would report its own first progress.
    auto first = std::make_shared<bool>(true);
    m.progress = [this, name, first](int p) {  // the first report only
      if (*first) host.events.push_back(name + " progress " + std::to_string(p));
      *first = false;
    };
    return TaskModel::upload(std::move(m));
  }
  TaskModel sync(const std::string& name = "sync") {
    SyncModel m;
    m.success = [this, name] { host.events.push_back(name + " success"); };
    m.failure = [this, name] { host.events.push_back(name + " failure"); };
    m.progress = [](int) {};
    return TaskModel::sync(std::move(m));
  }

  // Events already in the list count too, so the wait ends at once if the event came earlier.
  // Tests that run several tasks therefore give them different names.
  bool runUntilEvent(const std::string& event, Duration limit = 30min) {
    return loop().runUntil(
        [&] { return std::find(host.events.begin(), host.events.end(), event) != host.events.end(); }, limit);
  }

  ScriptedSync scripted;
  Host host;
  // Starts with a space so that "a" + kCut equals the line the failure callback of upload "a"
  // writes for code 18.
  const std::string kCut = std::string(" failure 18 ") + PelkoBackGroundTask::kDisconnectedText;
};

TEST_F(QueueTest, SyncDuringAnUploadIsRefusedAndTheUploadGoesOn) {
  const Bytes file = patternFile(40 * static_cast<std::size_t>(kPayload));
  queue().addTask(upload("a", file));
  loop().advance(1s);  // in the start delay
  queue().addTask(sync());
  // No loop time passes between addTask() and this check, so the refusal has to reach the host
  // from within the call.
  EXPECT_EQ(host.events, (std::vector<std::string>{"a progress 0", "sync failure"}));
  EXPECT_EQ(scripted.started, 0);
  ASSERT_TRUE(runUntilEvent("a success"));
  EXPECT_TRUE(receiver().lastReceivedFile()->data == file);
  EXPECT_FALSE(queue().currentTask().has_value());
}

TEST_F(QueueTest, UploadDuringASyncWaitsAndStartsBeforeTheSyncsSuccessIsReported) {
  queue().addTask(sync());
  // The scripted sync stays the current task until finish() is called, so the test decides what
  // arrives while it runs.
  ASSERT_EQ(scripted.started, 1);
  queue().addTask(upload("a", patternFile(10)));
  const Bytes file = patternFile(30 * static_cast<std::size_t>(kPayload), 2);
  queue().addTask(upload("b", file));  // replaces a, which hears nothing
  ASSERT_TRUE(queue().deferredTask().has_value());
  EXPECT_TRUE(host.events.empty());
  // A second sync is refused at once even with an upload already waiting; only uploads are
  // deferred.
  queue().addTask(sync("sync2"));
  EXPECT_EQ(host.events, (std::vector<std::string>{"sync2 failure"}));

  scripted.finish(true);
  // The deferred upload is under way before the host hears of the sync's success. A host that adds
  // a task from its success callback thus meets a busy queue, not a gap between two tasks.
  EXPECT_EQ(host.events, (std::vector<std::string>{"sync2 failure", "b progress 0", "sync success"}));
  ASSERT_TRUE(runUntilEvent("b success"));
  EXPECT_TRUE(receiver().lastReceivedFile()->data == file);
  EXPECT_EQ(receiver().receivedFiles().size(), 1u);
  // rfind with position 0 tests for a prefix: "a success" would give 0, while "b success" gives
  // npos.
  for (const auto& e : host.events) EXPECT_EQ(e.rfind("a ", 0), std::string::npos) << e;
}

TEST_F(QueueTest, NewerUploadReplacesTheRunningOneSilently) {
  // Each file is filled with a single byte value, so a data frame of the old file landing in the
  // new one would show in the comparison below.
  queue().addTask(upload("a", Bytes(60 * static_cast<std::size_t>(kPayload), 0xAA)));
  // With 15 data frames to a group, 20 frames put the replacement in the middle of the second
  // group, when replies and countdowns of the old transfer are in play.
  loop().runUntil([&] { return written(0xD2) >= 20; }, 1min);
  const Bytes file(25 * static_cast<std::size_t>(kPayload), 0xBB);
  queue().addTask(upload("b", file));
  ASSERT_TRUE(runUntilEvent("b success"));
  // Time after the success for any timer left from the replaced upload to fire; none may add an
  // event.
  loop().advance(2min);
  EXPECT_EQ(host.events, (std::vector<std::string>{"a progress 0", "b progress 0", "b success"}));
  ASSERT_EQ(receiver().receivedFiles().size(), 1u);
  EXPECT_EQ(receiver().receivedFiles()[0].name, "b");
  EXPECT_TRUE(receiver().receivedFiles()[0].data == file);
}

TEST_F(QueueTest, WatchLostMidUploadFailsItOnceAndWritesNoMore) {
  queue().addTask(upload("a", patternFile(90 * static_cast<std::size_t>(kPayload))));
  // The link goes after 30 of the 90 payloads, well before the file could be complete.
  receiver().dropLinkAt(30 * static_cast<std::size_t>(kPayload));
  ASSERT_TRUE(runUntilEvent("a" + kCut, 2min));
  // The count is taken at the moment of the failure. Ten more minutes cover the reply countdowns
  // and retries, so a transfer still alive underneath would write again and raise it.
  const std::size_t frames = rig->watch.writtenPackets().size();
  loop().advance(10min);
  EXPECT_EQ(host.events, (std::vector<std::string>{"a progress 0", "a" + kCut}));
  EXPECT_EQ(rig->watch.writtenPackets().size(), frames);
  EXPECT_FALSE(queue().currentTask().has_value());
  // Freeing the queue is not enough: the upload engine must also be back at rest, or the next
  // upload would be refused as busy.
  EXPECT_EQ(PelkoUpload::instance().state(), UploadState::noStart);
}

TEST_F(QueueTest, WatchLostMidSyncCancelsItAndDropsTheDeferredUpload) {
  queue().addTask(sync());
  queue().addTask(upload("a", patternFile(10)));
  rig->watch.dropLink();
  // The loss reaches the queue through the loop, so the loop has to run before anything can be
  // checked.
  loop().runUntilIdle();
  EXPECT_EQ(scripted.cancelled, 1);
  // The running task fails first, then the waiting one. The script dropped its callbacks on the
  // cancel, so "sync failure" is the queue's own report.
  EXPECT_EQ(host.events, (std::vector<std::string>{"sync failure", "a" + kCut}));
  EXPECT_FALSE(queue().currentTask().has_value());
  EXPECT_FALSE(queue().deferredTask().has_value());

  // After reconnecting, a newer upload runs alone; the dropped one never does.
  ASSERT_TRUE(rig->connect());
  const Bytes file = patternFile(20 * static_cast<std::size_t>(kPayload), 9);
  queue().addTask(sync("sync2"));
  queue().addTask(upload("b", file));
  // Ending this sync starts whatever is deferred. Had the loss left upload a in place, it could
  // surface here; the single received file named b shows that it did not.
  scripted.finish(true);
  ASSERT_TRUE(runUntilEvent("b success"));
  ASSERT_EQ(receiver().receivedFiles().size(), 1u);
  EXPECT_EQ(receiver().receivedFiles()[0].name, "b");
}

TEST_F(QueueTest, StrapReportsDuringASyncChangeNothing) {
  queue().addTask(sync());
  queue().addTask(upload("a", patternFile(10)));
  // Every state event of the strap (connecting, connected, disconnected) is
  // reported as unconnected with its name, while the watch stays connected.
  PelkoDeviceManger& manager = rig->manager();
  // The status alone looks like a lost watch. The queue must not act on it while the watch's own
  // link is up, or putting on a strap would cancel a sync.
  for (int i = 0; i < 3; ++i) manager.postConnectionStatusNotify(ConnectionStatus::unconnected, "Polar H10");
  manager.postConnectionStatusNotify(ConnectionStatus::sync, "Pelko Watch", 40);
  // A notice that the sync is complete does not end the task either; only the callbacks of the
  // sync operation do.
  manager.postConnectionStatusNotify(ConnectionStatus::syncComplete, "Pelko Watch", 100);
  EXPECT_EQ(scripted.cancelled, 0);
  EXPECT_TRUE(host.events.empty());
  ASSERT_TRUE(queue().currentTask().has_value());
  EXPECT_TRUE(queue().deferredTask().has_value());
  // A failed sync releases the waiting upload just as a successful one does, and again the upload
  // starts before the host hears how the sync ended.
  scripted.finish(false);
  EXPECT_EQ(host.events, (std::vector<std::string>{"a progress 0", "sync failure"}));
  ASSERT_TRUE(runUntilEvent("a success"));
}

TEST_F(QueueTest, AdapterOffDuringAnUploadCancelsIt) {
  queue().addTask(upload("a", patternFile(90 * static_cast<std::size_t>(kPayload))));
  loop().runUntil([&] { return written(0xD2) >= 20; }, 1min);
  // Here the phone's side goes away rather than the watch. The queue must treat it as the same
  // loss, with the same code and text.
  rig->central.setAdapterState(BleAdapterState::off);
  loop().runUntilIdle();
  EXPECT_EQ(host.events, (std::vector<std::string>{"a progress 0", "a" + kCut}));
  EXPECT_FALSE(queue().currentTask().has_value());
}

TEST_F(QueueTest, UploadWhileDisconnectedFailsAndTheQueueIsFreeAgain) {
  rig->watch.dropLink();
  loop().runUntilIdle();
  queue().addTask(upload("a", patternFile(10)));
  // The failure comes from within addTask(), before the loop runs again, and must leave no current
  // task behind.
  EXPECT_EQ(host.events, (std::vector<std::string>{"a failure 18 蓝牙未连接"}));
  EXPECT_FALSE(queue().currentTask().has_value());
  // The watch is still disconnected, yet the scripted sync starts: the queue leaves the connection
  // check for a sync to the operation itself.
  queue().addTask(sync());
  EXPECT_EQ(scripted.started, 1);
}

TEST_F(QueueTest, RegistersAsStatusListenerOnce) {
  auto& listeners = rig->manager().statusListeners;
  // Repeated calls would show a registration made on each access; a listener entered twice would
  // be told of each status twice.
  queue();
  queue();
  EXPECT_EQ(std::count(listeners.begin(), listeners.end(), &queue()), 1);
}

// The same queue with the engine's own health sync against the watch's data.
class QueueWithSyncTest : public QueueTest {
 protected:
  // The base constructor has already installed the scripted sync, so the default operations are
  // put back over it and the script stays unused in these tests.
  QueueWithSyncTest() {
    queue().setOperations(defaultTaskOperations());
    sim::GeneratorOptions o;
    o.days = 3;
    o.seed = 11;
    rig->health.setData(sim::generateHealthData(o));
  }
  bool syncing() const { return PelkoSync::instance().status() == SyncStatus::syncing; }
};

TEST_F(QueueWithSyncTest, UploadDuringARealSyncRunsOnceTheSyncHasStoredEverything) {
  queue().addTask(sync());
  // Waits until the watch has delivered some data, so that what follows meets a sync in the middle
  // of its transfer and not one merely requested.
  loop().runUntil([&] { return PelkoSync::instance().receivedSize() > 0; }, 1min);
  ASSERT_TRUE(syncing());
  const Bytes file = patternFile(30 * static_cast<std::size_t>(kPayload), 5);
  queue().addTask(upload("a", file));
  queue().addTask(sync("sync2"));
  EXPECT_EQ(host.events, (std::vector<std::string>{"sync2 failure"}));
  ASSERT_TRUE(runUntilEvent("a success"));
  // The upload's first progress precedes the sync's success, as with the scripted sync, while its
  // own success comes last.
  EXPECT_EQ(host.events, (std::vector<std::string>{"sync2 failure", "a progress 0", "sync success", "a success"}));
  EXPECT_TRUE(receiver().lastReceivedFile()->data == file);
}

TEST_F(QueueWithSyncTest, WatchLostMidSyncFailsItOnceAndNothingFollows) {
  queue().addTask(sync());
  queue().addTask(upload("a", patternFile(10)));
  loop().runUntil([&] { return PelkoSync::instance().receivedSize() > 0; }, 1min);
  ASSERT_TRUE(syncing());
  rig->watch.dropLink();
  // Two minutes let any timers of the cut sync run out; a second failure or a late start of the
  // upload would show in the list.
  loop().advance(2min);
  EXPECT_EQ(host.events, (std::vector<std::string>{"sync failure", "a" + kCut}));
  EXPECT_FALSE(syncing());
  EXPECT_FALSE(queue().currentTask().has_value());
  EXPECT_FALSE(queue().deferredTask().has_value());
}

TEST_F(QueueWithSyncTest, StrapConnectingAndDisconnectingDuringASyncLeavesItRunning) {
  queue().addTask(sync());
  loop().runUntil([&] { return PelkoSync::instance().receivedSize() > 0; }, 1min);
  ASSERT_TRUE(syncing());
  PelkoDeviceManger& manager = rig->manager();
  // The strap is entered as the second device while its events arrive and removed before the sync
  // ends, as in a connection that comes and goes.
  manager.secondDevice = BleDevice{"STRAP", "Polar H10"};
  for (int i = 0; i < 4; ++i) manager.postConnectionStatusNotify(ConnectionStatus::unconnected, "Polar H10");
  manager.secondDevice.reset();
  ASSERT_TRUE(runUntilEvent("sync success", 5min));
  EXPECT_EQ(host.events, (std::vector<std::string>{"sync success"}));
}

}  // namespace
}  // namespace pelko::testing
