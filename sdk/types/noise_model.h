// Stored ambient noise: one day (`NoiseModel`) and one sample of it
// (`NoiseDataModel`).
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

// One noise sample: its offset from the sample before and its level.
class NoiseDataModel {
 public:
  NoiseDataModel(const NoiseDataModel&) = default;
  NoiseDataModel(NoiseDataModel&&) noexcept = default;
  NoiseDataModel& operator=(const NoiseDataModel&) = default;
  NoiseDataModel& operator=(NoiseDataModel&&) noexcept = default;

  static Decoded<NoiseDataModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<NoiseDataModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<std::int64_t> offset;
  std::optional<std::int64_t> value;

 private:
  NoiseDataModel() = default;
  static auto fields();
  // The table the facade reads answer texts with (internal).
  friend struct detail::ModelAccess;
  static const detail::ObjectReader& reader();
};

// One stored day of ambient noise.
class NoiseModel {
 public:
  NoiseModel(const NoiseModel&) = default;
  NoiseModel(NoiseModel&&) noexcept = default;
  NoiseModel& operator=(const NoiseModel&) = default;
  NoiseModel& operator=(NoiseModel&&) noexcept = default;

  static Decoded<NoiseModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<NoiseModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<std::int64_t> average;
  std::optional<std::string> creat_time;
  std::optional<std::vector<NoiseDataModel>> datas;
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> max;
  std::optional<std::int64_t> min;
  std::optional<std::int64_t> offset_last;

 private:
  NoiseModel() = default;
  static auto fields();
  // The table the facade reads answer texts with (internal).
  friend struct detail::ModelAccess;
  static const detail::ObjectReader& reader();
};

}  // namespace pelko::sdk
