/*
 * Converts a day of activity and its items between JSON and typed members through one table per
 * model. A table pairs JSON keys with member pointers and serves decoding, encoding and the reader
 * for answer texts, so a key is spelled in one place. Text comes in through decodeText and goes
 * out through toJson and dumpText. The day's table nests the item model under "datas".
 */
#include "sdk/types/activity_model.h"

#include <tuple>

#include "sdk/types/json_coding.h"
#include "sdk/types/text_reader.h"

namespace pelko::sdk {

// The return type is deduced, so this definition must stay above the functions that call it. A
// member without an entry here is neither read nor written. wear_time is a plain integer, not an
// optional, and so has the one RequiredField.
auto ActivityDataModel::fields() {
  return std::make_tuple(
      detail::Field<ActivityDataModel, std::int64_t>{"activity_calories",
                                                     &ActivityDataModel::activity_calories},
      detail::Field<ActivityDataModel, std::int64_t>{"distance", &ActivityDataModel::distance},
      detail::Field<ActivityDataModel, std::int64_t>{"exercise_min",
                                                     &ActivityDataModel::exercise_min},
      detail::Field<ActivityDataModel, std::int64_t>{"rest_calories",
                                                     &ActivityDataModel::rest_calories},
      detail::Field<ActivityDataModel, std::int64_t>{"stand_time", &ActivityDataModel::stand_time},
      detail::Field<ActivityDataModel, std::int64_t>{"step_count", &ActivityDataModel::step_count},
      detail::RequiredField<ActivityDataModel, std::int64_t>{"wear_time",
                                                             &ActivityDataModel::wear_time});
}

Decoded<ActivityDataModel> ActivityDataModel::fromJson(const nlohmann::ordered_json& json) {
  // The default constructor is private, so the blank model is made here, inside the class, for the
  // decoder to fill.
  return detail::decodeObject(json, ActivityDataModel(), fields());
}

Decoded<ActivityDataModel> ActivityDataModel::fromJsonText(std::string_view text) {
  return detail::decodeText<ActivityDataModel>(text);
}

nlohmann::ordered_json ActivityDataModel::toJson() const {
  return detail::encodeObject(*this, fields());
}

std::string ActivityDataModel::toJsonText() const { return detail::dumpText(toJson()); }

// Items decode all or nothing: {"datas":[{"distance":5}]} fails the whole day at
// "datas[0].wear_time", since the item lacks its required key. In a list envelope that costs the
// whole day's row, not just the item.
auto ActivityModel::fields() {
  return std::make_tuple(
      detail::Field<ActivityModel, std::int64_t>{"activity_item_count",
                                                 &ActivityModel::activity_item_count},
      detail::Field<ActivityModel, std::string>{"creat_time", &ActivityModel::creat_time},
      detail::Field<ActivityModel, std::int64_t>{"id", &ActivityModel::id},
      detail::Field<ActivityModel, std::int64_t>{"total_activity_calories",
                                                 &ActivityModel::total_activity_calories},
      detail::Field<ActivityModel, std::int64_t>{"total_distances",
                                                 &ActivityModel::total_distances},
      detail::Field<ActivityModel, std::int64_t>{"total_exercise_min",
                                                 &ActivityModel::total_exercise_min},
      detail::Field<ActivityModel, std::int64_t>{"total_rest_calories",
                                                 &ActivityModel::total_rest_calories},
      detail::Field<ActivityModel, std::int64_t>{"total_stand_hour",
                                                 &ActivityModel::total_stand_hour},
      detail::Field<ActivityModel, std::int64_t>{"total_step", &ActivityModel::total_step},
      detail::Field<ActivityModel, std::vector<ActivityDataModel>>{"datas", &ActivityModel::datas});
}

Decoded<ActivityModel> ActivityModel::fromJson(const nlohmann::ordered_json& json) {
  return detail::decodeObject(json, ActivityModel(), fields());
}

Decoded<ActivityModel> ActivityModel::fromJsonText(std::string_view text) {
  return detail::decodeText<ActivityModel>(text);
}

nlohmann::ordered_json ActivityModel::toJson() const {
  return detail::encodeObject(*this, fields());
}

std::string ActivityModel::toJsonText() const { return detail::dumpText(toJson()); }

// Built from the table fromJson uses, so both ways of reading accept the same keys.
const detail::ObjectReader& ActivityDataModel::reader() { return detail::readerOf<ActivityDataModel>(fields()); }

const detail::ObjectReader& ActivityModel::reader() { return detail::readerOf<ActivityModel>(fields()); }

}  // namespace pelko::sdk
