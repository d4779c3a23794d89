/*
 * Turns command frames into bytes and back: buildFrame lays out head, payload and trailer,
 * splitFrame cuts the result into packets, and FrameAssembler joins incoming packets per sequence
 * number. The assembler keeps the head inside its buffer and lets the head's length, not the end
 * type byte, decide when a frame is complete.
 */
#include "sim/frame_codec.h"

#include <algorithm>

namespace pelko::sim {

bool isCommandFrameByte(std::uint8_t b) {
  return b == kTypeStart || b == kTypeMiddle || b == kTypeEnd || b == kTypeStopRequest || b == kTypeStopReceive;
}

void WireHead::appendTo(BleBytes& out) const {
  out.push_back(type);
  out.push_back(sequence);
  out.push_back(flags);
  out.push_back(version);
  out.push_back(subId);
  out.push_back(id);
  // Lowest byte first: a length of 300 goes out as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((length >> (8 * i)) & 0xFF));
  out.push_back(result);
}

std::optional<WireHead> WireHead::decode(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < kHeadSize) return std::nullopt;
  WireHead h;
  h.type = data[0];
  h.sequence = data[1];
  h.flags = data[2];
  h.version = data[3];
  h.subId = data[4];
  h.id = data[5];
  h.length = static_cast<std::uint32_t>(data[6]) | (static_cast<std::uint32_t>(data[7]) << 8) |
             (static_cast<std::uint32_t>(data[8]) << 16) | (static_cast<std::uint32_t>(data[9]) << 24);
  h.result = data[10];
  return h;
}

BleBytes buildFrame(WireHead head, const BleBytes& payload, const BleBytes& trailer) {
  head.length = static_cast<std::uint32_t>(payload.size() + kHeadSize);
  BleBytes out;
  out.reserve(kHeadSize + payload.size() + trailer.size());
  head.appendTo(out);
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

std::vector<BleBytes> splitFrame(const BleBytes& frame, std::size_t pieceSize) {
  // A size of 2 would leave step at 0, and the loop below would never end.
  pieceSize = std::max<std::size_t>(pieceSize, 3);
  std::vector<BleBytes> pieces;
  if (frame.size() <= pieceSize) {
    pieces.push_back(frame);
    return pieces;
  }
  const std::uint8_t sequence = frame.size() > 1 ? frame[1] : 0;
  // A 50-byte frame with pieceSize 20 becomes packets of 20, 20 and 14 bytes, carrying 20, 18 and
  // 12 bytes of the frame.
  pieces.emplace_back(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(pieceSize));
  std::size_t offset = pieceSize;
  const std::size_t step = pieceSize - 2;
  while (offset < frame.size()) {
    const std::size_t n = std::min(step, frame.size() - offset);
    const bool last = offset + n == frame.size();
    BleBytes piece;
    piece.reserve(n + 2);
    piece.push_back(last ? kTypeEnd : kTypeMiddle);
    piece.push_back(sequence);
    piece.insert(piece.end(), frame.begin() + static_cast<std::ptrdiff_t>(offset),
                 frame.begin() + static_cast<std::ptrdiff_t>(offset + n));
    pieces.push_back(std::move(piece));
    offset += n;
  }
  return pieces;
}

std::optional<Frame> FrameAssembler::feed(const BleBytes& packet) {
  if (packet.size() < 2) {
    ++dropped_;
    return std::nullopt;
  }
  const std::uint8_t type = packet[0];
  // Sequences 0x05 and 0x85 share key 5.
  const std::uint8_t key = packet[1] & 0x7F;
  BleBytes* buffer = nullptr;
  if (type == kTypeMiddle || type == kTypeEnd) {
    auto it = buffers_.find(key);
    if (it == buffers_.end() || it->second.empty()) {
      ++dropped_;
      return std::nullopt;
    }
    buffer = &it->second;
    buffer->insert(buffer->end(), packet.begin() + 2, packet.end());
  } else {
    auto [it, fresh] = buffers_.try_emplace(key);
    if (!fresh && !it->second.empty()) ++dropped_;
    buffer = &it->second;
    *buffer = packet;
  }
  // The head itself may arrive over several pieces, so too few bytes means wait, not drop. Past
  // this check decode cannot return nullopt.
  if (buffer->size() < kHeadSize) return std::nullopt;
  const auto head = WireHead::decode(buffer->data(), buffer->size());
  const std::uint64_t length = head->length;
  // Checked as soon as the head is readable, so a frame with a bad length is not buffered further;
  // its later pieces then count as dropped too.
  if (length < kHeadSize || length > kMaxFrameLength) {
    ++dropped_;
    buffers_.erase(key);
    return std::nullopt;
  }
  if (buffer->size() < length) return std::nullopt;
  // The payload is copied out before the erase, which frees the memory that buffer points to.
  Frame frame{*head, BleBytes(buffer->begin() + kHeadSize, buffer->begin() + static_cast<std::ptrdiff_t>(length))};
  buffers_.erase(key);
  return frame;
}

}  // namespace pelko::sim
