// The command transport: one command (a head and an optional request message)
// becomes the pieces written to the watch, cut to the engine's payload size,
// and the engine's send queue writes them one command after another.
//
// Frame: 11-byte head, the payload (the request's wire bytes for the request
// types that carry one), and 0x00 0x00 only when there is no payload. A frame
// longer than the payload size goes out in pieces: the first starts with the
// full head, every later one with only the type byte (0xC2 middle, 0xC3 end)
// and the sequence number.
//
// PelkoTransport holds no state; the queue (waitList, cmdState) is the
// engine's PelkoSendQueue. requestDevice() never blocks and reports nothing:
// a command learns its fate from its reply or its reply time-out. The queue
// writes each piece through the registered CommandWriteLink, awaiting every
// write; a failed write is tried again after 10 ms (one-shot timers), at most
// five writes per piece. After the fifth failure the link is asked to drop the
// watch and the rest of that frame is given up (and logged): the watch never
// receives a frame with a piece missing in the middle. A piece that finds no
// writable link is skipped silently, and so is the rest of its frame.
// Everything runs on the engine's loop thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logic/link/command_write_link.h"
#include "logic/link/head_model.h"
#include "logic/tools/task_state.h"
#include "platform/event_loop.h"

namespace google::protobuf {
class Message;
}

namespace pelko {

class Runtime;

// True when a message of this bare type name travels as a frame's payload.
bool isPayloadRequestType(std::string_view messageName);

class PelkoTransport {
 public:
  // The pieces of one command frame, in sending order. Sets head.length and
  // head.sequence (the caller registers its reply under head.sequence) and
  // leaves head.cmdType at the type of the last piece built. `message` may be
  // null. Logs the frame and the message (binding codes redacted). Queues
  // nothing.
  std::vector<Bytes> seedData(HeadModel& head, const google::protobuf::Message* message,
                              bool recover = false);
  // Puts one command's pieces on the send queue and returns at once.
  void requestDevice(std::vector<Bytes> frames);
  void addTask(std::vector<Bytes> frames);
  void doTask();

  // The pure cutting rule: the pieces of a frame whose head bytes are `head`
  // (11 bytes) and whose payload is `payload`, for payload size `m` (values
  // below 13 count as 13); later pieces carry `sequence`.
  static std::vector<Bytes> cutFrame(const Bytes& head, const Bytes& payload, std::int64_t m,
                                     std::uint8_t sequence);
};

class PelkoSendQueue {
 public:
  static constexpr int kMaxWrites = 5;
  static constexpr Duration kRetryPause = std::chrono::milliseconds(10);

  static PelkoSendQueue& instance();

  // Not owned; null detaches (pieces are then skipped).
  void setWriteLink(CommandWriteLink* link) { link_ = link; }
  CommandWriteLink* writeLink() const { return link_; }

  void addTask(std::vector<Bytes> frames);
  void doTask();

  const std::deque<std::vector<Bytes>>& waitList() const { return waitList_; }
  TaskState cmdState() const { return cmdState_; }

  PelkoSendQueue(const PelkoSendQueue&) = delete;
  PelkoSendQueue& operator=(const PelkoSendQueue&) = delete;

 private:
  friend class Runtime;
  PelkoSendQueue();
  ~PelkoSendQueue();

  // Writes from the current position on until a write is in flight or the
  // queue is empty.
  void writeNext();
  void onWritten(bool ok);
  void afterPause();
  void finishEntry();

  std::deque<std::vector<Bytes>> waitList_;
  TaskState cmdState_ = TaskState::start;
  CommandWriteLink* link_ = nullptr;
  std::size_t piece_ = 0;   // index into waitList_.front()
  int writes_ = 0;          // writes of the current piece
  TimerId pauseTimer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelko
