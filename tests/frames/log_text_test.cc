// The frame dumps of the day log against their former forms, built byte by
// byte with printf-style formatting.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "logic/link/blue_tool.h"
#include "logic/link/frame_log_text.h"
#include "logic/link/frame_redaction.h"
#include "logic/link/head_model.h"

namespace pelko {
namespace {

// The width of 2 pads but never cuts: 10 gives 0a and 256 gives 100. The largest 64-bit value
// takes 16 digits, so the buffer has room to spare.
std::string hex2(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string referenceFrame(const Bytes& piece, bool redact) {
  std::size_t keep = piece.size();
  if (redact) {
    // A piece that starts with C2 or C3 keeps only its first two bytes when redacted, any other
    // piece a whole head. So C3 80 0A F0 becomes [c3, 80, **, **]. Masked bytes still take a place
    // in the list, which keeps the length visible.
    const bool first = !piece.empty() && piece[0] != 0xC2 && piece[0] != 0xC3;
    keep = std::min(piece.size(), first ? HeadModel::kSize : std::size_t{2});
  }
  std::string out = "[";
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (i) out += ", ";
    out += i < keep ? hex2(piece[i]) : std::string("**");
  }
  return out + "]";
}

// Unlike the hex form, this one ignores the first byte and always keeps a whole head, so C2 07 11
// 22 prints as [194, 7, 17, 34] even when redacted.
std::string referenceDecimal(const Bytes& frame, bool redact) {
  std::string out = "[";
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (i) out += ", ";
    out += redact && i >= HeadModel::kSize ? std::string("**") : std::to_string(frame[i]);
  }
  return out + "]";
}

std::vector<Bytes> samplePieces() {
  std::vector<Bytes> pieces = {
      {},
      {0x00},
      {0xFF},
      {0xC2, 0x07},
      {0xC2, 0x07, 0x11, 0x22},
      {0xC3, 0x80, 0x0A, 0xF0},
      {0xC1, 0x01, 0x00, 0x10, 0x09, 0x0F, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E},
      {0xC1, 0x01, 0x00, 0x10, 0x09, 0x0F, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x9F, 0x00, 0xFF},
  };
  Bytes all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
  pieces.push_back(all);
  // The fixed seed makes the random pieces the same on each run, so a mismatch can be reproduced.
  std::mt19937 rng(9);
  for (int n : {12, 100, 244, 512}) {
    Bytes r;
    for (int i = 0; i < n; ++i) r.push_back(static_cast<std::uint8_t>(rng()));
    pieces.push_back(r);
  }
  return pieces;
}

TEST(LogTextTest, FrameDumpsAsBefore) {
  for (const Bytes& piece : samplePieces()) {
    for (bool redact : {false, true}) {
      EXPECT_EQ(frameLogText(piece, redact), referenceFrame(piece, redact));
      EXPECT_EQ(FrameRedaction::decimalLogText(piece, redact), referenceDecimal(piece, redact));
    }
  }
}

TEST(LogTextTest, FrameListsAsBefore) {
  const auto pieces = samplePieces();
  // Tries every prefix of the sample list, from no frames, which must give [], up to all of them.
  for (std::size_t n = 0; n <= pieces.size(); ++n) {
    const std::vector<Bytes> frames(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(n));
    // The first frame alone decides about redaction for the whole list. In each non-empty prefix
    // that frame is the empty sample, so isBindingFrame has to cope with zero bytes.
    const bool redact = !frames.empty() && isBindingFrame(frames.front());
    std::string expected = "[";
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (i) expected += ", ";
      expected += referenceFrame(frames[i], redact);
    }
    expected += "]";
    EXPECT_EQ(framesLogText(frames), expected);
  }
}

// Covers both overloads, 64-bit values and bytes. The values sit around the points where the digit
// count changes, such as 15 and 16 or 255 and 256.
TEST(LogTextTest, HexListsAsBefore) {
  const std::vector<std::uint64_t> values = {0,   1,    9,     15,     16,    255,
                                             256, 4095, 65535, 1u << 31, std::numeric_limits<std::uint64_t>::max()};
  std::vector<std::string> expected;
  for (auto v : values) expected.push_back(hex2(v));
  EXPECT_EQ(BlueTool::list10Tolist16(std::span<const std::uint64_t>(values)), expected);
  Bytes bytes;
  std::vector<std::string> expectedBytes;
  for (int b = 0; b < 256; ++b) {
    bytes.push_back(static_cast<std::uint8_t>(b));
    expectedBytes.push_back(hex2(static_cast<std::uint64_t>(b)));
  }
  EXPECT_EQ(BlueTool::list10Tolist16(std::span<const std::uint8_t>(bytes)), expectedBytes);
}

}  // namespace
}  // namespace pelko
