/*
 * Maps a day of stress and its samples between JSON and the models, with one field table per
 * model. That table drives tree decoding, encoding and the one-pass text reader alike, so a key
 * changed there changes in all three. Text output is built through toJson.
 */
#include "sdk/types/stress_model.h"

#include <tuple>

#include "sdk/types/json_coding.h"
#include "sdk/types/text_reader.h"

namespace pelko::sdk {

// The return type is deduced, so this definition must stay above the functions that call it.
auto StressDataModel::fields() {
  return std::make_tuple(
      detail::Field<StressDataModel, std::int64_t>{"offset", &StressDataModel::offset},
      detail::Field<StressDataModel, std::int64_t>{"value", &StressDataModel::value});
}

Decoded<StressDataModel> StressDataModel::fromJson(const nlohmann::ordered_json& json) {
  return detail::decodeObject(json, StressDataModel(), fields());
}

Decoded<StressDataModel> StressDataModel::fromJsonText(std::string_view text) {
  return detail::decodeText<StressDataModel>(text);
}

nlohmann::ordered_json StressDataModel::toJson() const {
  return detail::encodeObject(*this, fields());
}

std::string StressDataModel::toJsonText() const { return detail::dumpText(toJson()); }

// Entry order sets the index the text reader uses: after "average" (0) it tries "creat_time" (1)
// first and scans from the start on a mismatch. No entry is a RequiredField, so that reader
// accepts {} and leaves every property absent.
auto StressModel::fields() {
  return std::make_tuple(
      detail::Field<StressModel, std::int64_t>{"average", &StressModel::average},
      detail::Field<StressModel, std::string>{"creat_time", &StressModel::creat_time},
      detail::Field<StressModel, std::vector<StressDataModel>>{"datas", &StressModel::datas},
      detail::Field<StressModel, std::string>{"deviceId", &StressModel::deviceId},
      detail::Field<StressModel, std::int64_t>{"higher", &StressModel::higher},
      detail::Field<StressModel, std::int64_t>{"id", &StressModel::id},
      detail::Field<StressModel, std::int64_t>{"low", &StressModel::low},
      detail::Field<StressModel, std::int64_t>{"max", &StressModel::max},
      detail::Field<StressModel, std::int64_t>{"min", &StressModel::min},
      detail::Field<StressModel, std::int64_t>{"offset_last", &StressModel::offset_last},
      detail::Field<StressModel, std::int64_t>{"usual", &StressModel::usual},
      detail::Field<StressModel, std::int64_t>{"veryHigh", &StressModel::veryHigh});
}

Decoded<StressModel> StressModel::fromJson(const nlohmann::ordered_json& json) {
  return detail::decodeObject(json, StressModel(), fields());
}

Decoded<StressModel> StressModel::fromJsonText(std::string_view text) {
  return detail::decodeText<StressModel>(text);
}

nlohmann::ordered_json StressModel::toJson() const { return detail::encodeObject(*this, fields()); }

std::string StressModel::toJsonText() const { return detail::dumpText(toJson()); }

const detail::ObjectReader& StressDataModel::reader() { return detail::readerOf<StressDataModel>(fields()); }

// Built on the first call and kept; the sample reader is fetched only when a "datas" array opens,
// so neither has to be built first.
const detail::ObjectReader& StressModel::reader() { return detail::readerOf<StressModel>(fields()); }

}  // namespace pelko::sdk
