/*
 * Turns a command into byte pieces and writes them to the watch one after another. seedData
 * encodes the message and the head, cutFrame splits the result, and the pieces then wait as one
 * entry of the send queue. The queue runs as a chain of callbacks: writeNext starts a write,
 * onWritten moves on or starts a pause, and afterPause repeats the write or gives the entry up.
 * Between callbacks the position lives in piece_ and writes_, which refer to the front entry.
 */
#include "logic/link/pelko_transport.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <array>

#include "logic/link/blue_tool.h"
#include "logic/link/frame_log_text.h"
#include "logic/link/link_globals.h"
#include "logic/tools/pelko_logs.h"
#include "platform/runtime.h"

namespace pelko {

namespace {

// A request type that is not listed still goes out, but as a bare head with the two zero bytes;
// its message then shows in the log and not in the frame.
constexpr std::array<std::string_view, 31> kPayloadTypes = {
    "protocol_device_time_operate",
    "protocol_bind_operate",
    "protocol_language_operate",
    "protocol_user_info_operate",
    "protocol_system_operate",
    "protocol_connect_status_operate",
    "protocol_health_sync_head",
    "protocol_health_get_data_size_operate",
    "protocol_health_monitor_operate",
    "protocol_sleep_monitor_operate",
    "protocol_drink_water_operate",
    "protocol_alarm_operate",
    "protocol_disturb_operate",
    "protocol_screen_brightness_operate",
    "protocol_world_time_operate",
    "protocol_weather_operate",
    "protocol_music_control_operate",
    "protocol_find_phone_watch_operate",
    "protocol_voice_assistant_operate",
    "protocol_quick_card_operate",
    "protocol_watch_dial_plate_operate",
    "protocol_frequent_contacts_operate",
    "protocol_call_switch",
    "protocol_call_remind",
    "protocol_call_remind_status",
    "protocol_message_notify_switch",
    "protocol_message_notify_data",
    "protocol_exercise_sport_mode_sort",
    "protocol_exercise_sporting_param_sort",
    "protocol_exercise_intelligent_recognition",
    "protocol_exercise_heart_rate_zone",
};

// "CmdId.x" of the frame whose first piece is `piece`.
std::string frameLabel(const Bytes& piece) {
  // Only a first piece carries the command id, at bytes 4 and 5; later pieces have payload there,
  // so the caller passes the entry's front.
  if (piece.size() < HeadModel::kSize) return "CmdId.device";
  return toString(BlueTool::cmdIdTodecoding(CmdIDClass::listToModel(piece[5], piece[4])));
}

}  // namespace

bool isPayloadRequestType(std::string_view name) {
  return std::find(kPayloadTypes.begin(), kPayloadTypes.end(), name) != kPayloadTypes.end();
}

std::vector<Bytes> PelkoTransport::cutFrame(const Bytes& head, const Bytes& payload,
                                            std::int64_t m, std::uint8_t sequence) {
  // From 13 up, the first piece has room for at least 2 payload bytes, and an empty payload always
  // takes the branch below (0 + 13 <= 13).
  m = std::max<std::int64_t>(m, LinkGlobals::kMinPayloadSize);
  const auto c = static_cast<std::int64_t>(payload.size());
  std::vector<Bytes> pieces;
  if (c + 13 <= m) {
    Bytes frame = head;
    frame.insert(frame.end(), payload.begin(), payload.end());
    if (payload.empty()) {
      frame.push_back(0x00);
      frame.push_back(0x00);
    }
    pieces.push_back(std::move(frame));
    return pieces;
  }
  // From here on there is a payload, and so no trailer.
  std::int64_t r = c + 11;
  Bytes first = head;
  // True only for c + 12 == m: the frame fits one piece, but the test above, which leaves room for
  // the two zero bytes, turned it away.
  if (c + 11 < m) {
    first.insert(first.end(), payload.begin(), payload.end());
    r = 0;
  } else {
    // r counts the bytes still to send. With m = 20 and 40 payload bytes the first piece takes 9,
    // r becomes 51 - 20 = 31, a middle piece takes bytes 9 to 28, and the end piece takes the last
    // 11.
    first.insert(first.end(), payload.begin(), payload.begin() + (m - 11));
    r -= m;
  }
  pieces.push_back(std::move(first));
  while (r > 0) {
    const std::int64_t from = c - r;
    Bytes piece;
    if (r < m) {
      piece.reserve(static_cast<std::size_t>(r) + 2);
      piece.push_back(cmdTypeByte(CmdType::end));
      piece.push_back(sequence);
      piece.insert(piece.end(), payload.begin() + from, payload.end());
      r = 0;
    } else {
      piece.reserve(static_cast<std::size_t>(m) + 2);
      piece.push_back(cmdTypeByte(CmdType::middle));
      piece.push_back(sequence);
      piece.insert(piece.end(), payload.begin() + from, payload.begin() + from + m);
      r -= m;
    }
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::vector<Bytes> PelkoTransport::seedData(HeadModel& head, const google::protobuf::Message* message,
                                            bool recover) {
  Bytes payload;
  if (message && isPayloadRequestType(message->GetDescriptor()->name())) {
    std::string wire;
    message->SerializePartialToString(&wire);
    payload.assign(wire.begin(), wire.end());
  }
  // Has to be set before the head is encoded. It leaves out the two zero bytes, so an empty
  // payload gives 11.
  head.length = static_cast<std::int64_t>(payload.size()) + 11;
  const Bytes headBytes = recover ? head.recoverModelToUint8List() : head.modelToUint8List();
  const auto sequence = static_cast<std::uint8_t>(sequenceCounter() & 0xff);
  std::vector<Bytes> pieces = cutFrame(headBytes, payload, payloadSize(), sequence);
  // A rest of exactly m bytes goes out as a middle piece (29 payload bytes with m = 20 make 9 and
  // 20), so the type is read from the last piece itself. A single piece leaves cmdType alone.
  if (pieces.size() > 1) head.cmdType = pieces.back()[0] == 0xC3 ? CmdType::end : CmdType::middle;

  const std::string label = toString(head.cmdId);
  PelkoLog::info(label + " 发送命令：" + framesLogText(pieces));
  PelkoLog::info(label + " 发送数据：" + messageText(message));
  return pieces;
}

void PelkoTransport::requestDevice(std::vector<Bytes> frames) { addTask(std::move(frames)); }

void PelkoTransport::addTask(std::vector<Bytes> frames) {
  PelkoSendQueue::instance().addTask(std::move(frames));
}

void PelkoTransport::doTask() { PelkoSendQueue::instance().doTask(); }

// ---------------------------------------------------------------------------

PelkoSendQueue::PelkoSendQueue() = default;

// A write callback or a timer may still be pending; clearing the flag turns it into a no-op.
PelkoSendQueue::~PelkoSendQueue() {
  *alive_ = false;
  if (pauseTimer_ != 0) {
    if (Runtime* rt = Runtime::currentOrNull()) rt->loop().cancel(pauseTimer_);
  }
}

PelkoSendQueue& PelkoSendQueue::instance() { return Runtime::current().instance<PelkoSendQueue>(); }

void PelkoSendQueue::addTask(std::vector<Bytes> frames) {
  waitList_.push_back(std::move(frames));
  if (cmdState_ == TaskState::start) {
    // Set before doTask: without a writable link doTask empties the queue at once and puts the
    // state back to start. Set afterwards, it would stay inProcess and no later task would begin.
    cmdState_ = TaskState::inProcess;
    doTask();
  }
}

void PelkoSendQueue::doTask() {
  piece_ = 0;
  writes_ = 0;
  writeNext();
}

void PelkoSendQueue::finishEntry() {
  waitList_.pop_front();
  piece_ = 0;
  writes_ = 0;
}

// Loops only over entries it can drop without writing; once a write has started it returns, so the
// chain has one write in flight at a time.
void PelkoSendQueue::writeNext() {
  while (!waitList_.empty()) {
    const std::vector<Bytes>& entry = waitList_.front();
    if (piece_ >= entry.size()) {
      finishEntry();
      continue;
    }
    if (!link_ || !link_->canWriteCommand()) {
      // Without a link this piece and, so that the watch never sees a frame
      // with a gap, the rest of its frame are skipped.
      finishEntry();
      continue;
    }
    ++writes_;
    std::weak_ptr<bool> alive = alive_;
    link_->characteristicToWriteValue(entry[piece_]).then([this, alive](const bool& ok) {
      if (auto a = alive.lock(); a && *a) onWritten(ok);
    });
    return;
  }
  cmdState_ = TaskState::start;
}

void PelkoSendQueue::onWritten(bool ok) {
  if (ok) {
    ++piece_;
    writes_ = 0;
    writeNext();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  pauseTimer_ = Runtime::current().loop().schedule(kRetryPause, [this, alive] {
    if (auto a = alive.lock(); a && *a) {
      pauseTimer_ = 0;
      afterPause();
    }
  });
}

// piece_ is unchanged here, so after failures 1 to 4 the same piece is written again. The fifth
// failure also waits out its pause before the entry is dropped.
void PelkoSendQueue::afterPause() {
  if (writes_ < kMaxWrites) {
    writeNext();
    return;
  }
  if (link_) link_->disconnectAfterWriteFailure();
  const std::vector<Bytes>& entry = waitList_.front();
  // Includes the failed piece: when the second of 3 fails, piece_ is 1 and 2 are left.
  const std::size_t left = entry.size() - piece_;
  PelkoLog::info(frameLabel(entry.front()) + " 写入失败" + std::to_string(kMaxWrites) +
                 "次，放弃该帧剩余" + std::to_string(left) + "包，共" + std::to_string(entry.size()) +
                 "包");
  // Comes after the log line because it destroys the vector that entry refers to.
  finishEntry();
  writeNext();
}

}  // namespace pelko
