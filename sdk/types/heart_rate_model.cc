/*
 * Converts a stored day of heart rate and its samples between JSON and the model classes, with one
 * field table per class behind every path. A day decodes its "datas" list by calling the sample's
 * fromJson for each element, and encodes it through the sample's toJson. The reader() functions
 * hand the same tables to the text reader, so a key changed in a table changes for both ways of
 * reading.
 */
#include "sdk/types/heart_rate_model.h"

#include <tuple>

#include "sdk/types/json_coding.h"
#include "sdk/types/text_reader.h"

namespace pelko::sdk {

auto HeartRateDataModel::fields() {
  return std::make_tuple(
      detail::Field<HeartRateDataModel, std::int64_t>{"offset", &HeartRateDataModel::offset},
      detail::Field<HeartRateDataModel, std::int64_t>{"value", &HeartRateDataModel::value});
}

Decoded<HeartRateDataModel> HeartRateDataModel::fromJson(const nlohmann::ordered_json& json) {
  return detail::decodeObject(json, HeartRateDataModel(), fields());
}

Decoded<HeartRateDataModel> HeartRateDataModel::fromJsonText(std::string_view text) {
  return detail::decodeText<HeartRateDataModel>(text);
}

nlohmann::ordered_json HeartRateDataModel::toJson() const {
  return detail::encodeObject(*this, fields());
}

std::string HeartRateDataModel::toJsonText() const { return detail::dumpText(toJson()); }

// "hr_interval" is handled as plain text: its content is not parsed here, and encoding writes it
// back as a quoted, escaped string rather than as nested JSON.
auto HeartRateModel::fields() {
  return std::make_tuple(
      detail::Field<HeartRateModel, std::int64_t>{"average", &HeartRateModel::average},
      detail::Field<HeartRateModel, std::string>{"creat_time", &HeartRateModel::creat_time},
      detail::Field<HeartRateModel, std::vector<HeartRateDataModel>>{"datas",
                                                                     &HeartRateModel::datas},
      detail::Field<HeartRateModel, std::string>{"hr_interval", &HeartRateModel::hr_interval},
      detail::Field<HeartRateModel, std::int64_t>{"id", &HeartRateModel::id},
      detail::Field<HeartRateModel, std::int64_t>{"max", &HeartRateModel::max},
      detail::Field<HeartRateModel, std::int64_t>{"min", &HeartRateModel::min},
      detail::Field<HeartRateModel, std::int64_t>{"offset_last", &HeartRateModel::offset_last},
      detail::Field<HeartRateModel, std::int64_t>{"raisedHr", &HeartRateModel::raisedHr},
      detail::Field<HeartRateModel, std::int64_t>{"silent_hr", &HeartRateModel::silent_hr});
}

// One bad sample fails the whole day. With {"datas":[{"value":60},null]} the error path is
// "datas[1]"; with {"datas":[{"value":"60"}]} it is "datas[0].value".
Decoded<HeartRateModel> HeartRateModel::fromJson(const nlohmann::ordered_json& json) {
  return detail::decodeObject(json, HeartRateModel(), fields());
}

Decoded<HeartRateModel> HeartRateModel::fromJsonText(std::string_view text) {
  return detail::decodeText<HeartRateModel>(text);
}

// An absent `datas` is left out of the object, while a present but empty list is written as [].
nlohmann::ordered_json HeartRateModel::toJson() const {
  return detail::encodeObject(*this, fields());
}

std::string HeartRateModel::toJsonText() const { return detail::dumpText(toJson()); }

const detail::ObjectReader& HeartRateDataModel::reader() { return detail::readerOf<HeartRateDataModel>(fields()); }

const detail::ObjectReader& HeartRateModel::reader() { return detail::readerOf<HeartRateModel>(fields()); }

}  // namespace pelko::sdk
