// Stored sleep: one sleep from falling asleep to getting up (`SleepModel`)
// and one stage of it (`SleepDataModel`).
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

// One stage of a sleep.
class SleepDataModel {
 public:
  SleepDataModel(const SleepDataModel&) = default;
  SleepDataModel(SleepDataModel&&) noexcept = default;
  SleepDataModel& operator=(const SleepDataModel&) = default;
  SleepDataModel& operator=(SleepDataModel&&) noexcept = default;

  static Decoded<SleepDataModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<SleepDataModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<health_storage_sleep_stage_type> stage;
  std::optional<std::int64_t> duration;

  // The number under "stage" when it is an integer without a case (`stage`
  // absent); encoding writes it back while `stage` stays absent. Assigning `stage`
  // takes precedence.
  std::optional<std::int64_t> unknownStage() const { return unknownStage_; }
  void clearUnknownStage() { unknownStage_.reset(); }

 private:
  SleepDataModel() = default;
  static auto fields();
  // The table the facade reads answer texts with (internal).
  friend struct detail::ModelAccess;
  static const detail::ObjectReader& reader();

  std::optional<std::int64_t> unknownStage_;
};

// One stored sleep.
class SleepModel {
 public:
  SleepModel(const SleepModel&) = default;
  SleepModel(SleepModel&&) noexcept = default;
  SleepModel& operator=(const SleepModel&) = default;
  SleepModel& operator=(SleepModel&&) noexcept = default;

  static Decoded<SleepModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<SleepModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<std::int64_t> id;
  std::optional<std::string> get_up_date;
  std::optional<std::string> fall_asleep_time;
  std::optional<std::string> get_up_time;
  std::optional<std::int64_t> total_sleep_time_mins;
  std::optional<std::int64_t> wake_mins;
  std::optional<std::int64_t> light_sleep_mins;
  std::optional<std::int64_t> deep_sleep_mins;
  std::optional<std::int64_t> rem_mins;
  std::optional<std::int64_t> wake_count;
  std::optional<std::int64_t> light_sleep_count;
  std::optional<std::int64_t> deep_sleep_count;
  std::optional<std::int64_t> rem_count;
  std::optional<std::int64_t> sleep_score;
  std::optional<std::vector<SleepDataModel>> datas;

 private:
  SleepModel() = default;
  static auto fields();
  // The table the facade reads answer texts with (internal).
  friend struct detail::ModelAccess;
  static const detail::ObjectReader& reader();
};

}  // namespace pelko::sdk
