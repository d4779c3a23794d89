// Which received command notifications belong to binding frames, whose
// payload carries pairing and authorisation codes that no log may show.
//
// Only the first piece of a frame carries the head with the command id; later
// pieces carry only the frame type and the sequence byte. FrameRedaction
// follows the frames per sequence key (byte 1 with bit 7 cleared), in arrival
// order: a first piece decides for its key, later pieces inherit the
// decision. A later piece of a key whose first piece was never seen, or a
// first piece too short to name its command, counts as sensitive.
//
// Plain value; one instance per stream of command notifications; loop thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "logic/tools/text_chunks.h"

namespace pelko {

class FrameRedaction {
 public:
  // Notes one command notification (first byte 0xC1..0xCD) and tells whether
  // it belongs to a binding frame.
  bool observe(std::span<const std::uint8_t> notification);

  // "[193, 5, ...]": a complete frame in decimal; with `redactPayload` every
  // byte after the 11-byte head is "**".
  static std::string decimalLogText(std::span<const std::uint8_t> frame, bool redactPayload);
  // The same appended to `out`.
  static void appendDecimalLogText(std::string& out, std::span<const std::uint8_t> frame, bool redactPayload);
  // The same written through `pieces`, a few kilobytes of the frame at a
  // time.
  static void writeDecimalLogText(TextChunks& pieces, std::span<const std::uint8_t> frame, bool redactPayload);

 private:
  // Per key: 0 never seen, 1 a frame of another command, 2 a binding frame.
  std::array<std::uint8_t, 128> keys_{};
};

}  // namespace pelko
