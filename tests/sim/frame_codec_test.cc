/*
 * Checks how command frames are laid out as bytes, cut into pieces and joined again. The
 * phone-side helpers act as the other end: frames they cut go into FrameAssembler, and pieces from
 * splitFrame go into PhoneReassembler, so both directions are compared with a partner.
 */
#include "sim/frame_codec.h"

#include <gtest/gtest.h>

#include "tests/sim/phone_side.h"

namespace pelko::sim {
namespace {

using testing::phoneFrames;
using testing::PhoneReassembler;

// Gives neighbouring bytes different values, so lost or swapped pieces show. The values wrap after
// 255.
BleBytes countingPayload(std::size_t n) {
  BleBytes p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(i + 1);
  return p;
}

TEST(FrameCodec, HeadRoundTripsAndMatchesWireLayout) {
  WireHead h;
  h.sequence = 7;
  h.id = 14;
  h.subId = 1;
  h.length = 300;
  h.result = 2;
  BleBytes out;
  h.appendTo(out);
  // The length goes low byte first: 300 is 0x012C, written as 2C 01 00 00. The head takes 11
  // bytes, so decoding from only 10 must fail.
  EXPECT_EQ(out, (BleBytes{0xC1, 7, 0x01, 0x01, 0x01, 0x0E, 0x2C, 0x01, 0x00, 0x00, 0x02}));
  auto back = WireHead::decode(out.data(), out.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->length, 300u);
  EXPECT_EQ(back->key(), (CommandKey{14, 1}));
  EXPECT_FALSE(WireHead::decode(out.data(), 10));
}

TEST(FrameCodec, ReassemblesWhatThePhoneWrites) {
  struct Case {
    std::size_t payload;
    std::size_t m;
    std::size_t pieces;
  } cases[] = {{0, 20, 1}, {7, 20, 1}, {8, 20, 1}, {9, 20, 1}, {29, 20, 2}, {30, 20, 3}, {500, 171, 3}};
  // The piece counts follow from the 11-byte head plus the payload, divided by m and rounded up:
  // 29 gives 40 / 20 = 2, while 30 gives 41 and needs a third piece.
  for (const Case& c : cases) {
    const BleBytes payload = countingPayload(c.payload);
    const auto pieces = phoneFrames(5, 0, 42, payload, c.m);
    ASSERT_EQ(pieces.size(), c.pieces) << c.payload;
    FrameAssembler a;
    std::optional<Frame> frame;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      frame = a.feed(pieces[i]);
      if (i + 1 < pieces.size()) {
        EXPECT_FALSE(frame) << c.payload << " piece " << i;
      }
    }
    ASSERT_TRUE(frame) << c.payload;
    EXPECT_EQ(frame->payload, payload);
    EXPECT_EQ(frame->head.sequence, 42);
    EXPECT_EQ(frame->head.key(), (CommandKey{5, 0}));
    EXPECT_EQ(a.dropped(), 0u);
  }
}

TEST(FrameCodec, AssemblerDropsOrphansAndBadLengths) {
  FrameAssembler a;
  EXPECT_FALSE(a.feed({0xC2, 3, 1, 2, 3}));  // no frame in progress
  EXPECT_EQ(a.dropped(), 1u);

  // A new start under the same key replaces the frame in progress.
  const auto first = phoneFrames(2, 0, 9, countingPayload(30), 20);
  EXPECT_FALSE(a.feed(first[0]));
  const auto second = phoneFrames(3, 0, 9, {}, 20);
  auto frame = a.feed(second[0]);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->head.id, 3);
  EXPECT_TRUE(frame->payload.empty());
  // The unfinished first frame counts as one more drop.
  EXPECT_EQ(a.dropped(), 2u);

  // A length below the head size, or absurdly large, is thrown away.
  EXPECT_FALSE(a.feed({0xC1, 1, 1, 1, 0, 1, 0x05, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(a.feed({0xC1, 2, 1, 1, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
  EXPECT_EQ(a.dropped(), 4u);
  EXPECT_FALSE(a.feed({0xC3, 2, 0}));  // the oversized frame is gone
  EXPECT_EQ(a.dropped(), 5u);
  // Sequence bit 7 keys the same frame as without it.
  const auto pieces = phoneFrames(2, 0, 4, countingPayload(30), 20);
  EXPECT_FALSE(a.feed(pieces[0]));
  BleBytes mid = pieces[1];
  // Sequence 4 becomes 0x84 here and must still join the frame begun as 4.
  mid[1] |= 0x80;
  EXPECT_FALSE(a.feed(mid));
  EXPECT_TRUE(a.feed(pieces[2]));
}

TEST(FrameCodec, SplitPiecesReassembleOnThePhoneSide) {
  WireHead h;
  h.sequence = 17;
  h.id = 1;
  const BleBytes frame = buildFrame(h, countingPayload(50), {0x00, 0x00});
  ASSERT_EQ(frame.size(), 63u);
  EXPECT_EQ(frame[6], 61);  // length: payload + 11, trailer not counted
  const auto pieces = splitFrame(frame, 20);
  ASSERT_EQ(pieces.size(), 4u);  // 20, then 18 + 2 per piece: 18, 18, 7
  EXPECT_EQ(pieces[0].size(), 20u);
  EXPECT_EQ(pieces[1][0], kTypeMiddle);
  EXPECT_EQ(pieces[2][0], kTypeMiddle);
  EXPECT_EQ(pieces[3][0], kTypeEnd);
  EXPECT_EQ(pieces[3].size(), 9u);
  PhoneReassembler phone;
  std::optional<BleBytes> got;
  for (const auto& p : pieces) {
    EXPECT_LE(p.size(), 20u);
    EXPECT_EQ(p[1], 17);
    got = phone.feed(p);
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, frame);
  // A limit equal to the frame's own size leaves it in one piece.
  EXPECT_EQ(splitFrame(frame, 63).size(), 1u);
}

}  // namespace
}  // namespace pelko::sim
