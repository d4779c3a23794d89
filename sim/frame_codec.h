// The watch's side of the command frame: the 11-byte head, the reassembly of
// the pieces the phone writes, and the framing and splitting of the frames
// the watch sends back.
//
// Head on the wire: type (0xC1 start, 0xC2 middle, 0xC3 end, 0xCC, 0xCD),
// sequence, flags, version, sub-id, id, length (payload + 11, u32 little-
// endian), result code. Only the first piece of a frame carries the head; a
// later piece begins with its type byte (0xC2 or 0xC3) and the sequence, then
// the next bytes of the frame. The phone adds 00 00 after the head of a frame
// without payload; the watch ends each of its frames with two bytes of its own
// (a trailer), counted in neither case by the length.
//
// Plain values and functions; no state beyond the FrameAssembler's buffers.
// Every length is checked before use; nothing reads past its input.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/ble_central.h"

namespace pelko::sim {

inline constexpr std::size_t kHeadSize = 11;
inline constexpr std::uint8_t kTypeStart = 0xC1;
inline constexpr std::uint8_t kTypeMiddle = 0xC2;
inline constexpr std::uint8_t kTypeEnd = 0xC3;
inline constexpr std::uint8_t kTypeStopRequest = 0xCC;
inline constexpr std::uint8_t kTypeStopReceive = 0xCD;

// True for the first byte of a command frame piece (C1, C2, C3, CC, CD).
bool isCommandFrameByte(std::uint8_t b);

// A command, as head bytes 5 (id) and 4 (sub-id) name it.
struct CommandKey {
  std::uint8_t id = 1;
  std::uint8_t subId = 0;
  friend auto operator<=>(const CommandKey&, const CommandKey&) = default;
};

struct WireHead {
  std::uint8_t type = kTypeStart;
  std::uint8_t sequence = 0;
  std::uint8_t flags = 0x01;
  std::uint8_t version = 1;
  std::uint8_t subId = 0;
  std::uint8_t id = 1;
  std::uint32_t length = kHeadSize;
  std::uint8_t result = 0;

  CommandKey key() const { return CommandKey{id, subId}; }
  void appendTo(BleBytes& out) const;
  // The head in the first 11 bytes; nullopt when fewer are given.
  static std::optional<WireHead> decode(const std::uint8_t* data, std::size_t size);
};

// A complete frame the phone wrote: its head and payload (trailer removed).
struct Frame {
  WireHead head;
  BleBytes payload;
};

// head (its length set to payload + 11) + payload + trailer.
BleBytes buildFrame(WireHead head, const BleBytes& payload, const BleBytes& trailer);

// Cuts a frame into pieces of at most `pieceSize` bytes (at least 3): the
// first piece is the frame's first bytes, every later one the type byte (C2,
// the last one C3), the frame's sequence byte and the next pieceSize - 2
// bytes. A frame that fits is one piece, itself.
std::vector<BleBytes> splitFrame(const BleBytes& frame, std::size_t pieceSize);

// Reassembles the frames the phone writes, by sequence number (bit 7
// cleared). A start piece (C1, also CC and CD) begins a new frame under its
// key and drops one in progress; a C2 or C3 piece continues the frame of its
// key without its 2-byte prefix, and is dropped when no frame is in progress.
// A frame is complete when its bytes reach the head's length; bytes beyond it
// (the 00 00 of a payload-less frame) are ignored. A head whose length is
// below 11 or above kMaxFrameLength drops the frame.
class FrameAssembler {
 public:
  static constexpr std::uint64_t kMaxFrameLength = 1u << 20;

  // Feeds one written packet; returns the frame it completed, if any.
  std::optional<Frame> feed(const BleBytes& packet);
  void reset() { buffers_.clear(); }
  // Packets or partial frames thrown away (no frame in progress, replaced by a
  // new start, invalid length, empty packet).
  std::size_t dropped() const { return dropped_; }

 private:
  std::map<std::uint8_t, BleBytes> buffers_;
  std::size_t dropped_ = 0;
};

}  // namespace pelko::sim
