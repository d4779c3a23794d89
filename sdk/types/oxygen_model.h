// Stored blood oxygen: one day (`OxygenModel`) and one sample of it
// (`OxygenDataModel`).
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

// One blood-oxygen sample: its offset from the sample before and its
// saturation.
class OxygenDataModel {
 public:
  OxygenDataModel(const OxygenDataModel&) = default;
  OxygenDataModel(OxygenDataModel&&) noexcept = default;
  OxygenDataModel& operator=(const OxygenDataModel&) = default;
  OxygenDataModel& operator=(OxygenDataModel&&) noexcept = default;

  static Decoded<OxygenDataModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<OxygenDataModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<std::int64_t> offset;
  std::optional<std::int64_t> value;

 private:
  OxygenDataModel() = default;
  static auto fields();
  // The table the facade reads answer texts with (internal).
  friend struct detail::ModelAccess;
  static const detail::ObjectReader& reader();
};

// One stored day of blood oxygen.
class OxygenModel {
 public:
  OxygenModel(const OxygenModel&) = default;
  OxygenModel(OxygenModel&&) noexcept = default;
  OxygenModel& operator=(const OxygenModel&) = default;
  OxygenModel& operator=(OxygenModel&&) noexcept = default;

  static Decoded<OxygenModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<OxygenModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<std::int64_t> average;
  std::optional<std::string> creat_time;
  std::optional<std::vector<OxygenDataModel>> datas;
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> max;
  std::optional<std::int64_t> min;
  std::optional<std::int64_t> offset_last;

 private:
  OxygenModel() = default;
  static auto fields();
  // The table the facade reads answer texts with (internal).
  friend struct detail::ModelAccess;
  static const detail::ObjectReader& reader();
};

}  // namespace pelko::sdk
