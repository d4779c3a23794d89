// Sends one command and resends it while no reply comes.
//
// Use: frames = PelkoTransport().seedData(head, message); retry =
// PelkoRetry::create(); retry->setCallBack(head.cmdId, head.sequence, onReply,
// onFailure); retry->requestDevice(frames).
//
// setCallBack registers the reply with the reply dispatcher under a 5-second
// countdown (or, when the watch is not connected, logs "蓝牙未连接" and calls
// onFailure("超时") at once). Each time the countdown runs out the very same
// frames are sent again under the same sequence number; at the fifth time-out
// (25 seconds after the first sending) onFailure("超时") ends the command. A
// reply resets the engine's retryFailureCount and reaches onReply; a reply
// that onReply cannot use (ReplyOutcome::failed) ends the command through
// onFailure with the outcome's text, never through a resend. A reply after
// the failure still reaches onReply.
//
// retryFailureCount rises with every resend of any command of the engine;
// the sending that finds it at 50 resets it and sends the restart request
// (installed with setRestartRequest) instead of its own frames.
//
// A PelkoRetry is kept alive by the dispatcher's callbacks. Loop thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "logic/link/head_model.h"
#include "logic/link/pelko_global_notice.h"

namespace pelko {

class PelkoRetry : public std::enable_shared_from_this<PelkoRetry> {
 public:
  static constexpr int kReplyTimeoutSeconds = 5;
  static constexpr int kMaxResends = 4;
  static constexpr int kRestartThreshold = 50;

  using ReplyCallBack = PelkoGlobalNotice::ReplyCallBack;
  using FailureCallBack = std::function<void(const std::string& text)>;

  static std::shared_ptr<PelkoRetry> create();

  void setCallBack(CmdId cmdId, int sequence, ReplyCallBack onReply, FailureCallBack onFailure);
  void requestDevice(std::vector<Bytes> frames);

  int retryCount() const { return retryCount_; }

  // The engine's count of resends that no reply has followed.
  static int retryFailureCount();
  static void setRetryFailureCount(int value);
  // What replaces a sending when retryFailureCount reaches 50: the command
  // set installs its restart request (system command, restart). Without one
  // the sending goes out as it is.
  static void setRestartRequest(std::function<void()> request);

 private:
  PelkoRetry() = default;
  void resend();

  int retryCount_ = 0;
  std::vector<Bytes> frames_;
  CmdId cmdId_ = CmdId::device;
  int sequence_ = 0;
  ReplyCallBack onReply_;
  FailureCallBack onFailure_;
};

}  // namespace pelko
