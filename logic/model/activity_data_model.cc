/*
 * Decodes the fixed-layout day head of an activity sync and writes heads and items as text; the
 * record parsing itself comes from the HealthModel template, instantiated here for ActivityKind.
 */
#include "logic/model/activity_data_model.h"

namespace pelko {

// Matches the extern template declaration in the header, which keeps other units from
// instantiating the model themselves.
template struct HealthModel<ActivityKind>;

// Reads at fixed offsets with no length check of its own: 24 stand bytes at 26 to 49, the item
// count at 50, and 10 list bytes at 52 to 61, which ends exactly at kSize. Both lists are copied,
// so the head may outlive value.
ActivityHead ActivityHead::decode(ByteSpan value) {
  const std::uint8_t* v = value.data();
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
  return head;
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

}  // namespace pelko
