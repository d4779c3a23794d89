// File-transfer frames: builders, the reply reader, the checksum, the result
// texts and the data-phase arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logic/upload/pelko_crc.h"
#include "logic/upload/pelko_up_code.h"
#include "logic/upload/pelko_upload_models.h"
#include "logic/upload/upload_layout.h"
#include "tests/support/day_log_reader.h"

namespace {

using namespace pelko;
using Bytes = std::vector<std::uint8_t>;

Bytes ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

// 0x31C3 is the published XMODEM check value for the digits 1 to 9. The third check splits the
// same text into 4 and 5 bytes and passes the first part's checksum in as the start value, so a
// checksum can be carried on over pieces.
TEST(UploadCrcTest, XmodemCheckValueAndContinuation) {
  const Bytes check = ascii("123456789");
  EXPECT_EQ(crc16Xmodem(check), 0x31C3);
  EXPECT_EQ(crc16Xmodem({}), 0);
  EXPECT_EQ(crc16Xmodem(std::span(check).subspan(4), crc16Xmodem(std::span(check).first(4))), 0x31C3);
  EXPECT_TRUE(crcMatchesPrefix(check, 9, 0x31C3));
  EXPECT_TRUE(crcMatchesPrefix(check, 0, 0));
  EXPECT_FALSE(crcMatchesPrefix(check, 9, 0x000131C3));  // upper bytes must be 0
  EXPECT_FALSE(crcMatchesPrefix(check, 10, 0x31C3));     // beyond the file
  // A huge length has to be refused by comparing it with the file size, even though the checksum 0
  // would suit an empty prefix.
  EXPECT_FALSE(crcMatchesPrefix(check, UINT64_MAX, 0));
}

// frameSize is the whole frame: 11 fixed bytes, then the name and its zero padding if the name is
// sent. logged marks the names whose omission leaves a line in the day log.
struct NameCase {
  const char* label;
  std::string name;
  std::size_t frameSize;
  bool nameSent;
  bool logged;
};

TEST(UploadFramesTest, StartFrameNames) {
  const std::string han = "表";  // 3 bytes, one UTF-16 unit
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes, two UTF-16 units
  std::string han21, han22, emoji16;
  for (int i = 0; i < 21; ++i) han21 += han;
  for (int i = 0; i < 22; ++i) han22 += han;
  for (int i = 0; i < 16; ++i) emoji16 += emoji;
  // Padding adds at least one zero and brings these frames to an even length: 11 + 62 + 1 = 74,
  // but 11 + 63 + 2 = 76. A name is left out for two different reasons. 64 plain characters are
  // too many and dropped silently; 22 characters pass on count but take 66 bytes, over the 63
  // allowed, and that case is logged. The emoji name has 32 units in 64 bytes and is also logged.
  const NameCase cases[] = {
      {"empty", "", 12, true, false},
      {"62 bytes", std::string(62, 'a'), 11 + 62 + 1, true, false},
      {"63 bytes", std::string(63, 'b'), 11 + 63 + 2, true, false},
      {"64 characters", std::string(64, 'c'), 11, false, false},
      {"21 characters in 63 bytes", han21, 11 + 63 + 2, true, false},
      {"22 characters in 66 bytes", han22, 11, false, true},
      {"32 units in 64 bytes", emoji16, 11, false, true},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh environment for each case keeps the log texts of one name from being counted for the
    // next.
    EngineEnv env;
    Runtime::Bind bind(&env.runtime());
    PelkoRequestModel start;
    start.fileSize = 0x04030201;
    start.fileSize2 = 0x04030201;
    start.fileName = c.name;
    const Bytes frame = start.modelToUint8List();
    ASSERT_EQ(frame.size(), c.frameSize);
    // Both size fields are sent low byte first, so 0x04030201 appears as 1, 2, 3, 4. These 11
    // bytes are the same whether or not the name follows.
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 11),
              (Bytes{0xD1, 0x00, 1, 2, 3, 4, 1, 2, 3, 4, 15}));
    if (c.nameSent) {
      EXPECT_EQ(std::string(frame.begin() + 11, frame.begin() + 11 + c.name.size()), c.name);
      for (std::size_t i = 11 + c.name.size(); i < frame.size(); ++i) EXPECT_EQ(frame[i], 0);
    }
    const auto texts = pelko::testing::dayLogTexts(env);
    if (c.logged) {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0], "file name of " + std::to_string(c.name.size()) +
                              " UTF-8 bytes is longer than 63: left out of the start frame");
    } else {
      EXPECT_TRUE(texts.empty());
    }
  }
}

TEST(UploadFramesTest, Utf16LengthCountsUnitsAndInvalidBytes) {
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("表盘"), 2u);
  EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"), 2u);
  // Each byte that isn't part of a complete sequence counts as one unit: 1 for 0xFF and 2 for the
  // cut 0xE8 0x80.
  EXPECT_EQ(utf16Length("\xFF\xE8\x80"), 3u);  // a stray byte and a cut sequence
}

TEST(UploadFramesTest, DataFrameSequenceAcrossGroups) {
  struct Seq {
    std::uint64_t group, packet;
    std::uint8_t byte;
  };
  // The sequence byte is group × 10 + packet, cut to 8 bits, although a group has 15 packets.
  // Numbers therefore overlap between groups: group 0 packet 14 and group 1 packet 4 both give 14.
  // Group 25 shows the wrap, with packet 5 at 255 and packet 6 at 256, sent as 0.
  const Seq seqs[] = {{0, 0, 0},    {0, 14, 14},  {1, 0, 10},  {1, 14, 24},
                      {25, 5, 255}, {25, 6, 0},   {26, 0, 4},  {1000, 3, (10003 & 0xFF)}};
  for (const Seq& s : seqs) {
    PelkoRequestMiddleModel frame;
    frame.head = {FileProtocol::middle, PelkoRequestMiddleModel::sequenceOf(s.group, s.packet)};
    frame.data = {7, 8, 9};
    EXPECT_EQ(frame.modelToUint8List(), (Bytes{0xD2, s.byte, 7, 8, 9}))
        << "group " << s.group << " packet " << s.packet;
  }
}

TEST(UploadFramesTest, EndFrameAndOffsetQuery) {
  PelkoRequestEndModel end;
  end.crc = crc16Xmodem({});
  EXPECT_EQ(end.modelToUint8List(), (Bytes{0xD4, 0, 0, 0, 0, 0, 0}));
  // The checksum takes four bytes from index 3, low byte first, so 0x31C3 goes out as 0xC3, 0x31,
  // 0, 0. For an empty file it is 0, which leaves nothing but zeros after the opcode.
  end.crc = crc16Xmodem(ascii("123456789"));
  EXPECT_EQ(end.modelToUint8List(), (Bytes{0xD4, 0, 0, 0xC3, 0x31, 0, 0}));
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ((PelkoUploadHead{FileProtocol::queryIndex, 0}.modelToUint8List()), (Bytes{0xD3, 0x00}));
}

TEST(UploadFramesTest, ReplyReadsOnlyTheFieldsTheFrameReaches) {
  struct ReplyCase {
    Bytes frame;
    int status;
    std::uint32_t offset, crc;
  };
  // Status sits at index 2, the offset at 3 to 6 and the checksum at 7 to 10, both low byte first.
  // A field counts only if all its bytes are there: with 6 bytes the offset is one short and reads
  // as 0, and with 10 bytes the offset is read but the checksum is not. The 5 in the second byte
  // is the sequence and must not be taken for a status. Bytes past index 10, such as the 0xAA, are
  // ignored.
  const ReplyCase cases[] = {
      {{}, 0, 0, 0},
      {{0xD2}, 0, 0, 0},
      {{0xD2, 5}, 0, 0, 0},
      {{0xD1, 0, 7}, 7, 0, 0},
      {{0xD3, 0, 0, 1, 2, 3}, 0, 0, 0},
      {{0xD3, 0, 0, 1, 2, 3, 4}, 0, 0x04030201, 0},
      {{0xD3, 0, 0, 1, 2, 3, 4, 0xC3, 0x31, 0}, 0, 0x04030201, 0},
      {{0xD2, 9, 3, 0x10, 0, 0, 0, 0xC3, 0x31, 0, 0}, 3, 16, 0x31C3},
      {{0xD2, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA}, 255, 0xFFFFFFFF,
       0xFFFFFFFF},
  };
  for (const ReplyCase& c : cases) {
    // The frame sizes all differ, so the size alone identifies the failing case.
    SCOPED_TRACE(c.frame.size());
    const PelkoReplyModel reply = PelkoReplyModel::uint8ListToModel(c.frame);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.offset, c.offset);
    EXPECT_EQ(reply.crc, c.crc);
  }
}

TEST(UploadFramesTest, HeadMapsOpcodes) {
  // Unknown opcodes map to start, as does an empty frame below. A protocol of start is therefore
  // no proof that the frame really began with 0xD1; code that needs to know has to look at the
  // byte.
  const std::pair<std::uint8_t, FileProtocol> map[] = {
      {0xD1, FileProtocol::start},      {0xD2, FileProtocol::middle},
      {0xD3, FileProtocol::queryIndex}, {0xD4, FileProtocol::end},
      {0xD5, FileProtocol::help},       {0xDA, FileProtocol::downStart},
      {0xDB, FileProtocol::downMiddle}, {0xDC, FileProtocol::downEnd},
      {0x00, FileProtocol::start},      {0xD6, FileProtocol::start},
      {0xFF, FileProtocol::start}};
  for (const auto& [opcode, protocol] : map) {
    const PelkoUploadHead head = PelkoUploadHead::uint8ListToModel(Bytes{opcode, 42});
    EXPECT_EQ(head.protocol, protocol) << int(opcode);
    EXPECT_EQ(head.seq, 42);
  }
  // A frame with only an opcode is still mapped, and its missing sequence reads as 0.
  EXPECT_EQ(PelkoUploadHead::uint8ListToModel(Bytes{0xD5}).seq, 0);
  EXPECT_EQ(PelkoUploadHead::uint8ListToModel(Bytes{}).protocol, FileProtocol::start);
  EXPECT_EQ(enumText(FileProtocol::help), "FileProtocol.help");
}

TEST(UploadCodeTest, EveryCodeHasItsText) {
  // The position in this array is the code, so the order matters: 16, 17 and 18 are the last three
  // entries.
  const char* texts[] = {"success",
                         "SVC handler is missing",
                         "SoftDevice has not been enabled",
                         "Internal Error",
                         "No Memory for operation",
                         "Not found",
                         "Not supported",
                         "Invalid Parameter",
                         "Invalid state",
                         "Invalid Length",
                         "Invalid Flags",
                         "Invalid Data",
                         "Invalid Data size",
                         "Operation timed out",
                         "Null Pointer",
                         "Forbidden Operation",
                         "有文件在上传",
                         "end",
                         "蓝牙未连接"};
  for (int code = 0; code <= 18; ++code) EXPECT_EQ(PelkoUpCode::codeInfo(code), texts[code]) << code;
  EXPECT_EQ(errerMap().size(), 19u);
  // The map is keyed by the code written as decimal text, not by the number.
  EXPECT_EQ(errerMap().at("2"), "SoftDevice has not been enabled");
  // Codes outside 0 to 18, negative ones included, give an empty text. The cast gives INT64_MIN
  // the same type as the other values, which a braced list in a range for needs.
  for (std::int64_t code : {19LL, 255LL, -1LL, static_cast<long long>(INT64_MIN)}) {
    EXPECT_EQ(PelkoUpCode::codeInfo(code), "") << code;
  }
}

TEST(UploadLayoutTest, FramesGroupsAndSlicesGuardEveryDivision) {
  EXPECT_EQ(UploadLayout::frameCount(0, 20), 0u);
  EXPECT_EQ(UploadLayout::frameCount(300, 20), 15u);
  // 321 bytes in frames of 20 are 16 full frames and one with a single byte, 17 in all. At 15
  // frames a group that makes 2 groups, as the last group check shows.
  EXPECT_EQ(UploadLayout::frameCount(16 * 20 + 1, 20), 17u);
  // A payload size of 0 gives no value instead of a count, even for an empty file, so callers must
  // test the result before using it.
  EXPECT_FALSE(UploadLayout::frameCount(100, 0).has_value());
  EXPECT_FALSE(UploadLayout::frameCount(0, 0).has_value());
  EXPECT_EQ(UploadLayout::groupCount(0), 0u);
  EXPECT_EQ(UploadLayout::groupCount(15), 1u);
  EXPECT_EQ(UploadLayout::groupCount(17), 2u);

  Bytes file(16 * 20 + 1);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i);
  auto first = UploadLayout::frameData(file, 0, 0, 20);
  EXPECT_EQ(first.size(), 20u);
  // The slice points into the file and is not a copy, so the file's bytes must outlive it.
  EXPECT_EQ(first.data(), file.data());
  auto last = UploadLayout::frameData(file, 1, 1, 20);  // frame 16: the one byte left
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0], file.back());
  // Group 1 packet 2 is frame 17, which would begin at byte 340, past the 321 there are.
  EXPECT_TRUE(UploadLayout::frameData(file, 1, 2, 20).empty());
  // Byte 300 does exist, but packet numbers in a group run from 0 to 14. Frame 15 can be reached
  // only as group 1 packet 0.
  EXPECT_TRUE(UploadLayout::frameData(file, 0, 15, 20).empty());
  EXPECT_TRUE(UploadLayout::frameData(file, 0, 0, 0).empty());
  EXPECT_TRUE(UploadLayout::frameData({}, 0, 0, 20).empty());
  // Multiplying these out would overflow 64 bits and could wrap to an offset inside the file, so
  // the result must be empty.
  EXPECT_TRUE(UploadLayout::frameData(file, UINT64_MAX / 2, 3, UINT64_MAX / 4).empty());
}

// The base is the share of the file already held, as a percentage capped at 100, with 0 for an
// empty file where the division has no result. Finished groups then fill only what remains above
// the base, so a resumed transfer doesn't fall back to 0.
TEST(UploadLayoutTest, Progress) {
  EXPECT_EQ(UploadLayout::progressBase(0, 0), 0.0);  // empty file
  EXPECT_EQ(UploadLayout::progressBase(50, 100), 50.0);
  EXPECT_EQ(UploadLayout::progressBase(500, 100), 100.0);
  EXPECT_EQ(UploadLayout::progressPercent(0, 0, 2), 0);
  EXPECT_EQ(UploadLayout::progressPercent(0, 1, 2), 50);
  EXPECT_EQ(UploadLayout::progressPercent(50, 0, 4), 50);
  // Half of the groups are done, so half of the remaining 50 is added: 50 + 25 = 75.
  EXPECT_EQ(UploadLayout::progressPercent(50, 2, 4), 75);
  // The base is cut to 33 before use, leaving 67 to fill, and the group share is cut to a whole
  // number too. Rounding either one up would give a different result.
  EXPECT_EQ(UploadLayout::progressPercent(33.9, 1, 3), 33 + 22);  // int(0.67 × 33)
  EXPECT_EQ(UploadLayout::progressPercent(40, 0, 0), 40);         // no groups
}

}  // namespace
