/*
 * Turns a JSON integer into an enumeration case or a decode error, with the template body kept
 * here and instantiated at the end for the three JSON-coded enumerations.
 */
#include "sdk/types/pelko_enum.h"

#include <string>

#include "sdk/types/json_coding.h"

namespace pelko::sdk {

template <class E>
Decoded<E> enumFromJson(const nlohmann::ordered_json& json) {
  static_assert(EnumTraits<E>::jsonCoded, "this enumeration has no JSON coding");
  if (json.is_null()) return Decoded<E>::failure(detail::valueNotFound("an integer"));
  std::int64_t raw = 0;
  // raw is used only once readInteger has reported no error.
  if (auto e = detail::readInteger(json, raw)) return Decoded<E>::failure(std::move(*e));
  if (auto value = fromRawValue<E>(raw)) return Decoded<E>::success(*value);
  // Reached by a readable integer without a case: 86 for SportType gives "cannot initialize
  // SportType from invalid raw value 86".
  DecodeError error;
  error.kind = DecodeError::Kind::dataCorrupted;
  error.message = "cannot initialize " + std::string(EnumTraits<E>::typeName) +
                  " from invalid raw value " + std::to_string(raw);
  return Decoded<E>::failure(std::move(error));
}

// These supply the definitions that the header's extern declarations leave to the linker.
template Decoded<SportType> enumFromJson<SportType>(const nlohmann::ordered_json&);
template Decoded<Sport_goal_type> enumFromJson<Sport_goal_type>(const nlohmann::ordered_json&);
template Decoded<health_storage_sleep_stage_type> enumFromJson<health_storage_sleep_stage_type>(
    const nlohmann::ordered_json&);

}  // namespace pelko::sdk
