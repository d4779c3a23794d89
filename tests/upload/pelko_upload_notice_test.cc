// The reply queue of file transfers: one callback per opcode, one countdown
// for the opcode registered last.
#include "logic/upload/pelko_upload_notice.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/engine_env.h"

namespace pelko {
namespace {

using namespace std::chrono_literals;

// Drives the reply queue with hand-made frames on the test's own loop and records each callback as
// a labelled line, so that the order and number of calls can be compared.
class NoticeTest : public ::testing::Test {
 protected:
  EngineEnv env;
  // Members are built in the order written: the runtime must exist before it is bound, and it is
  // unbound before it is destroyed.
  Runtime::Bind bind{&env.runtime()};
  PelkoUploadNotice& notice = PelkoUploadNotice::instance();
  std::vector<std::string> calls;

  // The label is copied into the callback, and the line joins it with the code: a good frame for
  // "middle" gives "middle:0".
  PelkoUploadNotice::ReplyCallBack reply(std::string label) {
    return [this, label](const Bytes&, int code) { calls.push_back(label + ":" + std::to_string(code)); };
  }
  PelkoUploadNotice::TimeoutCallBack timeout(std::string label) {
    return [this, label] { calls.push_back(label + ":timeout"); };
  }
};

TEST_F(NoticeTest, FrameReachesTheCallbackOfItsOpcodeOnce) {
  // The second registration takes over the countdown but leaves the first callback in place, so
  // start is still waiting at the end.
  notice.setCallBack(FileProtocol::start, reply("start"), timeout("start"));
  notice.setCallBack(FileProtocol::middle, reply("middle"), timeout("middle"));
  notice.addTask({0xD2, 0, 0});
  notice.addTask({0xD2, 0, 0});  // no callback any more
  notice.addTask({});            // skipped
  notice.addTask({0xD5});        // help: nobody waits
  EXPECT_EQ(calls, (std::vector<std::string>{"middle:0"}));
  EXPECT_TRUE(notice.hasCallBack(FileProtocol::start));
  EXPECT_EQ(notice.state(), TaskState::start);
  EXPECT_TRUE(notice.queue().empty());
  // The countdown belonged to middle and stopped with its reply.
  env.loop().advance(30s);
  EXPECT_EQ(calls, (std::vector<std::string>{"middle:0"}));
}

TEST_F(NoticeTest, CountdownRunsOutForTheOpcodeRegisteredLast) {
  notice.setCallBack(FileProtocol::middle, reply("middle"), timeout("middle"));
  notice.setCallBack(FileProtocol::end, reply("end"), timeout("end"));
  env.loop().advance(10s);
  notice.addTask({0xD2, 0, 0});  // not the last opcode: the countdown keeps running
  // At 19 seconds nothing has run out; two seconds later, at 21, the countdown has. Had the middle
  // reply restarted it at 10 seconds, it would still be running then.
  env.loop().advance(9s);
  EXPECT_EQ(calls, (std::vector<std::string>{"middle:0"}));
  env.loop().advance(2s);
  EXPECT_EQ(calls, (std::vector<std::string>{"middle:0", "end:timeout"}));
  // Running out also removes the registration, so a late reply finds nobody.
  EXPECT_FALSE(notice.hasCallBack(FileProtocol::end));
}

TEST_F(NoticeTest, CallbackThatRegistersAgainKeepsItsNewRegistration) {
  notice.setCallBack(
      FileProtocol::middle,
      [this](const Bytes&, int) {
        calls.push_back("first");
        // The old registration must be gone before its callback runs. Removing it afterwards would
        // delete this new one, and the queued frame would reach nobody.
        notice.setCallBack(FileProtocol::middle, reply("second"), timeout("second"));
        notice.addTask({0xD2, 1, 0});  // arrives while the first is handled: queued
      },
      timeout("first"));
  notice.addTask({0xD2, 0, 0});
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second:0"}));
}

TEST_F(NoticeTest, ClearedCallbacksAndDroppedCountdownCallNothing) {
  notice.setCallBack(FileProtocol::queryIndex, reply("query"), timeout("query"));
  // The countdown and the callbacks are dropped separately; both calls are needed before neither a
  // reply nor a time-out can reach the owner.
  notice.dropCountdown();
  notice.clearCallBacks();
  notice.addTask({0xD3, 0, 0});
  env.loop().advance(1min);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace pelko
