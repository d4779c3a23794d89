// The reply dispatcher and the notify routing, against the simulated central.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "logic/link/pelko_global_notice.h"
#include "tests/link/connected_link.h"

using namespace std::chrono_literals;

namespace pelko::testing {
namespace {

// Collects what one registration gets: whole frames, expiries of its countdown and failure texts,
// so a test can tell which of the three ways a command ended.
struct Received {
  std::vector<BleBytes> frames;
  int timeouts = 0;
  std::vector<std::string> failures;
};

class DispatcherTest : public ::testing::Test {
 protected:
  // A failed assertion here makes the framework skip the test body, so no test runs on a half-made
  // link.
  void SetUp() override { ASSERT_TRUE(link.connect()); }

  PelkoGlobalNotice& notice() { return PelkoGlobalNotice::instance(); }

  // Registers a reply callback that records into `r` and returns `outcome`, which decides how the
  // dispatcher goes on after the frame. `r` is captured by reference and must outlive every run of
  // the loop that can still reach the registration.
  void expect(CmdId id, int sequence, Received& r, int outTime = 5,
              ReplyOutcome outcome = ReplyOutcome::handled()) {
    notice().setCallBack(
        id, sequence,
        [&r, outcome](const Bytes& frame, int code) {
          EXPECT_EQ(code, 0);
          r.frames.push_back(frame);
          return outcome;
        },
        [&r] { ++r.timeouts; }, outTime, [&r](const std::string& text) { r.failures.push_back(text); });
  }

  void send(const BleBytes& n) {
    ASSERT_TRUE(link.watch.send(n));
    // Routing goes through the loop, so expectations straight after the notification would
    // otherwise see the state before it.
    link.settle();
  }

  LinkEngine link;
};

TEST_F(DispatcherTest, ReplyInOnePieceReachesItsSequenceOnceAndIsRemoved) {
  Received r;
  expect(CmdId::alarm, 9, r);
  const BleBytes frame = replyFrame(CmdId::alarm, 9, {1, 2, 3});
  send(frame);
  ASSERT_EQ(r.frames.size(), 1u);
  // The callback gets the frame as sent, with head and trailer: 11 + 3 + 2 = 16 bytes.
  EXPECT_EQ(r.frames[0], frame);
  // Ordinary commands are keyed by their sequence number written in decimal.
  EXPECT_FALSE(notice().hasCallBack("9"));
  EXPECT_FALSE(notice().hasRunningCountdown("9"));
  link.env.loop().advance(10s);
  EXPECT_EQ(r.timeouts, 0);

  // The same frame again finds nobody.
  send(frame);
  EXPECT_EQ(r.frames.size(), 1u);
  EXPECT_TRUE(link.logged("监听不到返回"));
}

TEST_F(DispatcherTest, ReplyInThreePiecesIsDeliveredAfterTheLastWithoutThePrefixes) {
  Received r;
  expect(CmdId::screen, 12, r);
  BleBytes payload;
  for (int i = 0; i < 30; ++i) payload.push_back(static_cast<std::uint8_t>(0x40 + i));
  const BleBytes frame = replyFrame(CmdId::screen, 12, payload);  // 11 + 30 + 2 bytes
  // The 43 bytes are cut into 20, 15 and 8. The second and third piece start with C2 or C3 and the
  // sequence byte, which must be gone from the joined frame.
  BleBytes first(frame.begin(), frame.begin() + 20);
  BleBytes middle = {0xC2, 12};
  middle.insert(middle.end(), frame.begin() + 20, frame.begin() + 35);
  BleBytes last = {0xC3, 12};
  last.insert(last.end(), frame.begin() + 35, frame.end());
  send(first);
  send(middle);
  EXPECT_TRUE(r.frames.empty());
  send(last);
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.frames[0], frame);
}

TEST_F(DispatcherTest, SequenceByteWithBitSevenMatchesTheRegistrationWithoutIt) {
  Received r;
  expect(CmdId::disturb, 5, r);
  // 0x85 is 5 with the top bit set; the dispatcher has to ignore that bit to find key 5.
  send(replyFrame(CmdId::disturb, 0x85));
  EXPECT_EQ(r.frames.size(), 1u);
}

TEST_F(DispatcherTest, LateReplyAfterTheCountdownStillReachesItsCallback) {
  Received r;
  expect(CmdId::alarm, 3, r);
  // Past the five-second limit. Expiry is reported once but leaves the callback registered.
  link.env.loop().advance(7s);
  EXPECT_EQ(r.timeouts, 1);
  send(replyFrame(CmdId::alarm, 3));
  EXPECT_EQ(r.frames.size(), 1u);
}

TEST_F(DispatcherTest, HealthSyncKeyCompletesWithOrWithoutTrailerFeedsProgressAndStays) {
  Received r;
  // Registered with sequence 40, yet frames 41 and 42 arrive here, because this command is keyed
  // by its id and not by its sequence.
  notice().setCallBack(
      CmdId::healthSync, 40,
      [&r](const Bytes& frame, int) {
        r.frames.push_back(frame);
        return ReplyOutcome::handled();
      },
      [] {}, 0);
  std::vector<std::int64_t> progress;
  notice().progressCallBack = [&](std::int64_t n) { progress.push_back(n); };

  BleBytes payload(30, 0x11);
  const BleBytes bare = replyFrame(CmdId::healthSync, 41, payload, 0, /*withTrailer=*/false);  // 41 bytes
  BleBytes first(bare.begin(), bare.begin() + 25);
  // Starting two bytes early makes room for the piece head, which overwrites bytes 23 and 24
  // already sent in the first piece. That leaves 18 bytes, 16 of them new, hence progress 25 and
  // 16, together the 41 of the frame.
  BleBytes last(bare.begin() + 23, bare.end());  // a two-byte piece head, then the rest
  last[0] = 0xC3;
  last[1] = 41;
  send(first);
  send(last);
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.frames[0], bare);
  EXPECT_EQ(progress, (std::vector<std::int64_t>{25, 16}));

  // Under its command id the callback stays for the next frame, which may
  // carry the two final bytes.
  send(replyFrame(CmdId::healthSync, 42, payload));
  EXPECT_EQ(r.frames.size(), 2u);
  EXPECT_TRUE(notice().hasCallBack("CmdId.healthSync"));
}

TEST_F(DispatcherTest, BindingKeyNeedsTheTrailerStaysRegisteredAndIsNeverLoggedWhole) {
  Received r;
  expect(CmdId::binding, 20, r, 20);
  const BleBytes payload = {0x0A, 0x06, 0x39, 0x38, 0x37, 0x36, 0x35, 0x34};  // a code "987654"
  // For this command the frame is complete only with its two final bytes: 19 arrive where 21 are
  // needed, so nothing is delivered.
  send(replyFrame(CmdId::binding, 21, payload, 0, /*withTrailer=*/false));
  EXPECT_TRUE(r.frames.empty());
  EXPECT_TRUE(link.logged("长度匹配不正确"));

  // In two pieces: the later piece carries no command id.
  const BleBytes frame = replyFrame(CmdId::binding, 22, payload);
  // Fourteen bytes are the head and three payload bytes past it, so the cut falls inside the code:
  // 39 38 37 here, 36 35 34 in the next piece.
  send(BleBytes(frame.begin(), frame.begin() + 14));
  BleBytes rest = {0xC3, 22};
  rest.insert(rest.end(), frame.begin() + 14, frame.end());
  send(rest);
  send(replyFrame(CmdId::binding, 23, payload));
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_TRUE(notice().hasCallBack("CmdId.binding"));

  // The log prints bytes both in hex and in decimal, so each run of three digits is searched in
  // both forms, 39, 38, 37 also as 57, 56, 55.
  for (const std::string& line : link.log()) {
    EXPECT_EQ(line.find("39, 38, 37"), std::string::npos) << line;
    EXPECT_EQ(line.find("57, 56, 55"), std::string::npos) << line;
    EXPECT_EQ(line.find("37, 36, 35"), std::string::npos) << line;
    EXPECT_EQ(line.find("55, 54, 53"), std::string::npos) << line;
  }
  // 0x16 is sequence 22. A later piece shows only its two-byte head, a whole frame its eleven head
  // bytes, where 19 is the length 8 + 11.
  EXPECT_TRUE(link.logged("读取的设备信息是>>>>>>[c3, 16, **"));
  EXPECT_TRUE(link.logged("开始回掉CmdId.binding22数据:[193, 22, 1, 1, 0, 5, 19, 0, 0, 0, 0, **"));
}

TEST_F(DispatcherTest, SecondBindingRegistrationLeavesTheFirstCountdownRunning) {
  Received first, second;
  expect(CmdId::binding, 30, first, 20);
  link.env.loop().advance(10s);
  expect(CmdId::binding, 31, second, 20);
  // The first registration is now 21 s old and past its 20 s, the second only 11 s. Both share one
  // key, so the second must not cancel or restart the first countdown.
  link.env.loop().advance(11s);
  EXPECT_EQ(first.timeouts, 1);
  EXPECT_EQ(second.timeouts, 0);
  EXPECT_TRUE(first.failures.empty());
  link.env.loop().advance(10s);
  EXPECT_EQ(second.timeouts, 1);
}

TEST_F(DispatcherTest, ReplyThatCannotBeDecodedEndsTheCommandThroughItsFailurePath) {
  Received r;
  // The callback still gets the frame, but its outcome makes the dispatcher report a failure and
  // stop the countdown, so the command ends once and no timeout follows.
  expect(CmdId::monitor, 7, r, 5, ReplyOutcome::failed());
  send(replyFrame(CmdId::monitor, 7, {0xFF, 0xFF}));
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.failures, std::vector<std::string>{"数据错误"});
  link.env.loop().advance(30s);
  EXPECT_EQ(r.timeouts, 0);
  EXPECT_EQ(r.failures.size(), 1u);
}

TEST_F(DispatcherTest, SequenceComingRoundEndsTheWaitingCommandOnceAndKeepsTheNewReply) {
  Received older, newer;
  expect(CmdId::alarm, 5, older);
  link.env.loop().advance(2s);
  expect(CmdId::screen, 5, newer);
  // Taking over sequence 5 ends the older command at once, three seconds before its own limit.
  EXPECT_EQ(older.failures, std::vector<std::string>{"超时"});
  // Six seconds after the older registration and four after the newer, so only the older countdown
  // could have expired by now.
  link.env.loop().advance(4s);
  EXPECT_EQ(older.timeouts, 0);  // cancelled, not expired
  send(replyFrame(CmdId::screen, 5));
  EXPECT_TRUE(older.frames.empty());
  EXPECT_EQ(newer.frames.size(), 1u);
  link.env.loop().advance(30s);
  EXPECT_EQ(older.failures.size(), 1u);
  EXPECT_EQ(older.timeouts, 0);

  // A registration whose countdown has run out has ended: replacing it ends
  // nothing.
  Received done, next;
  expect(CmdId::alarm, 6, done);
  link.env.loop().advance(6s);
  expect(CmdId::alarm, 6, next);
  EXPECT_TRUE(done.failures.empty());
}

TEST_F(DispatcherTest, DeviceNoticesGoToUpdateNoticeOnly) {
  Received r;
  expect(CmdId::alarm, 8, r);
  // The frame carries the waiting command's sequence, 8, but another command id. It must not count
  // as the reply, so the countdown goes on.
  send(replyFrame(CmdId::event, 8, {}));
  EXPECT_TRUE(r.frames.empty());
  EXPECT_TRUE(notice().hasRunningCountdown("8"));
  EXPECT_FALSE(link.logged("开始回掉"));
}

TEST_F(DispatcherTest, FrameBeyondTheCapIsDroppedWithItsPieces) {
  Received r;
  expect(CmdId::healthSync, 50, r, 0);
  BleBytes head = replyFrame(CmdId::healthSync, 50, {}, 0, false);
  const std::uint32_t huge = static_cast<std::uint32_t>(PelkoGlobalNotice::kMaxFrameBytes + 1);
  // Overwrites the four length bytes, lowest first, so the head announces one byte more than the
  // cap allows.
  head[6] = huge & 0xFF;
  head[7] = (huge >> 8) & 0xFF;
  head[8] = (huge >> 16) & 0xFF;
  head[9] = (huge >> 24) & 0xFF;
  head.resize(200, 0x22);
  send(head);
  EXPECT_TRUE(link.logged("帧超出长度上限"));
  // A later piece for the dropped frame has nothing left to extend and must not start a frame of
  // its own.
  send(BleBytes{0xC2, 50, 1, 2, 3});
  EXPECT_TRUE(r.frames.empty());
  // The key works again from the next first piece.
  send(replyFrame(CmdId::healthSync, 50, {9}));
  EXPECT_EQ(r.frames.size(), 1u);
}

class Sink final : public PelkoListen {
 public:
  void addTask(std::vector<std::uint8_t> n) override { got.push_back(std::move(n)); }
  std::vector<BleBytes> got;
};

TEST_F(DispatcherTest, RoutingByFirstByte) {
  // Three first bytes are tried: D3 reaches this sink unchanged, DA is logged but goes to neither
  // the sink nor the queue, and an empty notification has no first byte to route by.
  Sink upload;
  link.manager().uploadNotice = &upload;
  send(BleBytes{0xD3, 0x01, 0x02});
  send(BleBytes{0xDA, 0x01});
  send(BleBytes{});
  EXPECT_EQ(upload.got, (std::vector<BleBytes>{{0xD3, 0x01, 0x02}}));
  EXPECT_EQ(notice().queuedNotices(), 0u);
  EXPECT_FALSE(link.logged("需要接收的长度"));
  EXPECT_TRUE(link.logged("读取的设备信息是>>>>>>[da, 01]"));
  // The sink is local while the manager lives on in the fixture, so the pointer is cleared before
  // the sink goes away.
  link.manager().uploadNotice = nullptr;
}

}  // namespace
}  // namespace pelko::testing
