// The user profile: personal data, units and goals.
//
// UserModel is a plain value that owns its three parts. fromBuffer decodes a
// user inquiry reply (nullopt when the bytes are not a valid encoding) and
// fills every field; fromModel builds the request with all three parts present
// and every field set (an unset number goes as 0, an unset flag as false).
// toJson writes the fixed key orders the host reads; toString the day-log text.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "logic/model/settings_enums.h"
#include "proto/userinfo.pb.h"

namespace pelko {

struct UserInfoModel {
  std::optional<std::int64_t> height;
  std::optional<std::int64_t> weight;
  std::optional<GenderType> genderType;
  std::optional<std::int64_t> year;
  std::optional<std::int64_t> month;
  std::optional<std::int64_t> day;
  // Never set by the logic; kept for the host's profile shape.
  std::optional<std::int64_t> sex;
  std::optional<std::string> firstName;
  std::optional<std::string> lastName;
  std::optional<std::string> avatar;
  std::optional<std::int64_t> ft;
  std::optional<std::int64_t> ins;
  std::optional<std::int64_t> primitiveWeight;
  std::optional<std::int64_t> primitiveWeightUnit;

  nlohmann::ordered_json toJson() const;
  std::string toString() const;
};

struct UserUnitModel {
  std::optional<std::int64_t> distUnit;
  std::optional<std::int64_t> weightUnit;
  std::optional<std::int64_t> airTempUnit;
  std::optional<std::int64_t> skinTempUnit;
  std::optional<std::int64_t> hourFormat;
  std::optional<std::int64_t> weekStartDay;
  std::optional<std::int64_t> calorieUnit;
  std::optional<std::int64_t> swimPoolUnit;
  std::int64_t cyclingUnit = 1;
  std::int64_t walkingRunningUnit = 1;
  std::optional<std::int64_t> strideUnit;
  std::optional<std::int64_t> heightUnit;

  nlohmann::ordered_json toJson() const;
  std::string toString() const;
};

struct UserGoalModel {
  std::optional<std::int64_t> exerciseMin;
  std::optional<std::int64_t> standingHour;
  std::optional<std::int64_t> kcal;
  std::optional<std::int64_t> steps;
  std::optional<std::int64_t> distance;
  std::optional<std::int64_t> sportDay;
  std::optional<bool> switchFlag;
  std::optional<std::int64_t> notifyFlag;  // 0 allow, 1 silent, 2 close

  nlohmann::ordered_json toJson() const;
  std::string toString() const;
};

struct UserModel {
  std::optional<std::int64_t> funcTable;
  OperationType userType = OperationType::inquire;
  UserInfoModel userInfoModel;
  UserUnitModel userUnitModel;
  UserGoalModel userGoalModel;

  static std::optional<UserModel> fromBuffer(std::span<const std::uint8_t> bytes);
  pb::userinfo::protocol_user_info_operate fromModel() const;
  nlohmann::ordered_json toJson() const;
  std::string toString() const;
};

}  // namespace pelko
