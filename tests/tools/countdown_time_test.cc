/*
 * Checks a countdown that logs the seconds left at every one-second tick and calls back once when
 * they are used up. The tests start it, advance virtual time and compare the moments of expiry and
 * the logged lines. Restarting, cancelling and destroying it in its own callback are covered too.
 */
#include "logic/tools/countdown_time.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/day_log_reader.h"

using namespace std::chrono_literals;

namespace {

class CountdownTest : public ::testing::Test {
 protected:
  pelko::EngineEnv env;
  pelko::Runtime::Bind bind{&env.runtime()};
  long elapsedSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(env.clock().now().time_since_epoch()).count();
  }
};

TEST_F(CountdownTest, FiveSecondsLogTicksInOrderAndExpireOnceAtFive) {
  pelko::CountdownTime countdown(5);
  std::vector<long> expiredAt;
  countdown.start([&] { expiredAt.push_back(elapsedSeconds()); });
  env.loop().advance(20s);
  EXPECT_EQ(expiredAt, std::vector<long>{5});
  // The first stop line comes from start, before any tick, and the last from the expiry. In
  // between, the ticks at 1 s to 5 s log 4 down to 0, so a count of 5 expires with the line for 0.
  EXPECT_EQ(pelko::testing::dayLogTexts(env),
            (std::vector<std::string>{"停止倒计时", "倒计时4", "倒计时3", "倒计时2", "倒计时1",
                                      "倒计时0", "停止倒计时"}));
}

TEST_F(CountdownTest, LabelPrefixesEveryTick) {
  pelko::CountdownTime countdown(1, "CmdId.alarm5");
  countdown.start([] {});
  env.loop().advance(1s);
  auto texts = pelko::testing::dayLogTexts(env);
  // The three lines are the stop line of start, one tick and the stop line of the expiry; the tick
  // is therefore at index 1.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], "CmdId.alarm5倒计时0");
}

TEST_F(CountdownTest, ZeroOrNegativeExpiresAtFirstTick) {
  for (int n : {0, -3}) {
    pelko::CountdownTime countdown(n);
    long start = elapsedSeconds();
    long at = -1;
    countdown.start([&] { at = elapsedSeconds(); });
    env.loop().advance(5s);
    // The count is lowered before it is tested, so even 0 or -3 waits for the first tick and
    // expires after one second, not inside start.
    EXPECT_EQ(at - start, 1) << n;
  }
}

TEST_F(CountdownTest, RestartKeepsTheCountAndOnlyShiftsThePhase) {
  pelko::CountdownTime countdown(5);
  std::vector<pelko::Duration> at;
  countdown.start([&] { at.push_back(env.clock().now().time_since_epoch()); });
  env.loop().advance(2500ms);  // ticks at 1 s and 2 s: 3 left
  countdown.start([&] { at.push_back(env.clock().now().time_since_epoch()); });
  env.loop().advance(10s);
  ASSERT_EQ(at.size(), 1u);
  // The restart at 2.5 s keeps the 3 seconds left and ticks at 3.5, 4.5 and 5.5 s. Starting over
  // from 5 would have expired at 7.5 s.
  EXPECT_EQ(at[0], pelko::Duration(5500ms));
  // Started again after expiry: the count goes negative and expires a second later.
  countdown.start([&] { at.push_back(env.clock().now().time_since_epoch()); });
  env.loop().advance(3s);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[1], pelko::Duration(13500ms));  // one second after the restart at 12.5 s
  EXPECT_EQ(countdown.seconds(), -1);
}

TEST_F(CountdownTest, CancelStopsItAndMayBeCalledAnyTime) {
  pelko::CountdownTime never(3);
  never.cancelTimer();  // only logs
  bool expired = false;
  {
    pelko::CountdownTime countdown(3);
    countdown.start([&] { expired = true; });
    env.loop().advance(2s);
    countdown.cancelTimer();
    countdown.cancelTimer();
  }
  auto owned = std::make_unique<pelko::CountdownTime>(2);
  // The object is gone when the callback returns, so the countdown must not touch its own members
  // after calling it.
  owned->start([&] { owned.reset(); });  // the expiry may destroy its own countdown
  env.loop().advance(10s);
  EXPECT_FALSE(expired);
  EXPECT_EQ(owned, nullptr);
}

}  // namespace
