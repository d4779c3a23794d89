// The command retry against the simulated central: resends, failure, the
// restart request, and the sequence number coming round.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "logic/link/link_globals.h"
#include "logic/link/pelko_retry.h"
#include "logic/link/pelko_transport.h"
#include "tests/link/connected_link.h"

using namespace std::chrono_literals;

namespace pelko::testing {
namespace {

// Collects what the callbacks of one command report. failures and failedAt grow together, so
// failedAt[i] is the second at which failures[i] came in. The callbacks hold a reference to it, so
// it must outlive the loop steps that can still call them.
struct Outcome {
  int replies = 0;
  std::vector<std::string> failures;
  std::vector<long> failedAt;
};

class RetryTest : public ::testing::Test {
 protected:
  // The handler is set only once the link is connected, so writes holds none of the connecting
  // traffic and writes[0] is the first piece of a command.
  void SetUp() override {
    ASSERT_TRUE(link.connect());
    // The watch notes when each piece arrives.
    link.watch.handler = [this](const BleBytes& piece) {
      // Recorded before answer runs, since answer may send a reply from inside this call. An empty
      // answer makes a silent watch.
      writes.push_back({link.seconds(), piece});
      if (answer) answer(piece);
    };
  }

  // Starts one alarm command through a retry; returns its sequence number.
  int command(Outcome& out, ReplyOutcome outcome = ReplyOutcome::handled()) {
    // Making the head takes the next sequence number: with the counter at seq - 1 it gets seq,
    // which the test of the number coming round relies on.
    HeadModel head(CmdId::alarm);
    auto frames = PelkoTransport().seedData(head, nullptr);
    auto retry = PelkoRetry::create();
    retry->setCallBack(
        head.cmdId, head.sequence,
        [&out, outcome](const Bytes&, int) {
          ++out.replies;
          return outcome;
        },
        [this, &out](const std::string& text) {
          out.failures.push_back(text);
          out.failedAt.push_back(link.seconds());
        });
    retry->requestDevice(frames);
    link.settle();
    return head.sequence;
  }

  void reply(int sequence) {
    ASSERT_TRUE(link.watch.send(replyFrame(CmdId::alarm, static_cast<std::uint8_t>(sequence))));
    link.settle();
  }

  std::vector<long> writeTimes() const {
    std::vector<long> t;
    for (const auto& w : writes) t.push_back(w.first);
    return t;
  }

  LinkEngine link;
  std::vector<std::pair<long, BleBytes>> writes;
  std::function<void(const BleBytes&)> answer;
};

TEST_F(RetryTest, ReplyWithinFiveSecondsEndsTheCommandWithoutResend) {
  // A count other than 0 is planted so that the 0 checked at the end shows that the reply cleared
  // it.
  PelkoRetry::setRetryFailureCount(7);
  Outcome out;
  const long t0 = link.seconds();
  answer = [this](const BleBytes& piece) {
    // A simple handler: answer every command at once under its sequence.
    link.watch.send(replyFrame(CmdId::alarm, piece[1]));
  };
  command(out);
  link.env.loop().advance(30s);
  EXPECT_EQ(out.replies, 1);
  EXPECT_TRUE(out.failures.empty());
  EXPECT_EQ(writeTimes(), std::vector<long>{t0});
  EXPECT_EQ(PelkoRetry::retryFailureCount(), 0);
}

// Writes fall at 0, 5, 10, 15 and 20 s and the failure at 25 s, once the last resend has also had
// its five seconds. Hence nothing has failed at 24 s, and at 26 s it has.
TEST_F(RetryTest, SilentWatchGetsFourResendsThenTimeoutAndALateReplyStillArrives) {
  Outcome out;
  const long t0 = link.seconds();
  const int seq = command(out);
  link.env.loop().advance(24s);
  EXPECT_TRUE(out.failures.empty());
  link.env.loop().advance(2s);
  EXPECT_EQ(writeTimes(), (std::vector<long>{t0, t0 + 5, t0 + 10, t0 + 15, t0 + 20}));
  // A resend repeats the first piece byte for byte, sequence number included, so a reply to either
  // copy finds the same command.
  for (std::size_t i = 1; i < writes.size(); ++i) EXPECT_EQ(writes[i].second, writes[0].second);
  EXPECT_EQ(out.failures, std::vector<std::string>{"超时"});
  EXPECT_EQ(out.failedAt, std::vector<long>{t0 + 25});
  EXPECT_EQ(PelkoRetry::retryFailureCount(), 4);
  // The log counts resends from 0, so four of them are numbered 0 to 3.
  for (int n = 0; n < 4; ++n) EXPECT_TRUE(link.logged("CmdId.alarm 重发第" + std::to_string(n) + "次 发送命令："));
  EXPECT_FALSE(link.logged("重发第4次"));
  EXPECT_TRUE(link.logged("重发3次还失败，取消重发命令"));

  reply(seq);
  EXPECT_EQ(out.replies, 1);
  EXPECT_EQ(out.failures.size(), 1u);
}

TEST_F(RetryTest, ReplyAfterOneResendIsTakenOnceAndTheSecondFindsNobody) {
  Outcome out;
  const int seq = command(out);
  // At 7 s the resend of 5 s is out and the one of 10 s is still to come, hence two writes.
  link.env.loop().advance(7s);
  EXPECT_EQ(writes.size(), 2u);
  reply(seq);
  reply(seq);
  EXPECT_EQ(out.replies, 1);
  EXPECT_TRUE(link.logged("监听不到返回"));
  link.env.loop().advance(30s);
  EXPECT_EQ(writes.size(), 2u);
  EXPECT_TRUE(out.failures.empty());
}

TEST_F(RetryTest, FiftiethResendIsReplacedByTheRestartRequest) {
  int restarts = 0;
  PelkoRetry::setRestartRequest([&] { ++restarts; });
  // The resend due at 5 s would raise 49 to 50; the restart request takes its place and the count
  // goes back to 0. The command itself stays alive and resends at 10 s.
  PelkoRetry::setRetryFailureCount(49);
  Outcome out;
  const long t0 = link.seconds();
  command(out);
  link.env.loop().advance(6s);
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(PelkoRetry::retryFailureCount(), 0);
  EXPECT_EQ(writeTimes(), std::vector<long>{t0});  // the resend at 5 s was replaced
  link.env.loop().advance(5s);
  EXPECT_EQ(writeTimes(), (std::vector<long>{t0, t0 + 10}));
  EXPECT_EQ(restarts, 1);
}

TEST_F(RetryTest, ReplyThatCannotBeDecodedFailsOnceAndIsNotResent) {
  Outcome out;
  const int seq = command(out, ReplyOutcome::failed());
  reply(seq);
  link.env.loop().advance(30s);
  EXPECT_EQ(out.replies, 1);
  EXPECT_EQ(out.failures, std::vector<std::string>{"数据错误"});
  EXPECT_EQ(writes.size(), 1u);
}

TEST_F(RetryTest, SequenceComingRoundEndsTheEarlierCommandWhichNeverResends) {
  Outcome older, newer;
  const int seq = command(older);
  link.env.loop().advance(3s);
  // Puts the counter back so that the next command gets seq again while the older one, 3 s old, is
  // still waiting.
  LinkGlobals::instance().setSequenceCounter(seq - 1);
  ASSERT_EQ(command(newer), seq);
  EXPECT_EQ(older.failures, std::vector<std::string>{"超时"});
  const std::size_t sent = writes.size();
  // This is 7 s after the older command but only 4 s after the newer one, so a write here could
  // only be the older one's resend; the newer one's is due a second later.
  link.env.loop().advance(4s);  // past the earlier command's first time-out
  EXPECT_EQ(writes.size(), sent);  // it resent nothing
  reply(seq);
  EXPECT_EQ(newer.replies, 1);
  EXPECT_EQ(older.replies, 0);
  link.env.loop().advance(30s);
  EXPECT_EQ(older.failures.size(), 1u);
  EXPECT_TRUE(newer.failures.empty());
}

TEST_F(RetryTest, CommandWhileDisconnectedFailsAtOnce) {
  link.manager().deviceState = BleConnectionState::disconnected;
  Outcome out;
  command(out);
  EXPECT_EQ(out.failures, std::vector<std::string>{"超时"});
  EXPECT_TRUE(link.logged("蓝牙未连接"));
  link.env.loop().advance(30s);
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(out.failures.size(), 1u);
}

}  // namespace
}  // namespace pelko::testing
