// Sleep records of a health sync: a head per sleep period (fall-asleep and
// get-up times, minutes and counts per stage, score) and its stage items.
//
// SleepDataModel::parse decodes a record stream (see record_stream.h) into a
// new model that the caller owns; fromBuffer is the same without the parse
// outcome. A head value needs at least 35 bytes (bytes after the 35th are
// ignored). Items are 2 bytes; an item record of odd length is left out. A key
// other than 1 and 2 stops the parse with "转model失败" in the day log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "logic/model/record_stream.h"

namespace pelko {

enum class SyncSleepKey : std::uint8_t { head = 1, data = 2 };
std::string_view enumText(SyncSleepKey key);

// A date and time of day in 7 bytes: year (u16), month, day, hour, minute,
// second.
struct SleepTime {
  static constexpr std::size_t kSize = 7;
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  // From the first 7 bytes; nullopt when there are fewer.
  static std::optional<SleepTime> fromBuffer(ByteSpan bytes);
  void appendTo(std::string& out) const;
};

struct SleepHead {
  static constexpr std::size_t kSize = 35;
  SleepTime fallAsleepTime;
  SleepTime getUpTime;
  std::uint16_t totalSleepTimeMin = 0;
  std::uint16_t wakeMin = 0;
  std::uint16_t lightSleepMin = 0;
  std::uint16_t deepSleepMin = 0;
  std::uint16_t remMin = 0;
  std::uint8_t wakeCount = 0;
  std::uint8_t lightSleepCount = 0;
  std::uint8_t deepSleepCount = 0;
  std::uint8_t remCount = 0;
  std::uint8_t sleepScore = 0;
  std::uint16_t itemCount = 0;
  std::vector<std::uint8_t> list;  // 4 bytes, as sent
  void appendTo(std::string& out) const;
};

struct SleepItem {
  std::uint8_t stage = 0;
  std::uint8_t duration = 0;
  void appendTo(std::string& out) const;
};

struct SleepData {
  SyncSleepKey key = SyncSleepKey::head;
  std::int64_t index = 0;
  std::int64_t length = 0;
  std::variant<SleepHead, std::vector<SleepItem>> data;
  void appendTo(std::string& out) const;
};

struct SleepDataModel {
  std::vector<SleepData> data;

  static RecordParse<SleepDataModel> parse(ByteSpan stream);
  static SleepDataModel fromBuffer(ByteSpan stream);
  void appendTo(std::string& out) const;
  std::string toString() const;
};

}  // namespace pelko
