/*
 * Maps the two blood-oxygen models to and from JSON through one field table each. A model's
 * fields() pairs JSON keys with member pointers, and fromJson, toJson and reader all pass that
 * same table to shared helpers, so decoding and encoding cannot drift apart. OxygenModel holds its
 * samples as OxygenDataModel values through the "datas" entry.
 */
#include "sdk/types/oxygen_model.h"

#include <tuple>

#include "sdk/types/json_coding.h"
#include "sdk/types/text_reader.h"

namespace pelko::sdk {

// The return type is deduced, so this definition must stay above the functions that call it; moved
// below them, the file would not compile.
auto OxygenDataModel::fields() {
  return std::make_tuple(
      detail::Field<OxygenDataModel, std::int64_t>{"offset", &OxygenDataModel::offset},
      detail::Field<OxygenDataModel, std::int64_t>{"value", &OxygenDataModel::value});
}

Decoded<OxygenDataModel> OxygenDataModel::fromJson(const nlohmann::ordered_json& json) {
  // The empty model is built here because its default constructor is private.
  return detail::decodeObject(json, OxygenDataModel(), fields());
}

Decoded<OxygenDataModel> OxygenDataModel::fromJsonText(std::string_view text) {
  return detail::decodeText<OxygenDataModel>(text);
}

nlohmann::ordered_json OxygenDataModel::toJson() const {
  return detail::encodeObject(*this, fields());
}

std::string OxygenDataModel::toJsonText() const { return detail::dumpText(toJson()); }

auto OxygenModel::fields() {
  // Entries follow the members' declaration order, which the header promises for the output.
  return std::make_tuple(
      detail::Field<OxygenModel, std::int64_t>{"average", &OxygenModel::average},
      detail::Field<OxygenModel, std::string>{"creat_time", &OxygenModel::creat_time},
      detail::Field<OxygenModel, std::vector<OxygenDataModel>>{"datas", &OxygenModel::datas},
      detail::Field<OxygenModel, std::int64_t>{"id", &OxygenModel::id},
      detail::Field<OxygenModel, std::int64_t>{"max", &OxygenModel::max},
      detail::Field<OxygenModel, std::int64_t>{"min", &OxygenModel::min},
      detail::Field<OxygenModel, std::int64_t>{"offset_last", &OxygenModel::offset_last});
}

Decoded<OxygenModel> OxygenModel::fromJson(const nlohmann::ordered_json& json) {
  return detail::decodeObject(json, OxygenModel(), fields());
}

Decoded<OxygenModel> OxygenModel::fromJsonText(std::string_view text) {
  return detail::decodeText<OxygenModel>(text);
}

nlohmann::ordered_json OxygenModel::toJson() const { return detail::encodeObject(*this, fields()); }

std::string OxygenModel::toJsonText() const { return detail::dumpText(toJson()); }

const detail::ObjectReader& OxygenDataModel::reader() { return detail::readerOf<OxygenDataModel>(fields()); }

const detail::ObjectReader& OxygenModel::reader() { return detail::readerOf<OxygenModel>(fields()); }

}  // namespace pelko::sdk
