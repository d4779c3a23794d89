// The reply dispatcher: reassembles the device's command frames and hands each
// complete frame to the reply callback that waits for it.
//
// The notify routing of the device manager queues every command notification
// (first byte 0xC1, 0xC2, 0xC3, 0xCC or 0xCD) with addTask(); the dispatcher
// handles them one at a time, in arrival order, as tasks of the engine's loop.
// Pieces are collected per sequence key (byte 1 with bit 7 cleared) from a
// first piece until the length in its head is reached. A complete frame meets
// its registration under the reply key: the command id's text form for
// binding, healthSync, log and sensor (those registrations stay for later
// frames), the decimal sequence number for every other command (removed after
// their frame). update, event and sportGps frames go to UpdateNotice only.
//
// setCallBack() registers a reply callback with an optional countdown; its
// expiry calls onTimeout (the caller's resend or failure). A reply callback
// that cannot use its frame says so in its ReplyOutcome; the dispatcher then
// ends the command through the registration's onFailed with the outcome's text
// (never through onTimeout). A sequence key registered again while the earlier
// command under it still waits (its countdown runs) cancels the earlier
// countdown and ends the earlier command once through its onFailed with "超时".
// A reply that arrives after its countdown ran out still reaches its callback.
//
// A frame whose head announces more than kMaxFrameBytes, or whose pieces grow
// past that, is dropped with a log line. Binding frames are logged with their
// head only. Nothing here throws; an error of a callback is logged.
//
// Per-engine singleton (Runtime instance); creating it stores it in the device
// manager's `globalNotice`. Loop thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "logic/link/head_model.h"
#include "logic/link/pelko_listen.h"
#include "logic/tools/countdown_time.h"
#include "logic/tools/task_state.h"

namespace pelko {

// The failure text of a reply whose payload a command cannot decode.
inline constexpr std::string_view kReplyDataErrorText = "数据错误";

// What a reply callback reports back about the frame it was given.
struct ReplyOutcome {
  bool ok = true;
  std::string failureText;  // for !ok: the text the command's failure path gets

  static ReplyOutcome handled() { return {}; }
  static ReplyOutcome failed(std::string text = std::string(kReplyDataErrorText)) {
    return {false, std::move(text)};
  }
};

class PelkoGlobalNotice final : public PelkoListen {
 public:
  // A frame of one key may carry a year of one kind of health data.
  static constexpr std::int64_t kMaxFrameBytes = 8 * 1024 * 1024;
  static constexpr int kDefaultOutTime = 20;

  // (frame, code): the complete frame; code is always 0.
  using ReplyCallBack = std::function<ReplyOutcome(const Bytes& frame, int code)>;
  using FailureCallBack = std::function<void(const std::string& text)>;

  static PelkoGlobalNotice& _getInstance();
  static PelkoGlobalNotice& instance() { return _getInstance(); }

  // The reply key of (cmdId, sequence).
  static std::string replyKey(CmdId cmdId, int sequence);

  // Registers `callBack` under the reply key, replacing what was there. With
  // outTime > 0 a countdown of that many seconds (label: command id text form
  // + sequence) calls onTimeout when it runs out. `onFailed` ends the command
  // when its reply cannot be used or a newer command takes its sequence key.
  void setCallBack(CmdId cmdId, int sequence, ReplyCallBack callBack,
                   std::function<void()> onTimeout, int outTime = kDefaultOutTime,
                   FailureCallBack onFailed = {});

  // Queues one command notification and returns at once.
  void addTask(Bytes notification) override;

  // Called with the bytes each notification adds to a healthSync frame.
  std::function<void(std::int64_t)> progressCallBack;

  // Inspection.
  bool hasCallBack(const std::string& key) const { return callBackMap_.count(key) != 0; }
  bool hasRunningCountdown(const std::string& key) const;
  TaskState taskState() const { return taskState_; }
  std::size_t queuedNotices() const { return noticeQueue_.size(); }

 private:
  friend class Runtime;
  PelkoGlobalNotice();
  ~PelkoGlobalNotice() override;

  struct Registration {
    ReplyCallBack callBack;
    FailureCallBack onFailed;
  };

  void doTask();
  void handle(const Bytes& n);
  void deliver(const HeadModel& head, int key, Bytes frame);
  void dropFrame(int key, const std::string& why);

  std::map<std::string, Registration> callBackMap_;
  std::deque<Bytes> noticeQueue_;
  TaskState taskState_ = TaskState::start;
  std::map<int, Bytes> bufferMap_;
  std::map<std::string, std::unique_ptr<CountdownTime>> countdownMap_;
  // Countdowns of command-id keys that a newer registration replaced; they
  // still run out and call their own onTimeout.
  std::vector<std::unique_ptr<CountdownTime>> replacedCountdowns_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Takes the frames that the device sends on its own (update, event, sportGps).
class UpdateNotice {
 public:
  static UpdateNotice& _getInstance();
  void getNotice(const Bytes& frame);

 private:
  friend class Runtime;
  UpdateNotice() = default;
};

}  // namespace pelko
