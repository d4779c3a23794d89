// The reply queue of file transfers: the device's frames whose first byte is
// 0xD1 to 0xD5 arrive here (the link's notify routing calls addTask), wait in
// arrival order, and each goes to the callback registered for its opcode.
//
// One callback waits per opcode; a newer registration replaces it. Handling a
// frame removes the registration it was handed to (unless the callback
// registered anew for the same opcode meanwhile). There is one reply
// countdown of 20 seconds, restarted by every registration; it belongs to the
// opcode registered last: a frame of that opcode stops it, and when it runs
// out that opcode's registration is removed and its time-out callback is
// called. Frames are handled one at a time: a frame that arrives while one is
// being handled only joins the queue.
//
// One instance per engine (instance() / _getInstance()); on construction it
// becomes the device manager's upload notice. Callbacks are moved out before
// they are called, so a callback may register, clear or cancel freely.
// Everything runs on the loop's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "logic/link/head_model.h"
#include "logic/tools/countdown_time.h"
#include "logic/tools/task_state.h"
#include "logic/upload/pelko_upload_models.h"
#include "logic/upload/upload_listen.h"

namespace pelko {

class Runtime;

// "TaskState.start" / "TaskState.inProcess".
std::string toString(TaskState state);

class PelkoUploadNotice final : public PelkoFileListen {
 public:
  using ReplyCallBack = std::function<void(const Bytes& frame, int code)>;
  using TimeoutCallBack = std::function<void()>;
  static constexpr int kReplySeconds = 20;

  static PelkoUploadNotice& _getInstance();
  static PelkoUploadNotice& instance() { return _getInstance(); }

  // Queues one received frame and handles the queue unless that runs already.
  void addTask(std::vector<std::uint8_t> frame) override;
  void doTask();
  // Registers `callBack` for replies with `protocol`'s opcode (replacing an
  // earlier one) and restarts the reply countdown for it.
  void setCallBack(FileProtocol protocol, ReplyCallBack callBack, TimeoutCallBack onTimeout);

  // Stops the reply countdown (it stays, stopped).
  void stopCountdown();
  // Stops the reply countdown and drops it.
  void dropCountdown();
  // Drops every registered callback.
  void clearCallBacks();

  std::size_t callbackCount() const { return callbacks_.size(); }
  bool hasCallBack(FileProtocol protocol) const { return callbacks_.count(protocol) != 0; }
  bool countdownRunning() const { return countdown_ && countdown_->isRunning(); }
  const std::deque<std::vector<std::uint8_t>>& queue() const { return queue_; }
  TaskState state() const { return state_; }

  PelkoUploadNotice(const PelkoUploadNotice&) = delete;
  PelkoUploadNotice& operator=(const PelkoUploadNotice&) = delete;

 private:
  friend class Runtime;
  PelkoUploadNotice();
  ~PelkoUploadNotice() override;

  struct Registration {
    ReplyCallBack callBack;
    TimeoutCallBack onTimeout;
    std::uint64_t id = 0;
  };

  void handle(const std::vector<std::uint8_t>& frame);
  void onCountdownExpired(std::uint64_t countdownId);

  std::map<FileProtocol, Registration> callbacks_;
  std::deque<std::vector<std::uint8_t>> queue_;
  TaskState state_ = TaskState::start;
  std::unique_ptr<CountdownTime> countdown_;
  std::optional<FileProtocol> last_;  // the opcode registered last
  std::uint64_t nextId_ = 1;
  std::uint64_t countdownId_ = 0;
};

}  // namespace pelko
