#include "logic/model/spo_data_model.h"

#include "logic/model/health_text.h"

namespace pelko {

std::string_view enumText(SyncSpoKey key) {
  switch (key) {
    case SyncSpoKey::head: return "SyncSpoKey.head";
    case SyncSpoKey::data: return "SyncSpoKey.data";
  }
  return "SyncSpoKey.unknown";
}

void SpoHead::appendTo(std::string& out) const {
  TextFields(out, "SpoHead")
      .field("year", year)
      .field("month", month)
      .field("day", day)
      .field("startTime", startTime)
      .field("temDataSize", temDataSize);
}

void SpoItem::appendTo(std::string& out) const {
  TextFields(out, "SpoItem").field("offset", offset).field("hrValue", hrValue);
}

void SpoData::appendTo(std::string& out) const {
  TextFields(out, "SpoData")
      .field("key", key)
      .field("index", index)
      .field("length", length)
      .field("data", data);
}

void SpoDataModel::appendTo(std::string& out) const {
  TextFields(out, "SpoDataModel").field("data", data);
}

std::string SpoDataModel::toString() const { return textOf(*this); }

RecordParse<SpoDataModel> SpoDataModel::parse(ByteSpan stream) {
  return parseRecordStream<SpoDataModel>(
      stream, "SpoDataModel", "转model失败",
      [](const StreamRecord& r, std::vector<SpoData>& records) {
        SpoData record;
        record.index = r.index;
        record.length = r.length;
        if (r.key == 1) {
          if (r.value.size() < SpoHead::kSize) return RecordOutcome::headTooShort;
          const std::uint8_t* v = r.value.data();
          SpoHead head;
          head.year = readU16(v);
          head.month = v[2];
          head.day = v[3];
          head.startTime = readU32(v + 4);
          head.temDataSize = readU32(v + 8);
          head.average = v[12];
          record.key = SyncSpoKey::head;
          record.data = head;
        } else if (r.key == 2) {
          std::vector<SpoItem> items;
          if (!decodeItems(r.value, 2, items,
                           [](const std::uint8_t* p) { return SpoItem{p[0], p[1]}; }))
            return RecordOutcome::leftOut;
          record.key = SyncSpoKey::data;
          record.data = std::move(items);
        } else {
          return RecordOutcome::unknownKey;
        }
        records.push_back(std::move(record));
        return RecordOutcome::appended;
      });
}

SpoDataModel SpoDataModel::fromBuffer(ByteSpan stream) { return std::move(parse(stream).model); }

}  // namespace pelko
