// The file transfer end to end against the simulated file receiver, on
// virtual time.
#include "logic/upload/pelko_upload.h"

#include <chrono>

#include <gtest/gtest.h>

#include "logic/upload/pelko_upload_notice.h"
#include "logic/upload/upload_link_binding.h"
#include "tests/support/day_log_reader.h"
#include "tests/support/store_dump.h"
#include "tests/upload/upload_fixture.h"

namespace pelko::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t P = UploadFixture::kPayload;

// Fails the next writes, then writes through the device manager.
struct FlakyLink final : UploadLink {
  // The argument is how many writes fail before the link starts to pass frames on.
  explicit FlakyLink(int n) : failures(n) {}
  bool isWatchConnected() const override { return defaultUploadLink()->isWatchConnected(); }
  Future<bool> writeFrame(const Bytes& frame) override {
    if (failures > 0) {
      --failures;
      // A failed write is an already completed future holding false, so the sender learns of it
      // without any wait.
      return Future<bool>::ready(false);
    }
    return defaultUploadLink()->writeFrame(frame);
  }
  int failures;
};

class UploadTest : public UploadFixture {
 protected:
  void expectReceived(const Bytes& data, const std::string& name = "dial.bin") {
    // An ASSERT in a helper leaves only the helper; here it keeps the missing file from being
    // read. The contents are compared inside EXPECT_TRUE so that a mismatch prints sizes and not
    // whole files.
    auto file = receiver().lastReceivedFile();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->name, name);
    EXPECT_TRUE(file->data == data) << "the watch holds " << file->data.size() << " bytes of " << data.size();
  }
};

struct SizeCase {
  const char* label;
  std::size_t size;
  std::size_t dataFrames;
  // An empty list means the progress is not compared exactly; the largest case uses that.
  std::vector<int> progress;
};

TEST_F(UploadTest, TransfersFilesOfEverySizeByteForByte) {
  // Progress is 0 at the start, then one value per group of 15 frames, counted from the groups
  // before it. Four groups give 0, 25, 50, 75; a payload count of 16 plus one byte makes 17 frames
  // in two groups, so 0 and 50. With 100-byte payloads, 300 * 1024 = 307200 bytes take 3072
  // frames.
  const std::vector<SizeCase> cases = {
      {"empty", 0, 0, {0}},
      {"one payload", P, 1, {0, 0}},
      {"one group exactly", 15 * P, 15, {0, 0}},
      {"16 payloads and a byte", 16 * P + 1, 17, {0, 0, 50}},
      {"four groups exactly", 60 * P, 60, {0, 0, 25, 50, 75}},
      {"a few hundred kilobytes", 300 * 1024, 3072, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case needs a fresh setup, because the frame counts below are totals and the last
    // received file must not be the previous case's.
    reset();
    const Bytes data = patternFile(c.size, static_cast<std::uint32_t>(c.size));
    auto run = start(data);
    ASSERT_TRUE(runUntilEnded(*run));
    EXPECT_EQ(run->successes, 1);
    EXPECT_TRUE(run->failures.empty());
    auto file = receiver().lastReceivedFile();
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(file->data == data);
    EXPECT_EQ(receiver().dataFrames(), c.dataFrames);
    EXPECT_EQ(receiver().startFrames(), 1u);
    EXPECT_EQ(receiver().endFrames(), 1u);
    EXPECT_EQ(receiver().queryFrames(), 0u);
    if (!c.progress.empty()) {
      EXPECT_EQ(run->progress, c.progress);
    }
    // Even the last group stays under 100; completion is told by the success callback alone.
    for (int p : run->progress) EXPECT_LT(p, 100);
    EXPECT_EQ(PelkoUpload::instance().state(), UploadState::noStart);
    if (c.size == 0) {
      const auto& sent = frames();
      // An empty file has no groups, so the end frame follows the start frame directly.
      ASSERT_EQ(sent.size(), 2u);
      EXPECT_EQ(sent[0][2], 0);  // both sizes 0
      EXPECT_EQ(sent[0][6], 0);
      EXPECT_EQ(sent[1], (Bytes{0xD4, 0, 0, 0, 0, 0, 0}));
    }
    // Lets leftover work finish before the next reset takes the setup away.
    loop().runUntilIdle();
  }
}

TEST_F(UploadTest, StartFrameWaitsThreeSecondsAndCarriesTheFile) {
  auto run = start(patternFile(10), "face.bin");
  // The delay is pinned from both sides: no start frame at 2.9 seconds, one at 3.1. The first
  // progress does not wait for it.
  loop().advance(2900ms);
  EXPECT_EQ(written(0xD1), 0u);
  EXPECT_EQ(run->progress, std::vector<int>{0});
  loop().advance(200ms);
  ASSERT_EQ(written(0xD1), 1u);
  const Bytes& frame = frames()[0];
  // The size 10 appears twice, each time as four bytes with the lowest first, at index 2 and index
  // 6. The name follows from index 11 and is closed by a zero byte.
  EXPECT_EQ(frame, (Bytes{0xD1, 0, 10, 0, 0, 0, 10, 0, 0, 0, 15, 'f', 'a', 'c', 'e', '.', 'b', 'i', 'n', 0}));
  ASSERT_TRUE(runUntilEnded(*run));
  EXPECT_EQ(run->successes, 1);
}

TEST_F(UploadTest, BadGroupCrcResumesFromTheWatchsOffset) {
  const Bytes data = patternFile(60 * P);
  // Only the reply is damaged; the watch has stored the group. The sender cannot tell, so it asks
  // for the offset instead of sending the group again.
  receiver().corruptCrc(FileProtocol::middle, 1);  // the first group's reply
  auto run = start(data);
  ASSERT_TRUE(runUntilEnded(*run));
  EXPECT_EQ(run->successes, 1);
  expectReceived(data);
  EXPECT_EQ(receiver().queryFrames(), 1u);
  EXPECT_EQ(receiver().startFrames(), 1u);
  // 15 frames of group 0, then the rest from the watch's offset of 15 payloads.
  EXPECT_EQ(receiver().dataFrames(), 60u);
  // The failed group adds no value of its own. The rest starts at 15 of 60 payloads, which is 25,
  // and its later groups report 49 and 74, one below the exact 50 and 75.
  EXPECT_EQ(run->progress, (std::vector<int>{0, 25, 49, 74}));
}

TEST_F(UploadTest, ResumptionAtHalfReportsFromFifty) {
  const Bytes data = patternFile(60 * P);
  // Reply of group 0 fine, reply of group 1 corrupted: the watch holds half.
  auto run = start(data);
  // Once the watch holds a 16th payload, group 0 has been confirmed and group 1 is on its way, so
  // the corruption set next hits the reply of group 1. The watch then holds 30 of 60 payloads,
  // hence 50.
  loop().runUntil([&] { return receiver().heldData().size() >= 16 * P; }, 1min);
  receiver().corruptCrc(FileProtocol::middle, 1);
  ASSERT_TRUE(runUntilEnded(*run));
  EXPECT_EQ(run->successes, 1);
  expectReceived(data);
  EXPECT_EQ(run->progress, (std::vector<int>{0, 0, 50, 75}));
}

TEST_F(UploadTest, ShortOffsetWithMatchingCrcIsAMismatch) {
  const Bytes data = patternFile(60 * P);
  receiver().forgetLastFrameOfGroup(1);
  const TimePoint t0 = loop().now();
  auto run = start(data);
  ASSERT_TRUE(runUntilEnded(*run));
  EXPECT_EQ(run->successes, 1);
  expectReceived(data);
  // The group after the short reply is not sent on: the transfer asks the
  // offset at once and sends the forgotten frame again.
  EXPECT_EQ(receiver().queryFrames(), 1u);
  // All 60 frames plus the forgotten one.
  EXPECT_EQ(receiver().dataFrames(), 61u);
  // A start delay of 3 seconds and one reply time-out of about 20 would together pass this limit.
  EXPECT_LT(loop().now() - t0, 20s);  // no reply time-out was needed
}

TEST_F(UploadTest, FrameLostOnTheAirIsSentAgain) {
  const Bytes data = patternFile(45 * P);
  // Frame 20 falls into the second group, after one group has already been confirmed. A single
  // offset query has to be enough to recover it.
  receiver().loseDataFrame(20);
  auto run = start(data);
  ASSERT_TRUE(runUntilEnded(*run));
  EXPECT_EQ(run->successes, 1);
  expectReceived(data);
  EXPECT_EQ(receiver().queryFrames(), 1u);
}

TEST_F(UploadTest, WatchThatNeverAnswersTheStartFailsAfterFourStarts) {
  // A count of -1 drops every reply to the start frame, not just the next one.
  receiver().dropReplies(FileProtocol::start, -1);
  const TimePoint t0 = loop().now();
  auto run = start(patternFile(1000));
  ASSERT_TRUE(runUntilEnded(*run));
  EXPECT_EQ(receiver().startFrames(), 4u);
  // Each attempt begins anew and reports 0 again, so the host sees four zeros for four start
  // frames.
  EXPECT_EQ(run->progress, (std::vector<int>{0, 0, 0, 0}));
  ASSERT_EQ(run->failures.size(), 1u);
  EXPECT_EQ(run->failures[0], (std::pair<int, std::string>{18, "响应超时"}));
  // Each attempt takes the 3-second start delay and then a reply wait of about 20 seconds, so four
  // of them need at least 92 seconds.
  EXPECT_GE(loop().now() - t0, 4 * 23s);
  loop().advance(5min);
  EXPECT_EQ(run->failures.size(), 1u);
  EXPECT_EQ(receiver().startFrames(), 4u);
}

struct StatusCase {
  const char* label;
  FileProtocol opcode;
  std::uint8_t status;
  int successes;
  // The code and text the host must receive; not looked at when the case expects a success.
  std::pair<int, std::string> failure;
};

TEST_F(UploadTest, StatusCodesFromTheWatch) {
  // A refused start or end is final: the status is sent only once, so a retry would have
  // succeeded. A refused group instead goes through the offset query. A status without a table
  // entry is passed on with an empty text.
  const std::vector<StatusCase> cases = {
      {"start refused", FileProtocol::start, 4, 0, {4, "No Memory for operation"}},
      {"end refused", FileProtocol::end, 11, 0, {11, "Invalid Data"}},
      {"a status beyond the table", FileProtocol::end, 40, 0, {40, ""}},
      {"a group refused once resumes", FileProtocol::middle, 3, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    reset();
    receiver().answerStatus(c.opcode, c.status, 1);
    const Bytes data = patternFile(40 * P);
    auto run = start(data);
    ASSERT_TRUE(runUntilEnded(*run));
    EXPECT_EQ(run->successes, c.successes);
    if (c.successes) {
      EXPECT_TRUE(run->failures.empty());
      ASSERT_TRUE(receiver().lastReceivedFile());
      EXPECT_TRUE(receiver().lastReceivedFile()->data == data);
    } else {
      ASSERT_EQ(run->failures.size(), 1u);
      EXPECT_EQ(run->failures[0], c.failure);
    }
    loop().runUntilIdle();
  }
}

TEST_F(UploadTest, LinkLostMidFileFailsOnceAndResumesNextTime) {
  const Bytes data = patternFile(90 * P);
  receiver().dropLinkAt(40 * P);
  auto run = start(data);
  ASSERT_TRUE(runUntilEnded(*run));
  EXPECT_EQ(run->successes, 0);
  ASSERT_EQ(run->failures.size(), 1u);
  EXPECT_EQ(run->failures[0], (std::pair<int, std::string>{18, "响应超时"}));
  EXPECT_FALSE(receiver().lastReceivedFile().has_value());
  // Long enough for a forgotten countdown or retry to report a second failure.
  loop().advance(5min);
  EXPECT_EQ(run->failures.size(), 1u);

  ASSERT_TRUE(rig->connect());
  auto again = start(data);
  ASSERT_TRUE(runUntilEnded(*again));
  EXPECT_EQ(again->successes, 1);
  expectReceived(data);
}

TEST_F(UploadTest, EndFrameUnansweredWhileOffsetsAreAnsweredGivesUp) {
  const Bytes data = patternFile(20 * P);
  // With every end reply dropped, the offset queries are still answered. Those answers must not
  // reset the count of attempts, or the transfer would never stop.
  receiver().dropReplies(FileProtocol::end, -1);
  auto run = start(data);
  ASSERT_TRUE(runUntilEnded(*run, 2h));
  ASSERT_EQ(run->failures.size(), 1u);
  EXPECT_EQ(run->failures[0], (std::pair<int, std::string>{17, "出现错误，结束命令超时"}));
  // The first three unanswered end frames are each followed by an offset query; the fourth gives
  // up without one.
  EXPECT_EQ(receiver().endFrames(), 4u);
  EXPECT_EQ(receiver().queryFrames(), 3u);
  EXPECT_EQ(receiver().dataFrames(), 20u);  // the watch held the file: nothing sent again
  EXPECT_EQ(PelkoUpload::instance().state(), UploadState::noStart);
}

TEST_F(UploadTest, LostEndReplyIsRecoveredByTheOffsetQuery) {
  const Bytes data = patternFile(20 * P);
  receiver().dropReplies(FileProtocol::end, 1);
  auto run = start(data);
  ASSERT_TRUE(runUntilEnded(*run));
  EXPECT_EQ(run->successes, 1);
  EXPECT_EQ(receiver().endFrames(), 2u);
  // The watch acted on the first end frame although its reply was lost, and the repeated one must
  // not store the file a second time.
  EXPECT_EQ(receiver().receivedFiles().size(), 1u);
  expectReceived(data);
}

TEST_F(UploadTest, GroupsThatKeepFailingGiveUpWithSeventeen) {
  receiver().corruptCrc(FileProtocol::middle, -1);
  // Each resumption starts where the watch is, one group further each time;
  // the fourth failure in a row without a matched group gives up.
  auto run = start(patternFile(100 * P));
  ASSERT_TRUE(runUntilEnded(*run));
  ASSERT_EQ(run->failures.size(), 1u);
  EXPECT_EQ(run->failures[0], (std::pair<int, std::string>{17, "出现错误，中断上传请求"}));
  // The watch keeps each group, so the attempts start at payloads 0, 15, 30 and 45 of 100. Three
  // queries lie between the four failures. Moving forward does not clear the count; only a matched
  // group would.
  EXPECT_EQ(receiver().queryFrames(), 3u);
}

TEST_F(UploadTest, FailedWritesAreTriedAgain) {
  const Bytes data = patternFile(30 * P);
  auto run = start(data);
  // The link is exchanged only once data frames are flowing, so the failures hit a frame inside a
  // group and not the start frame.
  loop().runUntil([&] { return written(0xD2) >= 5; }, 1min);
  FlakyLink flaky(14);  // one short of giving the frame up
  PelkoUpload::instance().setLink(&flaky);
  ASSERT_TRUE(runUntilEnded(*run));
  // The flaky link lives on this test's stack, so the transfer must let go of it before the test
  // returns.
  PelkoUpload::instance().setLink(nullptr);
  EXPECT_EQ(flaky.failures, 0);
  EXPECT_EQ(run->successes, 1);
  expectReceived(data);
  // Failed writes are repeated frame by frame; they must not be taken for a failed group, which
  // would ask for the offset.
  EXPECT_EQ(receiver().queryFrames(), 0u);
}

TEST_F(UploadTest, RefusalsLeaveTheRunningTransferAlone) {
  rig->watch.dropLink();
  loop().runUntilIdle();
  auto offline = start(patternFile(10));
  ASSERT_EQ(offline->failures.size(), 1u);
  EXPECT_EQ(offline->failures[0], (std::pair<int, std::string>{18, "蓝牙未连接"}));
  ASSERT_TRUE(rig->connect());

  const Bytes data = patternFile(30 * P);
  auto run = start(data);
  // The first transfer is still in its start delay here, with no frame written, and already counts
  // as running.
  auto second = start(patternFile(5), "other.bin");
  ASSERT_EQ(second->failures.size(), 1u);
  EXPECT_EQ(second->failures[0], (std::pair<int, std::string>{16, "有文件在上传"}));
  ASSERT_TRUE(runUntilEnded(*run));
  EXPECT_EQ(run->successes, 1);
  expectReceived(data);
}

TEST_F(UploadTest, CancelledTransferWritesNothingMoreAndReportsNothing) {
  const Bytes first(50 * P, 0xAA);
  const Bytes second(20 * P, 0xBB);
  auto old = start(first, "a.bin");
  // Seven of the 15 frames of a group are out, so frames are still to be written and no reply has
  // come when the cancel arrives.
  loop().runUntil([&] { return written(0xD2) >= 7; }, 1min);  // in the middle of group 0
  PelkoUpload::instance().cancelUp();
  // Taken after the cancel: any data frame from this index on has to belong to the second file.
  const std::size_t before = frames().size();
  const std::size_t oldProgress = old->progress.size();
  auto fresh = start(second, "b.bin");
  ASSERT_TRUE(runUntilEnded(*fresh));
  loop().advance(2min);
  EXPECT_EQ(fresh->successes, 1);
  expectReceived(second, "b.bin");
  for (std::size_t i = before; i < frames().size(); ++i) {
    const Bytes& f = frames()[i];
    if (f[0] == 0xD2) {
      // In a data frame the payload begins at index 2, so this byte tells the two files apart.
      EXPECT_EQ(f[2], 0xBB) << "frame " << i << " belongs to the cancelled file";
    }
  }
  // A cancel is silent: the old run gets neither success nor failure, and the caller has to know
  // that it cancelled.
  EXPECT_FALSE(old->ended());
  EXPECT_EQ(old->progress.size(), oldProgress);
}

TEST_F(UploadTest, CancelDuringTheStartDelaySendsNoStartFrame) {
  auto run = start(patternFile(10));
  // One second lies inside the three-second delay, so the cancel has to stop the pending start
  // itself.
  loop().advance(1s);
  PelkoUpload::instance().cancelUp();
  loop().advance(1min);
  EXPECT_EQ(written(0xD1), 0u);
  EXPECT_FALSE(run->ended());
  // No reply callback may stay behind, since a later frame with the same opcode would reach the
  // cancelled transfer.
  EXPECT_EQ(PelkoUploadNotice::instance().callbackCount(), 0u);
}

TEST_F(UploadTest, PayloadSizeOfZeroNeverDivides) {
  // The engine's payload size never drops below 13; the layout itself guards 0.
  LinkGlobals::instance().setPayloadSize(0);
  // The setter raises a too small value to the minimum, so the transfer that follows runs with a
  // usable size.
  EXPECT_EQ(payloadSize(), LinkGlobals::kMinPayloadSize);
  const Bytes data = patternFile(1000);
  auto run = start(data);
  ASSERT_TRUE(runUntilEnded(*run));
  EXPECT_EQ(run->successes, 1);
  expectReceived(data);
}

}  // namespace
}  // namespace pelko::testing

namespace pelko::testing {
namespace {

// What a transfer writes to the day log, byte for byte, as a digest: a clean
// megabyte, then one whose group reply carries a wrong CRC (the offset query
// and resumption). Speed work on the transfer and the day log must leave
// both logs exactly as they are.
TEST_F(UploadTest, TransferDayLogStaysByteForByteTheSame) {
  // The digest begins with the log's size in bytes: the resumed log is 361540 - 360649 = 891 bytes
  // longer than the clean one.
  struct Case {
    const char* label;
    bool corruptGroupCrc;
    const char* digest;
  };
  const Case cases[] = {{"clean", false, "360649:3a9515c5dfda8350"}, {"resumed", true, "361540:3532d7d640b9b071"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reset();
    // The payload size is pinned because it decides how the file is split into frames and groups,
    // and with that what gets logged.
    LinkGlobals::instance().setPayloadSize(234);
    if (c.corruptGroupCrc) receiver().corruptCrc(FileProtocol::middle);
    // Size and seed are part of the expected result; another pattern would call for new digests.
    const Bytes data = patternFile(1 << 20, 42);
    auto run = start(data);
    ASSERT_TRUE(runUntilEnded(*run));
    ASSERT_EQ(run->successes, 1);
    // The log is read from the environment of this case, so it has to be taken before the next
    // reset.
    EXPECT_EQ(sizeAndDigest(dayLogContent(rig->env)), c.digest);
  }
}

}  // namespace
}  // namespace pelko::testing
