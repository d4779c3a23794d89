// Noise records of a health sync: a head per day and its samples.
//
// NoiseDataModel::parse decodes a record stream (see record_stream.h) into a
// new model that the caller owns; fromBuffer is the same without the parse
// outcome. A head value needs at least 23 bytes (bytes after the 23rd are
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

struct NoiseHead {
  static constexpr std::size_t kSize = 23;
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint32_t startTime = 0;
  std::uint32_t temDataSize = 0;
  std::uint8_t average = 0;
  std::vector<std::uint8_t> data;  // 10 bytes, as sent
  static NoiseHead decode(ByteSpan value);  // value holds at least kSize bytes
  void appendTo(std::string& out) const;
};

struct NoiseItem {
  static constexpr std::size_t kSize = 2;
  std::uint8_t offset = 0;
  std::uint8_t noiseValue = 0;
  static NoiseItem decode(const std::uint8_t* p) { return NoiseItem{p[0], p[1]}; }
  void appendTo(std::string& out) const;
};

struct NoiseKind : HeadOrItems {
  static constexpr std::string_view kModelName = "NoiseDataModel";
  static constexpr std::string_view kRecordName = "NoiseData";
  static constexpr std::string_view kKeyTexts[] = {"SyncNoiseKey.head", "SyncNoiseKey.data",
                                                   "SyncNoiseKey.unknown"};
  static constexpr std::string_view kUnknownKeyText = "转model失败";
  using Key = HeadDataKeys<NoiseKind>::Key;
  using Head = NoiseHead;
  using Item = NoiseItem;
  using Value = std::variant<NoiseHead, std::vector<NoiseItem>>;
};

using SyncNoiseKey = NoiseKind::Key;
using NoiseData = HealthRecord<NoiseKind>;
using NoiseDataModel = HealthModel<NoiseKind>;
extern template struct HealthModel<NoiseKind>;

}  // namespace pelko
