/*
 * Converts the user profile between its wire, JSON and text forms. fromBuffer parses an inquiry
 * reply into a UserModel, and fromModel turns a model into a request message with the same three
 * parts: personal info, preferences and goals. On the way out the plain numbers pass through wire,
 * which brings them into the 32-bit range. toJson and toString only read the model, and
 * UserModel's versions build on those of its parts.
 */
#include "logic/model/user_model.h"

#include "logic/model/model_bytes.h"
#include "logic/model/model_text.h"

namespace pelko {

namespace {
using Json = nlohmann::ordered_json;
}  // namespace

Json UserInfoModel::toJson() const {
  // ordered_json keeps keys in the order they are first assigned, so the sequence of these lines
  // is the output order. Moving a line changes the text the host reads.
  Json j = Json::object();
  j["day"] = jsonOf(day);
  // Written as null whatever the member holds, and so are ins, sex, both names, avatar and the two
  // primitive weight keys. A value put into one of these members shows up in toString but not
  // here.
  j["ft"] = nullptr;
  j["height"] = jsonOf(height);
  j["ins"] = nullptr;
  j["sex"] = nullptr;
  // An unset gender becomes the number 0 here, while the optional numbers go through jsonOf. A set
  // one is written as its enumerator's number, not as a name.
  j["genderType"] = genderType ? static_cast<int>(*genderType) : 0;
  j["month"] = jsonOf(month);
  j["primitiveWeight"] = nullptr;
  j["weight"] = jsonOf(weight);
  j["year"] = jsonOf(year);
  j["primitiveWeightUnit"] = nullptr;
  j["firstName"] = nullptr;
  j["lastName"] = nullptr;
  j["avatar"] = nullptr;
  return j;
}

std::string UserInfoModel::toString() const {
  // The field order is separate from that of toJson: height comes first here, day there. A new
  // member has to be added to both lists.
  return ModelText("UserInfoModel")
      .field("height", height)
      .field("weight", weight)
      .field("genderType", genderType)
      .field("year", year)
      .field("month", month)
      .field("firstName", firstName, ",")
      .field("lastName", lastName, ",")
      .field("avatar", avatar, ",")
      .field("day", day)
      .field("sex", sex)
      .field("ft", ft)
      .field("ins", ins)
      .field("primitiveWeight", primitiveWeight)
      .field("primitiveWeightUnit", primitiveWeightUnit)
      .str();
}

Json UserUnitModel::toJson() const {
  Json j = Json::object();
  j["airTempUnit"] = jsonOf(airTempUnit);
  j["calorieUnit"] = jsonOf(calorieUnit);
  // This member and walkingRunningUnit are plain numbers that start at 1, so they cannot be unset
  // and need no jsonOf.
  j["cyclingUnit"] = cyclingUnit;
  j["distUnit"] = jsonOf(distUnit);
  j["heightUnit"] = jsonOf(heightUnit);
  j["hourFormat"] = jsonOf(hourFormat);
  j["skinTempUnit"] = jsonOf(skinTempUnit);
  j["strideUnit"] = jsonOf(strideUnit);
  j["swimPoolUnit"] = jsonOf(swimPoolUnit);
  j["walkingRunningUnit"] = walkingRunningUnit;
  j["weekStartDay"] = jsonOf(weekStartDay);
  j["weightUnit"] = jsonOf(weightUnit);
  return j;
}

std::string UserUnitModel::toString() const {
  return ModelText("UserUnitModel")
      .field("heightUnit", heightUnit)
      .field("distUnit", distUnit)
      .field("weightUnit", weightUnit)
      .field("airTempUnit", airTempUnit)
      .field("skinTempUnit", skinTempUnit)
      .field("hourFormat", hourFormat)
      .field("weekStartDay", weekStartDay)
      .field("calorieUnit", calorieUnit)
      .field("swimPoolUnit", swimPoolUnit)
      .field("cyclingUnit", cyclingUnit)
      .field("walkingRunningUnit", walkingRunningUnit)
      .field("strideUnit", strideUnit)
      .str();
}

Json UserGoalModel::toJson() const {
  Json j = Json::object();
  j["exerciseMin"] = jsonOf(exerciseMin);
  j["standingHour"] = jsonOf(standingHour);
  j["kcal"] = jsonOf(kcal);
  j["steps"] = jsonOf(steps);
  j["distance"] = jsonOf(distance);
  j["sportDay"] = jsonOf(sportDay);
  j["switchFlag"] = jsonOf(switchFlag);
  j["notifyFlag"] = jsonOf(notifyFlag);
  return j;
}

std::string UserGoalModel::toString() const {
  return ModelText("UserGoalModel")
      .field("exerciseMin", exerciseMin)
      .field("standingHour", standingHour)
      .field("kcal", kcal)
      .field("steps", steps)
      .field("distance", distance)
      .field("sportDay", sportDay)
      .field("switchFlag", switchFlag)
      .field("notifyFlag", notifyFlag)
      .str();
}

std::optional<UserModel> UserModel::fromBuffer(std::span<const std::uint8_t> bytes) {
  pb::userinfo::protocol_user_info_inquire_reply reply;
  // Leaves before a model exists, so a caller gets either a filled model or nullopt, never a
  // half-filled one.
  if (!parseReply(reply, bytes)) {
    return std::nullopt;
  }
  UserModel m;
  m.funcTable = reply.func_table();
  m.userType = operationFromReply(reply.operate());

  // A part that is absent from the reply reads as protobuf's default message, so its numbers
  // arrive as the fields' defaults and not as unset. After a successful parse an absent number
  // therefore looks the same as one sent with its default value.
  const auto& info = reply.personal_info();
  m.userInfoModel = UserInfoModel{};
  m.userInfoModel.height = info.height();
  m.userInfoModel.weight = info.weight();
  m.userInfoModel.genderType = genderFromReply(info.gender());
  m.userInfoModel.year = info.year();
  m.userInfoModel.month = info.month();
  m.userInfoModel.day = info.day();

  const auto& pref = reply.perferences();
  // A reference into m, so the assignments below land in the returned model; a copy would lose
  // them.
  UserUnitModel& u = m.userUnitModel;
  u = UserUnitModel{};
  u.distUnit = pref.dist_unit();
  u.weightUnit = pref.weight_unit();
  u.airTempUnit = pref.air_temp_unit();
  u.skinTempUnit = pref.skin_temp_unit();
  // Kept as a number, not as a bool, and sent back through wire in the same way.
  u.hourFormat = pref.is_12hour_format();
  u.weekStartDay = pref.week_start_day();
  u.calorieUnit = pref.calorie_unit();
  u.swimPoolUnit = pref.swim_pool_unit();
  u.cyclingUnit = pref.cycling_unit();
  u.walkingRunningUnit = pref.walking_running_unit();
  u.strideUnit = pref.stride_unit();
  u.heightUnit = pref.height_unit();

  const auto& goal = reply.goal_setting();
  UserGoalModel& g = m.userGoalModel;
  g = UserGoalModel{};
  g.exerciseMin = goal.exercise_min();
  g.standingHour = goal.standing_hour();
  g.kcal = goal.kcal();
  g.steps = goal.steps();
  g.distance = goal.distance();
  // The message calls this workout_day and the model sportDay; fromModel uses the same pairing.
  g.sportDay = goal.workout_day();
  g.switchFlag = goal.notify_switch_flag();
  // Stores the bare number of the message's value; fromModel converts it back with
  // notifyFlagToRequest.
  g.notifyFlag = static_cast<std::int64_t>(goal.notify_flag());
  return m;
}

namespace {
// An unset or out-of-range number goes into a request as 0 (the fields are
// 32-bit unsigned on the wire).
std::uint32_t wire(const std::optional<std::int64_t>& v) {
  // The range is tested on 64 bits because the cast alone would wrap: 4294967297 would go out as
  // 1. With the test, 4294967295 passes unchanged, while -1, 4294967297 and an unset value all
  // give 0.
  if (!v || *v < 0 || *v > static_cast<std::int64_t>(UINT32_MAX)) return 0;
  return static_cast<std::uint32_t>(*v);
}
// Serves the two unit members that are not optional. The explicit optional selects the overload
// above; passing v itself would call this function again without end.
std::uint32_t wire(std::int64_t v) { return wire(std::optional<std::int64_t>(v)); }
}  // namespace

pb::userinfo::protocol_user_info_operate UserModel::fromModel() const {
  pb::userinfo::protocol_user_info_operate req;
  // The operation comes from userType, which is inquire in a fresh model, so a caller who wants
  // another operation sets it before the call. funcTable is not sent.
  req.set_operate(operationToRequest(userType));

  // The mutable accessor creates the part, so it is present in the message even when all of its
  // values are 0.
  auto* info = req.mutable_personal_info();
  info->set_year(wire(userInfoModel.year));
  info->set_month(wire(userInfoModel.month));
  info->set_gender(genderToRequest(userInfoModel.genderType));
  info->set_height(wire(userInfoModel.height));
  info->set_weight(wire(userInfoModel.weight));
  info->set_day(wire(userInfoModel.day));

  auto* pref = req.mutable_perferences();
  const UserUnitModel& u = userUnitModel;
  pref->set_dist_unit(wire(u.distUnit));
  pref->set_weight_unit(wire(u.weightUnit));
  pref->set_air_temp_unit(wire(u.airTempUnit));
  pref->set_skin_temp_unit(wire(u.skinTempUnit));
  pref->set_is_12hour_format(wire(u.hourFormat));
  pref->set_week_start_day(wire(u.weekStartDay));
  pref->set_swim_pool_unit(wire(u.swimPoolUnit));
  pref->set_cycling_unit(wire(u.cyclingUnit));
  pref->set_calorie_unit(wire(u.calorieUnit));
  pref->set_walking_running_unit(wire(u.walkingRunningUnit));
  pref->set_stride_unit(wire(u.strideUnit));
  pref->set_height_unit(wire(u.heightUnit));

  auto* goal = req.mutable_goal_setting();
  const UserGoalModel& g = userGoalModel;
  goal->set_exercise_min(wire(g.exerciseMin));
  goal->set_standing_hour(wire(g.standingHour));
  goal->set_workout_day(wire(g.sportDay));
  goal->set_kcal(wire(g.kcal));
  goal->set_steps(wire(g.steps));
  goal->set_distance(wire(g.distance));
  // An unset switch goes out as false, so the receiver cannot tell it from one that is switched
  // off.
  goal->set_notify_switch_flag(g.switchFlag.value_or(false));
  goal->set_notify_flag(notifyFlagToRequest(g.notifyFlag));
  return req;
}

Json UserModel::toJson() const {
  // funcTable and userType are left out and appear only in toString, so the JSON does not carry
  // the whole model.
  Json j = Json::object();
  j["userInfoModel"] = userInfoModel.toJson();
  j["userGoalModel"] = userGoalModel.toJson();
  j["userUnitModel"] = userUnitModel.toJson();
  return j;
}

std::string UserModel::toString() const {
  return ModelText("UserModel")
      .field("funcTable", funcTable)
      .field("userType", userType)
      .field("userInfoModel", userInfoModel)
      .field("userUnitModel", userUnitModel)
      .field("userGoalModel", userGoalModel)
      .str();
}

}  // namespace pelko
