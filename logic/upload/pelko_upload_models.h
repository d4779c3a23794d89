// The frames of file transfers (opcodes 0xD1 to 0xD5): builders for what the
// phone sends and the reader of the device's replies.
//
// Every multi-byte number is a u32 little-endian; every other field is one
// byte. The builders return a new byte list each; the readers take any byte
// span, read only what is there (a field the frame does not reach reads as 0)
// and never fail. Pure values; no state beyond their fields; any thread. The
// start-frame builder writes one day-log line when it leaves a name out
// because of its UTF-8 length.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

enum class FileProtocol : std::uint8_t {
  start = 0xD1,
  middle = 0xD2,
  queryIndex = 0xD3,
  end = 0xD4,
  help = 0xD5,
  downStart = 0xDA,
  downMiddle = 0xDB,
  downEnd = 0xDC,
};
// "FileProtocol.start" and so on.
std::string_view enumText(FileProtocol protocol);
// The opcode mapping of incoming frames: 0xD2 to 0xD5 and 0xDA to 0xDC name
// themselves; every other byte, 0xD1 included, gives `start`.
FileProtocol fileProtocolOf(std::uint8_t opcode);

// The two bytes that open every frame.
struct PelkoUploadHead {
  FileProtocol protocol = FileProtocol::start;
  std::int64_t seq = 0;  // cut to its low eight bits when written

  std::vector<std::uint8_t> modelToUint8List() const;
  // Missing bytes read as 0 (so an empty list gives start, 0).
  static PelkoUploadHead uint8ListToModel(std::span<const std::uint8_t> bytes);
};

// Start frame: [D1, 0, fileSize u32, fileSize2 u32, groupSize, name..., 0(, 0)].
struct PelkoRequestModel {
  static constexpr std::size_t kMaxNameUnits = 63;  // UTF-16 code units
  static constexpr std::size_t kMaxNameBytes = 63;  // UTF-8 bytes

  PelkoUploadHead head{FileProtocol::start, 0};
  std::uint32_t fileSize = 0;
  std::uint32_t fileSize2 = 0;
  std::uint8_t groupSize = 15;
  std::string fileName;  // UTF-8

  // The name, its terminator (and a second one when the name takes exactly
  // 63 bytes) are present only for a name of at most 63 UTF-16 code units and
  // at most 63 UTF-8 bytes; otherwise the frame ends after byte 10.
  std::vector<std::uint8_t> modelToUint8List() const;
};

// Data frame: [D2, seq & 0xFF, data...].
struct PelkoRequestMiddleModel {
  PelkoUploadHead head{FileProtocol::start, 0};
  std::vector<std::uint8_t> data;

  // The sequence value of packet `packet` of group `group` (both from 0):
  // group × 10 + packet, written modulo 256.
  static std::int64_t sequenceOf(std::uint64_t group, std::uint64_t packet);
  std::vector<std::uint8_t> modelToUint8List() const;
};

// End frame: [D4, 0, 0, crc u32].
struct PelkoRequestEndModel {
  PelkoUploadHead head{FileProtocol::end, 0};
  std::uint32_t crc = 0;

  std::vector<std::uint8_t> modelToUint8List() const;
};

// A reply: [opcode, seq, status, offset u32, crc u32]. status is read when the
// frame has more than 2 bytes, offset more than 6, crc more than 10.
struct PelkoReplyModel {
  std::uint8_t status = 0;
  std::uint32_t offset = 0;
  std::uint32_t crc = 0;

  static PelkoReplyModel uint8ListToModel(std::span<const std::uint8_t> frame);
};

// The number of UTF-16 code units of a UTF-8 text (an invalid byte counts
// as one unit, as its replacement character would).
std::size_t utf16Length(std::string_view utf8);

}  // namespace pelko
