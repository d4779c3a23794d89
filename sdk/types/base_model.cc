/*
 * Decodes and encodes the envelope around stored answers, and JSON lists without an envelope. Both
 * list paths share rowsOf, which keeps the good rows and hands each failed one to a callback; the
 * callback decides how the error path is extended and where the error is kept. The templates are
 * defined here and not in the header, so the instantiations at the end fix which payload types
 * other sources can link against.
 */
#include "sdk/types/base_model.h"

#include <tuple>
#include <utility>

#include "sdk/types/activity_model.h"
#include "sdk/types/device_model.h"
#include "sdk/types/heart_rate_model.h"
#include "sdk/types/json_coding.h"
#include "sdk/types/noise_model.h"
#include "sdk/types/oxygen_model.h"
#include "sdk/types/sleep_model.h"
#include "sdk/types/sport_model.h"
#include "sdk/types/stress_model.h"
#include "sdk/types/text_reader.h"

namespace pelko::sdk {

Decoded<BaseDataModel> BaseDataModel::fromJson(const nlohmann::ordered_json& json) {
  // Only null is refused; 5, [] or {"a":1} all give the same empty model, and their content is
  // dropped.
  if (json.is_null()) return Decoded<BaseDataModel>::failure(detail::valueNotFound("a value"));
  return Decoded<BaseDataModel>::success(BaseDataModel());
}

Decoded<BaseDataModel> BaseDataModel::fromJsonText(std::string_view text) {
  return detail::decodeText<BaseDataModel>(text);
}

nlohmann::ordered_json BaseDataModel::toJson() const { return nlohmann::ordered_json::object(); }

std::string BaseDataModel::toJsonText() const { return "{}"; }

namespace {

// The elements of the JSON array `json` that decode as M, in order; each
// one that does not is left out and named by leftOut(index, error), the
// error's path starting at the element.
template <class M, class LeftOut>
std::vector<M> rowsOf(const nlohmann::ordered_json& json, LeftOut&& leftOut) {
  std::vector<M> rows;
  // Sized for the case where no row fails; left-out rows merely leave spare capacity.
  rows.reserve(json.size());
  std::size_t index = 0;
  for (const auto& element : json) {
    // Reports null as a missing value here, before M::fromJson sees it.
    if (element.is_null()) {
      leftOut(index, detail::valueNotFound("an object"));
    } else {
      auto row = M::fromJson(element);
      if (row) {
        rows.push_back(std::move(row).value());
      } else {
        leftOut(index, row.error());
      }
    }
    // Counts left-out elements too, so an index is the position in the source array: for good,
    // null, bad, good the callback gets 1 and 2, while rows holds two elements.
    ++index;
  }
  return rows;
}

}  // namespace

template <class M>
Decoded<std::vector<M>> decodeRows(const nlohmann::ordered_json& json) {
  // nlohmann::json also iterates over an object's values and over a scalar as one element, so
  // without this check such input would pass as a list. An empty array succeeds with no rows, as
  // does one whose rows all fail.
  if (!json.is_array()) {
    return Decoded<std::vector<M>>::failure(detail::typeMismatch("an array", json));
  }
  std::vector<DecodeError> leftOut;
  auto rows = rowsOf<M>(json, [&](std::size_t index, DecodeError error) {
    leftOut.push_back(std::move(error.underIndex(index)));
  });
  return Decoded<std::vector<M>>::success(std::move(rows), std::move(leftOut));
}

template <class M>
Decoded<std::vector<M>> decodeRowsText(std::string_view text) {
  nlohmann::ordered_json json;
  if (auto e = detail::parseText(text, json)) return Decoded<std::vector<M>>::failure(*e);
  return decodeRows<M>(json);
}

// fromJson picks these entries by position: 0 is code, 1 is data, 2 is msg. A reordering here has
// to be repeated there.
template <class T>
auto BaseModel<T>::fields() {
  return std::make_tuple(detail::Field<BaseModel<T>, std::int64_t>{"code", &BaseModel<T>::code},
                         detail::Field<BaseModel<T>, T>{"data", &BaseModel<T>::data},
                         detail::Field<BaseModel<T>, std::string>{"msg", &BaseModel<T>::msg});
}

template <class T>
Decoded<BaseModel<T>> BaseModel<T>::fromJson(const nlohmann::ordered_json& json) {
  using Result = Decoded<BaseModel<T>>;
  if (!json.is_object()) return Result::failure(detail::typeMismatch("an object", json));
  const auto table = fields();
  const auto& code = std::get<0>(table);
  const auto& data = std::get<1>(table);
  const auto& msg = std::get<2>(table);
  BaseModel<T> model;
  std::vector<DecodeError> leftOut;
  // Fields are checked in the order code, data, msg, and the first failure ends decoding, so a
  // wrong "code" hides a wrong "msg".
  if (auto e = detail::decodeField(json, model, code)) return Result::failure(std::move(*e));
  // Needs if constexpr: T::value_type does not exist for a single-model payload, so this branch
  // must not be compiled for one.
  if constexpr (detail::IsVector<T>::value) {
    const auto it = json.find(data.key);
    // Absent or null leaves data without a value, whereas [] sets it to an empty vector.
    if (it != json.end() && !it->is_null()) {
      if (!it->is_array()) {
        DecodeError error = detail::typeMismatch("an array", *it);
        return Result::failure(std::move(error.underKey(data.key)));
      }
      model.data = rowsOf<typename T::value_type>(*it, [&](std::size_t index, DecodeError error) {
        // The path grows from the inside out, index first and then key: "wear_time" in row 2
        // becomes "data[2].wear_time".
        error.underIndex(index).underKey(data.key);
        // The model gets a copy first, because the next line moves the error away.
        model.leftOut.push_back({index, error});
        leftOut.push_back(std::move(error));
      });
    }
  } else {
    if (auto e = detail::decodeField(json, model, data)) return Result::failure(std::move(*e));
  }
  // A wrong "msg" still fails the envelope here, and the rows already decoded are discarded with
  // it.
  if (auto e = detail::decodeField(json, model, msg)) return Result::failure(std::move(*e));
  return Result::success(std::move(model), std::move(leftOut));
}

template <class T>
Decoded<BaseModel<T>> BaseModel<T>::fromJsonText(std::string_view text) {
  return detail::decodeText<BaseModel<T>>(text);
}

template <class T>
nlohmann::ordered_json BaseModel<T>::toJson() const {
  // Left-out rows are not written: three rows decoded with one failure encode as an array of two.
  auto object = nlohmann::ordered_json::object();
  if (code) object["code"] = *code;
  if (data) object["data"] = detail::encodeValue(*data);
  if (msg) object["msg"] = detail::encodeValue(*msg);
  return object;
}

template <class T>
std::string BaseModel<T>::toJsonText() const {
  return detail::dumpText(toJson());
}

template <class T>
const detail::ObjectReader& BaseModel<T>::reader() {
  return detail::readerOf<BaseModel<T>>(fields());
}

// A new list payload needs a line below, or its envelope and row decoders will not link.
#define PELKO_SDK_LIST_PAYLOAD(M)                                          \
  template class BaseModel<std::vector<M>>;                                \
  template Decoded<std::vector<M>> decodeRows<M>(const nlohmann::ordered_json&); \
  template Decoded<std::vector<M>> decodeRowsText<M>(std::string_view);

PELKO_SDK_LIST_PAYLOAD(ActivityModel)
PELKO_SDK_LIST_PAYLOAD(SleepModel)
PELKO_SDK_LIST_PAYLOAD(HeartRateModel)
PELKO_SDK_LIST_PAYLOAD(StressModel)
PELKO_SDK_LIST_PAYLOAD(NoiseModel)
PELKO_SDK_LIST_PAYLOAD(OxygenModel)
PELKO_SDK_LIST_PAYLOAD(SportModel)
#undef PELKO_SDK_LIST_PAYLOAD

template class BaseModel<SportModel>;
template class BaseModel<BaseDataModel>;
// ScanDeviceModel gets the row decoders only; there is no envelope instantiated for a list of it.
template Decoded<std::vector<ScanDeviceModel>> decodeRows<ScanDeviceModel>(
    const nlohmann::ordered_json&);
template Decoded<std::vector<ScanDeviceModel>> decodeRowsText<ScanDeviceModel>(std::string_view);

}  // namespace pelko::sdk
