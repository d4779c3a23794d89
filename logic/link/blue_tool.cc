/*
 * Converts between command ids and their two head bytes, and between numbers, byte lists and
 * base-2 or base-16 texts. The command part rests on one table ordered by CmdId position: encoding
 * indexes it, decoding searches it or computes a position from the sub-id. The text readers go
 * digit by digit and give up before a shift could lose high bits. Byte lists put the least
 * significant byte first, while digit texts put the most significant digit first.
 */
#include "logic/link/blue_tool.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <limits>

namespace pelko {

namespace {

// One table row. Rows must stay in CmdId order, since the position in the table is the enum value.
struct Coding {
  std::uint8_t id;
  std::uint8_t subId;
};

// By CmdId position.
constexpr std::array<Coding, kCmdIdCount> kCodings = {{
    {1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0},  {14, 0}, {14, 1}, {33, 0}, {32, 0}, {7, 0},
    {8, 0},  {9, 0},  {1, 0},  {10, 0}, {11, 0}, {12, 0}, {13, 0}, {15, 0}, {16, 0}, {17, 0},
    {18, 0}, {19, 0}, {19, 1}, {19, 2}, {20, 0}, {20, 1}, {20, 2}, {21, 0}, {21, 1}, {21, 2},
    {21, 3}, {21, 4}, {21, 5}, {22, 0}, {23, 0}, {24, 0}, {1, 0},  {26, 0}, {27, 0}, {28, 0},
    {31, 0}, {34, 0}, {25, 0}, {6, 0},  {29, 0}, {30, 0}, {35, 0},
}};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lower-case hexadecimal, at least two digits ("%02llx").
std::string hexOf(std::uint64_t v) {
  // The first slot holds a spare zero and the digits start at the second: 7 gives "07" by starting
  // at the spare zero, 0xab skips it. The 16 digits of a full 64-bit value fit in the rest.
  char buf[24];
  buf[0] = '0';
  const auto r = std::to_chars(buf + 1, buf + sizeof buf, v, 16);
  const char* from = r.ptr - (buf + 1) >= 2 ? buf + 1 : buf;
  return std::string(from, static_cast<std::size_t>(r.ptr - from));
}

}  // namespace

std::array<std::uint8_t, 2> BlueTool::cmdIdToCoding(CmdId cmdId) {
  const auto pos = static_cast<std::size_t>(cmdId);
  // A value outside the table gets sub-id 0 and id 1, the same bytes as the first row.
  if (pos >= kCodings.size()) return {0, 1};
  return {kCodings[pos].subId, kCodings[pos].id};
}

// Ids with several sub-ids are handled in the switch, the others by searching the table. Id 1
// stands in three rows, so it cannot be traced back to one command and falls through to device.
CmdId BlueTool::cmdIdTodecoding(const CmdIDClass& pair) {
  const int id = pair.id;
  const int sub = pair.subId;
  switch (id) {
    case 14:
      // Sub-ids other than 1 count as health here, whereas an unexpected sub-id under 19, 20 or 21
      // gives device.
      return sub == 1 ? CmdId::healthSync : CmdId::health;
    case 19:
      // Adding the sub-id works only while the commands of one id stay consecutive in CmdId: id 19
      // with sub-id 2 is two places after messageType. The cases for 20 and 21 depend on the same
      // order.
      if (sub >= 0 && sub <= 2) return static_cast<CmdId>(static_cast<int>(CmdId::messageType) + sub);
      return CmdId::device;
    case 20:
      if (sub >= 0 && sub <= 2) return static_cast<CmdId>(static_cast<int>(CmdId::call) + sub);
      return CmdId::device;
    case 21:
      if (sub >= 0 && sub <= 5) return static_cast<CmdId>(static_cast<int>(CmdId::sportType) + sub);
      return CmdId::device;
    default:
      break;
  }
  if ((id >= 2 && id <= 13) || (id >= 15 && id <= 18) || (id >= 22 && id <= 35)) {
    // The first table entry with this id (ids 2..35 but 14, 19..21 have one).
    for (std::size_t pos = 0; pos < kCodings.size(); ++pos) {
      // The sub-id plays no part for these ids. Id 25, for example, is found at position 42.
      if (kCodings[pos].id == id) return static_cast<CmdId>(pos);
    }
  }
  return CmdId::device;
}

std::uint8_t BlueTool::prioflagToCoding(const Prioflag& p) {
  const int bits[8] = {p.bit0, p.bit1, p.bit2, p.bit3, p.bit4, p.bit5, p.bit6, p.bit7};
  std::uint8_t out = 0;
  for (int i = 0; i < 8; ++i) {
    // bit0 lands in the lowest place: bit0 and bit3 set give 1 + 8 = 9.
    if (bits[i] != 0) out = static_cast<std::uint8_t>(out | (1u << i));
  }
  return out;
}

std::string BlueTool::radix10from2(std::uint64_t value, int bytes) {
  std::string digits;
  // The body runs at least once, so 0 yields the digit "0" rather than an empty text. With bytes =
  // 1, the value 5 becomes "101" and is then padded to "00000101".
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (value & 1)));
    value >>= 1;
  } while (value != 0);
  const std::size_t width = bytes > 0 ? static_cast<std::size_t>(bytes) * 8 : 0;
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

std::optional<std::uint64_t> BlueTool::radix2from10(const std::string& text) {
  std::uint64_t v = 0;
  for (char c : text) {
    if (c != '0' && c != '1') return std::nullopt;
    // Tested before the shift: once the top bit is set, another digit would push it out. Leading
    // zeros do not count towards the 64 digits that fit.
    if (v > (std::numeric_limits<std::uint64_t>::max() >> 1)) return std::nullopt;
    v = (v << 1) | static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

std::optional<std::vector<std::uint8_t>> BlueTool::radix2fromlist(const std::string& text) {
  for (char c : text) {
    if (c != '0' && c != '1') return std::nullopt;
  }
  std::string padded = text;
  // The zeros go in front so that the value is kept: "100000001" grows to 16 digits and gives the
  // bytes 1, 1. The empty text is not padded and gives an empty list.
  if (padded.size() % 8 != 0) padded.insert(0, 8 - padded.size() % 8, '0');
  std::vector<std::uint8_t> out;
  out.reserve(padded.size() / 8);
  for (std::size_t i = 0; i < padded.size(); i += 8) {
    std::uint8_t b = 0;
    for (std::size_t k = 0; k < 8; ++k) b = static_cast<std::uint8_t>((b << 1) | (padded[i + k] - '0'));
    out.push_back(b);
  }
  return out;
}

// 0x0102 gives 02 01 00 00: the loop emits the significant bytes and the zeros are appended after
// them, at the high end.
std::vector<std::uint8_t> BlueTool::int4ToList(std::uint64_t value) {
  std::vector<std::uint8_t> out;
  do {
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
    value >>= 8;
  } while (value != 0);
  while (out.size() < 4) out.push_back(0);
  return out;
}

std::uint64_t BlueTool::listTo4int(std::span<const std::uint8_t> bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Zero bytes past the eighth do not change the value and are skipped. They must not reach the
    // shift below, which is undefined for 64 bits or more.
    if (i >= 8) {
      if (bytes[i] != 0) return std::numeric_limits<std::uint64_t>::max();
      continue;
    }
    v |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  }
  return v;
}

std::optional<std::uint64_t> BlueTool::radix16from10(const std::string& hex) {
  std::uint64_t v = 0;
  for (char c : hex) {
    const int d = hexDigit(c);
    if (d < 0) return std::nullopt;
    // Each digit needs four free bits at the top, so the value is tested before it is shifted. The
    // empty text never enters the loop and gives 0.
    if (v > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::nullopt;
    v = (v << 4) | static_cast<std::uint64_t>(d);
  }
  return v;
}

std::optional<std::string> BlueTool::radix16from2(const std::string& hex) {
  const auto v = radix16from10(hex);
  if (!v) return std::nullopt;
  // Two bytes mean a width of 16: "1f" gives "0000000000011111". A value above 0xffff comes back
  // with more digits, not cut.
  return radix10from2(*v, 2);
}

std::vector<std::string> BlueTool::list10Tolist16(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) out.push_back(hexOf(b));
  return out;
}

std::vector<std::string> BlueTool::list10Tolist16(std::span<const std::uint64_t> values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (std::uint64_t v : values) out.push_back(hexOf(v));
  return out;
}

std::string BlueTool::listToString(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out.push_back(':');
    out += texts[i];
  }
  return out;
}

}  // namespace pelko
