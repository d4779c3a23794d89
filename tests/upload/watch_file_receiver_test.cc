// The simulated watch's side of file transfers.
#include "sim/watch_file_receiver.h"

#include <vector>

#include <gtest/gtest.h>

#include "logic/upload/pelko_crc.h"

namespace pelko::sim {
namespace {

using Frame = std::vector<std::uint8_t>;

// Feeds encoded frames straight into the receiver, with no link between, and keeps each reply in
// the order sent. The sender returns true, so the receiver sees its replies as delivered.
class ReceiverTest : public ::testing::Test {
 protected:
  ReceiverTest() {
    rx.setSender([this](Frame f) {
      replies.push_back(std::move(f));
      return true;
    });
  }
  // The start frame is itself answered, so reply counts in the tests begin at 1.
  void startFile(std::uint32_t size) {
    PelkoRequestModel start;
    start.fileSize = start.fileSize2 = size;
    start.fileName = "f";
    rx.onPacket(start.modelToUint8List());
  }
  void data(std::uint64_t group, std::uint64_t packet, Frame bytes) {
    PelkoRequestMiddleModel m;
    m.head = {FileProtocol::middle, PelkoRequestMiddleModel::sequenceOf(group, packet)};
    m.data = std::move(bytes);
    rx.onPacket(m.modelToUint8List());
  }
  // Needs at least one reply, since back() on an empty vector is undefined.
  PelkoReplyModel last() const { return PelkoReplyModel::uint8ListToModel(replies.back()); }

  WatchFileReceiver rx;
  std::vector<Frame> replies;
};

TEST_F(ReceiverTest, AnswersGroupsWithWhatItHoldsAndChecksTheEnd) {
  startFile(17);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0][0], 0xD1);
  // Fifteen packets make a full group, and the group gets a single reply: the count goes from 1 to
  // 2, not to 16.
  for (std::uint64_t i = 0; i < 15; ++i) data(0, i, {static_cast<std::uint8_t>(i)});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(last().offset, 15u);
  // The checksum covers all bytes held since the start of the file, not just those of the last
  // group.
  EXPECT_EQ(last().crc, crc16Xmodem(rx.heldData()));
  data(1, 0, {15});
  data(1, 1, {16});
  ASSERT_EQ(replies.size(), 3u);  // the whole file: the short last group is answered
  EXPECT_EQ(last().offset, 17u);

  PelkoRequestEndModel bad;
  // Flipping the lowest bit guarantees a checksum that differs. The refusal with status 11 keeps
  // the held data, so the correct end frame below succeeds without anything being sent again.
  bad.crc = crc16Xmodem(rx.heldData()) ^ 1;
  rx.onPacket(bad.modelToUint8List());
  EXPECT_EQ(last().status, 11);
  PelkoRequestEndModel good;
  good.crc = crc16Xmodem(rx.heldData());
  rx.onPacket(good.modelToUint8List());
  EXPECT_EQ(last().status, 0);
  ASSERT_EQ(rx.receivedFiles().size(), 1u);
  EXPECT_EQ(rx.receivedFiles()[0].name, "f");
  EXPECT_EQ(rx.receivedFiles()[0].data.size(), 17u);
}

TEST_F(ReceiverTest, GapKeepsNothingUntilTheOffsetQuery) {
  startFile(100);
  data(0, 0, {1, 2});
  data(0, 2, {5, 6});  // packet 1 went missing
  // Packets 3 to 14 arrive after the gap and are dropped, yet the group still gets its one reply.
  // That reply reports offset 2, the two bytes of packet 0, which tells the sender where to
  // resume.
  for (std::uint64_t i = 3; i < 15; ++i) data(0, i, {9});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(last().offset, 2u);
  EXPECT_EQ(last().crc, crc16Xmodem(Frame{1, 2}));
  rx.onPacket({0xD3, 0});
  EXPECT_EQ(last().offset, 2u);
  data(0, 0, {3, 4});  // numbering starts again after the query
  // Group 0, packet 0 is accepted a second time and its bytes go in at offset 2, behind those
  // already held, not over them.
  EXPECT_EQ(rx.heldData(), (Frame{1, 2, 3, 4}));
}

TEST_F(ReceiverTest, IncompleteFileLeavesTheEndUnansweredAndOtherFramesAreNotItsOwn) {
  startFile(10);
  PelkoRequestEndModel end;
  // None of the 10 bytes has arrived, so the single reply counted below is still the one to the
  // start frame.
  rx.onPacket(end.modelToUint8List());
  EXPECT_EQ(replies.size(), 1u);
  // The return value tells whether the frame belongs to file transfer, not whether it was
  // answered: 0xD5 is claimed but brings no reply.
  EXPECT_FALSE(rx.onPacket({0xC1, 1, 2}));
  EXPECT_FALSE(rx.onPacket({}));
  EXPECT_TRUE(rx.onPacket({0xD5}));
  EXPECT_EQ(replies.size(), 1u);
}

}  // namespace
}  // namespace pelko::sim
