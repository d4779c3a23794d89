// Blood-oxygen (SpO2) records of a health sync: a head per day and its
// samples.
//
// SpoDataModel::parse decodes a record stream (see record_stream.h) into a
// new model that the caller owns; fromBuffer is the same without the parse
// outcome. The head and item layouts are those of day_series_model.h. A key
// other than 1 and 2 stops the parse with "转model失败" in the day log.
#pragma once

#include <string_view>

#include "logic/model/day_series_model.h"

namespace pelko {

struct SpoNames {
  static constexpr std::string_view kModelName = "SpoDataModel";
  static constexpr std::string_view kRecordName = "SpoData";
  static constexpr std::string_view kHeadName = "SpoHead";
  static constexpr std::string_view kItemName = "SpoItem";
  static constexpr std::string_view kKeyTexts[] = {"SyncSpoKey.head", "SyncSpoKey.data",
                                                   "SyncSpoKey.unknown"};
  static constexpr std::string_view kUnknownKeyText = "转model失败";
};

using SpoKind = DaySeriesKind<SpoNames>;
using SyncSpoKey = SpoKind::Key;
using SpoHead = SpoKind::Head;
using SpoItem = SpoKind::Item;
using SpoData = HealthRecord<SpoKind>;
using SpoDataModel = HealthModel<SpoKind>;
extern template struct HealthModel<SpoKind>;

}  // namespace pelko
