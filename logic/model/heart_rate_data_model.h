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

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "logic/model/health_record_model.h"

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
  static HeartRateHead decode(ByteSpan value);  // value holds at least kSize bytes
  void appendTo(std::string& out) const;
};

struct LowHeartRateItem {
  static constexpr std::size_t kSize = 4;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t type = 0;
  std::uint8_t heartRate = 0;
  static LowHeartRateItem decode(const std::uint8_t* p) {
    return LowHeartRateItem{p[0], p[1], p[2], p[3]};
  }
  void appendTo(std::string& out) const;
};

// Keys 1 and 2 are read as in every head-or-items kind; key 3 holds the
// low-heart-rate events.
struct HeartRateKind : HeadOrItems {
  static constexpr std::string_view kModelName = "HeartRateDataModel";
  static constexpr std::string_view kRecordName = "HeartRateData";
  static constexpr std::string_view kItemName = "HeartRateItem";
  static constexpr std::string_view kUnknownKeyText = "解析失败";
  using Key = HeartRateKey;
  using Head = HeartRateHead;
  using Item = OffsetItem<HeartRateKind>;
  using Value = std::variant<Head, std::vector<Item>, std::vector<LowHeartRateItem>>;
  static RecordOutcome decode(const StreamRecord& r, HealthRecord<HeartRateKind>& record) {
    if (r.key != 3) return HeadOrItems::decode(r, record);
    std::vector<LowHeartRateItem> items;
    if (!decodeItems(r.value, LowHeartRateItem::kSize, items,
                     [](const std::uint8_t* p) { return LowHeartRateItem::decode(p); })) {
      return RecordOutcome::leftOut;
    }
    record.key = HeartRateKey::lowData;
    record.data = std::move(items);
    return RecordOutcome::appended;
  }
};

using HeartRateItem = HeartRateKind::Item;
using HeartRateData = HealthRecord<HeartRateKind>;
using HeartRateDataModel = HealthModel<HeartRateKind>;
extern template struct HealthModel<HeartRateKind>;

}  // namespace pelko
