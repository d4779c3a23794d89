// Daily activity records of a health sync: a head per day (totals and the
// 24 hourly stand values) and the activity items.
//
// ActivityDataModel::parse decodes a record stream (see record_stream.h) into
// a new model that the caller owns; fromBuffer is the same without the parse
// outcome. A head value needs at least 62 bytes (bytes after the 62nd are
// ignored). Items are 9 bytes; an item record of another length is left out.
// A key other than 1 and 2 stops the parse with "转model失败" in the day log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "logic/model/record_stream.h"

namespace pelko {

enum class SyncActivityKey : std::uint8_t { head = 1, data = 2 };
std::string_view enumText(SyncActivityKey key);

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
  void appendTo(std::string& out) const;
};

struct ActivityItem {
  std::uint16_t stepCount = 0;
  std::uint8_t exerciseMin = 0;
  std::uint8_t activityCalories = 0;
  std::uint8_t restCalories = 0;
  std::uint16_t distance = 0;
  std::uint8_t standTime = 0;
  std::uint8_t wearTime = 0;
  void appendTo(std::string& out) const;
};

struct ActivityData {
  SyncActivityKey key = SyncActivityKey::head;
  std::int64_t index = 0;
  std::int64_t length = 0;
  std::variant<ActivityHead, std::vector<ActivityItem>> data;
  void appendTo(std::string& out) const;
};

struct ActivityDataModel {
  std::vector<ActivityData> data;

  static RecordParse<ActivityDataModel> parse(ByteSpan stream);
  static ActivityDataModel fromBuffer(ByteSpan stream);
  void appendTo(std::string& out) const;
  std::string toString() const;
};

}  // namespace pelko
