// Sleep records of a health sync: a head per sleep period (fall-asleep and
// get-up times, minutes and counts per stage, score) and its stage items.
//
// SleepDataModel::parse decodes a record stream (see record_stream.h) into a
// new model that the caller owns; fromBuffer is the same without the parse
// outcome. A head value needs at least 35 bytes (bytes after the 35th are
// ignored). Items are 2 bytes; an item record of odd length is left out. A key
// other than 1 and 2 stops the parse with "转model失败" in the day log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "logic/model/health_record_model.h"

namespace pelko {

struct SleepKind;
using SleepTime = RecordTime<SleepKind>;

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
  static SleepHead decode(ByteSpan value);  // value holds at least kSize bytes
  void appendTo(std::string& out) const;
};

struct SleepItem {
  static constexpr std::size_t kSize = 2;
  std::uint8_t stage = 0;
  std::uint8_t duration = 0;
  static SleepItem decode(const std::uint8_t* p) { return SleepItem{p[0], p[1]}; }
  void appendTo(std::string& out) const;
};

struct SleepKind : HeadOrItems {
  static constexpr std::string_view kModelName = "SleepDataModel";
  static constexpr std::string_view kRecordName = "SleepData";
  static constexpr std::string_view kTimeName = "SleepTime";
  static constexpr std::string_view kKeyTexts[] = {"SyncSleepKey.head", "SyncSleepKey.data",
                                                   "SyncSleepKey.unknown"};
  static constexpr std::string_view kUnknownKeyText = "转model失败";
  using Key = HeadDataKeys<SleepKind>::Key;
  using Head = SleepHead;
  using Item = SleepItem;
  using Value = std::variant<SleepHead, std::vector<SleepItem>>;
};

using SyncSleepKey = SleepKind::Key;
using SleepData = HealthRecord<SleepKind>;
using SleepDataModel = HealthModel<SleepKind>;
extern template struct HealthModel<SleepKind>;

}  // namespace pelko
