/*
 * Converts workouts and their track points to and from JSON. Each class describes itself once in
 * fields(), a tuple of key and member-pointer entries, and fromJson, toJson and reader all work
 * from that tuple. SportModel contains SportDataModel values under "trailData", while its two
 * enumeration properties each have a companion slot for numbers without a case. Nothing is shared
 * between calls here: each decode starts from a fresh, empty model.
 */
#include "sdk/types/sport_model.h"

#include <tuple>

#include "sdk/types/json_coding.h"
#include "sdk/types/text_reader.h"

namespace pelko::sdk {

// Must be defined before the functions below that call it, because the compiler learns its return
// type from this body.
auto SportDataModel::fields() {
  // Both coordinates are 64-bit integers, and no scaling or range check is applied to them in this
  // file.
  return std::make_tuple(
      detail::Field<SportDataModel, std::int64_t>{"latitude", &SportDataModel::latitude},
      detail::Field<SportDataModel, std::int64_t>{"longitude", &SportDataModel::longitude});
}

Decoded<SportDataModel> SportDataModel::fromJson(const nlohmann::ordered_json& json) {
  // The default constructor is private, so the blank model to be filled is created in this member
  // function and passed to the helper.
  return detail::decodeObject(json, SportDataModel(), fields());
}

Decoded<SportDataModel> SportDataModel::fromJsonText(std::string_view text) {
  // Only the type is named here, with no field table passed, unlike the call in fromJson.
  return detail::decodeText<SportDataModel>(text);
}

nlohmann::ordered_json SportDataModel::toJson() const {
  // Uses the same table as fromJson, so a renamed key changes input and output together.
  return detail::encodeObject(*this, fields());
}

std::string SportDataModel::toJsonText() const { return detail::dumpText(toJson()); }

// Adding a property takes a member in the class and an entry here, with the entry's value type
// matching the type inside the member's optional.
auto SportModel::fields() {
  // Most entries are plain integers, texts or lists, while "goalType" and "sportType" use
  // EnumField with an extra member for numbers that have no case. A sportType of 90 lies past the
  // last case, 85, so it goes to unknownSportType_ and sportType stays absent; a goalType of 8
  // likewise goes to unknownGoalType_. Counts such as "hrItemCount" and lists such as
  // "hrValueItem" are separate entries, and nothing in this table ties a count to the length of
  // its list. The key strings are written out, so renaming a member does not change the JSON.
  return std::make_tuple(
      detail::Field<SportModel, std::int64_t>{"aerobicExerciseTime",
                                              &SportModel::aerobicExerciseTime},
      detail::Field<SportModel, std::int64_t>{"anaerobicExerciseTime",
                                              &SportModel::anaerobicExerciseTime},
      detail::Field<SportModel, std::int64_t>{"avgHrValue", &SportModel::avgHrValue},
      detail::Field<SportModel, std::int64_t>{"avgKmPace", &SportModel::avgKmPace},
      detail::Field<SportModel, std::int64_t>{"fastKmPace", &SportModel::fastKmPace},
      detail::Field<SportModel, std::int64_t>{"avgSpeed", &SportModel::avgSpeed},
      detail::Field<SportModel, std::int64_t>{"fastSpeed", &SportModel::fastSpeed},
      detail::Field<SportModel, std::int64_t>{"avgStepFrequency", &SportModel::avgStepFrequency},
      detail::Field<SportModel, std::int64_t>{"avgStepStride", &SportModel::avgStepStride},
      detail::Field<SportModel, std::string>{"creatTime", &SportModel::creatTime},
      detail::Field<SportModel, std::int64_t>{"durations", &SportModel::durations},
      detail::Field<SportModel, std::string>{"startTime", &SportModel::startTime},
      detail::Field<SportModel, std::string>{"endTime", &SportModel::endTime},
      detail::Field<SportModel, std::int64_t>{"extremeExerciseTime",
                                              &SportModel::extremeExerciseTime},
      detail::Field<SportModel, std::int64_t>{"fatBurningTime", &SportModel::fatBurningTime},
      detail::Field<SportModel, std::int64_t>{"goalData", &SportModel::goalData},
      detail::EnumField<SportModel, Sport_goal_type>{"goalType", &SportModel::goalType,
                                                     &SportModel::unknownGoalType_},
      detail::Field<SportModel, std::int64_t>{"grade", &SportModel::grade},
      detail::Field<SportModel, std::int64_t>{"hrItemCount", &SportModel::hrItemCount},
      detail::Field<SportModel, std::vector<std::int64_t>>{"hrValueItem", &SportModel::hrValueItem},
      detail::Field<SportModel, std::int64_t>{"id", &SportModel::id},
      detail::Field<SportModel, std::int64_t>{"isConnectApp", &SportModel::isConnectApp},
      detail::Field<SportModel, std::vector<std::int64_t>>{"kmPaceItem", &SportModel::kmPaceItem},
      detail::Field<SportModel, std::int64_t>{"kmSpeedCount", &SportModel::kmSpeedCount},
      detail::Field<SportModel, std::vector<std::int64_t>>{"kmSpeedItem", &SportModel::kmSpeedItem},
      detail::Field<SportModel, std::int64_t>{"maxHrValue", &SportModel::maxHrValue},
      detail::Field<SportModel, std::int64_t>{"maxStepFrequency", &SportModel::maxStepFrequency},
      detail::Field<SportModel, std::int64_t>{"maxStepStride", &SportModel::maxStepStride},
      detail::Field<SportModel, std::int64_t>{"minHrValue", &SportModel::minHrValue},
      detail::Field<SportModel, std::vector<std::int64_t>>{"miPaceItem", &SportModel::miPaceItem},
      detail::Field<SportModel, std::vector<std::int64_t>>{"miSpeedItem", &SportModel::miSpeedItem},
      detail::Field<SportModel, std::int64_t>{"paceCount", &SportModel::paceCount},
      detail::Field<SportModel, std::int64_t>{"recoveryTime", &SportModel::recoveryTime},
      detail::Field<SportModel, std::int64_t>{"sportStartType", &SportModel::sportStartType},
      detail::EnumField<SportModel, SportType>{"sportType", &SportModel::sportType,
                                               &SportModel::unknownSportType_},
      detail::Field<SportModel, std::int64_t>{"stepFrequencyCount",
                                              &SportModel::stepFrequencyCount},
      detail::Field<SportModel, std::vector<std::int64_t>>{"stepFrequencyItem",
                                                           &SportModel::stepFrequencyItem},
      detail::Field<SportModel, std::int64_t>{"stepStrideCount", &SportModel::stepStrideCount},
      detail::Field<SportModel, std::vector<std::int64_t>>{"stepStrideItem",
                                                           &SportModel::stepStrideItem},
      detail::Field<SportModel, std::int64_t>{"totalCalories", &SportModel::totalCalories},
      detail::Field<SportModel, std::int64_t>{"totalDistance", &SportModel::totalDistance},
      detail::Field<SportModel, std::int64_t>{"totalStep", &SportModel::totalStep},
      detail::Field<SportModel, std::vector<SportDataModel>>{"trailData", &SportModel::trailData},
      detail::Field<SportModel, std::int64_t>{"trainingEffect", &SportModel::trainingEffect},
      detail::Field<SportModel, std::int64_t>{"vozmax", &SportModel::vozmax},
      detail::Field<SportModel, std::int64_t>{"warmUpTime", &SportModel::warmUpTime});
}

Decoded<SportModel> SportModel::fromJson(const nlohmann::ordered_json& json) {
  // A temporary SportModel is filled and handed back inside the Decoded result, so a failed decode
  // leaves no existing model half changed.
  return detail::decodeObject(json, SportModel(), fields());
}

Decoded<SportModel> SportModel::fromJsonText(std::string_view text) {
  return detail::decodeText<SportModel>(text);
}

// Works on a const model and builds a new JSON value, leaving the model as it was.
nlohmann::ordered_json SportModel::toJson() const { return detail::encodeObject(*this, fields()); }

std::string SportModel::toJsonText() const { return detail::dumpText(toJson()); }

// Returns a reference, so the table behind it has to outlive this call. It is private and reached
// from outside through the friend detail::ModelAccess.
const detail::ObjectReader& SportDataModel::reader() { return detail::readerOf<SportDataModel>(fields()); }

// Built from the same fields() as fromJson, so both ways of reading know the same keys.
const detail::ObjectReader& SportModel::reader() { return detail::readerOf<SportModel>(fields()); }

}  // namespace pelko::sdk
