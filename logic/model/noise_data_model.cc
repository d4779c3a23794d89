#include "logic/model/noise_data_model.h"

#include "logic/model/health_text.h"

namespace pelko {

std::string_view enumText(SyncNoiseKey key) {
  switch (key) {
    case SyncNoiseKey::head: return "SyncNoiseKey.head";
    case SyncNoiseKey::data: return "SyncNoiseKey.data";
  }
  return "SyncNoiseKey.unknown";
}

void NoiseHead::appendTo(std::string& out) const {
  TextFields(out, "NoiseHead")
      .field("year", year)
      .field("month", month)
      .field("day", day)
      .field("startTime", startTime)
      .field("temDataSize", temDataSize)
      .field("average", average)
      .field("data", data);
}

void NoiseItem::appendTo(std::string& out) const {
  TextFields(out, "NoiseItem").field("offset", offset).field("noiseValue", noiseValue);
}

void NoiseData::appendTo(std::string& out) const {
  TextFields(out, "NoiseData")
      .field("key", key)
      .field("index", index)
      .field("length", length)
      .field("data", data);
}

void NoiseDataModel::appendTo(std::string& out) const {
  TextFields(out, "NoiseDataModel").field("data", data);
}

std::string NoiseDataModel::toString() const { return textOf(*this); }

RecordParse<NoiseDataModel> NoiseDataModel::parse(ByteSpan stream) {
  return parseRecordStream<NoiseDataModel>(
      stream, "NoiseDataModel", "转model失败",
      [](const StreamRecord& r, std::vector<NoiseData>& records) {
        NoiseData record;
        record.index = r.index;
        record.length = r.length;
        if (r.key == 1) {
          if (r.value.size() < NoiseHead::kSize) return RecordOutcome::headTooShort;
          const std::uint8_t* v = r.value.data();
          NoiseHead head;
          head.year = readU16(v);
          head.month = v[2];
          head.day = v[3];
          head.startTime = readU32(v + 4);
          head.temDataSize = readU32(v + 8);
          head.average = v[12];
          head.data.assign(v + 13, v + 23);
          record.key = SyncNoiseKey::head;
          record.data = std::move(head);
        } else if (r.key == 2) {
          std::vector<NoiseItem> items;
          if (!decodeItems(r.value, 2, items,
                           [](const std::uint8_t* p) { return NoiseItem{p[0], p[1]}; }))
            return RecordOutcome::leftOut;
          record.key = SyncNoiseKey::data;
          record.data = std::move(items);
        } else {
          return RecordOutcome::unknownKey;
        }
        records.push_back(std::move(record));
        return RecordOutcome::appended;
      });
}

NoiseDataModel NoiseDataModel::fromBuffer(ByteSpan stream) {
  return std::move(parse(stream).model);
}

}  // namespace pelko
