// The shape every health record kind shares, written once: a model is the
// list of the stream's records in order, a record is the stream record's key,
// index and length with the decoded value.
//
// HealthRecord<Kind> and HealthModel<Kind> give every kind the same parse,
// fromBuffer and text form. The kind describes itself in a traits struct:
//   Key                   enum of the record keys; has a member `head`
//   Value                 std::variant of what a record can hold
//   kRecordName           class name of a record in the text form ("SpoData")
//   kModelName            class name of the model in the text form and day log
//   kUnknownKeyText       day-log text for a record with an unknown key
//   decode(const StreamRecord&, HealthRecord<Kind>&) -> RecordOutcome
//                         fills key and data of one record; the record is kept
//                         only when the outcome is `appended`
// Kinds whose records are a head (key 1) or a run of equal-sized items (key 2)
// take their decoder from HeadOrItems and their key enum from HeadDataKeys.
//
// The parse runs on the caller's thread and keeps no state (see
// record_stream.h for how a stream ends and what is logged); each kind's
// source file holds its one instantiation of HealthModel<Kind>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logic/model/health_text.h"
#include "logic/model/record_stream.h"

namespace pelko {

template <class Kind>
struct HealthRecord {
  typename Kind::Key key = Kind::Key::head;
  std::int64_t index = 0;
  std::int64_t length = 0;
  typename Kind::Value data;

  void appendTo(std::string& out) const {
    TextFields(out, Kind::kRecordName)
        .field("key", key)
        .field("index", index)
        .field("length", length)
        .field("data", data);
  }
};

template <class Kind>
struct HealthModel {
  using Traits = Kind;
  std::vector<HealthRecord<Kind>> data;

  static RecordParse<HealthModel> parse(ByteSpan stream);
  static HealthModel fromBuffer(ByteSpan stream) { return std::move(parse(stream).model); }

  void appendTo(std::string& out) const { TextFields(out, Kind::kModelName).field("data", data); }
  std::string toString() const { return textOf(*this); }
};

// Not inline: each kind's header declares `extern template struct
// HealthModel<Kind>;` and its source file holds the one instantiation, so the
// parse loop of every kind is compiled once, next to the kind's decoders.
template <class Kind>
RecordParse<HealthModel<Kind>> HealthModel<Kind>::parse(ByteSpan stream) {
  return parseRecordStream<HealthModel>(
      stream, Kind::kModelName, Kind::kUnknownKeyText,
      [](const StreamRecord& r, std::vector<HealthRecord<Kind>>& records) {
        HealthRecord<Kind> record;
        record.index = r.index;
        record.length = r.length;
        const RecordOutcome outcome = Kind::decode(r, record);
        if (outcome == RecordOutcome::appended) records.push_back(std::move(record));
        return outcome;
      });
}

// The keys of a head-or-items kind. Names::kKeyTexts holds the text forms of
// head, data and of any other value ("SyncSpoKey.head", "SyncSpoKey.data",
// "SyncSpoKey.unknown").
template <class Names>
struct HeadDataKeys {
  enum class Key : std::uint8_t { head = 1, data = 2 };

  friend std::string_view enumText(Key key) {
    switch (key) {
      case Key::head: return Names::kKeyTexts[0];
      case Key::data: return Names::kKeyTexts[1];
    }
    return Names::kKeyTexts[2];
  }
};

// The decoder of a head-or-items kind (Kind::Head, Kind::Item): key 1 is a
// head of at least Head::kSize bytes (Head::decode(value) reads it; a shorter
// one stops the parse), key 2 a run of Item::kSize-byte items (Item::decode
// reads one; a value of another length is left out), any other key stops the
// parse.
struct HeadOrItems {
  template <class Kind>
  static RecordOutcome decode(const StreamRecord& r, HealthRecord<Kind>& record) {
    using Head = typename Kind::Head;
    using Item = typename Kind::Item;
    if (r.key == 1) {
      if (r.value.size() < Head::kSize) return RecordOutcome::headTooShort;
      record.key = Kind::Key::head;
      record.data = Head::decode(r.value);
    } else if (r.key == 2) {
      std::vector<Item> items;
      if (!decodeItems(r.value, Item::kSize, items,
                       [](const std::uint8_t* p) { return Item::decode(p); })) {
        return RecordOutcome::leftOut;
      }
      record.key = Kind::Key::data;
      record.data = std::move(items);
    } else {
      return RecordOutcome::unknownKey;
    }
    return RecordOutcome::appended;
  }
};

// A sample of a day series: the offset into the day and one value byte,
// written as Names::kItemName{offset: .., hrValue: ..}.
template <class Names>
struct OffsetItem {
  static constexpr std::size_t kSize = 2;
  std::uint8_t offset = 0;
  std::uint8_t hrValue = 0;

  static OffsetItem decode(const std::uint8_t* p) { return OffsetItem{p[0], p[1]}; }
  void appendTo(std::string& out) const {
    TextFields(out, Names::kItemName).field("offset", offset).field("hrValue", hrValue);
  }
};

// A date and time of day in 7 bytes: year (u16), month, day, hour, minute,
// second; written as Names::kTimeName{...}.
template <class Names>
struct RecordTime {
  static constexpr std::size_t kSize = 7;
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;

  // From the first 7 bytes; nullopt when there are fewer.
  static std::optional<RecordTime> fromBuffer(ByteSpan bytes) {
    if (bytes.size() < kSize) return std::nullopt;
    const std::uint8_t* v = bytes.data();
    return RecordTime{readU16(v), v[2], v[3], v[4], v[5], v[6]};
  }
  void appendTo(std::string& out) const {
    TextFields(out, Names::kTimeName)
        .field("year", year)
        .field("month", month)
        .field("day", day)
        .field("hour", hour)
        .field("minute", minute)
        .field("second", second);
  }
};

}  // namespace pelko
