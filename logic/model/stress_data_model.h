// Stress records of a health sync: a head per day and its samples.
//
// StressDataModel::parse decodes a record stream (see record_stream.h) into a
// new model that the caller owns; fromBuffer is the same without the parse
// outcome. The head and item layouts are those of day_series_model.h. A key
// other than 1 and 2 stops the parse with "转model失败" in the day log.
#pragma once

#include <string_view>

#include "logic/model/day_series_model.h"

namespace pelko {

struct StressNames {
  static constexpr std::string_view kModelName = "StressDataModel";
  static constexpr std::string_view kRecordName = "StressData";
  static constexpr std::string_view kHeadName = "StressHead";
  static constexpr std::string_view kItemName = "StressItem";
  static constexpr std::string_view kKeyTexts[] = {"SyncStressKey.head", "SyncStressKey.data",
                                                   "SyncStressKey.unknown"};
  static constexpr std::string_view kUnknownKeyText = "转model失败";
};

using StressKind = DaySeriesKind<StressNames>;
using SyncStressKey = StressKind::Key;
using StressHead = StressKind::Head;
using StressItem = StressKind::Item;
using StressData = HealthRecord<StressKind>;
using StressDataModel = HealthModel<StressKind>;
extern template struct HealthModel<StressKind>;

}  // namespace pelko
