// Stored workouts: one workout (`SportModel`, a row of the store's workout
// table without its user and device columns) and one track point of it
// (`SportDataModel`).
//
// Every model here is a result model: public properties named as their JSON
// keys, each absent or holding a value; no public constructor but decoding
// (and copying). fromJson/fromJsonText decode by the rules of the result
// models (an object; unknown keys ignored; absent or null keys leave the
// property absent; a value of the wrong kind fails the whole model) and never
// throw; toJson writes the present properties in declaration order and cannot
// fail (ill-formed UTF-8 in a text becomes U+FFFD); toJsonText is its compact
// text. Plain values without locking: a host sharing one between threads
// synchronises its own access.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/types/decoded.h"
#include "sdk/types/pelko_enum.h"

namespace pelko::sdk {

// One track point of a workout, as the device records it.
class SportDataModel {
 public:
  SportDataModel(const SportDataModel&) = default;
  SportDataModel(SportDataModel&&) noexcept = default;
  SportDataModel& operator=(const SportDataModel&) = default;
  SportDataModel& operator=(SportDataModel&&) noexcept = default;

  static Decoded<SportDataModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<SportDataModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<std::int64_t> latitude;
  std::optional<std::int64_t> longitude;

 private:
  SportDataModel() = default;
  static auto fields();
  // The table the facade reads answer texts with (internal).
  friend struct detail::ModelAccess;
  static const detail::ObjectReader& reader();
};

// One stored workout.
class SportModel {
 public:
  SportModel(const SportModel&) = default;
  SportModel(SportModel&&) noexcept = default;
  SportModel& operator=(const SportModel&) = default;
  SportModel& operator=(SportModel&&) noexcept = default;

  static Decoded<SportModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<SportModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<std::int64_t> aerobicExerciseTime;
  std::optional<std::int64_t> anaerobicExerciseTime;
  std::optional<std::int64_t> avgHrValue;
  std::optional<std::int64_t> avgKmPace;
  std::optional<std::int64_t> fastKmPace;
  std::optional<std::int64_t> avgSpeed;
  std::optional<std::int64_t> fastSpeed;
  std::optional<std::int64_t> avgStepFrequency;
  std::optional<std::int64_t> avgStepStride;
  std::optional<std::string> creatTime;
  std::optional<std::int64_t> durations;
  std::optional<std::string> startTime;
  std::optional<std::string> endTime;
  std::optional<std::int64_t> extremeExerciseTime;
  std::optional<std::int64_t> fatBurningTime;
  std::optional<std::int64_t> goalData;
  std::optional<Sport_goal_type> goalType;
  std::optional<std::int64_t> grade;
  std::optional<std::int64_t> hrItemCount;
  std::optional<std::vector<std::int64_t>> hrValueItem;
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> isConnectApp;
  std::optional<std::vector<std::int64_t>> kmPaceItem;
  std::optional<std::int64_t> kmSpeedCount;
  std::optional<std::vector<std::int64_t>> kmSpeedItem;
  std::optional<std::int64_t> maxHrValue;
  std::optional<std::int64_t> maxStepFrequency;
  std::optional<std::int64_t> maxStepStride;
  std::optional<std::int64_t> minHrValue;
  std::optional<std::vector<std::int64_t>> miPaceItem;
  std::optional<std::vector<std::int64_t>> miSpeedItem;
  std::optional<std::int64_t> paceCount;
  std::optional<std::int64_t> recoveryTime;
  std::optional<std::int64_t> sportStartType;
  std::optional<SportType> sportType;
  std::optional<std::int64_t> stepFrequencyCount;
  std::optional<std::vector<std::int64_t>> stepFrequencyItem;
  std::optional<std::int64_t> stepStrideCount;
  std::optional<std::vector<std::int64_t>> stepStrideItem;
  std::optional<std::int64_t> totalCalories;
  std::optional<std::int64_t> totalDistance;
  std::optional<std::int64_t> totalStep;
  std::optional<std::vector<SportDataModel>> trailData;
  std::optional<std::int64_t> trainingEffect;
  std::optional<std::int64_t> vozmax;
  std::optional<std::int64_t> warmUpTime;

  // The number under "goalType" when it is an integer without a case (`goalType`
  // absent); encoding writes it back while `goalType` stays absent. Assigning `goalType`
  // takes precedence.
  std::optional<std::int64_t> unknownGoalType() const { return unknownGoalType_; }
  void clearUnknownGoalType() { unknownGoalType_.reset(); }

  // The number under "sportType" when it is an integer without a case (`sportType`
  // absent); encoding writes it back while `sportType` stays absent. Assigning `sportType`
  // takes precedence.
  std::optional<std::int64_t> unknownSportType() const { return unknownSportType_; }
  void clearUnknownSportType() { unknownSportType_.reset(); }

 private:
  SportModel() = default;
  static auto fields();
  // The table the facade reads answer texts with (internal).
  friend struct detail::ModelAccess;
  static const detail::ObjectReader& reader();

  std::optional<std::int64_t> unknownGoalType_;

  std::optional<std::int64_t> unknownSportType_;
};

}  // namespace pelko::sdk
