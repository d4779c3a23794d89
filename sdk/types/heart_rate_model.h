// Stored heart rate: one day (`HeartRateModel`) and one sample of it
// (`HeartRateDataModel`). `hr_interval` stays the JSON text the store holds.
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

// One heart-rate sample: its offset from the sample before and its value.
class HeartRateDataModel {
 public:
  HeartRateDataModel(const HeartRateDataModel&) = default;
  HeartRateDataModel(HeartRateDataModel&&) noexcept = default;
  HeartRateDataModel& operator=(const HeartRateDataModel&) = default;
  HeartRateDataModel& operator=(HeartRateDataModel&&) noexcept = default;

  static Decoded<HeartRateDataModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<HeartRateDataModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<std::int64_t> offset;
  std::optional<std::int64_t> value;

 private:
  HeartRateDataModel() = default;
  static auto fields();
  // The table the facade reads answer texts with (internal).
  friend struct detail::ModelAccess;
  static const detail::ObjectReader& reader();
};

// One stored day of heart rate.
class HeartRateModel {
 public:
  HeartRateModel(const HeartRateModel&) = default;
  HeartRateModel(HeartRateModel&&) noexcept = default;
  HeartRateModel& operator=(const HeartRateModel&) = default;
  HeartRateModel& operator=(HeartRateModel&&) noexcept = default;

  static Decoded<HeartRateModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<HeartRateModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<std::int64_t> average;
  std::optional<std::string> creat_time;
  std::optional<std::vector<HeartRateDataModel>> datas;
  std::optional<std::string> hr_interval;
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> max;
  std::optional<std::int64_t> min;
  std::optional<std::int64_t> offset_last;
  std::optional<std::int64_t> raisedHr;
  std::optional<std::int64_t> silent_hr;

 private:
  HeartRateModel() = default;
  static auto fields();
  // The table the facade reads answer texts with (internal).
  friend struct detail::ModelAccess;
  static const detail::ObjectReader& reader();
};

}  // namespace pelko::sdk
