// Stored stress: one day (`StressModel`) and one sample of it
// (`StressDataModel`).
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

// One stress sample: its offset from the sample before and its value.
class StressDataModel {
 public:
  StressDataModel(const StressDataModel&) = default;
  StressDataModel(StressDataModel&&) noexcept = default;
  StressDataModel& operator=(const StressDataModel&) = default;
  StressDataModel& operator=(StressDataModel&&) noexcept = default;

  static Decoded<StressDataModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<StressDataModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<std::int64_t> offset;
  std::optional<std::int64_t> value;

 private:
  StressDataModel() = default;
  static auto fields();
  // The table the facade reads answer texts with (internal).
  friend struct detail::ModelAccess;
  static const detail::ObjectReader& reader();
};

// One stored day of stress.
class StressModel {
 public:
  StressModel(const StressModel&) = default;
  StressModel(StressModel&&) noexcept = default;
  StressModel& operator=(const StressModel&) = default;
  StressModel& operator=(StressModel&&) noexcept = default;

  static Decoded<StressModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<StressModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<std::int64_t> average;
  std::optional<std::string> creat_time;
  std::optional<std::vector<StressDataModel>> datas;
  std::optional<std::string> deviceId;
  std::optional<std::int64_t> higher;
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> low;
  std::optional<std::int64_t> max;
  std::optional<std::int64_t> min;
  std::optional<std::int64_t> offset_last;
  std::optional<std::int64_t> usual;
  std::optional<std::int64_t> veryHigh;

 private:
  StressModel() = default;
  static auto fields();
  // The table the facade reads answer texts with (internal).
  friend struct detail::ModelAccess;
  static const detail::ObjectReader& reader();
};

}  // namespace pelko::sdk
