/*
 * Converts transfer frames between fields and bytes. Each builder appends the opcode, the low byte
 * of the sequence and then the remaining fields, so the order of the appends is the wire layout.
 * Replies go the other way through length checks, which guard the unchecked reads of u32At. Text
 * length is counted separately in UTF-16 units, because the start frame limits a name by units as
 * well as by bytes.
 */
#include "logic/upload/pelko_upload_models.h"

#include "logic/tools/pelko_logs.h"

namespace pelko {

namespace {

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// No bounds check here: the caller must make sure that four bytes exist from `at` on.
std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

std::uint8_t lowByte(std::int64_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

}  // namespace

std::string_view enumText(FileProtocol protocol) {
  switch (protocol) {
    case FileProtocol::start: return "FileProtocol.start";
    case FileProtocol::middle: return "FileProtocol.middle";
    case FileProtocol::queryIndex: return "FileProtocol.queryIndex";
    case FileProtocol::end: return "FileProtocol.end";
    case FileProtocol::help: return "FileProtocol.help";
    case FileProtocol::downStart: return "FileProtocol.downStart";
    case FileProtocol::downMiddle: return "FileProtocol.downMiddle";
    case FileProtocol::downEnd: return "FileProtocol.downEnd";
  }
  return "FileProtocol.unknown";
}

FileProtocol fileProtocolOf(std::uint8_t opcode) {
  switch (opcode) {
    case 0xD2: return FileProtocol::middle;
    case 0xD3: return FileProtocol::queryIndex;
    case 0xD4: return FileProtocol::end;
    case 0xD5: return FileProtocol::help;
    case 0xDA: return FileProtocol::downStart;
    case 0xDB: return FileProtocol::downMiddle;
    case 0xDC: return FileProtocol::downEnd;
    default: return FileProtocol::start;
  }
}

std::vector<std::uint8_t> PelkoUploadHead::modelToUint8List() const {
  return {static_cast<std::uint8_t>(protocol), lowByte(seq)};
}

PelkoUploadHead PelkoUploadHead::uint8ListToModel(std::span<const std::uint8_t> bytes) {
  PelkoUploadHead head;
  head.protocol = fileProtocolOf(bytes.size() > 0 ? bytes[0] : 0);
  head.seq = bytes.size() > 1 ? bytes[1] : 0;
  return head;
}

// Steps from lead byte to lead byte; a valid sequence counts once, or twice when it has four
// bytes, since UTF-16 then needs a surrogate pair.
std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  std::size_t i = 0;
  const std::size_t n = utf8.size();
  while (i < n) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    // Staying 0 marks a byte that cannot lead a sequence: a stray continuation byte, C0, C1 or
    // anything above F4.
    std::size_t len = 0;
    if (lead < 0x80) {
      len = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      len = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      len = 4;
    }
    bool valid = len > 0 && i + len <= n;
    for (std::size_t k = 1; valid && k < len; ++k) {
      valid = (static_cast<std::uint8_t>(utf8[i + k]) & 0xC0) == 0x80;
    }
    if (!valid) {
      // Only one byte is skipped, so a three-byte sequence cut off after two bytes counts as two
      // units.
      ++units;  // a replacement character
      ++i;
      continue;
    }
    units += len == 4 ? 2 : 1;
    i += len;
  }
  return units;
}

std::vector<std::uint8_t> PelkoRequestModel::modelToUint8List() const {
  std::vector<std::uint8_t> out = head.modelToUint8List();
  out.reserve(11 + fileName.size() + 2);
  appendU32(out, fileSize);
  appendU32(out, fileSize2);
  out.push_back(groupSize);
  // Units never outnumber bytes, so a name stopped here would fail the next test too, but it is
  // dropped without a log line. Thirty three-byte characters pass with 30 units and then fail with
  // 90 bytes.
  if (utf16Length(fileName) > kMaxNameUnits) return out;
  if (fileName.size() > kMaxNameBytes) {
    // Longer than any name the device is otherwise sent: left out, as a name
    // of 64 characters or more is.
    PelkoLog::info("file name of " + std::to_string(fileName.size()) +
                   " UTF-8 bytes is longer than " + std::to_string(kMaxNameBytes) +
                   ": left out of the start frame");
    return out;
  }
  out.insert(out.end(), fileName.begin(), fileName.end());
  out.push_back(0);
  // A 63-byte name makes a 76-byte frame (11 + 63 + 2), a 62-byte one 74 bytes (11 + 62 + 1).
  if (fileName.size() == kMaxNameBytes) out.push_back(0);
  return out;
}

std::int64_t PelkoRequestMiddleModel::sequenceOf(std::uint64_t group, std::uint64_t packet) {
  // Only the low eight bits are ever written; keep the integer in range.
  const std::uint64_t value = group * 10 + packet;
  // Clearing the top bit keeps the result non-negative and leaves the low byte alone: group 30,
  // packet 5 gives 305, written as 49.
  return static_cast<std::int64_t>(value & 0x7FFFFFFFFFFFFFFFULL);
}

std::vector<std::uint8_t> PelkoRequestMiddleModel::modelToUint8List() const {
  std::vector<std::uint8_t> out;
  out.reserve(2 + data.size());
  // The opcode is fixed here because this model's head defaults to `start`; only the sequence is
  // taken from the head.
  out.push_back(static_cast<std::uint8_t>(FileProtocol::middle));
  out.push_back(lowByte(head.seq));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<std::uint8_t> PelkoRequestEndModel::modelToUint8List() const {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(FileProtocol::end), lowByte(head.seq), 0};
  appendU32(out, crc);
  return out;
}

PelkoReplyModel PelkoReplyModel::uint8ListToModel(std::span<const std::uint8_t> frame) {
  PelkoReplyModel reply;
  // Each test asks for the field's last byte: offset fills bytes 3 to 6, crc bytes 7 to 10. A
  // 7-byte frame yields status and offset and leaves crc at 0.
  if (frame.size() > 2) reply.status = frame[2];
  if (frame.size() > 6) reply.offset = u32At(frame, 3);
  if (frame.size() > 10) reply.crc = u32At(frame, 7);
  return reply;
}

}  // namespace pelko
