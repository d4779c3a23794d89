/*
 * Converts a stored day of ambient noise and its samples between JSON and the model classes. Each
 * class lists its keys once in fields(), and decoding, encoding and the text reader all take that
 * table. The day reaches its samples through their own fromJson and toJson, so a change to the
 * sample's table also changes what a day accepts and writes.
 */
#include "sdk/types/noise_model.h"

#include <tuple>

#include "sdk/types/json_coding.h"
#include "sdk/types/text_reader.h"

namespace pelko::sdk {

auto NoiseDataModel::fields() {
  return std::make_tuple(
      detail::Field<NoiseDataModel, std::int64_t>{"offset", &NoiseDataModel::offset},
      detail::Field<NoiseDataModel, std::int64_t>{"value", &NoiseDataModel::value});
}

Decoded<NoiseDataModel> NoiseDataModel::fromJson(const nlohmann::ordered_json& json) {
  return detail::decodeObject(json, NoiseDataModel(), fields());
}

Decoded<NoiseDataModel> NoiseDataModel::fromJsonText(std::string_view text) {
  return detail::decodeText<NoiseDataModel>(text);
}

nlohmann::ordered_json NoiseDataModel::toJson() const {
  return detail::encodeObject(*this, fields());
}

std::string NoiseDataModel::toJsonText() const { return detail::dumpText(toJson()); }

// Decoding also follows this order and stops at the first failure: if both "max" and "datas" are
// wrong, the error names "datas", wherever the keys stand in the input.
auto NoiseModel::fields() {
  return std::make_tuple(
      detail::Field<NoiseModel, std::int64_t>{"average", &NoiseModel::average},
      detail::Field<NoiseModel, std::string>{"creat_time", &NoiseModel::creat_time},
      detail::Field<NoiseModel, std::vector<NoiseDataModel>>{"datas", &NoiseModel::datas},
      detail::Field<NoiseModel, std::int64_t>{"id", &NoiseModel::id},
      detail::Field<NoiseModel, std::int64_t>{"max", &NoiseModel::max},
      detail::Field<NoiseModel, std::int64_t>{"min", &NoiseModel::min},
      detail::Field<NoiseModel, std::int64_t>{"offset_last", &NoiseModel::offset_last});
}

// Integers must be written as such: {"average":40.0} fails with "typeMismatch at average: expected
// an integer, found a floating-point number".
Decoded<NoiseModel> NoiseModel::fromJson(const nlohmann::ordered_json& json) {
  return detail::decodeObject(json, NoiseModel(), fields());
}

Decoded<NoiseModel> NoiseModel::fromJsonText(std::string_view text) {
  return detail::decodeText<NoiseModel>(text);
}

nlohmann::ordered_json NoiseModel::toJson() const { return detail::encodeObject(*this, fields()); }

std::string NoiseModel::toJsonText() const { return detail::dumpText(toJson()); }

const detail::ObjectReader& NoiseDataModel::reader() { return detail::readerOf<NoiseDataModel>(fields()); }

// Passes this class's own table, the one fromJson and toJson use, so the keys need no second list.
const detail::ObjectReader& NoiseModel::reader() { return detail::readerOf<NoiseModel>(fields()); }

}  // namespace pelko::sdk
