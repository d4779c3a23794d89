// The bytes of the request frames the command set writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "logic/commands/binding_codes.h"
#include "logic/commands/foundation_command.h"
#include "logic/link/link_globals.h"
#include "logic/tools/pelko_shared_pref.h"
#include "tests/link/connected_link.h"

namespace pelko::testing {
namespace {

// Two lower-case digits per byte, with a space before each byte but the first. The longest piece
// is a space, two digits and the terminator, which fills the four-character buffer.
std::string hex(const BleBytes& bytes) {
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", bytes[i]);
    out += buf;
  }
  return out;
}

// A connected scripted watch; every frame fits one piece, and the next frame
// takes sequence number 1.
class CommandFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link.connect());
    // These values are set after connecting, so the connection set-up cannot use up sequence
    // numbers or leave its own frames in the list.
    LinkGlobals::instance().setPayloadSize(440);
    LinkGlobals::instance().setSequenceCounter(0);
    link.watch.written.clear();
  }

  // The one frame a command wrote.
  std::string frameOf(const std::function<void(FoundationCommand&)>& command) {
    // Clearing first makes front() the frame of this command and not of an earlier one.
    link.watch.written.clear();
    command(FoundationCommand::instance());
    link.settle();
    // A fatal assertion cannot be used in a function that returns a value, so the empty case is
    // reported here and then returned as an empty string.
    EXPECT_FALSE(link.watch.written.empty());
    return link.watch.written.empty() ? std::string() : hex(link.watch.written.front());
  }

  LinkEngine link;
};

// The header takes 11 bytes: the second is the sequence number, the sixth the command id and the
// seventh the length, 0x27 = 11 + 28 payload bytes. Numbers in the payload are protobuf varints:
// ea 0f is 0x6a + 15 * 128 = 2026.
TEST_F(CommandFramesTest, SetTimeCarriesLocalTimeWeekdayUtcSecondsAndZone) {
  struct Case {
    int offset;
    const char* frame;
  };
  // 2026-12-21 01:30:00 UTC, a Monday; west of UTC it is still Sunday.
  const Case cases[] = {
      {480, "c1 01 01 01 00 02 27 00 00 00 00 08 02 12 18 08 ea 0f 10 0c 18 15 20 09 28 1e 30 00 38 01 40 98 82 a2 "
            "d9 06 48 e0 03"},
      {-300, "c1 02 01 01 00 02 27 00 00 00 00 08 02 12 18 08 ea 0f 10 0c 18 14 20 14 28 1e 30 00 38 07 40 98 82 "
             "a2 d9 06 48 fc 07"},
      {-210, "c1 03 01 01 00 02 27 00 00 00 00 08 02 12 18 08 ea 0f 10 0c 18 14 20 16 28 00 30 00 38 07 40 98 82 "
             "a2 d9 06 48 a2 07"},
      {0, "c1 04 01 01 00 02 26 00 00 00 00 08 02 12 17 08 ea 0f 10 0c 18 15 20 01 28 1e 30 00 38 01 40 98 82 a2 "
          "d9 06 48 00"},
  };
  // Only the zone changes between cases, so the UTC seconds stay the same while the local fields
  // move. At -300 minutes, 01:30 on Monday the 21st becomes 20:30 on the 20th, and Sunday is sent
  // as 7, not 0. East of UTC the zone is sent as it is: e0 03 = 96 + 384 = 480. West of UTC it is
  // 720 plus the distance: -300 gives 1020, fc 07. Zone 0 takes one byte less, so both lengths
  // drop by one.
  for (const Case& c : cases) {
    link.env.virtualWallClock()->setOffsetMinutes(c.offset);
    EXPECT_EQ(frameOf([](FoundationCommand& f) { f.setTime({}, {}); }), c.frame) << c.offset;
  }
  EXPECT_TRUE(link.logged("时间设置"));
  // The line for -210 minutes: local time 22:00 on the 20th, and a zone of 720 + 210 = 930.
  EXPECT_TRUE(link.logged("year:2026,month:12,day:20,hour:22,minute:0,second:0,week:7,utcTime:1797816600,timeZone:930"));
}

TEST_F(CommandFramesTest, RequestPayloadsOfTheLinkSettingsAndBindingCommands) {
  using F = FoundationCommand;
  pb::alarm::protocol_set_alarm_item alarm;
  alarm.set_alarm_id(1);
  alarm.set_hour(7);
  alarm.set_minute(30);
  alarm.set_switch_flag(true);
  // Repeated bools are packed: tag 3a, length 02, then 01 00.
  alarm.add_repeat(true);
  alarm.add_repeat(false);
  pb::language::protocol_language_operate german;
  german.set_cur_language(pb::language::GERMAN);
  pb::disturb::protocol_disturb_operate disturb;
  // Deliberately wrong: the expected frame carries 10 01, the real number of items, so the command
  // must replace this 9.
  disturb.set_num(9);
  disturb.add_disturb_item()->set_disturb_id(4);

  struct Case {
    const char* what;
    std::function<void(F&)> command;
    const char* frame;  // sequence byte as "ss"
  };
  // Length bytes count the header plus the payload, for example 0d = 11 + 2. A command without a
  // payload still ends in two zero bytes, which its length 0b leaves out. Some arguments are
  // mapped before sending: call state 7 goes out as 1, and bind type 5 as operation 3.
  const std::vector<Case> cases = {
      {"setSystem 1", [](F& f) { f.setSystem(1); }, "c1 ss 01 01 00 06 0d 00 00 00 00 08 01"},
      {"setSystem 2", [](F& f) { f.setSystem(2); }, "c1 ss 01 01 00 06 0d 00 00 00 00 10 01"},
      {"setSystem 3", [](F& f) { f.setSystem(3); }, "c1 ss 01 01 00 06 0b 00 00 00 00 00 00"},
      {"getDeviceInfo", [](F& f) { f.getDeviceInfo({}); }, "c1 ss 01 01 00 01 0b 00 00 00 00 00 00"},
      {"getMtuSize", [](F& f) { f.getMtuSize({}); }, "c1 ss 01 01 00 22 0d 00 00 00 00 08 01"},
      {"setMtuSize", [](F& f) { f.setMtuSize(true, {}, {}); }, "c1 ss 01 01 00 22 0f 00 00 00 00 08 02 10 01"},
      {"setNewAlarm", [alarm](F& f) { f.setNewAlarm({alarm}, {}, {}); },
       "c1 ss 01 01 00 07 1d 00 00 00 00 08 02 10 01 1a 0c 08 01 20 07 28 1e 30 01 3a 02 01 00"},
      {"setNewAlarm empty", [](F& f) { f.setNewAlarm({}, {}, {}); }, "c1 ss 01 01 00 07 0f 00 00 00 00 08 02 10 00"},
      {"getNewAlarm", [](F& f) { f.getNewAlarm({}, {}); }, "c1 ss 01 01 00 07 0f 00 00 00 00 08 01 10 00"},
      {"setNewDisturb num", [disturb](F& f) { f.setNewDisturb(disturb, {}, {}); },
       "c1 ss 01 01 00 08 13 00 00 00 00 08 02 10 01 22 02 08 04"},
      {"getNewLanguage", [](F& f) { f.getNewLanguage({}, {}); }, "c1 ss 01 01 00 04 0f 00 00 00 00 08 01 10 02"},
      {"setNewLanguage", [german](F& f) { f.setNewLanguage(german, {}, {}); },
       "c1 ss 01 01 00 04 0f 00 00 00 00 08 02 10 03"},
      {"getWatchDial", [](F& f) { f.getWatchDial({}); }, "c1 ss 01 01 00 16 0d 00 00 00 00 08 00"},
      {"setWatchDial", [](F& f) { f.setWatchDial({"a", "bc"}, {}, {}); },
       "c1 ss 01 01 00 16 14 00 00 00 00 08 01 12 01 61 12 02 62 63"},
      {"delWatchDial", [](F& f) { f.delWatchDial({"a"}, {}, {}); },
       "c1 ss 01 01 00 16 10 00 00 00 00 08 02 12 01 61"},
      {"getSportType", [](F& f) { f.getSportType({}, {}); }, "c1 ss 01 01 00 15 0b 00 00 00 00 00 00"},
      {"setSportSub", [](F& f) { f.setSportSub(pb::sport::OCYCLE, {1, 2, 3, 4}, {}, {}); },
       "c1 ss 01 01 02 15 17 00 00 00 00 08 02 10 05 18 04 22 04 01 02 03 04"},
      {"setCallState 0", [](F& f) { f.setCallState(0, {}, {}); }, "c1 ss 01 01 02 14 0d 00 00 00 00 08 00"},
      {"setCallState 7", [](F& f) { f.setCallState(7, {}, {}); }, "c1 ss 01 01 02 14 0d 00 00 00 00 08 01"},
      {"setFindPhoneWatch", [](F& f) { f.setFindPhoneWatch(false, true, {}, {}); },
       "c1 ss 01 01 00 18 13 00 00 00 00 08 02 10 00 18 01 20 01"},
      {"verify", [](F& f) { f.bindingDevice(0, {}); }, "c1 ss 01 01 00 05 11 00 00 00 00 08 00 10 00 18 01"},
      {"bind", [](F& f) { f.bindingDevice(1, {}); }, "c1 ss 01 01 00 05 11 00 00 00 00 08 01 10 00 18 01"},
      {"unbind online",
       [](F& f) {
         BindingOptions o;
         // Unbinding writes a frame only when the address is that of the connected watch.
         o.macAddress = LinkEngine::kWatchId;
         f.bindingDevice(2, {}, o);
       },
       "c1 ss 01 01 00 05 11 00 00 00 00 08 02 10 00 18 01"},
      {"bind type 5", [](F& f) { f.bindingDevice(5, {}); }, "c1 ss 01 01 00 05 11 00 00 00 00 08 03 10 00 18 01"},
  };
  // Each case uses one sequence number, so the expected byte follows the position in the list: the
  // first case has 01, the tenth 0a. A command that wrote more than one numbered frame would shift
  // all the later cases.
  int sequence = 0;
  for (const Case& c : cases) {
    std::string expected = c.frame;
    char seq[12];
    std::snprintf(seq, sizeof seq, "%02x", ++sequence);
    // The letter s is not a hex digit, so the search can only hit the placeholder.
    expected.replace(expected.find("ss"), 2, seq);
    EXPECT_EQ(frameOf(c.command), expected) << c.what;
  }
}

TEST_F(CommandFramesTest, MatchingPairingCodeIsSentWithTheSuccessFlag) {
  bool saved = false;
  // Saving is asynchronous, and the code must be in the store before the bind reads it. The text
  // form and the key have to be those that the binding code uses, or the comparison fails and no
  // frame is written.
  PelkoSharedPref::save(bytesJsonText(std::vector<std::uint8_t>{0x31, 0x32}), kPairingCodeKey).then([&](const bool& ok) {
    saved = ok;
  });
  link.settle();
  ASSERT_TRUE(saved);
  BindingOptions options;
  // The typed code is held as 64-bit integers and the stored one was made from bytes; equal values
  // must match all the same. The frame then carries 10 02, where the requests without a pairing
  // code have 10 00.
  options.pairCode = std::vector<std::int64_t>{0x31, 0x32};
  EXPECT_EQ(frameOf([&](FoundationCommand& f) { f.bindingDevice(3, {}, options); }),
            "c1 01 01 01 00 05 11 00 00 00 00 08 03 10 02 18 01");
}

// Does not use frameOf, which returns only the first frame and would hide the second. Equality of
// the whole frames includes the sequence byte, so the second one has not taken a new number.
TEST_F(CommandFramesTest, MessageSwitchInquiryGoesOutTwiceUnderOneSequence) {
  FoundationCommand::instance().getMessageOnOff({}, {});
  link.settle();
  ASSERT_EQ(link.watch.written.size(), 2u);
  EXPECT_EQ(link.watch.written[0], link.watch.written[1]);
  EXPECT_EQ(hex(link.watch.written[0]), "c1 01 01 01 02 13 0d 00 00 00 00 08 01");
}

}  // namespace
}  // namespace pelko::testing
