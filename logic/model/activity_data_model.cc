#include "logic/model/activity_data_model.h"

#include "logic/model/health_text.h"

namespace pelko {

std::string_view enumText(SyncActivityKey key) {
  switch (key) {
    case SyncActivityKey::head: return "SyncActivityKey.head";
    case SyncActivityKey::data: return "SyncActivityKey.data";
  }
  return "SyncActivityKey.unknown";
}

void ActivityHead::appendTo(std::string& out) const {
  TextFields(out, "ActivityHead")
      .field("year", year)
      .field("month", month)
      .field("day", day)
      .field("startTime", startTime)
      .field("totalStep", totalStep)
      .field("totalExerciseMin", totalExerciseMin)
      .field("totalActivityCalories", totalActivityCalories)
      .field("totalRestCalories", totalRestCalories)
      .field("totalDistances", totalDistances)
      .field("totalStandTime", totalStandTime)
      .field("activityItemCount", activityItemCount)
      .field("list", list);
}

void ActivityItem::appendTo(std::string& out) const {
  TextFields(out, "ActivityItem")
      .field("stepCount", stepCount)
      .field("exerciseMin", exerciseMin)
      .field("activityCalories", activityCalories)
      .field("restCalories", restCalories)
      .field("distance", distance)
      .field("standTime", standTime)
      .field("wearTime", wearTime);
}

void ActivityData::appendTo(std::string& out) const {
  TextFields(out, "ActivityData")
      .field("key", key)
      .field("index", index)
      .field("length", length)
      .field("data", data);
}

void ActivityDataModel::appendTo(std::string& out) const {
  TextFields(out, "ActivityDataModel").field("data", data);
}

std::string ActivityDataModel::toString() const { return textOf(*this); }

RecordParse<ActivityDataModel> ActivityDataModel::parse(ByteSpan stream) {
  return parseRecordStream<ActivityDataModel>(
      stream, "ActivityDataModel", "转model失败",
      [](const StreamRecord& r, std::vector<ActivityData>& records) {
        ActivityData record;
        record.index = r.index;
        record.length = r.length;
        if (r.key == 1) {
          if (r.value.size() < ActivityHead::kSize) return RecordOutcome::headTooShort;
          const std::uint8_t* v = r.value.data();
          ActivityHead head;
          head.year = readU16(v);
          head.month = v[2];
          head.day = v[3];
          head.startTime = readU16(v + 4);
          head.totalStep = readU32(v + 6);
          head.totalExerciseMin = readU32(v + 10);
          head.totalActivityCalories = readU32(v + 14);
          head.totalRestCalories = readU32(v + 18);
          head.totalDistances = readU32(v + 22);
          head.totalStandTime.assign(v + 26, v + 50);
          head.activityItemCount = readU16(v + 50);
          head.list.assign(v + 52, v + 62);
          record.key = SyncActivityKey::head;
          record.data = std::move(head);
        } else if (r.key == 2) {
          std::vector<ActivityItem> items;
          if (!decodeItems(r.value, 9, items, [](const std::uint8_t* p) {
                return ActivityItem{readU16(p), p[2], p[3], p[4], readU16(p + 5), p[7], p[8]};
              }))
            return RecordOutcome::leftOut;
          record.key = SyncActivityKey::data;
          record.data = std::move(items);
        } else {
          return RecordOutcome::unknownKey;
        }
        records.push_back(std::move(record));
        return RecordOutcome::appended;
      });
}

ActivityDataModel ActivityDataModel::fromBuffer(ByteSpan stream) {
  return std::move(parse(stream).model);
}

}  // namespace pelko
