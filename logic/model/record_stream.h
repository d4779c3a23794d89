// The health record stream and the parse loop every record parser shares.
//
// A stream is a run of records, each directly behind the one before:
//   key (1 byte), index (1 byte), length L (u32 little-endian), L value bytes.
// The loop walks the stream, hands every complete record to the kind's
// decoder, and stops at the end of the stream, at a record the decoder
// refuses (unknown key, head too short), at a record whose length runs past
// the end, or at 1 to 5 stray bytes that cannot hold a record header. Records
// decoded before a stop are always kept; how the parse ended is reported in
// RecordParse so the caller (the health sync) can tell a partial stream from a
// whole one. Every read is bounds-checked with 64-bit offsets; nothing reads
// past the span it was given.
//
// Runs synchronously on the caller's thread and keeps no state. Endings other
// than a complete stream write one line to the day log (PelkoLog::info, which
// does nothing without a bound runtime).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pelko {

using ByteSpan = std::span<const std::uint8_t>;

// How a parse of a record stream ended.
enum class RecordStreamEnd {
  complete,    // every byte of the stream belonged to a record that was read
  strayBytes,  // 1 to 5 bytes after the last record, too few for a header
  truncated,   // a record's header or value runs past the end of the stream
  headTooShort,  // a head record's value is shorter than the head needs
  unknownKey,    // a complete record with a key outside the kind's table
};

std::string_view recordStreamEndText(RecordStreamEnd end);

// The outcome of one parse: the model with the records decoded in stream
// order, and how far the parse got.
template <class Model>
struct RecordParse {
  Model model;
  bool complete = true;  // end == RecordStreamEnd::complete
  RecordStreamEnd end = RecordStreamEnd::complete;
  std::uint64_t consumed = 0;  // stream bytes of the records that were read
  std::uint64_t size = 0;      // stream length
};

// One complete record of the stream, as the decoders see it.
struct StreamRecord {
  std::uint8_t key = 0;
  std::uint8_t index = 0;
  std::uint32_t length = 0;
  ByteSpan value;
  std::uint64_t next = 0;  // stream position of the record after this one
};

// What a kind's decoder did with a record.
enum class RecordOutcome { appended, leftOut, headTooShort, unknownKey };

// Little-endian reads at a position the caller has proven to be in range.
inline std::uint16_t readU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t readU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t readI32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(readU32(p));  // two's complement (C++20)
}
inline std::vector<std::uint8_t> bytesOf(ByteSpan value, std::size_t from, std::size_t count) {
  return std::vector<std::uint8_t>(value.begin() + static_cast<std::ptrdiff_t>(from),
                                   value.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Decodes a run of equal-sized items; false (and nothing appended) when the
// value is not a whole multiple of the item size.
template <class Item, class DecodeItem>
bool decodeItems(ByteSpan value, std::size_t itemSize, std::vector<Item>& items,
                 DecodeItem&& decodeItem) {
  if (value.size() % itemSize != 0) return false;
  const std::size_t count = value.size() / itemSize;
  // Sized once and filled in place: the loop then has no capacity checks.
  const std::size_t first = items.size();
  items.resize(first + count);
  Item* out = items.data() + first;
  const std::uint8_t* p = value.data();
  for (std::size_t i = 0; i < count; ++i, p += itemSize) out[i] = decodeItem(p);
  return true;
}

namespace record_stream_detail {
// Writes the day-log line for an ending other than `complete`.
void logEnd(std::string_view modelName, RecordStreamEnd end, std::uint64_t at, std::uint64_t size,
            std::size_t kept, std::string_view unknownKeyText);
}  // namespace record_stream_detail

// The parse loop. `decode(const StreamRecord&, std::vector<Record>&)` returns
// a RecordOutcome. `unknownKeyText` is the day-log text for an unknown key.
template <class Model, class Decode>
RecordParse<Model> parseRecordStream(ByteSpan stream, std::string_view modelName,
                                     std::string_view unknownKeyText, Decode&& decode) {
  RecordParse<Model> result;
  auto& records = result.model.data;
  const std::uint64_t size = stream.size();
  std::uint64_t p = 0;
  RecordStreamEnd end = RecordStreamEnd::complete;
  while (p < size) {
    const std::uint64_t left = size - p;
    if (left < 6) {
      end = RecordStreamEnd::strayBytes;
      break;
    }
    const std::uint8_t* header = stream.data() + p;
    const std::uint64_t length = readU32(header + 2);
    if (length > left - 6) {
      end = RecordStreamEnd::truncated;
      break;
    }
    StreamRecord record;
    record.key = header[0];
    record.index = header[1];
    record.length = static_cast<std::uint32_t>(length);
    record.value = stream.subspan(static_cast<std::size_t>(p + 6), static_cast<std::size_t>(length));
    record.next = p + 6 + length;
    const RecordOutcome outcome = decode(static_cast<const StreamRecord&>(record), records);
    if (outcome == RecordOutcome::headTooShort) {
      end = RecordStreamEnd::headTooShort;
      break;
    }
    if (outcome == RecordOutcome::unknownKey) {
      end = RecordStreamEnd::unknownKey;
      break;
    }
    p = record.next;
  }
  result.end = end;
  result.complete = end == RecordStreamEnd::complete;
  result.consumed = p;
  result.size = size;
  if (!result.complete) {
    record_stream_detail::logEnd(modelName, end, p, size, records.size(), unknownKeyText);
  }
  return result;
}

}  // namespace pelko
