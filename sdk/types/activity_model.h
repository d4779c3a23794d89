// Stored activity: one day (`ActivityModel`) and one activity item of it
// (`ActivityDataModel`, whose `wear_time` is required).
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

namespace pelko::sdk {

// One activity item of a day. `wear_time` is the one required key of
// the result models: decoding fails when it is absent, null or no integer, and
// encoding always writes it.
class ActivityDataModel {
 public:
  ActivityDataModel(const ActivityDataModel&) = default;
  ActivityDataModel(ActivityDataModel&&) noexcept = default;
  ActivityDataModel& operator=(const ActivityDataModel&) = default;
  ActivityDataModel& operator=(ActivityDataModel&&) noexcept = default;

  static Decoded<ActivityDataModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<ActivityDataModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<std::int64_t> activity_calories;
  std::optional<std::int64_t> distance;
  std::optional<std::int64_t> exercise_min;
  std::optional<std::int64_t> rest_calories;
  std::optional<std::int64_t> stand_time;
  std::optional<std::int64_t> step_count;
  std::int64_t wear_time = 0;

 private:
  ActivityDataModel() = default;
  static auto fields();
  // The table the facade reads answer texts with (internal).
  friend struct detail::ModelAccess;
  static const detail::ObjectReader& reader();
};

// One stored day of activity.
class ActivityModel {
 public:
  ActivityModel(const ActivityModel&) = default;
  ActivityModel(ActivityModel&&) noexcept = default;
  ActivityModel& operator=(const ActivityModel&) = default;
  ActivityModel& operator=(ActivityModel&&) noexcept = default;

  static Decoded<ActivityModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<ActivityModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<std::int64_t> activity_item_count;
  std::optional<std::string> creat_time;
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> total_activity_calories;
  std::optional<std::int64_t> total_distances;
  std::optional<std::int64_t> total_exercise_min;
  std::optional<std::int64_t> total_rest_calories;
  std::optional<std::int64_t> total_stand_hour;
  std::optional<std::int64_t> total_step;
  std::optional<std::vector<ActivityDataModel>> datas;

 private:
  ActivityModel() = default;
  static auto fields();
  // The table the facade reads answer texts with (internal).
  friend struct detail::ModelAccess;
  static const detail::ObjectReader& reader();
};

}  // namespace pelko::sdk
