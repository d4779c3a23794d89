/*
 * Remembers, by sequence number, whether the frame under way is a binding frame, and writes frame
 * bytes as decimal text with the payload optionally starred out. observe() has to see the pieces
 * in arrival order, because a later piece is judged by what its first piece stored in keys_. The
 * text functions do not touch that state: the caller passes the decision in, and they all build on
 * one range writer.
 */
#include "logic/link/frame_redaction.h"

#include <algorithm>

#include "logic/link/blue_tool.h"
#include "logic/link/head_model.h"

namespace pelko {

namespace {

constexpr std::uint8_t kPlain = 1;
constexpr std::uint8_t kBinding = 2;

bool isFirstPiece(std::uint8_t type) {
  return type != 0xC2 && type != 0xC3 && type != 0xCC && type != 0xCD;
}

// A piece under six bytes ends before the id at index 5, so it counts as binding.
bool namesBinding(std::span<const std::uint8_t> n) {
  if (n.size() < 6) return true;
  const auto coding = BlueTool::cmdIdToCoding(CmdId::binding);  // [sub-id, id]
  return n[5] == coding[1];
}

}  // namespace

bool FrameRedaction::observe(std::span<const std::uint8_t> n) {
  if (n.size() < 2) return !n.empty();
  // Bit 7 is dropped so that a frame sent again as 0x85 shares key 5 with its first sending.
  const std::size_t key = n[1] & 0x7F;
  if (isFirstPiece(n[0])) {
    keys_[key] = namesBinding(n) ? kBinding : kPlain;
    return keys_[key] == kBinding;
  }
  return keys_[key] != kPlain;
}

std::string FrameRedaction::decimalLogText(std::span<const std::uint8_t> frame, bool redactPayload) {
  std::string out;
  appendDecimalLogText(out, frame, redactPayload);
  return out;
}

namespace {

// The bytes [from, to) of the decimal text, each after ", " but the first of
// the frame.
void appendDecimalRange(std::string& out, std::span<const std::uint8_t> frame, std::size_t from, std::size_t to,
                        bool redactPayload) {
  // At most three digits and ", " per byte; written straight into the
  // buffer, then cut to what was written.
  const std::size_t start = out.size();
  out.resize(start + (to - from) * 5);
  char* const begin = out.data();
  char* p = begin + start;
  for (std::size_t i = from; i < to; ++i) {
    // i counts from the start of the frame, so separators and the head boundary stay right when
    // the frame is written in several ranges.
    if (i) {
      *p++ = ',';
      *p++ = ' ';
    }
    if (redactPayload && i >= HeadModel::kSize) {
      *p++ = '*';
      *p++ = '*';
      continue;
    }
    const unsigned v = frame[i];
    if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
    if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
  }
  out.resize(static_cast<std::size_t>(p - begin));
}

}  // namespace

void FrameRedaction::appendDecimalLogText(std::string& out, std::span<const std::uint8_t> frame,
                                          bool redactPayload) {
  out += '[';
  appendDecimalRange(out, frame, 0, frame.size(), redactPayload);
  out += ']';
}

void FrameRedaction::writeDecimalLogText(TextChunks& pieces, std::span<const std::uint8_t> frame,
                                         bool redactPayload) {
  constexpr std::size_t kStep = 16 * 1024;
  std::string& out = pieces.buffer();
  out += '[';
  // A 40000-byte frame is written as 0..16384, 16384..32768 and 32768..40000.
  for (std::size_t at = 0; at < frame.size(); at += kStep) {
    appendDecimalRange(out, frame, at, std::min(frame.size(), at + kStep), redactPayload);
    pieces.spill();
  }
  out += ']';
}

}  // namespace pelko
