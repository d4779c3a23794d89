/*
 * Runs one health sync as a chain of requests, each started from the reply to the one before. sync
 * sets the clock, asks for the kinds and their total size, then fetches, stores and ends kind
 * after kind until kindFinished runs out of them. step_ names what is awaited, run_ separates this
 * run's callbacks from older ones, and alive_ lets callbacks notice that the object is gone. A
 * countdown covers fetching and ending a kind, but not storing it. Every end of a run goes through
 * endRun.
 */
#include "logic/sync/pelko_sync.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "logic/commands/foundation_command.h"
#include "logic/db/pelko_procedure.h"
#include "logic/link/pelko_device_manger.h"
#include "logic/link/pelko_global_notice.h"
#include "logic/model/health_text.h"
#include "logic/tools/pelko_file_manage2.h"
#include "logic/tools/pelko_logs.h"
#include "platform/runtime.h"

namespace pelko {

namespace {

namespace hh = pb::healthhead;

// The day-log label written before a kind's records are stored; none for
// noise and the kinds without records.
std::optional<std::string> kindLabel(hh::sync_type kind) {
  switch (kind) {
    case hh::SYNC_HEART_RATE: return "心率数据";
    case hh::SYNC_STRESS: return "压力数据";
    case hh::SYNC_SPO2: return "血氧数据";
    case hh::SYNC_SLEEP: return "睡眠数据";
    case hh::SYNC_WORKOUT: return "运动数据";
    case hh::SYNC_ACTIVITY: return "活动数据";
    case hh::SYNC_HRV: return "hrv数据";
    // Without a label onKindData skips the record text as well; the records are still stored.
    default: return std::nullopt;
  }
}

std::string kindName(hh::sync_type kind) { return hh::sync_type_Name(kind); }

}  // namespace

PelkoSync& PelkoSync::_getInstance() { return Runtime::current().instance<PelkoSync>(); }

PelkoSync::PelkoSync()
    : timeCommand_([](std::function<void()> success, std::function<void(const std::string&)> failure) {
        // FoundationCommand is looked up when the command runs, not while this object is being
        // constructed.
        FoundationCommand::instance().setTime(std::move(success), std::move(failure));
      }) {}

PelkoSync::~PelkoSync() { *alive_ = false; }

void PelkoSync::post(ConnectionStatus status, int number) {
  PelkoDeviceManger& manager = PelkoDeviceManger::instance();
  manager.postConnectionStatusNotify(status, manager.currentDeviceName().value_or(""), number);
}

void PelkoSync::stopCountdown() {
  if (countdown_) countdown_->cancelTimer();
}

// --- Start ---------------------------------------------------------------------

void PelkoSync::sync(PelkoChannel* channel, DoneCallBack failure, ProgressCallBack progress, DoneCallBack success) {
  if (PelkoDeviceManger::instance().connectionStatus != ConnectionStatus::connect) {
    // Refused before any member changes; only the new caller's failure is called.
    if (failure) failure();
    PelkoLog::info("蓝牙未连接同步数据失败");
    return;
  }
  if (status_ == SyncStatus::syncing) {
    // A second call during a sync is dropped: its callbacks are neither stored nor called, and the
    // running sync keeps its own.
    PelkoLog::info("正在同步中");
    return;
  }
  channel_ = channel;
  failure_ = std::move(failure);
  progress_ = std::move(progress);
  success_ = std::move(success);
  status_ = SyncStatus::syncing;
  receivedSize_ = 0;
  totalSize_ = 0;
  percent_ = 0;
  kindIndex_ = 0;
  syncTypes_.clear();
  // Each callback of this run carries the number, so a late reply to an earlier run is turned away
  // by current(run).
  const Run run = ++run_;
  post(ConnectionStatus::sync, 1);

  // Set before the command goes out, so a reply delivered during the call already finds the
  // expected step. The later requests keep this order.
  step_ = Step::settingTime;
  // The callbacks capture this as a bare pointer, so they must test alive before touching a
  // member. A weak pointer lets lock() fail once the object has released alive_.
  std::weak_ptr<bool> alive = alive_;
  timeCommand_(
      [this, alive, run] {
        if (alive.lock()) onTimeSet(run);
      },
      [this, alive, run](const std::string&) {
        // The step test ignores a failure that arrives after onTimeSet has moved the run on.
        if (alive.lock() && current(run) && step_ == Step::settingTime) failEarly();
      });
}

void PelkoSync::onTimeSet(Run run) {
  if (!current(run) || step_ != Step::settingTime) return;
  step_ = Step::askingKinds;
  std::weak_ptr<bool> alive = alive_;
  syncCommand().getHealthType(
      [this, alive, run](const SyncCommand::InquireReply& reply) {
        if (alive.lock()) onKinds(run, reply);
      },
      [this, alive, run](const std::string&) {
        if (alive.lock() && current(run) && step_ == Step::askingKinds) failEarly();
      });
}

void PelkoSync::onKinds(Run run, const SyncCommand::InquireReply& reply) {
  if (!current(run) || step_ != Step::askingKinds) return;
  syncTypes_ = SyncTool::getSyncType(reply);
  step_ = Step::askingSize;
  std::weak_ptr<bool> alive = alive_;
  syncCommand().getHealthSize(
      [this, alive, run](std::int64_t total) {
        if (alive.lock()) onSize(run, total);
      },
      [this, alive, run](const std::string&) {
        if (alive.lock() && current(run) && step_ == Step::askingSize) failSize();
      },
      syncTypes_);
}

void PelkoSync::onSize(Run run, std::int64_t total) {
  if (!current(run) || step_ != Step::askingSize) return;
  // Serves only as the divisor for the percentage. The sync is finished when the kinds run out,
  // not when this many bytes have arrived.
  totalSize_ = total;
  PelkoLog::info("需要接收同步数据的总大小：" + std::to_string(total));
  syncData();
}

// --- The kinds -------------------------------------------------------------------

void PelkoSync::syncData() {
  if (status_ != SyncStatus::syncing) return;
  const Run run = run_;
  post(ConnectionStatus::sync, 1);
  std::weak_ptr<bool> alive = alive_;
  // endRun does not remove this callback; onProgress itself turns away bytes that arrive while
  // nothing is syncing.
  PelkoGlobalNotice::instance().progressCallBack = [this, alive](std::int64_t bytes) {
    if (alive.lock()) onProgress(bytes);
  };
  // Having nothing to fetch counts as success. startKind must not run then, because it indexes
  // syncTypes_.
  if (syncTypes_.empty()) {
    succeed();
    return;
  }
  kindIndex_ = 0;
  startKind(run);
}

void PelkoSync::startKind(Run run) {
  if (!current(run)) return;
  const hh::sync_type kind = syncTypes_[kindIndex_];
  step_ = Step::startingKind;
  // Armed before the request, so a device that never answers still ends the run.
  startTime();
  std::weak_ptr<bool> alive = alive_;
  syncCommand().syncHealth(
      [this, alive, run, kind](const HealthSyncFrame& frame) {
        if (alive.lock()) onKindData(run, kind, frame);
      },
      [this, alive, run](const std::string& text) {
        if (!alive.lock() || !current(run) || step_ != Step::startingKind) return;
        PelkoLog::info("同步出错" + text);
        failDuringKinds();
      },
      hh::START_SYNC, kind);
}

void PelkoSync::onKindData(Run run, hh::sync_type kind, const HealthSyncFrame& frame) {
  if (!current(run) || step_ != Step::startingKind) return;
  // A frame without a type is accepted. A mismatch leaves the step and the countdown as they are:
  // the right frame can still come, and if it does not, the countdown ends the run.
  if (frame.syncType && *frame.syncType != kind) {
    PelkoLog::info("同步数据类型不符,丢弃:请求" + kindName(kind) + ",收到" + std::to_string(*frame.syncType));
    return;
  }
  stopCountdown();
  // With no records there is nothing to store, and the next kind starts without an end request for
  // this one.
  if (!frame.model) {
    PelkoLog::info("同步数据为空");
    kindFinished(run);
    return;
  }
  // The countdown is stopped and onProgress ignores this step, so a slow insert cannot time out. A
  // further data frame is dropped as well, since onKindData wants startingKind.
  step_ = Step::storingKind;
  if (auto label = kindLabel(kind)) {
    PelkoLog::info("**************" + *label + "***************");
    // The text form of a year runs to tens of megabytes: written in pieces
    // when the line is written, from the model the line holds.
    PelkoLog::infoProduced([model = frame.model](TextChunks& pieces) { writeHealthModelText(*model, pieces); });
  }
  std::weak_ptr<bool> alive = alive_;
  store(kind, *frame.model).then([this, alive, run, kind](const DbStatus& status) {
    if (alive.lock()) onStored(run, kind, status);
  });
}

Future<DbStatus> PelkoSync::store(hh::sync_type kind, const HealthDataModel& model) {
  // The type held in the variant picks the insert; kind plays no part. A type added to
  // HealthDataModel needs its own line here, or the lambda would end without returning a future.
  return std::visit(
      [](const auto& m) -> Future<DbStatus> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, HeartRateDataModel>) return PelkoProcedure::insertHeartRateData(m.data);
        if constexpr (std::is_same_v<M, StressDataModel>) return PelkoProcedure::insertStressData(m.data);
        if constexpr (std::is_same_v<M, SpoDataModel>) return PelkoProcedure::insertSpoData(m.data);
        if constexpr (std::is_same_v<M, SleepDataModel>) return PelkoProcedure::insertSleepData(m.data);
        if constexpr (std::is_same_v<M, SportDataModel>) return PelkoProcedure::insertSportData(m.data);
        if constexpr (std::is_same_v<M, ActivityDataModel>) return PelkoProcedure::insertActivityData(m.data);
        if constexpr (std::is_same_v<M, HrvDataModel>) return PelkoProcedure::insertHrvData(m.data);
        if constexpr (std::is_same_v<M, NoiseDataModel>) return PelkoProcedure::insertNoiseData(m.data);
      },
      model);
  (void)kind;
}

void PelkoSync::onStored(Run run, hh::sync_type kind, const DbStatus& status) {
  if (!current(run) || step_ != Step::storingKind) return;
  if (!status.ok) {
    // Nothing of the kind was committed: no end request, so the watch keeps it.
    PelkoLog::info(kindName(kind) + "插入数据库出错");
    PelkoLog::info(status.error);
    failDuringKinds();
    return;
  }
  // Only a successful insert leads here. If the end request then fails, the whole run fails
  // although this kind's records are already stored.
  step_ = Step::endingKind;
  startTime();
  std::weak_ptr<bool> alive = alive_;
  syncCommand().syncHealth(
      [this, alive, run, kind](const HealthSyncFrame& frame) {
        if (alive.lock()) onEndReply(run, kind, frame);
      },
      [this, alive, run, kind](const std::string&) {
        if (!alive.lock() || !current(run) || step_ != Step::endingKind) return;
        stopCountdown();
        failDuringKinds();
        PelkoLog::info(kindName(kind) + "结束命令出错");
      },
      hh::END_SYNC, kind);
}

void PelkoSync::onEndReply(Run run, hh::sync_type kind, const HealthSyncFrame& frame) {
  if (!current(run) || step_ != Step::endingKind) return;
  // The same rule as for data frames: a reply for another kind is dropped and the countdown keeps
  // running.
  if (frame.syncType && *frame.syncType != kind) {
    PelkoLog::info("同步数据类型不符,丢弃:请求" + kindName(kind) + ",收到" + std::to_string(*frame.syncType));
    return;
  }
  stopCountdown();
  kindFinished(run);
}

void PelkoSync::kindFinished(Run run) {
  if (!current(run)) return;
  ++kindIndex_;
  // With three kinds the index takes 0, 1 and 2, and reaching 3 means success, so startKind sees
  // only valid positions.
  if (kindIndex_ >= syncTypes_.size()) {
    succeed();
  } else {
    startKind(run);
  }
}

// --- Progress and countdown --------------------------------------------------------

void PelkoSync::onProgress(std::int64_t bytes) {
  if (status_ != SyncStatus::syncing) return;
  // Only fragments of a kind being fetched count: a stray fragment while the
  // clock, the kinds or the size are asked, or while records are stored, must
  // not start the countdown.
  if (step_ != Step::startingKind && step_ != Step::endingKind) return;
  receivedSize_ += bytes;
  if (totalSize_ > 0) {
    // For example, 4500 of 6000 bytes give 75. The count can pass the announced total, and 6100 of
    // 6000 would give 101, so the value stops at 99 and 100 is left to succeed.
    const double share = static_cast<double>(receivedSize_) / static_cast<double>(totalSize_) * 100.0;
    percent_ = share > 99.0 ? 99 : static_cast<int>(share);
  }
  // A device that announced no bytes gives no share: the percentage stays.
  if (progress_) {
    post(ConnectionStatus::sync, percent_);
    // Called through a copy, since the callback may end this run and start another, which would
    // replace progress_ while it is executing.
    auto progress = progress_;
    progress(percent_);
  }
  PelkoLog::info("进度:" + std::to_string(percent_));
  // Tested again because the callback may have cancelled the sync. startTime takes the present
  // run_, so a countdown started after the end would count as current and report a time-out.
  if (status_ == SyncStatus::syncing) startTime();
}

void PelkoSync::startTime() {
  PelkoLog::info("数据同步开始倒计时");
  // Each call cancels the old timer and begins a full period, so the limit applies to the silence
  // between fragments, not to the whole transfer.
  stopCountdown();
  countdown_ = std::make_unique<CountdownTime>(kCountdownSeconds, "");
  const Run run = run_;
  std::weak_ptr<bool> alive = alive_;
  countdown_->start([this, alive, run] {
    if (alive.lock() && current(run)) timeOut();
  });
}

// --- Ends --------------------------------------------------------------------------

void PelkoSync::endRun(SyncStatus status) {
  status_ = status;
  step_ = Step::idle;
  // Raising the number here makes the callbacks still pending from this run stale at once, without
  // waiting for the next sync.
  ++run_;
  stopCountdown();
}

// Everything the sync logged is in the day file before its caller hears of
// the end.
void PelkoSync::flushDayLog() { FileManage2::_getInstance().flush(); }

void PelkoSync::succeed() {
  PelkoLog::info("进度:100");
  PelkoLog::info("同步完成");
  // Copied before endRun: from then on a new sync is accepted, and one started by a listener or by
  // progress would overwrite the members.
  auto progress = progress_;
  auto success = success_;
  endRun(SyncStatus::none);
  // The syncComplete post depends on the progress callback, just as the posts in onProgress do.
  if (progress) {
    percent_ = 100;
    post(ConnectionStatus::syncComplete, 100);
    progress(100);
  }
  flushDayLog();
  if (success) success();
}

// Ends a run whose clock setting or kind inquiry failed. The status returns to none, not failure,
// and the caller hears of it last, when the state is already reset.
void PelkoSync::failEarly() {
  auto failure = failure_;
  post(ConnectionStatus::syncComplete, 100);
  endRun(SyncStatus::none);
  flushDayLog();
  if (failure) failure();
}

void PelkoSync::failSize() {
  auto failure = failure_;
  // Differs from failEarly only in the status posted: sync here, syncComplete there.
  post(ConnectionStatus::sync, 100);
  endRun(SyncStatus::none);
  flushDayLog();
  if (failure) failure();
}

void PelkoSync::failDuringKinds() {
  auto failure = failure_;
  PelkoLog::info("syncCommand.syncHealth ： 同步健康数据超时");
  post(ConnectionStatus::sync, 100);
  // Once the kinds have begun, an error leaves the status at failure. Kinds finished earlier in
  // the run stay stored.
  endRun(SyncStatus::failure);
  flushDayLog();
  if (failure) failure();
}

void PelkoSync::timeOut() {
  auto failure = failure_;
  // Comes first, so the run is already over when listeners get the post. The timer is only
  // cancelled, not destroyed, which matters because this code runs from its callback.
  endRun(SyncStatus::failure);
  PelkoLog::info("同步健康数据超时");
  post(ConnectionStatus::syncComplete, 100);
  flushDayLog();
  if (failure) failure();
}

void PelkoSync::cancelSync() {
  if (status_ != SyncStatus::syncing) return;
  // Neither success nor failure is called, no status is posted and no end request goes out.
  // Replies still under way are dropped because endRun has raised run_.
  endRun(SyncStatus::failure);
  flushDayLog();
}

}  // namespace pelko
