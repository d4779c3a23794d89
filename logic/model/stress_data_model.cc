#include "logic/model/stress_data_model.h"

#include "logic/model/health_text.h"

namespace pelko {

std::string_view enumText(SyncStressKey key) {
  switch (key) {
    case SyncStressKey::head: return "SyncStressKey.head";
    case SyncStressKey::data: return "SyncStressKey.data";
  }
  return "SyncStressKey.unknown";
}

void StressHead::appendTo(std::string& out) const {
  TextFields(out, "StressHead")
      .field("year", year)
      .field("month", month)
      .field("day", day)
      .field("startTime", startTime)
      .field("temDataSize", temDataSize);
}

void StressItem::appendTo(std::string& out) const {
  TextFields(out, "StressItem").field("offset", offset).field("hrValue", hrValue);
}

void StressData::appendTo(std::string& out) const {
  TextFields(out, "StressData")
      .field("key", key)
      .field("index", index)
      .field("length", length)
      .field("data", data);
}

void StressDataModel::appendTo(std::string& out) const {
  TextFields(out, "StressDataModel").field("data", data);
}

std::string StressDataModel::toString() const { return textOf(*this); }

RecordParse<StressDataModel> StressDataModel::parse(ByteSpan stream) {
  return parseRecordStream<StressDataModel>(
      stream, "StressDataModel", "转model失败",
      [](const StreamRecord& r, std::vector<StressData>& records) {
        StressData record;
        record.index = r.index;
        record.length = r.length;
        if (r.key == 1) {
          if (r.value.size() < StressHead::kSize) return RecordOutcome::headTooShort;
          const std::uint8_t* v = r.value.data();
          StressHead head;
          head.year = readU16(v);
          head.month = v[2];
          head.day = v[3];
          head.startTime = readU32(v + 4);
          head.temDataSize = readU32(v + 8);
          head.average = v[12];
          record.key = SyncStressKey::head;
          record.data = head;
        } else if (r.key == 2) {
          std::vector<StressItem> items;
          if (!decodeItems(r.value, 2, items,
                           [](const std::uint8_t* p) { return StressItem{p[0], p[1]}; }))
            return RecordOutcome::leftOut;
          record.key = SyncStressKey::data;
          record.data = std::move(items);
        } else {
          return RecordOutcome::unknownKey;
        }
        records.push_back(std::move(record));
        return RecordOutcome::appended;
      });
}

StressDataModel StressDataModel::fromBuffer(ByteSpan stream) { return std::move(parse(stream).model); }

}  // namespace pelko
