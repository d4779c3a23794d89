/*
 * Converts stored sleeps and their stages to and from JSON by way of a field table per model.
 * fields() lists keys with member pointers, and the decoding, encoding and reader functions hand
 * that list to common helpers. A SleepModel carries its stages as SleepDataModel values under
 * "datas". The stage entry has a second slot, so a stage number without a case survives a round
 * trip.
 */
#include "sdk/types/sleep_model.h"

#include <tuple>

#include "sdk/types/json_coding.h"
#include "sdk/types/text_reader.h"

namespace pelko::sdk {

// Being a class member lets this function take the address of the private unknownStage_. It must
// also precede its callers, since its return type is deduced from the body.
auto SleepDataModel::fields() {
  // For example, "stage": 9 has no case among 0 to 4, so stage stays absent, unknownStage_ holds
  // 9, and encoding writes 9 back. "stage": 3 sets stage to SLEEP_STAGE_TYPE_DEEP.
  return std::make_tuple(
      detail::EnumField<SleepDataModel, health_storage_sleep_stage_type>{
          "stage", &SleepDataModel::stage, &SleepDataModel::unknownStage_},
      detail::Field<SleepDataModel, std::int64_t>{"duration", &SleepDataModel::duration});
}

Decoded<SleepDataModel> SleepDataModel::fromJson(const nlohmann::ordered_json& json) {
  return detail::decodeObject(json, SleepDataModel(), fields());
}

Decoded<SleepDataModel> SleepDataModel::fromJsonText(std::string_view text) {
  return detail::decodeText<SleepDataModel>(text);
}

nlohmann::ordered_json SleepDataModel::toJson() const {
  return detail::encodeObject(*this, fields());
}

std::string SleepDataModel::toJsonText() const { return detail::dumpText(toJson()); }

auto SleepModel::fields() {
  // A property missing from this list would be neither read by fromJson nor written by toJson,
  // even if it is declared in the class.
  return std::make_tuple(
      detail::Field<SleepModel, std::int64_t>{"id", &SleepModel::id},
      detail::Field<SleepModel, std::string>{"get_up_date", &SleepModel::get_up_date},
      detail::Field<SleepModel, std::string>{"fall_asleep_time", &SleepModel::fall_asleep_time},
      detail::Field<SleepModel, std::string>{"get_up_time", &SleepModel::get_up_time},
      detail::Field<SleepModel, std::int64_t>{"total_sleep_time_mins",
                                              &SleepModel::total_sleep_time_mins},
      detail::Field<SleepModel, std::int64_t>{"wake_mins", &SleepModel::wake_mins},
      detail::Field<SleepModel, std::int64_t>{"light_sleep_mins", &SleepModel::light_sleep_mins},
      detail::Field<SleepModel, std::int64_t>{"deep_sleep_mins", &SleepModel::deep_sleep_mins},
      detail::Field<SleepModel, std::int64_t>{"rem_mins", &SleepModel::rem_mins},
      detail::Field<SleepModel, std::int64_t>{"wake_count", &SleepModel::wake_count},
      detail::Field<SleepModel, std::int64_t>{"light_sleep_count", &SleepModel::light_sleep_count},
      detail::Field<SleepModel, std::int64_t>{"deep_sleep_count", &SleepModel::deep_sleep_count},
      detail::Field<SleepModel, std::int64_t>{"rem_count", &SleepModel::rem_count},
      detail::Field<SleepModel, std::int64_t>{"sleep_score", &SleepModel::sleep_score},
      detail::Field<SleepModel, std::vector<SleepDataModel>>{"datas", &SleepModel::datas});
}

Decoded<SleepModel> SleepModel::fromJson(const nlohmann::ordered_json& json) {
  return detail::decodeObject(json, SleepModel(), fields());
}

Decoded<SleepModel> SleepModel::fromJsonText(std::string_view text) {
  return detail::decodeText<SleepModel>(text);
}

nlohmann::ordered_json SleepModel::toJson() const { return detail::encodeObject(*this, fields()); }

// Serialises the result of toJson, so both forms carry the same keys and values.
std::string SleepModel::toJsonText() const { return detail::dumpText(toJson()); }

const detail::ObjectReader& SleepDataModel::reader() { return detail::readerOf<SleepDataModel>(fields()); }

const detail::ObjectReader& SleepModel::reader() { return detail::readerOf<SleepModel>(fields()); }

}  // namespace pelko::sdk
