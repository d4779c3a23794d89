/*
 * Maps the settings enums to text and to or from the schema's enums. Values without a counterpart
 * fall back to a fixed member instead of failing, whereas the text forms look names up by position
 * and throw on a position outside their table.
 */
#include "logic/model/settings_enums.h"

#include <array>
#include <string_view>

namespace pelko {

namespace {
// Joins type and member name with a dot: position 2 of the OperationType table gives
// "OperationType.set". Each table must list its names in enumerator order. The checked at() throws
// std::out_of_range for a position past the end, and a negative one turns into a huge index that
// throws as well.
template <std::size_t N>
std::string named(std::string_view type, const std::array<std::string_view, N>& names, int pos) {
  std::string out(type);
  out += '.';
  out += names.at(static_cast<std::size_t>(pos));
  return out;
}
}  // namespace

std::string toString(OperationType v) {
  static constexpr std::array<std::string_view, 3> n = {"invalid", "inquire", "set"};
  return named("OperationType", n, static_cast<int>(v));
}
std::string toString(GenderType v) {
  static constexpr std::array<std::string_view, 3> n = {"male", "female", "other"};
  return named("GenderType", n, static_cast<int>(v));
}
std::string toString(LanguageType v) {
  static constexpr std::array<std::string_view, 10> n = {"invalid", "chinese", "english", "german", "spanish",
                                                         "italian", "japanese", "russian", "portuguese", "french"};
  return named("LanguageType", n, static_cast<int>(v));
}
std::string toString(AlarmType v) {
  static constexpr std::array<std::string_view, 2> n = {"getUp", "sleep"};
  return named("AlarmType", n, static_cast<int>(v));
}
std::string toString(DisStatus v) {
  static constexpr std::array<std::string_view, 2> n = {"disOff", "disOn"};
  return named("DisStatus", n, static_cast<int>(v));
}

OperationType operationFromReply(pb::time::operate_type operate) {
  switch (operate) {
    case pb::time::INQUIRE: return OperationType::inquire;
    case pb::time::SET: return OperationType::set;
    default: return OperationType::invalid;
  }
}

pb::time::operate_type operationToRequest(OperationType type) {
  switch (type) {
    case OperationType::inquire: return pb::time::INQUIRE;
    case OperationType::set: return pb::time::SET;
    case OperationType::invalid: break;
  }
  return pb::time::INVALID;
}

GenderType genderFromReply(pb::userinfo::gender_type gender) {
  switch (gender) {
    case pb::userinfo::GENDER_MALE: return GenderType::male;
    case pb::userinfo::GENDER_FEMALE: return GenderType::female;
    default: return GenderType::other;
  }
}

pb::userinfo::gender_type genderToRequest(std::optional<GenderType> gender) {
  // An empty optional compares unequal to any value, so unset passes both tests and ends at
  // GENDER_OTHER.
  if (gender == GenderType::male) return pb::userinfo::GENDER_MALE;
  if (gender == GenderType::female) return pb::userinfo::GENDER_FEMALE;
  return pb::userinfo::GENDER_OTHER;
}

pb::message::notify_type notifyFlagToRequest(std::optional<std::int64_t> flag) {
  // Unset is not equal to 0, so a missing flag gives CLOSE and not ALLOW.
  if (flag == 0) return pb::message::ALLOW;
  if (flag == 1) return pb::message::SILENT;
  return pb::message::CLOSE;
}

LanguageType languageFromValue(std::int64_t value) {
  // The check runs on the 64-bit value before the cast, so large numbers cannot wrap into range.
  // The bound 9 is the position of french and has to grow with the enum.
  if (value < 0 || value > 9) return LanguageType::invalid;
  return static_cast<LanguageType>(value);
}

pb::language::language languageToRequest(LanguageType type) {
  // Passes the position on as the schema number, so both enums must keep the same numbering;
  // invalid goes out as 0.
  return static_cast<pb::language::language>(static_cast<int>(type));
}

}  // namespace pelko
