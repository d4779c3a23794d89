// Heart-rate records of a health sync: a head per day (resting rate, five
// heart-rate zones, counts), the minute samples and the low-heart-rate events.
//
// HeartRateDataModel::parse decodes a record stream (see record_stream.h) into
// a new model that the caller owns; fromBuffer is the same without the parse
// outcome. Neither fails: a damaged stream gives the records before the damage
// and an outcome that says so. A head value needs at least 40 bytes (bytes
// after the 40th are ignored); sample items are 2 bytes, low-heart-rate items
// 4 bytes; an item record of another length is left out. A key other than 1 to
// 3 stops the parse with "解析失败" in the day log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "logic/model/record_stream.h"

namespace pelko {

enum class HeartRateKey : std::uint8_t { head = 1, data = 2, lowData = 3 };
std::string_view enumText(HeartRateKey key);

struct RateHeadInterval {
  std::uint8_t threshold = 0;
  std::uint16_t minute = 0;
  void appendTo(std::string& out) const;
};

struct HeartRateHead {
  static constexpr std::size_t kSize = 40;
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint32_t startTime = 0;
  std::uint8_t silentHr = 0;
  std::vector<RateHeadInterval> hrInterval;  // five zones
  std::uint32_t dataSize = 0;
  std::uint8_t average = 0;
  std::uint8_t raisedHr = 0;
  std::optional<std::int64_t> dataCount;  // never set by the parser
  std::vector<std::uint8_t> data;         // 10 bytes, as sent
  void appendTo(std::string& out) const;
};

struct HeartRateItem {
  std::uint8_t offset = 0;
  std::uint8_t hrValue = 0;
  void appendTo(std::string& out) const;
};

struct LowHeartRateItem {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t type = 0;
  std::uint8_t heartRate = 0;
  void appendTo(std::string& out) const;
};

struct HeartRateData {
  HeartRateKey key = HeartRateKey::head;
  std::int64_t index = 0;
  std::int64_t length = 0;
  std::variant<HeartRateHead, std::vector<HeartRateItem>, std::vector<LowHeartRateItem>> data;
  void appendTo(std::string& out) const;
};

struct HeartRateDataModel {
  std::vector<HeartRateData> data;

  static RecordParse<HeartRateDataModel> parse(ByteSpan stream);
  static HeartRateDataModel fromBuffer(ByteSpan stream);
  void appendTo(std::string& out) const;
  std::string toString() const;
};

}  // namespace pelko
