#include "logic/model/sleep_data_model.h"

#include "logic/model/health_text.h"

namespace pelko {

std::string_view enumText(SyncSleepKey key) {
  switch (key) {
    case SyncSleepKey::head: return "SyncSleepKey.head";
    case SyncSleepKey::data: return "SyncSleepKey.data";
  }
  return "SyncSleepKey.unknown";
}

std::optional<SleepTime> SleepTime::fromBuffer(ByteSpan bytes) {
  if (bytes.size() < kSize) return std::nullopt;
  const std::uint8_t* v = bytes.data();
  return SleepTime{readU16(v), v[2], v[3], v[4], v[5], v[6]};
}

void SleepTime::appendTo(std::string& out) const {
  TextFields(out, "SleepTime")
      .field("year", year)
      .field("month", month)
      .field("day", day)
      .field("hour", hour)
      .field("minute", minute)
      .field("second", second);
}

void SleepHead::appendTo(std::string& out) const {
  TextFields(out, "SleepHead")
      .field("fallAsleepTime", fallAsleepTime)
      .field("getUpTime", getUpTime)
      .field("totalSleepTimeMin", totalSleepTimeMin)
      .field("wakeMin", wakeMin)
      .field("lightSleepMin", lightSleepMin)
      .field("deepSleepMin", deepSleepMin)
      .field("remMin", remMin)
      .field("wakeCount", wakeCount)
      .field("lightSleepCount", lightSleepCount)
      .field("deepSleepCount", deepSleepCount)
      .field("remCount", remCount)
      .field("sleepScore", sleepScore)
      .field("itemCount", itemCount)
      .field("list", list);
}

void SleepItem::appendTo(std::string& out) const {
  TextFields(out, "SleepItem").field("stage", stage).field("duration", duration);
}

void SleepData::appendTo(std::string& out) const {
  TextFields(out, "SleepData")
      .field("key", key)
      .field("index", index)
      .field("length", length)
      .field("data", data);
}

void SleepDataModel::appendTo(std::string& out) const {
  TextFields(out, "SleepDataModel").field("data", data);
}

std::string SleepDataModel::toString() const { return textOf(*this); }

RecordParse<SleepDataModel> SleepDataModel::parse(ByteSpan stream) {
  return parseRecordStream<SleepDataModel>(
      stream, "SleepDataModel", "转model失败",
      [](const StreamRecord& r, std::vector<SleepData>& records) {
        SleepData record;
        record.index = r.index;
        record.length = r.length;
        if (r.key == 1) {
          if (r.value.size() < SleepHead::kSize) return RecordOutcome::headTooShort;
          const std::uint8_t* v = r.value.data();
          SleepHead head;
          // Both times lie inside the 35 bytes proven above.
          head.fallAsleepTime = *SleepTime::fromBuffer(r.value.subspan(0, SleepTime::kSize));
          head.getUpTime = *SleepTime::fromBuffer(r.value.subspan(7, SleepTime::kSize));
          head.totalSleepTimeMin = readU16(v + 14);
          head.wakeMin = readU16(v + 16);
          head.lightSleepMin = readU16(v + 18);
          head.deepSleepMin = readU16(v + 20);
          head.remMin = readU16(v + 22);
          head.wakeCount = v[24];
          head.lightSleepCount = v[25];
          head.deepSleepCount = v[26];
          head.remCount = v[27];
          head.sleepScore = v[28];
          head.itemCount = readU16(v + 29);
          head.list.assign(v + 31, v + 35);
          record.key = SyncSleepKey::head;
          record.data = std::move(head);
        } else if (r.key == 2) {
          std::vector<SleepItem> items;
          if (!decodeItems(r.value, 2, items,
                           [](const std::uint8_t* p) { return SleepItem{p[0], p[1]}; }))
            return RecordOutcome::leftOut;
          record.key = SyncSleepKey::data;
          record.data = std::move(items);
        } else {
          return RecordOutcome::unknownKey;
        }
        records.push_back(std::move(record));
        return RecordOutcome::appended;
      });
}

SleepDataModel SleepDataModel::fromBuffer(ByteSpan stream) {
  return std::move(parse(stream).model);
}

}  // namespace pelko
