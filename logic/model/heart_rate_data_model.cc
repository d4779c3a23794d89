#include "logic/model/heart_rate_data_model.h"

#include "logic/model/health_text.h"

namespace pelko {

std::string_view enumText(HeartRateKey key) {
  switch (key) {
    case HeartRateKey::head: return "HeartRateKey.head";
    case HeartRateKey::data: return "HeartRateKey.data";
    case HeartRateKey::lowData: return "HeartRateKey.lowData";
  }
  return "HeartRateKey.unknown";
}

void RateHeadInterval::appendTo(std::string& out) const {
  TextFields(out, "RateHeadInterval").field("threshold", threshold).field("minute", minute);
}

void HeartRateHead::appendTo(std::string& out) const {
  TextFields(out, "HeartRateHead")
      .field("year", year)
      .field("month", month)
      .field("day", day)
      .field("startTime", startTime)
      .field("silentHr", silentHr)
      .field("hrInterval", hrInterval)
      .field("dataSize", dataSize)
      .field("average", average)
      .field("raisedHr", raisedHr)
      .field("dataCount", dataCount)
      .field("data", data);
}

void HeartRateItem::appendTo(std::string& out) const {
  TextFields(out, "HeartRateItem").field("offset", offset).field("hrValue", hrValue);
}

void LowHeartRateItem::appendTo(std::string& out) const {
  TextFields(out, "LowHeartRateItem")
      .field("hour", hour)
      .field("minute", minute)
      .field("type", type)
      .field("heartRate", heartRate);
}

void HeartRateData::appendTo(std::string& out) const {
  TextFields(out, "HeartRateData")
      .field("key", key)
      .field("index", index)
      .field("length", length)
      .field("data", data);
}

void HeartRateDataModel::appendTo(std::string& out) const {
  TextFields(out, "HeartRateDataModel").field("data", data);
}

std::string HeartRateDataModel::toString() const { return textOf(*this); }

namespace {

HeartRateHead decodeHead(const std::uint8_t* v) {
  HeartRateHead head;
  head.year = readU16(v);
  head.month = v[2];
  head.day = v[3];
  head.startTime = readU32(v + 4);
  head.silentHr = v[8];
  head.hrInterval.reserve(5);
  for (int zone = 0; zone < 5; ++zone) {
    const std::uint8_t* z = v + 9 + zone * 3;
    head.hrInterval.push_back(RateHeadInterval{z[0], readU16(z + 1)});
  }
  head.dataSize = readU32(v + 24);
  head.average = v[28];
  head.raisedHr = v[29];
  head.data.assign(v + 30, v + 40);
  return head;
}

}  // namespace

RecordParse<HeartRateDataModel> HeartRateDataModel::parse(ByteSpan stream) {
  return parseRecordStream<HeartRateDataModel>(
      stream, "HeartRateDataModel", "解析失败",
      [](const StreamRecord& r, std::vector<HeartRateData>& records) {
        HeartRateData record;
        record.index = r.index;
        record.length = r.length;
        switch (r.key) {
          case 1:
            if (r.value.size() < HeartRateHead::kSize) return RecordOutcome::headTooShort;
            record.key = HeartRateKey::head;
            record.data = decodeHead(r.value.data());
            break;
          case 2: {
            std::vector<HeartRateItem> items;
            if (!decodeItems(r.value, 2, items,
                             [](const std::uint8_t* p) { return HeartRateItem{p[0], p[1]}; }))
              return RecordOutcome::leftOut;
            record.key = HeartRateKey::data;
            record.data = std::move(items);
            break;
          }
          case 3: {
            std::vector<LowHeartRateItem> items;
            if (!decodeItems(r.value, 4, items, [](const std::uint8_t* p) {
                  return LowHeartRateItem{p[0], p[1], p[2], p[3]};
                }))
              return RecordOutcome::leftOut;
            record.key = HeartRateKey::lowData;
            record.data = std::move(items);
            break;
          }
          default:
            return RecordOutcome::unknownKey;
        }
        records.push_back(std::move(record));
        return RecordOutcome::appended;
      });
}

HeartRateDataModel HeartRateDataModel::fromBuffer(ByteSpan stream) {
  return std::move(parse(stream).model);
}

}  // namespace pelko
