// Byte and digit conversions shared by the frame head, the transport, the
// frame parser, the record parsers and the file transfer.
//
// Pure functions without state; safe on any thread. Nothing here reads out of
// bounds or throws: a text that is not made of the expected digits gives
// nullopt, a byte list too long for 64 bits saturates.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "logic/link/head_model.h"
#include "logic/tools/completer_ext.h"
#include "platform/sqlite_database.h"

namespace pelko {

struct BlueDeviceInfo;

class BlueTool {
 public:
  // The two head bytes [sub-id, id] of a command id.
  static std::array<std::uint8_t, 2> cmdIdToCoding(CmdId cmdId);
  // The command id of an (id, sub-id) pair; unknown pairs give `device`.
  static CmdId cmdIdTodecoding(const CmdIDClass& pair);
  // bit7..bit0 as one byte (each bit taken as 0 or non-zero).
  static std::uint8_t prioflagToCoding(const Prioflag& prioflag);

  // The base-2 digits of `value`, left-padded with "0" to bytes * 8 digits; a
  // longer text is returned whole.
  static std::string radix10from2(std::uint64_t value, int bytes);
  // The value of a text of base-2 digits; nullopt when it holds anything else
  // or does not fit 64 bits. The empty text gives 0.
  static std::optional<std::uint64_t> radix2from10(const std::string& text);
  // The bytes of a base-2 digit text, left-padded to whole bytes, most
  // significant first; nullopt when it holds anything but 0 and 1.
  static std::optional<std::vector<std::uint8_t>> radix2fromlist(const std::string& text);
  // The bytes of `value`, least significant first: four of them, more when the
  // value is 2^32 or above.
  static std::vector<std::uint8_t> int4ToList(std::uint64_t value);
  // The unsigned value of a byte list, first byte least significant; the empty
  // list gives 0; a value beyond 64 bits gives UINT64_MAX.
  static std::uint64_t listTo4int(std::span<const std::uint8_t> bytes);
  // A hexadecimal text as base-2 digits, left-padded to 16; nullopt when the
  // text is not hexadecimal or does not fit 64 bits.
  static std::optional<std::string> radix16from2(const std::string& hex);
  // The value of a hexadecimal text; nullopt as above.
  static std::optional<std::uint64_t> radix16from10(const std::string& hex);
  // One lower-case hexadecimal text per value, at least two digits.
  static std::vector<std::string> list10Tolist16(std::span<const std::uint8_t> bytes);
  static std::vector<std::string> list10Tolist16(std::span<const std::uint64_t> values);
  // The texts joined with ":".
  static std::string listToString(const std::vector<std::string>& texts);

  // The bound devices, through the store's interfaceProtocol (defined with the
  // device manager, blue_tool_devices.cc).
  static Future<std::vector<BlueDeviceInfo>> getBluetoothDevice();
  // Records the device manager's currentDevice as the bound device; completes
  // once it is stored, with the store's failure (or "no current device") when
  // it was not. A read failure of getBluetoothDevice gives the empty list and
  // a day-log line.
  static Future<DbStatus> saveBluetoothDevice();
};

}  // namespace pelko
