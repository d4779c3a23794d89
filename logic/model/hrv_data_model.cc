#include "logic/model/hrv_data_model.h"

#include "logic/model/health_text.h"

namespace pelko {

std::string_view enumText(SyncHrvKey key) {
  switch (key) {
    case SyncHrvKey::head: return "SyncHrvKey.head";
    case SyncHrvKey::data: return "SyncHrvKey.data";
  }
  return "SyncHrvKey.unknown";
}

void HrvHead::appendTo(std::string& out) const {
  TextFields(out, "HrvHead")
      .field("year", year)
      .field("month", month)
      .field("day", day)
      .field("startTime", startTime)
      .field("average", average)
      .field("sleepHrvMax", sleepHrvMax)
      .field("sleepHrvMin", sleepHrvMin)
      .field("data", data);
}

void HrvItem::appendTo(std::string& out) const {
  TextFields(out, "HrvItem").field("offset", offset).field("hrValue", hrValue);
}

void HrvData::appendTo(std::string& out) const {
  TextFields(out, "HrvData")
      .field("key", key)
      .field("index", index)
      .field("length", length)
      .field("data", data);
}

void HrvDataModel::appendTo(std::string& out) const {
  TextFields(out, "HrvDataModel").field("data", data);
}

std::string HrvDataModel::toString() const { return textOf(*this); }

RecordParse<HrvDataModel> HrvDataModel::parse(ByteSpan stream) {
  return parseRecordStream<HrvDataModel>(
      stream, "HrvDataModel", "转model失败",
      [](const StreamRecord& r, std::vector<HrvData>& records) {
        HrvData record;
        record.index = r.index;
        record.length = r.length;
        if (r.key == 1) {
          if (r.value.size() < HrvHead::kSize) return RecordOutcome::headTooShort;
          const std::uint8_t* v = r.value.data();
          HrvHead head;
          head.year = readU16(v);
          head.month = v[2];
          head.day = v[3];
          head.startTime = readU32(v + 4);
          head.average = v[8];
          head.sleepHrvMax = v[9];
          head.sleepHrvMin = v[10];
          head.data = bytesOf(r.value, HrvHead::kSize, r.value.size() - HrvHead::kSize);
          record.key = SyncHrvKey::head;
          record.data = std::move(head);
        } else if (r.key == 2) {
          std::vector<HrvItem> items;
          if (!decodeItems(r.value, 2, items,
                           [](const std::uint8_t* p) { return HrvItem{p[0], p[1]}; }))
            return RecordOutcome::leftOut;
          record.key = SyncHrvKey::data;
          record.data = std::move(items);
        } else {
          return RecordOutcome::unknownKey;
        }
        records.push_back(std::move(record));
        return RecordOutcome::appended;
      });
}

HrvDataModel HrvDataModel::fromBuffer(ByteSpan stream) { return std::move(parse(stream).model); }

}  // namespace pelko
