// The enums of the settings models, their text forms ("OperationType.set")
// and their mappings to and from the schema's enums. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "proto/language.pb.h"
#include "proto/message.pb.h"
#include "proto/time.pb.h"
#include "proto/userinfo.pb.h"

namespace pelko {

enum class OperationType { invalid, inquire, set };
enum class GenderType { male, female, other };
enum class LanguageType { invalid, chinese, english, german, spanish, italian, japanese, russian, portuguese, french };
enum class AlarmType { getUp, sleep };
enum class DisStatus { disOff, disOn };

std::string toString(OperationType v);
std::string toString(GenderType v);
std::string toString(LanguageType v);
std::string toString(AlarmType v);
std::string toString(DisStatus v);

// INQUIRE -> inquire, SET -> set, anything else invalid.
OperationType operationFromReply(pb::time::operate_type operate);
pb::time::operate_type operationToRequest(OperationType type);
// GENDER_MALE -> male, GENDER_FEMALE -> female, anything else other.
GenderType genderFromReply(pb::userinfo::gender_type gender);
// Unset or other -> GENDER_OTHER.
pb::userinfo::gender_type genderToRequest(std::optional<GenderType> gender);
// 0 ALLOW, 1 SILENT, any other number or unset CLOSE.
pb::message::notify_type notifyFlagToRequest(std::optional<std::int64_t> flag);
// The member at the value's position; outside 0..9 invalid.
LanguageType languageFromValue(std::int64_t value);
pb::language::language languageToRequest(LanguageType type);

}  // namespace pelko
