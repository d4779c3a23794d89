/*
 * Sends a command and repeats it when its reply does not come in time. setCallBack() registers
 * with the dispatcher, requestDevice() stores and sends the frames, and an expired countdown leads
 * to resend(), which goes through both again in that order. A failure counter shared by all
 * commands of a runtime can replace a send with the restart request.
 */
#include "logic/link/pelko_retry.h"

#include <utility>

#include "logic/link/frame_log_text.h"
#include "logic/link/pelko_device_manger.h"
#include "logic/link/pelko_transport.h"
#include "logic/tools/pelko_logs.h"
#include "platform/runtime.h"

namespace pelko {

namespace {

struct RetryGlobals {
  int retryFailureCount = 0;
  std::function<void()> restartRequest;
};

RetryGlobals& globals() { return Runtime::current().instance<RetryGlobals>(); }

}  // namespace

std::shared_ptr<PelkoRetry> PelkoRetry::create() { return std::shared_ptr<PelkoRetry>(new PelkoRetry()); }

int PelkoRetry::retryFailureCount() { return globals().retryFailureCount; }
void PelkoRetry::setRetryFailureCount(int value) { globals().retryFailureCount = value; }
void PelkoRetry::setRestartRequest(std::function<void()> request) { globals().restartRequest = std::move(request); }

void PelkoRetry::setCallBack(CmdId cmdId, int sequence, ReplyCallBack onReply, FailureCallBack onFailure) {
  cmdId_ = cmdId;
  sequence_ = sequence;
  onReply_ = std::move(onReply);
  onFailure_ = std::move(onFailure);
  if (!PelkoDeviceManger::instance().isWatchConnected()) {
    PelkoLog::info("蓝牙未连接");
    // Reported at once, with nothing registered; requestDevice() can therefore return silently
    // when the watch is not connected.
    if (onFailure_) onFailure_(std::string(kTimeoutFailureText));
    return;
  }
  // The callbacks hold the object, so it lives as long as the dispatcher keeps them, even if the
  // caller lets go.
  auto self = shared_from_this();
  PelkoGlobalNotice::instance().setCallBack(
      cmdId, sequence,
      [self](const Bytes& frame, int code) {
        // A reply to one command clears the count for every command.
        setRetryFailureCount(0);
        return self->onReply_ ? self->onReply_(frame, code) : ReplyOutcome::handled();
      },
      [self] { self->resend(); }, kReplyTimeoutSeconds,
      [self](const std::string& text) {
        if (self->onFailure_) self->onFailure_(text);
      });
}

void PelkoRetry::requestDevice(std::vector<Bytes> frames) {
  frames_ = std::move(frames);
  if (!PelkoDeviceManger::instance().isWatchConnected()) return;
  RetryGlobals& g = globals();
  if (g.retryFailureCount == kRestartThreshold && g.restartRequest) {
    g.retryFailureCount = 0;
    // Copied before the call, since the restart may install another request. The frames are not
    // sent on this path.
    auto restart = g.restartRequest;
    restart();
    return;
  }
  PelkoTransport().requestDevice(frames_);
}

void PelkoRetry::resend() {
  if (retryCount_ > kMaxResends - 1) {
    PelkoLog::info("重发3次还失败，取消重发命令");
    if (onFailure_) onFailure_(std::string(kTimeoutFailureText));
  } else if (!frames_.empty()) {
    globals().retryFailureCount += 1;
    PelkoLog::info(toString(cmdId_) + " 重发第" + std::to_string(retryCount_) + "次 发送命令：" +
                   framesLogText(frames_));
    // Registered before sending, so the reply finds its callback. The arguments are copies, made
    // before the members are assigned.
    setCallBack(cmdId_, sequence_, onReply_, onFailure_);
    requestDevice(frames_);
  }
  ++retryCount_;
}

}  // namespace pelko
