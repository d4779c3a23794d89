// Daily activity records of a health sync: a head per day (totals and the
// 24 hourly stand values) and the activity items.
//
// ActivityDataModel::parse decodes a record stream (see record_stream.h) into
// a new model that the caller owns; fromBuffer is the same without the parse
// outcome. A head value needs at least 62 bytes (bytes after the 62nd are
// ignored). Items are 9 bytes; an item record of another length is left out.
// A key other than 1 and 2 stops the parse with "转model失败" in the day log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "logic/model/health_record_model.h"

namespace pelko {

struct ActivityHead {
  static constexpr std::size_t kSize = 62;
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint16_t startTime = 0;
  std::uint32_t totalStep = 0;
  std::uint32_t totalExerciseMin = 0;
  std::uint32_t totalActivityCalories = 0;
  std::uint32_t totalRestCalories = 0;
  std::uint32_t totalDistances = 0;
  std::vector<std::uint8_t> totalStandTime;  // one byte per hour of the day
  std::uint16_t activityItemCount = 0;
  std::vector<std::uint8_t> list;  // 10 bytes, as sent
  static ActivityHead decode(ByteSpan value);  // value holds at least kSize bytes
  void appendTo(std::string& out) const;
};

struct ActivityItem {
  static constexpr std::size_t kSize = 9;
  std::uint16_t stepCount = 0;
  std::uint8_t exerciseMin = 0;
  std::uint8_t activityCalories = 0;
  std::uint8_t restCalories = 0;
  std::uint16_t distance = 0;
  std::uint8_t standTime = 0;
  std::uint8_t wearTime = 0;
  static ActivityItem decode(const std::uint8_t* p) {
    return ActivityItem{readU16(p), p[2], p[3], p[4], readU16(p + 5), p[7], p[8]};
  }
  void appendTo(std::string& out) const;
};

struct ActivityKind : HeadOrItems {
  static constexpr std::string_view kModelName = "ActivityDataModel";
  static constexpr std::string_view kRecordName = "ActivityData";
  static constexpr std::string_view kKeyTexts[] = {
      "SyncActivityKey.head", "SyncActivityKey.data", "SyncActivityKey.unknown"};
  static constexpr std::string_view kUnknownKeyText = "转model失败";
  using Key = HeadDataKeys<ActivityKind>::Key;
  using Head = ActivityHead;
  using Item = ActivityItem;
  using Value = std::variant<ActivityHead, std::vector<ActivityItem>>;
};

using SyncActivityKey = ActivityKind::Key;
using ActivityData = HealthRecord<ActivityKind>;
using ActivityDataModel = HealthModel<ActivityKind>;
extern template struct HealthModel<ActivityKind>;

}  // namespace pelko
