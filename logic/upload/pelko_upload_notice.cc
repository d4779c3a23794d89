/*
 * Hands each queued reply frame to the callback waiting for its opcode, or reports that none came
 * in time. addTask starts doTask, which drains the queue through handle; setCallBack fills the map
 * that handle reads and starts the countdown that handle may stop. Ids on registrations and
 * countdowns let a late step recognise that it has been replaced.
 */
#include "logic/upload/pelko_upload_notice.h"

#include <exception>
#include <utility>

#include "logic/tools/pelko_logs.h"
#include "logic/upload/upload_link_binding.h"
#include "platform/runtime.h"

namespace pelko {

std::string toString(TaskState state) {
  return state == TaskState::start ? "TaskState.start" : "TaskState.inProcess";
}

PelkoUploadNotice& PelkoUploadNotice::_getInstance() { return Runtime::current().instance<PelkoUploadNotice>(); }

PelkoUploadNotice::PelkoUploadNotice() { bindUploadNotice(this); }

PelkoUploadNotice::~PelkoUploadNotice() { unbindUploadNotice(this); }

void PelkoUploadNotice::addTask(std::vector<std::uint8_t> frame) {
  queue_.push_back(std::move(frame));
  PelkoLog::info("上传添加任务队列：" + toString(state_));
  if (state_ == TaskState::start) {
    // Set before draining, so an addTask made from inside a callback only queues its frame and the
    // running loop picks it up.
    state_ = TaskState::inProcess;
    doTask();
  }
}

void PelkoUploadNotice::doTask() {
  PelkoLog::info("上传回调数据");
  while (!queue_.empty()) {
    std::vector<std::uint8_t> frame = std::move(queue_.front());
    queue_.pop_front();
    handle(frame);
    if (queue_.empty()) break;
    PelkoLog::info("还有任务继续执行");
  }
  PelkoLog::info("任务执行完毕");
  state_ = TaskState::start;
}

void PelkoUploadNotice::handle(const std::vector<std::uint8_t>& frame) {
  if (frame.empty()) return;
  const FileProtocol protocol = fileProtocolOf(frame[0]);
  // This must come before the callback runs: the callback may register the next step, whose fresh
  // countdown has to keep running.
  if (last_ == protocol && countdown_) countdown_->cancelTimer();
  const std::string name(enumText(protocol));
  auto it = callbacks_.find(protocol);
  if (it == callbacks_.end() || !it->second.callBack) {
    PelkoLog::info("上传回调为空 : " + name);
    return;
  }
  PelkoLog::info("上传执行回调：" + name);
  const std::uint64_t id = it->second.id;
  ReplyCallBack callBack = it->second.callBack;  // a copy: the callback may replace its registration
  try {
    callBack(frame, 0);
  } catch (const std::exception& e) {
    PelkoLog::info(std::string("上传回调异常") + e.what());
    return;
  } catch (...) {
    PelkoLog::info("上传回调异常");
    return;
  }
  // Looked up afresh, since the callback may have changed the map. If it ran as id 4 and
  // registered the opcode again as id 5, the ids differ and the new entry stays.
  auto again = callbacks_.find(protocol);
  if (again != callbacks_.end() && again->second.id == id) callbacks_.erase(again);
  PelkoLog::info("上传执行回调结束：" + name);
}

void PelkoUploadNotice::setCallBack(FileProtocol protocol, ReplyCallBack callBack, TimeoutCallBack onTimeout) {
  if (countdown_) countdown_->cancelTimer();
  countdown_ = std::make_unique<CountdownTime>(kReplySeconds);
  // The new id makes a late expiry of an earlier countdown fail the comparison in
  // onCountdownExpired.
  const std::uint64_t countdownId = ++countdownId_;
  PelkoLog::info("上传回调函数 " + std::to_string(callbacks_.size()));
  callbacks_[protocol] = Registration{std::move(callBack), std::move(onTimeout), nextId_++};
  last_ = protocol;
  countdown_->start([this, countdownId] { onCountdownExpired(countdownId); });
}

void PelkoUploadNotice::onCountdownExpired(std::uint64_t countdownId) {
  if (countdownId != countdownId_) return;
  PelkoLog::info("上传超时回调函数 " + std::to_string(callbacks_.size()));
  TimeoutCallBack onTimeout;
  if (last_) {
    auto it = callbacks_.find(*last_);
    if (it != callbacks_.end()) {
      onTimeout = std::move(it->second.onTimeout);
      // Erased before the call, so a time-out callback that registers the same opcode again keeps
      // its new entry.
      callbacks_.erase(it);
    }
  }
  if (onTimeout) onTimeout();
}

void PelkoUploadNotice::stopCountdown() {
  if (countdown_) countdown_->cancelTimer();
}

void PelkoUploadNotice::dropCountdown() {
  if (countdown_) countdown_->cancelTimer();
  countdown_.reset();
  // An expiry already on its way then carries an outdated id and is ignored.
  ++countdownId_;
}

void PelkoUploadNotice::clearCallBacks() { callbacks_.clear(); }

}  // namespace pelko
