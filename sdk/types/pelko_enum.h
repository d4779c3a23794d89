// The SDK's seven enumerations. Each is a closed set of cases whose raw value
// is the case's position, counted from 0, as a signed 64-bit integer.
//
//   rawValue(e)            the case's raw value
//   fromRawValue<E>(raw)   the case with that raw value, or nullopt for any
//                          other integer (negative ones included)
//   caseName(e)            the case's name as written here
//
// Equality and hashing are those of the enum itself (std::hash works).
// `SportType`, `Sport_goal_type` and `health_storage_sleep_stage_type` also
// take part in the JSON coding of the result models, as their raw values
// (enumToJson / enumFromJson); the other four have no JSON coding.
//
// Constant data only; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <type_traits>

#include "sdk/types/decoded.h"

namespace pelko::sdk {

// The link's connection status as the host sees it (the status of the
// connection-status callback).
enum class connectionStatus : std::int64_t {
  // No case in these enumerations has an explicit value, so position alone fixes the number: none
  // is 0 and inTransition is 6. Inserting or reordering a case renumbers those after it, and the
  // names array in EnumTraits must change in the same way, since it is looked up by that number.
  none,
  connect,
  connecting,
  sync,
  syncComplete,
  unconnected,
  inTransition
};

// A device display language, in the device's language numbering.
enum class LanguageType : std::int64_t {
  // Raw value 0 is an ordinary case, so fromRawValue<LanguageType>(0) returns an optional holding
  // invalid, not nullopt. Only numbers outside 0 to 9 give nullopt.
  invalid,
  chinese,
  english,
  german,
  spanish,
  italian,
  japanese,
  russian,
  portuguese,
  french
};

// The kind of binding request: verification of an existing (encrypted)
// binding, ordinary binding, removal, binding with a pairing code.
enum class BindType : std::int64_t { bindeNcrypted, binNormal, bindRemove, bindPairingCode };

// The goal of a workout (`SportModel::goalType`).
enum class Sport_goal_type : std::int64_t {
  // Takes part in JSON as 0 to 7, so the order here is also a data format: moving a case changes
  // the meaning of JSON already written.
  ENUM_SPORT_GOAL_NO_TARGET,
  ENUM_SPORT_GOAL_DURATION,
  ENUM_SPORT_GOAL_CALORIE,
  ENUM_SPORT_GOAL_PACE,
  ENUM_SPORT_GOAL_SPEED,
  ENUM_SPORT_GOAL_DISTANCE,
  ENUM_SPORT_GOAL_LAP,
  ENUM_SPORT_GOAL_SWIM_DISTANCE
};

// Whether a reconnection verifies the binding.
enum class Authorization : std::int64_t { none, verify };

// The stage of one stretch of sleep (`SleepDataModel::stage`).
enum class health_storage_sleep_stage_type : std::int64_t {
  // Raw value 0 is a real stage and differs from a missing one: the JSON number 0 decodes to this
  // case, while JSON null makes enumFromJson fail.
  SLEEP_STAGE_TYPE_NULL,
  SLEEP_STAGE_TYPE_WEEK,
  SLEEP_STAGE_TYPE_LIGHT,
  SLEEP_STAGE_TYPE_DEEP,
  SLEEP_STAGE_TYPE_REM
};

// The kind of workout (`SportModel::sportType`): the device's workout
// numbers 0 to 85 with their names; the device knows further numbers that have
// no case here.
enum class SportType : std::int64_t {
  // Counting starts at 0 here, so YOGA is 11, HIIT is 20 and BASKETBALL is 46. These numbers are
  // what the JSON coding reads and writes, so a new case can only go after the last one without
  // shifting existing values.
  ORUN,
  IRUN,
  OWALK,
  IWALK,
  HIKING,
  OCYCLE,
  ICYCLE,
  CRICKET,
  FOOTBALL,
  PSWIM,
  OSWIM,
  YOGA,
  PILATES,
  DANCE,
  ZUMBA,
  ROWER,
  ELLIPTICAL,
  CTRAINING,
  TSTRAINING,
  FSTRAINING,
  HIIT,
  COOLDOWN,
  WORKOUT,
  FITNESS,
  TRAIL_RUNNING,
  TREADMILL,
  AEROBICS,
  SIT_UP,
  PLANK,
  JUMPING_JACK,
  CHIN_UP,
  PUSH_UP,
  DEEP_SQUAT,
  HIGH_KNEE_LIFT,
  DUMBBELL,
  BARBELL,
  BOXING,
  KICKBOXING,
  HORIZONTAL_BAR,
  PARALLEL_BARS,
  WALKING_MACHINE,
  SUMMIT_TRAINERS,
  BOWLING,
  TENNIS,
  TABLE_TENNIS,
  GOLF,
  BASKETBALL,
  BADMINTON,
  HOCKEY,
  RUGBY,
  HANDBALL,
  SQUASH,
  BASEBALL,
  SOFTBALL,
  SHUTTLECOCK,
  SEPAKTAKRAW,
  STREET_DANCE,
  MOUNTAIN_CLINBING,
  ROPE_SKIPPING,
  CLIMB_STAIRS,
  BALLET,
  SOCIAL_DANCE,
  DARTS,
  HORSEBACK_RIDING,
  ROLLER_SKATING,
  TAI_CHI,
  FRISBEE,
  HULA_HOOP,
  SLEIGH,
  SKATING,
  BOBSLEIGH_AND_TOBOGGANING,
  CURLING,
  ICE_HOCKEY,
  SURFING,
  SAILBOAT,
  SAILBOARD,
  FOLDBOATING,
  CANOEING,
  BOAT_RACE,
  MOTORBOAT,
  WATER_POLO,
  SLIDING_PLATE,
  ROCK_CLIMBING,
  BUNGEE_JUMPING,
  PARKOUR,
  // Has raw value 85 and is a case like the others, not a fallback: fromRawValue<SportType>(86)
  // returns nullopt rather than OTHER.
  OTHER
};

// Case names, indexed by raw value.
template <class E>
struct EnumTraits;

// The primary template is declared but not defined, so using the helpers below with an enumeration
// that has no specialisation fails to compile. Each specialisation supplies the type's name,
// whether it has a JSON coding, and its case names.
template <>
struct EnumTraits<connectionStatus> {
  static constexpr std::string_view typeName = "connectionStatus";
  // With false here, instantiating enumToJson for this type stops at its static_assert.
  static constexpr bool jsonCoded = false;
  // The array size doubles as the number of valid raw values, through caseCount. It must equal the
  // number of cases: a larger size with no added name leaves an empty last entry and makes
  // fromRawValue accept a number that has no case, while a smaller size than the list does not
  // compile.
  static constexpr std::array<std::string_view, 7> names = {
      "none", "connect", "connecting", "sync", "syncComplete", "unconnected", "inTransition"};
};

template <>
struct EnumTraits<LanguageType> {
  static constexpr std::string_view typeName = "LanguageType";
  static constexpr bool jsonCoded = false;
  // The list wraps over two rows but is still read in order: "italian" is entry 5, matching
  // LanguageType::italian.
  static constexpr std::array<std::string_view, 10> names = {
      "invalid", "chinese",  "english", "german",     "spanish",
      "italian", "japanese", "russian", "portuguese", "french"};
};

template <>
struct EnumTraits<BindType> {
  static constexpr std::string_view typeName = "BindType";
  static constexpr bool jsonCoded = false;
  // Each string repeats its enumerator letter for letter, because caseName returns this text and
  // not something derived from the identifier.
  static constexpr std::array<std::string_view, 4> names = {"bindeNcrypted", "binNormal",
                                                            "bindRemove", "bindPairingCode"};
};

template <>
struct EnumTraits<Sport_goal_type> {
  // enumFromJson puts this text in its error message when a number has no case.
  static constexpr std::string_view typeName = "Sport_goal_type";
  // Permits the JSON helpers for this type; the matching explicit instantiation is what lets
  // enumFromJson link.
  static constexpr bool jsonCoded = true;
  static constexpr std::array<std::string_view, 8> names = {
      "ENUM_SPORT_GOAL_NO_TARGET", "ENUM_SPORT_GOAL_DURATION",     "ENUM_SPORT_GOAL_CALORIE",
      "ENUM_SPORT_GOAL_PACE",      "ENUM_SPORT_GOAL_SPEED",        "ENUM_SPORT_GOAL_DISTANCE",
      "ENUM_SPORT_GOAL_LAP",       "ENUM_SPORT_GOAL_SWIM_DISTANCE"};
};

template <>
struct EnumTraits<Authorization> {
  static constexpr std::string_view typeName = "Authorization";
  static constexpr bool jsonCoded = false;
  // Two entries, so the accepted raw values are 0 and 1.
  static constexpr std::array<std::string_view, 2> names = {"none", "verify"};
};

template <>
struct EnumTraits<health_storage_sleep_stage_type> {
  static constexpr std::string_view typeName = "health_storage_sleep_stage_type";
  static constexpr bool jsonCoded = true;
  // Five entries for raw values 0 to 4; a stage number of 5 or more has no case and is refused by
  // fromRawValue.
  static constexpr std::array<std::string_view, 5> names = {
      "SLEEP_STAGE_TYPE_NULL", "SLEEP_STAGE_TYPE_WEEK", "SLEEP_STAGE_TYPE_LIGHT",
      "SLEEP_STAGE_TYPE_DEEP", "SLEEP_STAGE_TYPE_REM"};
};

template <>
struct EnumTraits<SportType> {
  static constexpr std::string_view typeName = "SportType";
  static constexpr bool jsonCoded = true;
  // 86 names for raw values 0 to 85, one per line so that they can be compared with the
  // enumerators. A swapped pair would still compile and would only show as a wrong caseName
  // result, since nothing checks the strings against the cases.
  static constexpr std::array<std::string_view, 86> names = {"ORUN",
                                                             "IRUN",
                                                             "OWALK",
                                                             "IWALK",
                                                             "HIKING",
                                                             "OCYCLE",
                                                             "ICYCLE",
                                                             "CRICKET",
                                                             "FOOTBALL",
                                                             "PSWIM",
                                                             "OSWIM",
                                                             "YOGA",
                                                             "PILATES",
                                                             "DANCE",
                                                             "ZUMBA",
                                                             "ROWER",
                                                             "ELLIPTICAL",
                                                             "CTRAINING",
                                                             "TSTRAINING",
                                                             "FSTRAINING",
                                                             "HIIT",
                                                             "COOLDOWN",
                                                             "WORKOUT",
                                                             "FITNESS",
                                                             "TRAIL_RUNNING",
                                                             "TREADMILL",
                                                             "AEROBICS",
                                                             "SIT_UP",
                                                             "PLANK",
                                                             "JUMPING_JACK",
                                                             "CHIN_UP",
                                                             "PUSH_UP",
                                                             "DEEP_SQUAT",
                                                             "HIGH_KNEE_LIFT",
                                                             "DUMBBELL",
                                                             "BARBELL",
                                                             "BOXING",
                                                             "KICKBOXING",
                                                             "HORIZONTAL_BAR",
                                                             "PARALLEL_BARS",
                                                             "WALKING_MACHINE",
                                                             "SUMMIT_TRAINERS",
                                                             "BOWLING",
                                                             "TENNIS",
                                                             "TABLE_TENNIS",
                                                             "GOLF",
                                                             "BASKETBALL",
                                                             "BADMINTON",
                                                             "HOCKEY",
                                                             "RUGBY",
                                                             "HANDBALL",
                                                             "SQUASH",
                                                             "BASEBALL",
                                                             "SOFTBALL",
                                                             "SHUTTLECOCK",
                                                             "SEPAKTAKRAW",
                                                             "STREET_DANCE",
                                                             "MOUNTAIN_CLINBING",
                                                             "ROPE_SKIPPING",
                                                             "CLIMB_STAIRS",
                                                             "BALLET",
                                                             "SOCIAL_DANCE",
                                                             "DARTS",
                                                             "HORSEBACK_RIDING",
                                                             "ROLLER_SKATING",
                                                             "TAI_CHI",
                                                             "FRISBEE",
                                                             "HULA_HOOP",
                                                             "SLEIGH",
                                                             "SKATING",
                                                             "BOBSLEIGH_AND_TOBOGGANING",
                                                             "CURLING",
                                                             "ICE_HOCKEY",
                                                             "SURFING",
                                                             "SAILBOAT",
                                                             "SAILBOARD",
                                                             "FOLDBOATING",
                                                             "CANOEING",
                                                             "BOAT_RACE",
                                                             "MOTORBOAT",
                                                             "WATER_POLO",
                                                             "SLIDING_PLATE",
                                                             "ROCK_CLIMBING",
                                                             "BUNGEE_JUMPING",
                                                             "PARKOUR",
                                                             "OTHER"};
};

// Derives the count from the names array, so there is no separate constant to maintain. The cast
// from size_t keeps the range checks below in signed arithmetic, matching the type of the raw
// values.
template <class E>
constexpr std::int64_t caseCount() {
  return static_cast<std::int64_t>(EnumTraits<E>::names.size());
}

// Does no range check: an enum value made by a cast from an arbitrary integer comes back as that
// integer.
template <class E>
constexpr std::int64_t rawValue(E e) {
  return static_cast<std::int64_t>(e);
}

// The checked way from a number to a case. For BindType, with four names, 3 gives bindPairingCode,
// while 4 and -1 give nullopt.
template <class E>
constexpr std::optional<E> fromRawValue(std::int64_t raw) {
  // The check must come before the cast, because an enum with a fixed underlying type can hold any
  // value of that type and the cast itself would reject nothing. One lower and one upper bound
  // suffice because the cases run from 0 without gaps.
  if (raw < 0 || raw >= caseCount<E>()) return std::nullopt;
  return static_cast<E>(raw);
}

// The returned view refers to a string literal, so it stays valid for the whole run and the caller
// owns nothing.
template <class E>
constexpr std::string_view caseName(E e) {
  const auto raw = rawValue(e);
  // Guards the array index, since an enum variable can hold a number without a case. For example,
  // static_cast<BindType>(9) gives an empty view here instead of a read past the fourth name.
  if (raw < 0 || raw >= caseCount<E>()) return {};
  return EnumTraits<E>::names[static_cast<std::size_t>(raw)];
}

// JSON coding of the three coded enumerations: the raw value as a JSON
// integer. Decoding takes a JSON integer in the signed 64-bit range that has a
// case; anything else is an error (a float, 2.0 included, is not an integer).
template <class E>
nlohmann::ordered_json enumToJson(E e) {
  // Evaluated when the template is instantiated, so a type without a JSON coding is refused at
  // compile time and not by a runtime error.
  static_assert(EnumTraits<E>::jsonCoded, "this enumeration has no JSON coding");
  // The integer converts implicitly to a JSON number. It is written unchecked, so a SportType cast
  // from 200 would be written as 200, which enumFromJson then refuses.
  return rawValue(e);
}

// Only declared here; the body is in the source file. A call for an enumeration other than the
// three below therefore compiles in a file that sees just this header, but finds no definition at
// link time.
template <class E>
Decoded<E> enumFromJson(const nlohmann::ordered_json& json);

// Tells including files not to instantiate the function themselves but to rely on the one
// instantiation in the source file. Giving another enumeration a JSON coding takes three changes:
// jsonCoded set to true, a line here, and the matching line there.
extern template Decoded<SportType> enumFromJson<SportType>(const nlohmann::ordered_json&);
extern template Decoded<Sport_goal_type> enumFromJson<Sport_goal_type>(
    const nlohmann::ordered_json&);
extern template Decoded<health_storage_sleep_stage_type>
enumFromJson<health_storage_sleep_stage_type>(const nlohmann::ordered_json&);

}  // namespace pelko::sdk
