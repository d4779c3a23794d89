/*
 * Drains queued device notifications into per-key buffers and passes each finished frame to one
 * consumer. addTask() posts a single loop task; doTask() empties the queue through handle(), which
 * appends a piece and checks the length; deliver() then settles the countdown, runs the callback
 * and routes a failure to onFailed. callBackMap_ and countdownMap_ share the string made by
 * replyKey(), so registration and reply must derive it the same way. A frame that finds no
 * registration is logged and dropped. Callbacks may re-enter the dispatcher, so the map entries
 * are updated before they are called.
 */
#include "logic/link/pelko_global_notice.h"

#include <exception>
#include <span>
#include <utility>

#include "logic/link/frame_redaction.h"
#include "logic/link/pelko_device_manger.h"
#include "logic/link/pelko_parsiong.h"
#include "logic/tools/pelko_logs.h"
#include "platform/event_loop.h"
#include "platform/runtime.h"

namespace pelko {

namespace {

constexpr std::size_t kHeadSize = HeadModel::kSize;

bool keyedByCmdId(CmdId id) {
  return id == CmdId::binding || id == CmdId::healthSync || id == CmdId::log ||
         id == CmdId::sensor;
}

// An unlisted byte, 0xC1 included, counts as a first piece and so resets the buffer of its key in
// handle().
CmdType typeOf(std::uint8_t b) {
  switch (b) {
    case 0xC2: return CmdType::middle;
    case 0xC3: return CmdType::end;
    case 0xCC: return CmdType::stopRequest;
    case 0xCD: return CmdType::stopReceive;
    default: return CmdType::start;
  }
}

}  // namespace

PelkoGlobalNotice& PelkoGlobalNotice::_getInstance() {
  return Runtime::current().instance<PelkoGlobalNotice>();
}

PelkoGlobalNotice::PelkoGlobalNotice() {
  PelkoDeviceManger::instance().globalNotice = this;
}

PelkoGlobalNotice::~PelkoGlobalNotice() {
  *alive_ = false;
  // Teardown may happen without a current runtime or manager, and the identity test leaves a
  // pointer to another dispatcher alone.
  if (Runtime* rt = Runtime::currentOrNull()) {
    if (auto* manager = rt->find<PelkoDeviceManger>(); manager && manager->globalNotice == this) {
      manager->globalNotice = nullptr;
    }
  }
}

// Masking to seven bits matches the key handle() takes from byte 1: sequence 200 becomes "72", the
// same key as sequence 72.
std::string PelkoGlobalNotice::replyKey(CmdId cmdId, int sequence) {
  if (keyedByCmdId(cmdId)) return toString(cmdId);
  return std::to_string(sequence & 0x7F);
}

bool PelkoGlobalNotice::hasRunningCountdown(const std::string& key) const {
  auto it = countdownMap_.find(key);
  return it != countdownMap_.end() && it->second && it->second->isRunning();
}

void PelkoGlobalNotice::setCallBack(CmdId cmdId, int sequence, ReplyCallBack callBack,
                                    std::function<void()> onTimeout, int outTime,
                                    FailureCallBack onFailed) {
  const std::string key = replyKey(cmdId, sequence);
  const bool bySequence = !keyedByCmdId(cmdId);

  // Countdowns that ran out and were replaced are of no further use.
  std::erase_if(replacedCountdowns_, [](const auto& c) { return !c->isRunning(); });

  FailureCallBack evicted;
  if (auto it = countdownMap_.find(key); it != countdownMap_.end()) {
    if (bySequence) {
      if (it->second && it->second->isRunning()) {
        // The sequence number came round while the earlier command still
        // waits: it can no longer get its reply.
        it->second->cancelTimer();
        if (auto reg = callBackMap_.find(key); reg != callBackMap_.end()) {
          // Copied out because the entry is overwritten below; the call itself waits until the new
          // registration is complete.
          evicted = reg->second.onFailed;
        }
        PelkoLog::info("序号" + key + "被新命令占用,结束旧命令");
      }
      countdownMap_.erase(it);
    } else if (it->second && it->second->isRunning()) {
      // Moved out before the erase, which would otherwise destroy the countdown together with its
      // entry.
      replacedCountdowns_.push_back(std::move(it->second));
      countdownMap_.erase(it);
    } else {
      countdownMap_.erase(it);
    }
  }

  callBackMap_[key] = Registration{std::move(callBack), std::move(onFailed)};

  // With 0 there is no countdown: onTimeout is discarded, and a later command on the same sequence
  // replaces this one without calling its onFailed.
  if (outTime != 0) {
    auto countdown =
        std::make_unique<CountdownTime>(outTime, toString(cmdId) + std::to_string(sequence));
    CountdownTime* raw = countdown.get();
    countdownMap_[key] = std::move(countdown);
    raw->start([onTimeout = std::move(onTimeout)] {
      if (onTimeout) onTimeout();
    });
  }

  // Runs last, so a failure callback that registers again finds the maps settled and is not
  // overwritten by this call.
  if (evicted) evicted(std::string(kTimeoutFailureText));
}

void PelkoGlobalNotice::addTask(Bytes notification) {
  noticeQueue_.push_back(std::move(notification));
  // Only the first notification after an idle period posts a task; three queued before the loop
  // runs are drained by one doTask(). The weak pointer expires with the dispatcher, which turns a
  // late task into a no-op.
  if (taskState_ == TaskState::start) {
    taskState_ = TaskState::inProcess;
    std::weak_ptr<bool> alive = alive_;
    Runtime::current().loop().post([this, alive] {
      if (alive.lock()) doTask();
    });
  }
}

void PelkoGlobalNotice::doTask() {
  while (!noticeQueue_.empty()) {
    // Taken off the queue before handling, because a callback inside handle() may call addTask().
    // The state is still inProcess then, so the new entry is picked up by this loop and no second
    // task is posted.
    Bytes n = std::move(noticeQueue_.front());
    noticeQueue_.pop_front();
    // Caught per notification, so one failing callback does not strand the rest of the queue or
    // leave the state at inProcess.
    try {
      handle(n);
    } catch (const std::exception& e) {
      PelkoLog::info(e.what());
    } catch (...) {
      PelkoLog::info("unknown error");
    }
  }
  taskState_ = TaskState::start;
}

// Erasing the entry makes handle() ignore the remaining pieces until a new first piece arrives. It
// also invalidates the caller's buffer reference, so callers return straight afterwards.
void PelkoGlobalNotice::dropFrame(int key, const std::string& why) {
  bufferMap_.erase(key);
  PelkoLog::info("帧超出长度上限,丢弃 key=" + std::to_string(key) + " " + why);
}

void PelkoGlobalNotice::handle(const Bytes& n) {
  if (n.size() < 2) {
    PelkoLog::info("通知过短,丢弃");
    return;
  }
  const CmdType type = typeOf(n[0]);
  const int key = n[1] & 0x7F;
  // A first piece discards whatever an unfinished frame had collected under this key.
  if (type == CmdType::start) bufferMap_[key] = Bytes{};
  auto it = bufferMap_.find(key);
  if (it == bufferMap_.end()) return;  // a later piece without a first one
  Bytes& buffer = it->second;

  // The first piece keeps its two leading bytes because they belong to the head; later pieces lose
  // theirs. Two 20-byte pieces thus give 20 + 18 = 38 bytes.
  const std::span<const std::uint8_t> part =
      buffer.empty() ? std::span<const std::uint8_t>(n) : std::span<const std::uint8_t>(n).subspan(2);
  const std::int64_t added = static_cast<std::int64_t>(part.size());
  // The head's length leaves out the two leading bytes, hence the extra 2 on the limit. Checked
  // before the insert, so the buffer cannot outgrow it.
  if (static_cast<std::int64_t>(buffer.size()) + added > kMaxFrameBytes + 2) {
    dropFrame(key, "received=" + std::to_string(buffer.size() + part.size()));
    return;
  }
  buffer.insert(buffer.end(), part.begin(), part.end());
  if (buffer.size() < kHeadSize) return;

  const auto head = HeadModel::uint8ListToModel(std::span<const std::uint8_t>(buffer).first(kHeadSize));
  if (!head) return;
  const std::int64_t bufferLength = static_cast<std::int64_t>(buffer.size());
  PelkoLog::info("需要接收的长度" + std::to_string(head->length));
  PelkoLog::info("收到数据的长度" + std::to_string(bufferLength));
  if (head->length > kMaxFrameBytes) {
    dropFrame(key, "length=" + std::to_string(head->length));
    return;
  }
  // The whole frame's room at once (the length is capped above), rather than
  // doubling as the pieces arrive.
  if (buffer.capacity() < static_cast<std::size_t>(head->length) + 2) {
    buffer.reserve(static_cast<std::size_t>(head->length) + 2);
  }

  if (head->cmdId == CmdId::healthSync && progressCallBack) {
    // Copied so that the function survives being replaced from inside its own call.
    auto progress = progressCallBack;
    progress(added);
  }

  std::int64_t received = bufferLength - 2;
  // A healthSync frame completes at either size: with length 500, a buffer of 502 or of 500 bytes
  // gives 500, while 498 stays 498 and waits. Other commands need 502.
  if (head->cmdId == CmdId::healthSync && bufferLength != head->length + 2) received = bufferLength;
  PelkoLog::info("receiveDataLength = " + std::to_string(received));

  // A mismatch is normal while pieces are outstanding; the buffer is kept for the next one.
  if (received != head->length) {
    PelkoLog::info("长度匹配不正确");
    return;
  }
  Bytes frame = std::move(buffer);
  // The entry stays, but empty, so the next piece under this key begins a new frame.
  bufferMap_[key] = Bytes{};
  if (head->cmdId == CmdId::update || head->cmdId == CmdId::event ||
      head->cmdId == CmdId::sportGps) {
    UpdateNotice::_getInstance().getNotice(frame);
    return;
  }
  deliver(*head, key, std::move(frame));
}

void PelkoGlobalNotice::deliver(const HeadModel& head, int key, Bytes received) {
  const bool sensitive = head.cmdId == CmdId::binding;
  std::string label = "开始回掉" + toString(head.cmdId) + std::to_string(key) + "数据:";
  // A synced year's frame runs to megabytes: its dump is written in pieces
  // when the line is written, from the frame the line holds.
  constexpr std::size_t kDumpInPieces = 64 * 1024;
  std::shared_ptr<const Bytes> held;
  if (received.size() >= kDumpInPieces) {
    // This empties `received`; from here on the bytes are reached through `frame`, which selects
    // the holder that has them.
    held = std::make_shared<const Bytes>(std::move(received));
    PelkoLog::infoProduced([label = std::move(label), held, sensitive](TextChunks& pieces) {
      pieces.buffer() += label;
      FrameRedaction::writeDecimalLogText(pieces, *held, sensitive);
    });
  } else {
    PelkoLog::infoBuilt([&](std::string& out) {
      out += label;
      FrameRedaction::appendDecimalLogText(out, received, sensitive);
    });
  }
  const Bytes& frame = held ? *held : received;
  const std::string replyKey = PelkoGlobalNotice::replyKey(head.cmdId, key);
  // Settled before the callback runs, so onTimeout cannot follow a reply already being handled.
  // Countdowns in replacedCountdowns_ are not touched.
  if (auto it = countdownMap_.find(replyKey); it != countdownMap_.end()) {
    if (it->second) it->second->cancelTimer();
    countdownMap_.erase(it);
  }
  auto reg = callBackMap_.find(replyKey);
  if (reg == callBackMap_.end() || !reg->second.callBack) {
    PelkoLog::info("监听不到返回");
    return;
  }
  // Copied because the callback may register again under this key and replace the entry.
  Registration registration = reg->second;
  // Erased before the call: erasing afterwards would remove a registration the callback has just
  // made for the same sequence.
  if (!keyedByCmdId(head.cmdId)) callBackMap_.erase(reg);

  ReplyOutcome outcome;
  try {
    outcome = registration.callBack(frame, 0);
  } catch (const std::exception& e) {
    PelkoLog::info(e.what());
    outcome = ReplyOutcome::failed();
  } catch (...) {
    outcome = ReplyOutcome::failed();
  }
  if (!outcome.ok) {
    PelkoLog::info("回调处理失败:" + outcome.failureText);
    // Outside the try block, so an exception from onFailed ends up in doTask()'s handler.
    if (registration.onFailed) registration.onFailed(outcome.failureText);
  }
}

UpdateNotice& UpdateNotice::_getInstance() { return Runtime::current().instance<UpdateNotice>(); }

void UpdateNotice::getNotice(const Bytes& frame) {
  // The device's own notices are decoded and logged; nothing acts on them.
  const ParseOutcome outcome = parsingData(frame, [](const HeadModel&, const ParsedReply&) {});
  if (!outcome.ok) PelkoLog::info("设备通知解析失败:" + outcome.error);
}

}  // namespace pelko
