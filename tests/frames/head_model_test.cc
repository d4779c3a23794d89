/*
 * Checks the 11-byte frame head in both directions, the sequence counter behind it, and the
 * conversion helpers of BlueTool. Encoding takes the next number from a counter that belongs to
 * the currently bound engine runtime, so the head tests run in a fixture that binds a fresh one.
 * Decoding maps the type, command and code bytes back to enums, with fallbacks for values it does
 * not know. The table and conversion tests at the end use no fixture.
 */
#include "logic/link/head_model.h"

#include <gtest/gtest.h>

#include "logic/link/blue_tool.h"
#include "logic/link/link_globals.h"
#include "platform/engine_env.h"

namespace pelko {
namespace {

class HeadModelTest : public ::testing::Test {
 protected:
  // The environment has to be declared before the binding: members are built in this order and
  // destroyed in reverse, so the runtime outlives the Bind that points to it.
  EngineEnv env;
  Runtime::Bind bind{&env.runtime()};
};

Bytes head(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
  return b;
}

TEST_F(HeadModelTest, EncodesHeadsForCommands) {
  struct Case {
    CmdId id;
    std::int64_t length;
    Bytes expectedWithoutSeq;  // byte 1 is checked separately
  };
  // Bytes 4 and 5 hold the command pair and bytes 6 to 9 the length, low byte first: 300 is 0x012c
  // and gives 2c 01 00 00. Byte 10 is the code. The two spares are written with the pair of the
  // device command, 0 and 1.
  const Case cases[] = {
      {CmdId::device, 11, head({0xc1, 0, 0x01, 0x01, 0x00, 0x01, 0x0b, 0, 0, 0, 0})},
      {CmdId::healthSync, 11, head({0xc1, 0, 0x01, 0x01, 0x01, 0x0e, 0x0b, 0, 0, 0, 0})},
      {CmdId::alarm, 300, head({0xc1, 0, 0x01, 0x01, 0x00, 0x07, 0x2c, 0x01, 0, 0, 0})},
      {CmdId::messageOnOff, 11, head({0xc1, 0, 0x01, 0x01, 0x02, 0x13, 0x0b, 0, 0, 0, 0})},
      {CmdId::sportGps, 11, head({0xc1, 0, 0x01, 0x01, 0x05, 0x15, 0x0b, 0, 0, 0, 0})},
      {CmdId::spare12, 11, head({0xc1, 0, 0x01, 0x01, 0x00, 0x01, 0x0b, 0, 0, 0, 0})},
      {CmdId::spare36, 11, head({0xc1, 0, 0x01, 0x01, 0x00, 0x01, 0x0b, 0, 0, 0, 0})},
      {CmdId::hotKey, 0x01020304, head({0xc1, 0, 0x01, 0x01, 0x00, 0x23, 4, 3, 2, 1, 0})},
  };
  // The counter is raised before it is used, so a value of 40 makes the first head carry 41. Each
  // encoded head uses up one number.
  LinkGlobals::instance().setSequenceCounter(40);
  int expectedSeq = 41;
  for (const Case& c : cases) {
    HeadModel h(c.id);
    h.length = c.length;
    Bytes bytes = h.modelToUint8List();
    ASSERT_EQ(bytes.size(), 11u);
    EXPECT_EQ(bytes[1], expectedSeq) << toString(c.id);
    EXPECT_EQ(h.sequence, expectedSeq);
    // The sequence was compared above, so it is zeroed here to let the remaining ten bytes be
    // compared as one block.
    bytes[1] = 0;
    EXPECT_EQ(bytes, c.expectedWithoutSeq) << toString(c.id);
    ++expectedSeq;
  }
  EXPECT_EQ(sequenceCounter(), expectedSeq - 1);
}

// After 127 comes 0, so a normal sequence number leaves bit 7 clear. The recover form relies on
// that free bit.
TEST_F(HeadModelTest, SequenceWrapsAfter127) {
  LinkGlobals::instance().setSequenceCounter(126);
  std::vector<int> got;
  for (int i = 0; i < 4; ++i) {
    HeadModel h;
    got.push_back(h.modelToUint8List()[1]);
  }
  EXPECT_EQ(got, (std::vector<int>{127, 0, 1, 2}));
}

TEST_F(HeadModelTest, FreshEngineStartsAtOne) {
  HeadModel h;
  EXPECT_EQ(h.modelToUint8List()[1], 1);
}

TEST_F(HeadModelTest, EachEngineHasItsOwnCounter) {
  LinkGlobals::instance().setSequenceCounter(90);
  EngineEnv other;
  {
    // While this binding lives, the head draws from the other engine's counter. That counter
    // starts fresh, so the 90 set on the first engine does not show.
    Runtime::Bind b(&other.runtime());
    HeadModel h;
    EXPECT_EQ(h.modelToUint8List()[1], 1);
  }
  Runtime::Bind back(&env.runtime());  // a new runtime binds itself on creation
  HeadModel h;
  EXPECT_EQ(h.modelToUint8List()[1], 91);
}

// The recover form repeats the number already drawn with 128 added. On this fresh engine the first
// head carries 1 and the repeat 129, while the counter stays at 1. The raised number is also
// stored in the head, so the model changes.
TEST_F(HeadModelTest, RecoverFormSetsBit7AndKeepsCounter) {
  HeadModel h(CmdId::time);
  h.length = 11;
  h.modelToUint8List();
  const int seq = h.sequence;
  Bytes again = h.recoverModelToUint8List();
  EXPECT_EQ(again[1], seq + 128);
  EXPECT_EQ(h.sequence, seq + 128);
  EXPECT_EQ(sequenceCounter(), seq);
}

TEST_F(HeadModelTest, DecodesReceivedHeads) {
  struct Case {
    Bytes bytes;
    CmdType type;
    CmdId id;
    CodeType code;
  };
  // Byte 4 does not matter for every command. With 14 in byte 5, a 1 gives healthSync and 0 or 2
  // give health, while 22 gives watchDial even with a 9. Pairs without a match, such as 3 and 19,
  // fall back to device, and the unknown code 7 falls back to code0.
  const Case cases[] = {
      {head({0xc4, 5, 1, 1, 0, 1, 11, 0, 0, 0, 0}), CmdType::start, CmdId::device, CodeType::code0},
      {head({0xc2, 5, 1, 1, 0, 2, 11, 0, 0, 0, 7}), CmdType::middle, CmdId::time, CodeType::code0},
      {head({0xc3, 5, 1, 1, 2, 14, 11, 0, 0, 0, 3}), CmdType::end, CmdId::health, CodeType::code3},
      {head({0xcc, 5, 1, 1, 1, 14, 11, 0, 0, 0, 6}), CmdType::stopRequest, CmdId::healthSync, CodeType::code6},
      {head({0xcd, 5, 1, 1, 3, 19, 11, 0, 0, 0, 1}), CmdType::stopReceive, CmdId::device, CodeType::code1},
      {head({0xc1, 5, 1, 1, 2, 19, 11, 0, 0, 0, 0}), CmdType::start, CmdId::messageOnOff, CodeType::code0},
      {head({0xc1, 5, 1, 1, 5, 1, 11, 0, 0, 0, 0}), CmdType::start, CmdId::device, CodeType::code0},
      {head({0xc1, 5, 1, 1, 0, 36, 11, 0, 0, 0, 0}), CmdType::start, CmdId::device, CodeType::code0},
      {head({0xc1, 5, 1, 1, 9, 22, 11, 0, 0, 0, 0}), CmdType::start, CmdId::watchDial, CodeType::code0},
      {head({0xc1, 5, 1, 1, 6, 21, 11, 0, 0, 0, 0}), CmdType::start, CmdId::device, CodeType::code0},
      {head({0xc1, 5, 1, 1, 2, 20, 11, 0, 0, 0, 0}), CmdType::start, CmdId::callState, CodeType::code0},
      {head({0xc1, 5, 1, 1, 0, 14, 11, 0, 0, 0, 0}), CmdType::start, CmdId::health, CodeType::code0},
      {head({0xc1, 5, 1, 1, 0, 0, 11, 0, 0, 0, 0}), CmdType::start, CmdId::device, CodeType::code0},
      {head({0xc1, 5, 1, 1, 0, 255, 11, 0, 0, 0, 0}), CmdType::start, CmdId::device, CodeType::code0},
  };
  for (const Case& c : cases) {
    auto h = HeadModel::uint8ListToModel(c.bytes);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->cmdType, c.type);
    EXPECT_EQ(h->cmdId, c.id) << int(c.bytes[5]) << "/" << int(c.bytes[4]);
    EXPECT_EQ(h->codeType, c.code);
  }
  // The sequence is read raw, bit 7 included. The flag byte 0xa5 is 10100101 in binary, hence bit7
  // and bit0 set and bit6 clear.
  auto h = HeadModel::uint8ListToModel(head({0xc1, 0xff, 0xa5, 7, 0, 3, 0x2c, 0x01, 0, 0, 0}));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->sequence, 255);
  EXPECT_EQ(h->version, 7);
  EXPECT_EQ(h->length, 300);
  EXPECT_EQ(BlueTool::prioflagToCoding(h->prioflag), 0xa5);
  EXPECT_EQ(h->prioflag.bit7, 1);
  EXPECT_EQ(h->prioflag.bit6, 0);
  EXPECT_EQ(h->prioflag.bit0, 1);
}

TEST_F(HeadModelTest, RejectsWrongSizes) {
  EXPECT_FALSE(HeadModel::uint8ListToModel(Bytes(10, 0)));
  EXPECT_FALSE(HeadModel::uint8ListToModel(Bytes(12, 0)));
  EXPECT_FALSE(HeadModel::uint8ListToModel(Bytes{}));
}

TEST(CmdIdTable, EveryIdRoundTripsExceptTheSpares) {
  // Walks the enum by position, which needs the ids to be numbered from 0 without gaps up to
  // kCmdIdCount. listToModel takes the second coding byte first, so the two are passed swapped.
  for (int pos = 0; pos < kCmdIdCount; ++pos) {
    const auto id = static_cast<CmdId>(pos);
    const auto coding = BlueTool::cmdIdToCoding(id);
    const CmdId back = BlueTool::cmdIdTodecoding(CmdIDClass::listToModel(coding[1], coding[0]));
    if (id == CmdId::spare12 || id == CmdId::spare36) {
      EXPECT_EQ(back, CmdId::device);
      EXPECT_EQ(coding, (std::array<std::uint8_t, 2>{0, 1}));
    } else {
      EXPECT_EQ(back, id) << toString(id);
    }
  }
}

TEST(CmdIdTable, TextForms) {
  EXPECT_EQ(toString(CmdId::device), "CmdId.device");
  EXPECT_EQ(toString(CmdId::contactsSOS), "CmdId.contactsSOS");
  EXPECT_EQ(toString(CmdId::hotKey), "CmdId.hotKey");
  EXPECT_EQ(toString(CmdType::stopReceive), "CmdType.stopReceive");
  EXPECT_EQ(toString(CodeType::code4), "CodeType.code4");
  EXPECT_EQ(codeTypeFailureText(CodeType::code1), "命令ID不支持");
  EXPECT_EQ(codeTypeFailureText(CodeType::code3), " 应用内部错误");
  EXPECT_EQ(codeTypeFailureText(CodeType::code6), "无效标志，帧命令类型不支持");
  EXPECT_EQ(kTimeoutFailureText, "超时");
}

TEST(BlueToolTest, Conversions) {
  const std::uint64_t values[] = {10, 193, 300};
  EXPECT_EQ(BlueTool::list10Tolist16(std::span<const std::uint64_t>(values)),
            (std::vector<std::string>{"0a", "c1", "12c"}));
  // Byte lists are read low byte first: 0x2c + 0x01 * 256 = 300. An empty list counts as 0.
  const Bytes b300 = {0x2c, 0x01, 0x00, 0x00};
  EXPECT_EQ(BlueTool::listTo4int(b300), 300u);
  EXPECT_EQ(BlueTool::listTo4int(Bytes{}), 0u);
  EXPECT_EQ(BlueTool::listTo4int(Bytes(9, 0xff)), UINT64_MAX);
  EXPECT_EQ(BlueTool::int4ToList(1), (Bytes{1, 0, 0, 0}));
  // Four bytes is the minimum width, not a limit: 2^32 needs a fifth byte and gets it.
  EXPECT_EQ(BlueTool::int4ToList(0x100000000ull), (Bytes{0, 0, 0, 0, 1}));
  EXPECT_EQ(BlueTool::radix10from2(5, 1), "00000101");
  EXPECT_EQ(BlueTool::radix10from2(0x1ff, 1), "111111111");
  EXPECT_EQ(BlueTool::radix2from10("101"), 5u);
  EXPECT_FALSE(BlueTool::radix2from10("102"));
  // The nine binary digits are 257, which splits into the low byte 1 and the high byte 1.
  EXPECT_EQ(BlueTool::radix2fromlist("100000001"), (Bytes{1, 1}));
  EXPECT_EQ(BlueTool::radix16from10("1F"), 31u);
  EXPECT_EQ(BlueTool::radix16from2("a"), "0000000000001010");
  EXPECT_FALSE(BlueTool::radix16from10("xyz"));
  EXPECT_EQ(BlueTool::listToString({"ab", "22", "11"}), "ab:22:11");
  EXPECT_EQ(BlueTool::listToString({}), "");
  Prioflag p;
  EXPECT_EQ(BlueTool::prioflagToCoding(p), 0x01);
  EXPECT_EQ(Prioflag::intToModel(0x80).bit7, 1);
}

}  // namespace
}  // namespace pelko
