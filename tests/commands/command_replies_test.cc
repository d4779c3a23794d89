// How the command set handles the watch's replies: result codes, resends and
// time-outs, unusable replies, empty answers, the device information.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "logic/commands/foundation_command.h"
#include "logic/link/link_globals.h"
#include "logic/link/pelko_retry.h"
#include "logic/tools/proto_codec.h"
#include "tests/link/connected_link.h"

using namespace std::chrono_literals;

namespace pelko::testing {
namespace {

// Answers every frame written to the scripted watch with `reply(piece)`.
class CommandRepliesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link.connect());
    LinkGlobals::instance().setPayloadSize(440);
    link.watch.written.clear();
  }
  // The handler stays in place until the next call replaces it, and it answers resends too. The
  // reply function should copy the piece's second byte, the sequence number, so that the answer
  // belongs to the request.
  void answerWith(std::function<BleBytes(const BleBytes& piece)> reply) {
    link.watch.handler = [this, reply](const BleBytes& piece) { link.watch.send(reply(piece)); };
  }

  FoundationCommand& command() { return FoundationCommand::instance(); }

  LinkEngine link;
  std::vector<std::string> failures;
  int successes = 0;
  // The callback holds a pointer to the fixture, so it must not run after the test has ended.
  // Texts are kept in the order they arrive, which lets a test check their number as well as their
  // content.
  FoundationCommand::ErrCallBack onFailure() {
    return [this](const std::string& text) { failures.push_back(text); };
  }
};

// Covers an inquiry, a setting and the alarm inquiry. The replies name the card command even for
// the alarm inquiry, which still gets the code's text: a failure code is reported without regard
// to the reply's command id.
TEST_F(CommandRepliesTest, ResultCodesOneToSixGiveTheirTexts) {
  const std::vector<std::pair<std::uint8_t, std::string>> cases = {
      {1, "命令ID不支持"}, {2, "校验错误"}, {3, " 应用内部错误"}, {4, "内存不足"}, {5, "无效长度"},
      {6, "无效标志，帧命令类型不支持"}};
  for (const auto& [code, text] : cases) {
    // The code is copied into the handler, which outlives this loop step.
    answerWith([code = code](const BleBytes& p) { return replyFrame(CmdId::card, p[1], {}, code); });
    failures.clear();
    command().getCard([this](const auto&) { ++successes; }, onFailure());
    command().setCard({pb::card::CARD_TYPE_DIAL}, [this] { ++successes; }, onFailure());
    command().getNewAlarm([this](const auto&) { ++successes; }, onFailure());
    link.settle();
    // Converted to int because a std::uint8_t would be printed as a character.
    EXPECT_EQ(failures, (std::vector<std::string>{text, text, text})) << int(code);
  }
  EXPECT_EQ(successes, 0);
}

// Timeline: the frame goes out at 0 s and again at 5, 10, 15 and 20 s, and the failure comes at 25
// s, which makes five frames in all. Each step also checks that no failure is reported early.
TEST_F(CommandRepliesTest, UnansweredCommandIsResentFourTimesAndFailsWithTimeOut) {
  command().getVoice([this](const auto&) { ++successes; }, onFailure());
  link.settle();
  EXPECT_EQ(link.watch.written.size(), 1u);
  for (int resend = 1; resend <= 4; ++resend) {
    link.env.loop().advance(5s);
    EXPECT_EQ(link.watch.written.size(), static_cast<std::size_t>(1 + resend));
    // A resend repeats the frame byte for byte, with the same sequence number.
    EXPECT_EQ(link.watch.written.back(), link.watch.written.front());
    EXPECT_TRUE(failures.empty());
  }
  link.env.loop().advance(5s);
  EXPECT_EQ(failures, (std::vector<std::string>{"超时"}));
  EXPECT_EQ(link.watch.written.size(), 5u);
  // The log counts resends from 0, so number 3 is the fourth and last.
  EXPECT_TRUE(link.logged("CmdId.voice 重发第0次 发送命令："));
  EXPECT_TRUE(link.logged("CmdId.voice 重发第3次 发送命令："));
  EXPECT_TRUE(link.logged("重发3次还失败，取消重发命令"));
}

TEST_F(CommandRepliesTest, FiftiethResendAsksTheWatchToRestartInstead) {
  // The next time-out raises the count to 50, the value at which a restart is requested. The count
  // belongs to the class, not to one command, so it is set here without 49 real resends.
  PelkoRetry::setRetryFailureCount(49);
  command().getVoice({}, onFailure());
  link.settle();
  link.watch.written.clear();
  link.env.loop().advance(5s);
  // The resend that reached 50 sent the restart request instead.
  ASSERT_EQ(link.watch.written.size(), 1u);
  const BleBytes& restart = link.watch.written[0];
  // 11 header bytes and two of payload; this guards the index accesses that follow.
  ASSERT_GE(restart.size(), 13u);
  EXPECT_EQ(restart[5], 6);  // system
  // The same payload as setSystem(1).
  EXPECT_EQ(BleBytes(restart.begin() + 11, restart.end()), (BleBytes{0x08, 0x01}));
  EXPECT_TRUE(link.logged("系统操作:重启"));
  EXPECT_EQ(PelkoRetry::retryFailureCount(), 0);
  // The voice inquiry goes out again at its next time-out.
  link.env.loop().advance(5s);
  int voice = 0;
  // Filters by command id, since the list still holds the restart request. Id 25 is the voice
  // inquiry.
  for (const auto& frame : link.watch.written) voice += frame.size() > 5 && frame[5] == 25;
  EXPECT_EQ(voice, 1);
}

TEST_F(CommandRepliesTest, WithoutConnectedWatchEveryCommandFailsAtOnce) {
  // Changes only the manager's view of the connection; the scripted watch could still receive
  // frames, so an empty list proves that nothing was sent.
  link.manager().deviceState = BleConnectionState::disconnected;
  command().getCard({}, onFailure());
  command().setSystem(1, {}, onFailure());
  // Checked before the loop runs, so the failures must come from within the calls themselves. The
  // text is the same as for a time-out.
  EXPECT_EQ(failures, (std::vector<std::string>{"超时", "超时"}));
  link.settle();
  EXPECT_TRUE(link.watch.written.empty());
  EXPECT_TRUE(link.logged("蓝牙未连接"));
}

// A reply that arrives but cannot be used ends the command at once, unlike silence, which leads to
// resends.
TEST_F(CommandRepliesTest, UnusableRepliesEndTheCommandWithDataError) {
  // Every byte has its continuation bit set, so the first varint never ends and protobuf parsing
  // must fail.
  const BleBytes garbage = {0xff, 0xff, 0xff};
  struct Case {
    const char* what;
    std::function<void()> send;
    CmdId replyId;
    BleBytes payload;
  };
  const std::vector<Case> cases = {
      {"inquiry, payload not protobuf", [&] { command().getCard([this](const auto&) { ++successes; }, onFailure()); },
       CmdId::card, garbage},
      {"inquiry, another command's reply",
       [&] { command().getCard([this](const auto&) { ++successes; }, onFailure()); }, CmdId::alarm, {0x08, 0x01}},
      {"direct inquiry, payload not protobuf",
       [&] { command().getNewAlarm([this](const auto&) { ++successes; }, onFailure()); }, CmdId::alarm, garbage},
      {"setting, payload not protobuf",
       [&] { command().setCard({}, [this] { ++successes; }, onFailure()); }, CmdId::card, garbage},
      {"mtu, another command's reply", [&] { command().getMtuSize([this](const auto&) { ++successes; }, onFailure()); },
       CmdId::voice, {0x08, 0x01}},
  };
  for (const Case& c : cases) {
    const CmdId id = c.replyId;
    const BleBytes payload = c.payload;
    answerWith([id, payload](const BleBytes& p) { return replyFrame(id, p[1], payload); });
    failures.clear();
    // The list grows over all the cases, so each one is measured from its own start.
    const std::size_t before = link.watch.written.size();
    c.send();
    link.settle();
    EXPECT_EQ(failures, (std::vector<std::string>{"数据错误"})) << c.what;
    // It ended there: no resend follows.
    link.env.loop().advance(30s);
    EXPECT_EQ(link.watch.written.size(), before + 1) << c.what;
    EXPECT_EQ(failures.size(), 1u) << c.what;
  }
  EXPECT_EQ(successes, 0);
}

// An empty payload is a valid protobuf message with every field at its default, so it must reach
// the success callback and not count as a data error.
TEST_F(CommandRepliesTest, InquiryAnsweredWithoutPayloadGetsTheEmptyReply) {
  answerWith([](const BleBytes& p) {
    // The reply has to name the command that was asked: 26 is the card inquiry, 3 the user
    // information, and the remaining one is the alarm.
    const CmdId id = p[5] == 26 ? CmdId::card : p[5] == 3 ? CmdId::user : CmdId::alarm;
    return replyFrame(id, p[1]);
  });
  std::optional<pb::card::protocol_quick_card_inquire_reply> card;
  std::optional<UserModel> user;
  std::optional<pb::alarm::protocol_alarm_inquire_reply> alarm;
  // All three are started before the loop runs, so each answer has to find its own command.
  command().getCard([&](const auto& r) { card = r; }, onFailure());
  command().getUserInfo([&](const UserModel& u) { user = u; }, onFailure());
  command().getNewAlarm([&](const auto& r) { alarm = r; }, onFailure());
  link.settle();
  EXPECT_TRUE(failures.empty());
  ASSERT_TRUE(card && user && alarm);
  // A serialised size of zero means that no field carries a value.
  EXPECT_EQ(card->ByteSizeLong(), 0u);
  EXPECT_EQ(alarm->ByteSizeLong(), 0u);
  EXPECT_EQ(user->userType, OperationType::invalid);
}

TEST_F(CommandRepliesTest, DeviceInformationIsAnsweredAlsoWhenItCannotBeStored) {
  pb::deviceinfo::protocol_device_info info;
  info.set_device_id(77);
  info.set_major_version(3);
  const BleBytes payload = proto_codec::encode(info);
  answerWith([payload](const BleBytes& p) { return replyFrame(CmdId::device, p[1], payload); });
  // Without a current device the store refuses the record.
  link.manager().currentDevice.reset();
  std::optional<DeviceModel> model;
  command().getDeviceInfo([&](const DeviceModel& m) { model = m; }, onFailure());
  link.env.loop().runUntil([&] { return model.has_value(); }, 5s);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->deviceId, 77);
  EXPECT_EQ(model->majorVersion, 3);
  EXPECT_TRUE(link.logged("设备信息保存失败:"));
  EXPECT_TRUE(link.logged("获取设备信息"));

  // A reply without payload: a model without any field.
  answerWith([](const BleBytes& p) { return replyFrame(CmdId::device, p[1]); });
  // Without this the next wait would end at once on the first model.
  model.reset();
  command().getDeviceInfo([&](const DeviceModel& m) { model = m; }, onFailure());
  link.env.loop().runUntil([&] { return model.has_value(); }, 5s);
  ASSERT_TRUE(model);
  // Absent fields stay empty and do not turn into 0, so a caller can tell a missing id from an id
  // of zero.
  EXPECT_FALSE(model->deviceId.has_value());
  EXPECT_FALSE(model->deviceBatteryModel.has_value());
  EXPECT_TRUE(failures.empty());
}

// The second argument is the size to fall back on. Up to 180 the result is that value, here 20;
// above it the cases fit the transfer size less 10, capped at 440: 181 gives 171, 450 gives 440,
// and 451 is already held at the cap. The pairs 180/181 and 450/451 pin both edges.
TEST(PayloadSizeRuleTest, TransferSizeGivesThePayloadSize) {
  const std::vector<std::pair<std::uint64_t, std::int64_t>> cases = {
      {451, 440}, {450, 440}, {181, 171}, {180, 20}, {0, 20}, {100000, 440}};
  for (const auto& [mtu, size] : cases) {
    EXPECT_EQ(FoundationCommand::payloadSizeForMtu(mtu, 20), size) << mtu;
  }
}

}  // namespace
}  // namespace pelko::testing
