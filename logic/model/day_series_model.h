// The day series whose head is the plain 23-byte day head and whose items are
// (offset, value) samples: blood oxygen and stress. One kind per Names struct,
// which supplies the class and enum names of the text forms and the day log:
//   kModelName, kRecordName, kHeadName, kItemName, kKeyTexts (head, data,
//   other), kUnknownKeyText.
//
// A head value needs at least 23 bytes; bytes 13 to 22 must be present but
// are not kept, and bytes after the 23rd are ignored. Items are 2 bytes; an
// item record of odd length is left out. The head's text form leaves
// `average` out. Header-only; no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "logic/model/health_record_model.h"

namespace pelko {

// The first 13 bytes of a day head: year (u16), month, day, start time (u32),
// size (u32), average; for every head with those fields.
template <class Head>
void readDayHead(const std::uint8_t* v, Head& head) {
  head.year = readU16(v);
  head.month = v[2];
  head.day = v[3];
  head.startTime = readU32(v + 4);
  head.temDataSize = readU32(v + 8);
  head.average = v[12];
}

template <class Names>
struct DayHead {
  static constexpr std::size_t kSize = 23;
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint32_t startTime = 0;
  std::uint32_t temDataSize = 0;
  std::uint8_t average = 0;  // not part of the text form

  // `value` holds at least kSize bytes.
  static DayHead decode(ByteSpan value) {
    DayHead head;
    readDayHead(value.data(), head);
    return head;
  }
  void appendTo(std::string& out) const {
    TextFields(out, Names::kHeadName)
        .field("year", year)
        .field("month", month)
        .field("day", day)
        .field("startTime", startTime)
        .field("temDataSize", temDataSize);
  }
};

template <class Names>
struct DaySeriesKind : Names, HeadOrItems {
  using Key = typename HeadDataKeys<Names>::Key;
  using Head = DayHead<Names>;
  using Item = OffsetItem<Names>;
  using Value = std::variant<Head, std::vector<Item>>;
};

}  // namespace pelko
