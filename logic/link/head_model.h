// The 11-byte head of every command frame, its field types and the command
// identifiers.
//
// Wire form of a head: [0] frame type (CmdType byte), [1] sequence, [2] flags
// (Prioflag), [3] version, [4] sub-id, [5] id, [6..9] frame length (payload +
// 11, little-endian), [10] result (CodeType position).
//
// HeadModel is a plain value. modelToUint8List() takes the engine's next
// sequence number (1..127, then 0, across every command of the engine);
// uint8ListToModel() never fails on byte values: unknown types decode as
// `start`, unknown results as `code0`, unknown ids as `device`. Everything
// runs on the engine's loop thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

using Bytes = std::vector<std::uint8_t>;

// Frame type; the enum's position, the byte is cmdTypeByte().
enum class CmdType { start, middle, end, stopRequest, stopReceive };
std::uint8_t cmdTypeByte(CmdType type);
// "CmdType." + name.
std::string toString(CmdType type);

// Result code of a reply head; byte 10 carries the position.
enum class CodeType { code0, code1, code2, code3, code4, code5, code6 };
// "CodeType." + name.
std::string toString(CodeType code);
// The fixed failure text a command hands its failure callback for `code`
// ("正常" for code0, which is never a failure).
const std::string& codeTypeFailureText(CodeType code);
// The failure text of a reply time-out or a command while not connected.
inline constexpr std::string_view kTimeoutFailureText = "超时";

// The command identifiers, in their fixed positions (47 values).
enum class CmdId {
  device, time, user, language, binding, health, healthSync, sensor, log, alarm,
  disturb, screen, spare12, monitor, sleepMonitor, waterMonitor, standing, menstrual,
  update, music, weather, messageType, messageApp, messageOnOff, call, callReminder,
  callState, sportType, sportSort, sportSub, sportIdentification, sportHeartRate,
  sportGps, watchDial, schedule, findPhone, spare36, card, worldTime, contacts,
  contactsSOS, mtu, voice, system, event, table, hotKey,
};
inline constexpr int kCmdIdCount = 47;
// The member's bare name ("device").
std::string_view cmdIdName(CmdId id);
// "CmdId." + name; also the reply key of binding, healthSync, log and sensor.
std::string toString(CmdId id);

// The eight flag bits of head byte 2; a new one has only bit0 set.
struct Prioflag {
  int bit0 = 1, bit1 = 0, bit2 = 0, bit3 = 0, bit4 = 0, bit5 = 0, bit6 = 0, bit7 = 0;

  // The most significant base-2 digit of `byte` becomes bit7, the last bit0.
  static Prioflag intToModel(std::uint8_t byte);
  bool operator==(const Prioflag&) const = default;
  // "Prioflag{bit0: 1, bit1: 0, ...}".
  std::string toString() const;
};

// The (id, sub-id) pair of head bytes 5 and 4, used for decoding.
struct CmdIDClass {
  int id = 0;
  int subId = 0;
  static CmdIDClass listToModel(int id, int subId) { return CmdIDClass{id, subId}; }
  // "CmdIDClass{id: 1, subId: 0}".
  std::string toString() const;
};

class HeadModel {
 public:
  static constexpr std::size_t kSize = 11;

  CmdType cmdType = CmdType::start;
  int sequence = 0;
  Prioflag prioflag;
  int version = 1;
  CmdId cmdId = CmdId::device;
  std::int64_t length = 0;  // payload length + 11
  CodeType codeType = CodeType::code0;

  HeadModel() = default;
  explicit HeadModel(CmdId id) : cmdId(id) {}

  // The 11 head bytes under the engine's next sequence number, which this
  // model's `sequence` and the engine's sequenceCounter both take.
  Bytes modelToUint8List();
  // The same bytes with byte 1 = sequence + 128 (a frame sent again under its
  // old number with bit 7 set); `sequence` takes that value, the engine's
  // counter stays as it is.
  Bytes recoverModelToUint8List();
  // A head from exactly 11 bytes; nullopt for any other count.
  static std::optional<HeadModel> uint8ListToModel(std::span<const std::uint8_t> bytes);

  // "HeadModel{cmdType: CmdType.start, sequence: 1, prioflag: Prioflag{...},
  // version: 1, cmdId: CmdId.device, length: 11, codeType: CodeType.code0}".
  std::string toString() const;

 private:
  Bytes encode(int sequenceByte) const;
};

}  // namespace pelko
