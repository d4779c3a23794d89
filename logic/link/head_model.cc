/*
 * Translates between the 11-byte wire head and HeadModel, and gives the enums their log names.
 * encode() and uint8ListToModel() must agree on the byte order; the coding of command ids and of
 * the outgoing flags is left to BlueTool. A new frame takes its number from LinkGlobals through
 * modelToUint8List(), while a repeat goes through recoverModelToUint8List() with the number the
 * model already holds.
 */
#include "logic/link/head_model.h"

#include <array>

#include "logic/link/blue_tool.h"
#include "logic/link/link_globals.h"

namespace pelko {

namespace {

// Indexed by CmdId position, so the order must match the enum. A list shorter than kCmdIdCount
// still compiles and leaves empty names at the end.
constexpr std::array<std::string_view, kCmdIdCount> kCmdIdNames = {
    "device",       "time",         "user",        "language",     "binding",
    "health",       "healthSync",   "sensor",      "log",          "alarm",
    "disturb",      "screen",       "spare12",     "monitor",      "sleepMonitor",
    "waterMonitor", "standing",     "menstrual",   "update",       "music",
    "weather",      "messageType",  "messageApp",  "messageOnOff", "call",
    "callReminder", "callState",    "sportType",   "sportSort",    "sportSub",
    "sportIdentification", "sportHeartRate", "sportGps", "watchDial", "schedule",
    "findPhone",    "spare36",      "card",        "worldTime",    "contacts",
    "contactsSOS",  "mtu",          "voice",       "system",       "event",
    "table",        "hotKey",
};

constexpr std::array<std::string_view, 5> kCmdTypeNames = {"start", "middle", "end", "stopRequest",
                                                           "stopReceive"};
// Parallel to kCmdTypeNames and CmdType: position 3, stopRequest, is 0xCC. The bytes are not
// consecutive, so they can't be computed from the position.
constexpr std::array<std::uint8_t, 5> kCmdTypeBytes = {0xC1, 0xC2, 0xC3, 0xCC, 0xCD};

}  // namespace

std::uint8_t cmdTypeByte(CmdType type) { return kCmdTypeBytes.at(static_cast<std::size_t>(type)); }

std::string toString(CmdType type) {
  return "CmdType." + std::string(kCmdTypeNames.at(static_cast<std::size_t>(type)));
}

std::string toString(CodeType code) {
  return "CodeType.code" + std::to_string(static_cast<int>(code));
}

// The texts are a function-local static, so the returned reference stays valid after the call; a
// value outside the seven codes makes at() throw.
const std::string& codeTypeFailureText(CodeType code) {
  static const std::array<std::string, 7> kTexts = {
      "正常", "命令ID不支持", "校验错误", " 应用内部错误", "内存不足", "无效长度",
      "无效标志，帧命令类型不支持",
  };
  return kTexts.at(static_cast<std::size_t>(code));
}

std::string_view cmdIdName(CmdId id) { return kCmdIdNames.at(static_cast<std::size_t>(id)); }

std::string toString(CmdId id) { return "CmdId." + std::string(cmdIdName(id)); }

// 0x05 gives bit0 = 1 and bit2 = 1, the rest 0; the default 1 of bit0 is overwritten too.
Prioflag Prioflag::intToModel(std::uint8_t b) {
  Prioflag p;
  p.bit0 = b & 1;
  p.bit1 = (b >> 1) & 1;
  p.bit2 = (b >> 2) & 1;
  p.bit3 = (b >> 3) & 1;
  p.bit4 = (b >> 4) & 1;
  p.bit5 = (b >> 5) & 1;
  p.bit6 = (b >> 6) & 1;
  p.bit7 = (b >> 7) & 1;
  return p;
}

std::string Prioflag::toString() const {
  const int bits[8] = {bit0, bit1, bit2, bit3, bit4, bit5, bit6, bit7};
  std::string out = "Prioflag{";
  for (int i = 0; i < 8; ++i) {
    if (i) out += ", ";
    out += "bit" + std::to_string(i) + ": " + std::to_string(bits[i]);
  }
  return out + "}";
}

std::string CmdIDClass::toString() const {
  return "CmdIDClass{id: " + std::to_string(id) + ", subId: " + std::to_string(subId) + "}";
}

// The pelko:: prefix is needed because the member toString() hides the free overloads.
std::string HeadModel::toString() const {
  return "HeadModel{cmdType: " + pelko::toString(cmdType) + ", sequence: " + std::to_string(sequence) +
         ", prioflag: " + prioflag.toString() + ", version: " + std::to_string(version) +
         ", cmdId: " + pelko::toString(cmdId) + ", length: " + std::to_string(length) +
         ", codeType: " + pelko::toString(codeType) + "}";
}

Bytes HeadModel::encode(int sequenceByte) const {
  Bytes out;
  out.reserve(kSize);
  out.push_back(cmdTypeByte(cmdType));
  out.push_back(static_cast<std::uint8_t>(sequenceByte & 0xff));
  out.push_back(BlueTool::prioflagToCoding(prioflag));
  out.push_back(static_cast<std::uint8_t>(version & 0xff));
  const auto coding = BlueTool::cmdIdToCoding(cmdId);
  out.push_back(coding[0]);
  out.push_back(coding[1]);
  // The length field is four bytes wide; a frame this side builds never
  // reaches 2^32 bytes.
  const auto len = static_cast<std::uint32_t>(length < 0 ? 0 : length);
  // Lowest byte first: a length of 300 (0x12C) is written as 2c 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((len >> (8 * i)) & 0xff));
  out.push_back(static_cast<std::uint8_t>(codeType));
  return out;
}

Bytes HeadModel::modelToUint8List() {
  // Each call uses up a number, so encoding one model twice gives two different heads.
  sequence = LinkGlobals::instance().nextSequence();
  return encode(sequence);
}

Bytes HeadModel::recoverModelToUint8List() {
  // Sets bit 7 when sequence is 0..127: 5 becomes 133 (0x85).
  sequence = sequence + 128;
  return encode(sequence);
}

std::optional<HeadModel> HeadModel::uint8ListToModel(std::span<const std::uint8_t> b) {
  if (b.size() != kSize) return std::nullopt;
  HeadModel h;
  switch (b[0]) {
    case 0xC2: h.cmdType = CmdType::middle; break;
    case 0xC3: h.cmdType = CmdType::end; break;
    case 0xCC: h.cmdType = CmdType::stopRequest; break;
    case 0xCD: h.cmdType = CmdType::stopReceive; break;
    default: h.cmdType = CmdType::start; break;
  }
  h.sequence = b[1];
  h.prioflag = Prioflag::intToModel(b[2]);
  h.version = b[3];
  // The wire has the sub-id first, listToModel() takes the id first, hence b[5] before b[4].
  h.cmdId = BlueTool::cmdIdTodecoding(CmdIDClass::listToModel(b[5], b[4]));
  h.length = static_cast<std::int64_t>(BlueTool::listTo4int(b.subspan(6, 4)));
  h.codeType = (b[10] >= 1 && b[10] <= 6) ? static_cast<CodeType>(b[10]) : CodeType::code0;
  return h;
}

}  // namespace pelko
