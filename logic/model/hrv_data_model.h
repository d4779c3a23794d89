// Heart-rate-variability records of a health sync: a head per day and its
// samples.
//
// HrvDataModel::parse decodes a record stream (see record_stream.h) into a
// new model that the caller owns; fromBuffer is the same without the parse
// outcome. A head value needs at least 11 bytes; every byte after the 11th is
// kept in `data`. Items are 2 bytes; an item record of odd length is left out.
// A key other than 1 and 2 stops the parse with "转model失败" in the day log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "logic/model/record_stream.h"

namespace pelko {

enum class SyncHrvKey : std::uint8_t { head = 1, data = 2 };
std::string_view enumText(SyncHrvKey key);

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
  void appendTo(std::string& out) const;
};

struct HrvItem {
  std::uint8_t offset = 0;
  std::uint8_t hrValue = 0;
  void appendTo(std::string& out) const;
};

struct HrvData {
  SyncHrvKey key = SyncHrvKey::head;
  std::int64_t index = 0;
  std::int64_t length = 0;
  std::variant<HrvHead, std::vector<HrvItem>> data;
  void appendTo(std::string& out) const;
};

struct HrvDataModel {
  std::vector<HrvData> data;

  static RecordParse<HrvDataModel> parse(ByteSpan stream);
  static HrvDataModel fromBuffer(ByteSpan stream);
  void appendTo(std::string& out) const;
  std::string toString() const;
};

}  // namespace pelko
