/*
 * Plays the device end of a file upload. Each packet is dispatched on its first byte: a start
 * opens a file, data frames extend the held bytes and their running CRC, a query reports how far
 * they reach, and an end compares the sender's CRC and stores the result. The handlers share the
 * held bytes, the group and packet counters and the gap flag, so their order matters. Queued
 * faults are consulted as frames are handled and again as each reply is built.
 */
#include "sim/watch_file_receiver.h"

#include <algorithm>
#include <span>

#include "logic/upload/pelko_crc.h"

namespace pelko::sim {

namespace {

constexpr std::uint8_t kNoMemory = 4;
constexpr std::uint8_t kInvalidParameter = 7;
constexpr std::uint8_t kInvalidState = 8;
constexpr std::uint8_t kInvalidData = 11;

// Little-endian: bytes 10 27 00 00 (hex) give 10000. Bytes past the end read as 0 instead of
// failing, so callers check the frame length separately.
std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    if (at + k < bytes.size()) value |= static_cast<std::uint32_t>(bytes[at + k]) << (8 * k);
  }
  return value;
}

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

WatchFileReceiver::WatchFileReceiver(FileReceiverOptions options) : options_(options) {
  // With a group size of 0, onData() would reject every frame, since no packet number is below 0.
  if (options_.groupSize == 0) options_.groupSize = 1;
}

bool WatchFileReceiver::isFileFrame(const std::vector<std::uint8_t>& packet) {
  return !packet.empty() && packet[0] >= 0xD1 && packet[0] <= 0xD5;
}

bool WatchFileReceiver::onPacket(const std::vector<std::uint8_t>& packet) {
  if (!isFileFrame(packet)) return false;
  switch (packet[0]) {
    case 0xD1: onStart(packet); break;
    case 0xD2: onData(packet); break;
    case 0xD3: onQuery(); break;
    case 0xD4: onEnd(packet); break;
    default: break;  // D5: nothing to do
  }
  return true;
}

// --- Faults ------------------------------------------------------------------

void WatchFileReceiver::dropReplies(FileProtocol opcode, int count) {
  faults_.push_back(Fault{Fault::Kind::drop, opcode, count, 0});
}
void WatchFileReceiver::corruptCrc(FileProtocol opcode, int count) {
  faults_.push_back(Fault{Fault::Kind::corruptCrc, opcode, count, 0});
}
void WatchFileReceiver::answerStatus(FileProtocol opcode, std::uint8_t status, int count) {
  faults_.push_back(Fault{Fault::Kind::status, opcode, count, status});
}
// Filed under the middle opcode because onData() asks for it that way when a group closes.
void WatchFileReceiver::forgetLastFrameOfGroup(int count) {
  faults_.push_back(Fault{Fault::Kind::forgetLast, FileProtocol::middle, count, 0});
}
void WatchFileReceiver::loseDataFrame(std::uint64_t index) { lostFrames_.push_back(index); }
void WatchFileReceiver::dropLinkAt(std::uint64_t bytes) { dropLinkAt_ = bytes; }
void WatchFileReceiver::clearFaults() {
  faults_.clear();
  lostFrames_.clear();
  dropLinkAt_.reset();
}

// Faults are tried in the order they were added. A positive count goes down by one per match and
// the fault is removed at 0; a negative count never changes, so it matches until clearFaults().
bool WatchFileReceiver::take(Fault::Kind kind, FileProtocol opcode, std::uint8_t* status) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->kind != kind || (it->opcode && *it->opcode != opcode) || it->remaining == 0) continue;
    if (status) *status = it->status;
    if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
    return true;
  }
  return false;
}

std::optional<std::uint8_t> WatchFileReceiver::statusFault(FileProtocol opcode) {
  std::uint8_t status = 0;
  if (take(Fault::Kind::status, opcode, &status)) return status;
  return std::nullopt;
}

std::optional<ReceivedFile> WatchFileReceiver::lastReceivedFile() const {
  if (received_.empty()) return std::nullopt;
  return received_.back();
}

// --- Frames ------------------------------------------------------------------

void WatchFileReceiver::restartGroups() {
  // The held bytes and their CRC stay: only the numbering starts over, so the sender can resume at
  // the offset reported to it.
  group_ = 0;
  packet_ = 0;
  gap_ = false;
}

void WatchFileReceiver::reply(FileProtocol opcode, std::uint8_t seq, std::uint8_t status, bool withState) {
  std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(opcode), seq, status};
  std::uint32_t offset = 0;
  std::uint32_t crc = 0;
  if (withState) {
    offset = static_cast<std::uint32_t>(held_.size());
    crc = heldCrc_;
  }
  // Applies to stateless replies too, whose CRC field becomes 1. The mask keeps the result in 16
  // bits: 0xFFFF turns into 0.
  if (take(Fault::Kind::corruptCrc, opcode)) crc = (crc + 1) & 0xFFFF;
  appendU32(frame, offset);
  appendU32(frame, crc);
  // Checked after the CRC fault, so a dropped reply also uses up a pending CRC fault. Dropped
  // replies are not counted as sent.
  if (take(Fault::Kind::drop, opcode)) return;
  ++repliesSent_;
  if (sender_) sender_(std::move(frame));
}

void WatchFileReceiver::onStart(const std::vector<std::uint8_t>& frame) {
  ++counts_[0];
  if (auto status = statusFault(FileProtocol::start)) {
    reply(FileProtocol::start, 0, *status, false);
    return;
  }
  const std::uint32_t size = u32At(frame, 2);
  const std::uint32_t size2 = u32At(frame, 6);
  if (frame.size() < 11 || size != size2) {
    reply(FileProtocol::start, 0, kInvalidParameter, false);
    return;
  }
  // Must come before the reserve below, which allocates whatever size was announced. A refused
  // start leaves the previous file and its state as they were.
  if (size > options_.maxFileSize) {
    reply(FileProtocol::start, 0, kNoMemory, false);
    return;
  }
  std::string name;
  for (std::size_t i = 11; i < frame.size() && frame[i] != 0; ++i) name.push_back(static_cast<char>(frame[i]));
  open_ = true;
  completed_ = false;
  name_ = std::move(name);
  size_ = size;
  held_.clear();
  held_.reserve(size);
  heldCrc_ = 0;
  restartGroups();
  reply(FileProtocol::start, 0, 0, false);
}

void WatchFileReceiver::onData(const std::vector<std::uint8_t>& frame) {
  // Numbered before the loss check, so a lost frame uses up an index although dataFrames() does
  // not count it.
  const std::uint64_t index = dataIndex_++;
  if (std::find(lostFrames_.begin(), lostFrames_.end(), index) != lostFrames_.end()) return;
  ++counts_[1];
  if (!open_ || frame.size() < 2) return;
  const std::uint8_t seq = frame[1];
  // The cast wraps modulo 256, as the sequence byte does. In group 26 the base is 260, or 4 as a
  // byte, so sequence 7 is packet 3. In group 1 a late sequence 5 gives 251, which is beyond the
  // group and ignored.
  const auto packet = static_cast<std::uint8_t>(seq - static_cast<std::uint8_t>(group_ * 10));
  if (packet < packet_ || packet >= options_.groupSize) return;  // stale or foreign: not counted
  if (packet > packet_) gap_ = true;                             // frames went missing
  packet_ = packet;
  std::size_t kept = 0;
  if (!gap_) {
    // Bytes beyond the announced size are cut off, so the held data never outgrows it.
    const std::uint64_t room = size_ - std::min<std::uint64_t>(size_, held_.size());
    kept = static_cast<std::size_t>(std::min<std::uint64_t>(room, frame.size() - 2));
    held_.insert(held_.end(), frame.begin() + 2, frame.begin() + 2 + static_cast<std::ptrdiff_t>(kept));
    // Continues from the previous CRC, so only the new bytes are processed.
    heldCrc_ = crc16Xmodem(std::span(frame).subspan(2, kept), heldCrc_);
  }
  if (dropLinkAt_ && held_.size() >= *dropLinkAt_) {
    // Cleared before the call so that it fires once. The frame that reached the threshold stays
    // held but gets no reply.
    dropLinkAt_.reset();
    if (dropper_) dropper_();
    return;
  }
  ++packet_;
  // A file that fits exactly ends its group early; after a gap only the group's last packet number
  // triggers the reply, whose offset shows where the data stopped.
  const bool whole = !gap_ && held_.size() == size_;
  if (packet_ < options_.groupSize && !whole) return;
  const std::uint8_t replySeq = seq;
  if (take(Fault::Kind::forgetLast, FileProtocol::middle)) {
    held_.resize(held_.size() - kept);
    // The running CRC cannot simply be stepped back, so it is computed again over what is left.
    // Setting the gap keeps later frames from being appended after the missing bytes.
    heldCrc_ = crc16Xmodem(held_);
    gap_ = true;
  }
  ++group_;
  packet_ = 0;
  // The data is already held and the group already advanced, so this fault changes only the status
  // byte; offset and CRC remain the real ones.
  if (auto status = statusFault(FileProtocol::middle)) {
    reply(FileProtocol::middle, replySeq, *status, true);
    return;
  }
  reply(FileProtocol::middle, replySeq, 0, true);
}

void WatchFileReceiver::onQuery() {
  ++counts_[2];
  // Returns before the numbering restarts, so a faulted query does not clear a gap.
  if (auto status = statusFault(FileProtocol::queryIndex)) {
    reply(FileProtocol::queryIndex, 0, *status, true);
    return;
  }
  if (!open_) {
    reply(FileProtocol::queryIndex, 0, kInvalidState, false);
    return;
  }
  restartGroups();
  reply(FileProtocol::queryIndex, 0, 0, true);
}

void WatchFileReceiver::onEnd(const std::vector<std::uint8_t>& frame) {
  ++counts_[3];
  if (auto status = statusFault(FileProtocol::end)) {
    reply(FileProtocol::end, 0, *status, false);
    return;
  }
  if (!open_) {
    reply(FileProtocol::end, 0, kInvalidState, false);
    return;
  }
  if (held_.size() < size_) return;  // still waiting for data: no answer
  const std::uint32_t crc = u32At(frame, 3);
  // The field is compared as 32 bits with a 16-bit CRC, so its upper half must be 0. After a
  // mismatch the file stays open with its bytes.
  if (frame.size() < 7 || crc != heldCrc_) {
    reply(FileProtocol::end, 0, kInvalidData, false);
    return;
  }
  // A repeated end frame, for instance after a lost reply, is accepted again without listing the
  // file twice.
  if (!completed_) {
    completed_ = true;
    received_.push_back(ReceivedFile{name_, held_});
  }
  reply(FileProtocol::end, 0, 0, false);
}

}  // namespace pelko::sim
