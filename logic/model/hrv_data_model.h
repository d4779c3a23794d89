// Heart-rate-variability records of a health sync: a head per day and its
// samples.
//
// HrvDataModel::parse decodes a record stream (see record_stream.h) into a
// new model that the caller owns; fromBuffer is the same without the parse
// outcome. A head value needs at least 11 bytes; every byte after the 11th is
// kept in `data`. Items are 2 bytes; an item record of odd length is left out.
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

struct HrvHead {
  static constexpr std::size_t kSize = 11;
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint32_t startTime = 0;
  std::uint8_t average = 0;
  std::uint8_t sleepHrvMax = 0;
  std::uint8_t sleepHrvMin = 0;
  std::vector<std::uint8_t> data;  // every value byte after the 11th
  static HrvHead decode(ByteSpan value);  // value holds at least kSize bytes
  void appendTo(std::string& out) const;
};

struct HrvKind : HeadOrItems {
  static constexpr std::string_view kModelName = "HrvDataModel";
  static constexpr std::string_view kRecordName = "HrvData";
  static constexpr std::string_view kItemName = "HrvItem";
  static constexpr std::string_view kKeyTexts[] = {"SyncHrvKey.head", "SyncHrvKey.data",
                                                   "SyncHrvKey.unknown"};
  static constexpr std::string_view kUnknownKeyText = "转model失败";
  using Key = HeadDataKeys<HrvKind>::Key;
  using Head = HrvHead;
  using Item = OffsetItem<HrvKind>;
  using Value = std::variant<Head, std::vector<Item>>;
};

using SyncHrvKey = HrvKind::Key;
using HrvItem = HrvKind::Item;
using HrvData = HealthRecord<HrvKind>;
using HrvDataModel = HealthModel<HrvKind>;
extern template struct HealthModel<HrvKind>;

}  // namespace pelko
