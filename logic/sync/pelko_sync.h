// The health sync: copies the health data the watch has recorded into the
// store.
//
// PelkoSync::instance() is the engine's one sync. sync(channel, failure,
// progress, success) returns at once and drives one run as a state machine:
//   settingTime   the device's clock is set (setTimeCommand, 20-second wait)
//   askingKinds   the supported kinds (SyncCommand::getHealthType)
//   askingSize    the total size of all kinds (SyncCommand::getHealthSize)
//   per kind, in sync-type order:
//     startingKind  START_SYNC; one data frame answers it
//     storingKind   the kind's storage procedure (one transaction)
//     endingKind    END_SYNC; after its answer the watch deletes the kind
// A 15-second countdown guards the per-kind steps; it restarts on every
// fragment of a data frame and on every request, and is stopped while the
// records are stored. Progress is reported on every fragment, capped at 99
// until the run succeeds, then 100 once.
//
// Every run that starts ends exactly once: success(), or failure() (no
// argument), or silently through cancelSync(). Each run carries a token;
// anything that arrives for an ended run (a late answer, a late fragment, an
// expiring countdown) is ignored. A kind's records that the store could not
// commit fail the run before that kind's end request, so the watch keeps
// them; records the store skips as unstorable do not. A data frame whose head
// names another kind than the one requested is dropped with a log line. The
// status is back to none (or failure) before a callback runs, so a new sync
// may start from inside it.
//
// Status posts go to the device manager's listeners: (sync, 1) at the start
// and the per-kind phase, (sync, percent) per fragment, (syncComplete, 100)
// on success, early failure and time-out, (sync, 100) on a size failure and
// an error during the kinds.
//
// Loop thread only. The callbacks are copied out before they are called.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "logic/link/pelko_listen.h"
#include "logic/sync/pelko_sync_protocol.h"
#include "logic/tools/countdown_time.h"
#include "logic/tools/completer_ext.h"
#include "platform/sqlite_database.h"

namespace pelko {

class PelkoChannel;
class Runtime;

enum class SyncStatus { none, syncing, failure };

class PelkoSync {
 public:
  static constexpr int kCountdownSeconds = 15;

  using ProgressCallBack = std::function<void(int percent)>;
  using DoneCallBack = std::function<void()>;
  using TimeCommand = std::function<void(std::function<void()> success,
                                         std::function<void(const std::string& text)> failure)>;

  // Where a run stands.
  enum class Step { idle, settingTime, askingKinds, askingSize, startingKind, storingKind, endingKind };

  static PelkoSync& _getInstance();
  static PelkoSync& instance() { return _getInstance(); }

  // Starts a sync (see the header comment). `channel` is kept, never read.
  void sync(PelkoChannel* channel, DoneCallBack failure, ProgressCallBack progress, DoneCallBack success);
  // The per-kind phase; run by sync() once the size is known.
  void syncData();
  // Restarts the 15-second countdown of the running step.
  void startTime();
  // Ends the running sync without a callback and without a status post.
  void cancelSync();

  // What sets the device's clock; by default FoundationCommand::setTime.
  void setTimeCommand(TimeCommand command) { timeCommand_ = std::move(command); }

  // --- State -------------------------------------------------------------------
  SyncStatus status() const { return status_; }
  Step step() const { return step_; }
  int percent() const { return percent_; }
  std::int64_t totalSize() const { return totalSize_; }
  std::int64_t receivedSize() const { return receivedSize_; }
  const std::vector<pb::healthhead::sync_type>& syncTypes() const { return syncTypes_; }
  PelkoChannel* channel() const { return channel_; }
  bool countdownRunning() const { return countdown_ && countdown_->isRunning(); }

  PelkoSync(const PelkoSync&) = delete;
  PelkoSync& operator=(const PelkoSync&) = delete;

 private:
  friend class Runtime;
  PelkoSync();
  ~PelkoSync();

  using Run = std::uint64_t;

  bool current(Run run) const { return run == run_ && status_ == SyncStatus::syncing; }
  void post(ConnectionStatus status, int number);
  void stopCountdown();

  void onTimeSet(Run run);
  void onKinds(Run run, const SyncCommand::InquireReply& reply);
  void onSize(Run run, std::int64_t total);
  void startKind(Run run);
  void onKindData(Run run, pb::healthhead::sync_type kind, const HealthSyncFrame& frame);
  void onStored(Run run, pb::healthhead::sync_type kind, const DbStatus& status);
  void onEndReply(Run run, pb::healthhead::sync_type kind, const HealthSyncFrame& frame);
  void kindFinished(Run run);
  void onProgress(std::int64_t bytes);
  Future<DbStatus> store(pb::healthhead::sync_type kind, const HealthDataModel& model);

  // The ends of a run.
  void succeed();
  void failEarly();
  void failSize();
  void failDuringKinds();
  void timeOut();
  // Ends the run: bumps the token, stops the countdown, leaves the step.
  void endRun(SyncStatus status);
  void flushDayLog();

  ProgressCallBack progress_;
  DoneCallBack success_;
  DoneCallBack failure_;
  std::unique_ptr<CountdownTime> countdown_;
  std::vector<pb::healthhead::sync_type> syncTypes_;
  std::int64_t totalSize_ = 0;
  std::int64_t receivedSize_ = 0;
  PelkoChannel* channel_ = nullptr;
  int percent_ = 0;
  SyncStatus status_ = SyncStatus::none;

  Step step_ = Step::idle;
  Run run_ = 0;
  std::size_t kindIndex_ = 0;
  TimeCommand timeCommand_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelko
