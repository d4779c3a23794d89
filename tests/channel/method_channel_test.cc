// Method channels over a messenger pair whose two sides are two event loops on
// one virtual clock, driven by the test: every delivery is a later task, in
// order, and results complete once.
#include "platform/channel/method_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/event_loop.h"

namespace pelko::channel {
namespace {

// Runs a messenger pair by hand, one event loop per end, and checks when and how calls, replies
// and diagnostics arrive. Each end of the pair is given a function that posts to its own loop, so
// a message sent from one side waits until the test runs the other. Tests put a sender on the
// first end and usually a receiver on the second, then run one loop alone to look at a halfway
// state or runAll() to finish. Diagnostics of both ends go into one shared list.
class TwoSides : public ::testing::Test {
 protected:
  TwoSides()
      : a(clock),
        b(clock),
        pair([this](std::function<void()> t) { a.post(std::move(t)); },
             [this](std::function<void()> t) { b.post(std::move(t)); },
             [this](std::string_view l) { diagnostics.emplace_back(l); },
             [this](std::string_view l) { diagnostics.emplace_back(l); }) {}

  void runAll() {
    // The sum runs both loops on each pass, where a logical or would skip the second after the
    // first had work. A handler on one side may post a reply to the other, so the loop ends only
    // after a pass in which neither ran a task.
    while (a.runUntilIdle() + b.runUntilIdle() > 0) {
    }
  }

  // Declaration order matters: the loops take the clock, and the pair's callbacks use the loops
  // and the diagnostics. With the pair last, it is built after them and destroyed before them.
  VirtualClock clock;
  EventLoop a, b;  // a: the first end's side, b: the second's
  std::vector<std::string> diagnostics;
  MessengerPair pair;
};

TEST_F(TwoSides, CallsArriveLaterInOrderAndByName) {
  MethodChannel sender(pair.first(), "com.vorlane.app/sdk");
  MethodChannel receiver(pair.second(), "com.vorlane.app/sdk");
  // Differs from the receiver's name in letter case alone.
  MethodChannel other(pair.second(), "com.vorlane.app/SDK");
  std::vector<std::string> got, otherGot;
  receiver.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult>) {
    got.push_back(call.method + "=" + describe(call.arguments));
  });
  other.setMethodCallHandler(
      [&](const MethodCall& call, std::unique_ptr<MethodResult>) { otherGot.push_back(call.method); });
  for (int i = 0; i < 100; ++i) sender.invokeMethod(std::string("m").append(std::to_string(i)), Value(i));
  EXPECT_TRUE(got.empty());  // nothing inline
  // The sender's own loop has nothing to do, as the calls wait on the receiving side.
  EXPECT_EQ(a.runUntilIdle(), 0u);
  b.runUntilIdle();
  ASSERT_EQ(got.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], std::string("m").append(std::to_string(i)).append("=").append(std::to_string(i)));
  EXPECT_TRUE(otherGot.empty());  // names compared exactly
}

TEST_F(TwoSides, ArgumentsCrossByCopy) {
  MethodChannel sender(pair.first(), "c");
  MethodChannel receiver(pair.second(), "c");
  Value seen;
  receiver.setMethodCallHandler(
      [&](const MethodCall& call, std::unique_ptr<MethodResult>) { seen = call.arguments; });
  Value argument(Value::Bytes(1000, 7));
  sender.invokeMethod("bytes", argument);
  (*argument.mutableBytes())[0] = 9;  // the sender's change after sending stays its own
  runAll();
  // The first byte was set to 9 before delivery, yet the handler saw 7 throughout, so the copy was
  // made when the call was sent.
  EXPECT_EQ(seen, Value(Value::Bytes(1000, 7)));
}

TEST_F(TwoSides, RepliesArriveOnceLaterOnTheCallersSide) {
  MethodChannel sender(pair.first(), "c");
  MethodChannel receiver(pair.second(), "c");
  // The handler owns the result, so a result it neither completes nor moves elsewhere is destroyed
  // when it returns. That is how "drop" is made.
  receiver.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method == "ok") result->success(Value("fine"));
    if (call.method == "err") result->error("E", "went wrong", Value(3));
    if (call.method == "ni") result->notImplemented();
    if (call.method == "twice") {
      result->success(Value(1));
      result->success(Value(2));
    }
    // "drop": the result goes away without completion.
  });
  std::vector<std::string> replies;
  // Builds a callback that writes a reply as tag:kind:value:code:message:details, for example
  // "err:1:null:E:went wrong:3". The tag is captured by copy because the callback runs long after
  // record() has returned.
  auto record = [&](std::string tag) {
    return [&, tag](MethodReply r) {
      replies.push_back(tag + ":" + std::to_string(static_cast<int>(r.kind)) + ":" + describe(r.value) +
                        ":" + r.code + ":" + r.message + ":" + describe(r.details));
    };
  };
  for (const char* m : {"ok", "err", "ni", "twice", "drop"}) sender.invokeMethod(m, Value(), record(m));
  // Runs the handlers but not the caller's loop, so the five replies are already sent and still
  // counted as pending.
  b.runUntilIdle();
  EXPECT_TRUE(replies.empty());  // replies are tasks of the caller's side
  EXPECT_EQ(pair.firstStats().pendingReplies, 5u);
  runAll();
  // A dropped result arrives as kind 0 with a null value, the same as a success without a value,
  // so the caller still gets an answer. For "twice" the first value wins.
  EXPECT_EQ(replies, (std::vector<std::string>{"ok:0:fine:::null", "err:1:null:E:went wrong:3",
                                               "ni:2:null:::null", "twice:0:1:::null",
                                               "drop:0:null:::null"}));
  EXPECT_EQ(pair.firstStats().pendingReplies, 0u);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0], "the result of \"twice\" was completed twice; the second was ignored");
}

TEST_F(TwoSides, ACallWithoutHandlerIsAnsweredNotImplemented) {
  MethodChannel sender(pair.first(), "nobody");
  std::optional<MethodReply> reply;
  sender.invokeMethod("x", Value(), [&](MethodReply r) { reply = r; });
  // No reply callback here, but the missing handler is still reported, which makes two
  // diagnostics.
  sender.invokeMethod("y", Value());
  runAll();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->kind, MethodReply::Kind::kNotImplemented);
  EXPECT_EQ(diagnostics.size(), 2u);
  EXPECT_EQ(diagnostics[0], "no handler for channel \"nobody\"; answered not implemented");
}

TEST_F(TwoSides, AHandlerMayBeReplacedOrRemoved) {
  MethodChannel sender(pair.first(), "c");
  MethodChannel receiver(pair.second(), "c");
  int first = 0, second = 0;
  receiver.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult>) {
    ++first;
    // The handler replaces itself while it is running. The call already in progress counts for the
    // old one, and the second, sent before the switch, goes to whichever handler is set at
    // delivery.
    receiver.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult>) { ++second; });
  });
  sender.invokeMethod("a", Value());
  sender.invokeMethod("b", Value());
  runAll();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  receiver.setMethodCallHandler(nullptr);
  EXPECT_EQ(pair.secondStats().handlers, 0u);
}

TEST_F(TwoSides, UndecodableCallsAndRepliesTakeTheFailurePath) {
  MethodChannel receiver(pair.second(), "c");
  int calls = 0;
  receiver.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult>) { ++calls; });
  std::vector<std::uint8_t> answer;
  // Sent below the method channel, since 0x2A is an unknown tag and invokeMethod would not produce
  // it. The handler must not run, and the sender must still get an error reply.
  pair.first().send("c", {0x2A}, [&](std::vector<std::uint8_t> r) { answer = r; });
  // A peer that answers with bytes that are no reply.
  pair.first().setMessageHandler("back", [](std::vector<std::uint8_t>, BinaryMessenger::Reply reply) {
    reply({0x07});
  });
  std::optional<MethodReply> reply;
  // The channel is a temporary that is gone after this statement, yet its reply callback is still
  // called later.
  MethodChannel(pair.second(), "back").invokeMethod("m", Value(), [&](MethodReply r) { reply = r; });
  runAll();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(decodeReply(answer)->kind, MethodReply::Kind::kError);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->code, "channel-error");
}

TEST_F(TwoSides, ReplyLessInvokesKeepNoState) {
  MethodChannel sender(pair.first(), "c");
  MethodChannel receiver(pair.second(), "c");
  int n = 0;
  receiver.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) {
    ++n;
    // Odd calls are completed and even ones dropped, so both ways of ending a result are covered.
    if (n % 2) r->success(Value(n));  // every other result dropped
  });
  for (int i = 0; i < 100000; ++i) {
    sender.invokeMethod("m", Value(i));
    // Draining after each thousand calls keeps the queue short; with i counted from 0, the first
    // drain follows call 999.
    if (i % 1000 == 999) runAll();
  }
  runAll();
  EXPECT_EQ(n, 100000);
  // Calls without a callback must not leave an entry behind, whether their result was completed or
  // dropped. The one handler left is the receiver's own.
  EXPECT_EQ(pair.firstStats().pendingReplies, 0u);
  EXPECT_EQ(pair.secondStats().pendingReplies, 0u);
  EXPECT_EQ(pair.firstStats().handlers, 0u);
  EXPECT_EQ(pair.secondStats().handlers, 1u);
}

}  // namespace
}  // namespace pelko::channel
