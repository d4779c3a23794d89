#include "sdk/types/base_model.h"

#include <type_traits>

#include "sdk/types/activity_model.h"
#include "sdk/types/device_model.h"
#include "sdk/types/heart_rate_model.h"
#include "sdk/types/json_coding.h"
#include "sdk/types/noise_model.h"
#include "sdk/types/oxygen_model.h"
#include "sdk/types/sleep_model.h"
#include "sdk/types/sport_model.h"
#include "sdk/types/stress_model.h"

namespace pelko::sdk {
namespace {

template <class T>
struct IsList : std::false_type {};
template <class M>
struct IsList<std::vector<M>> : std::true_type {};

}  // namespace

Decoded<BaseDataModel> BaseDataModel::fromJson(const nlohmann::ordered_json& json) {
  if (json.is_null()) return Decoded<BaseDataModel>::failure(detail::valueNotFound("a value"));
  return Decoded<BaseDataModel>::success(BaseDataModel());
}

Decoded<BaseDataModel> BaseDataModel::fromJsonText(std::string_view text) {
  return detail::decodeText<BaseDataModel>(text);
}

nlohmann::ordered_json BaseDataModel::toJson() const { return nlohmann::ordered_json::object(); }

std::string BaseDataModel::toJsonText() const { return "{}"; }

template <class M>
Decoded<std::vector<M>> decodeRows(const nlohmann::ordered_json& json) {
  if (!json.is_array()) {
    return Decoded<std::vector<M>>::failure(detail::typeMismatch("an array", json));
  }
  std::vector<M> rows;
  rows.reserve(json.size());
  std::vector<DecodeError> leftOut;
  std::size_t index = 0;
  for (const auto& element : json) {
    if (element.is_null()) {
      leftOut.push_back(std::move(detail::valueNotFound("an object").underIndex(index)));
    } else {
      auto row = M::fromJson(element);
      if (row) {
        rows.push_back(std::move(row).value());
      } else {
        DecodeError error = row.error();
        leftOut.push_back(std::move(error.underIndex(index)));
      }
    }
    ++index;
  }
  return Decoded<std::vector<M>>::success(std::move(rows), std::move(leftOut));
}

template <class M>
Decoded<std::vector<M>> decodeRowsText(std::string_view text) {
  nlohmann::ordered_json json;
  if (auto e = detail::parseText(text, json)) return Decoded<std::vector<M>>::failure(*e);
  return decodeRows<M>(json);
}

template <class T>
Decoded<BaseModel<T>> BaseModel<T>::fromJson(const nlohmann::ordered_json& json) {
  using Result = Decoded<BaseModel<T>>;
  if (!json.is_object()) return Result::failure(detail::typeMismatch("an object", json));
  BaseModel<T> model;
  std::vector<DecodeError> leftOut;
  if (auto e = detail::decodeField(
          json, model, detail::Field<BaseModel<T>, std::int64_t>{"code", &BaseModel<T>::code})) {
    return Result::failure(std::move(*e));
  }
  if constexpr (IsList<T>::value) {
    const auto it = json.find("data");
    if (it != json.end() && !it->is_null()) {
      auto rows = decodeRows<typename T::value_type>(*it);
      if (!rows) {
        DecodeError error = rows.error();
        return Result::failure(std::move(error.underKey("data")));
      }
      for (const auto& rowError : rows.leftOut()) {
        DecodeError error = rowError;
        leftOut.push_back(std::move(error.underKey("data")));
      }
      model.data = std::move(rows).value();
    }
  } else {
    if (auto e = detail::decodeField(json, model,
                                     detail::Field<BaseModel<T>, T>{"data", &BaseModel<T>::data})) {
      return Result::failure(std::move(*e));
    }
  }
  if (auto e = detail::decodeField(
          json, model, detail::Field<BaseModel<T>, std::string>{"msg", &BaseModel<T>::msg})) {
    return Result::failure(std::move(*e));
  }
  return Result::success(std::move(model), std::move(leftOut));
}

template <class T>
Decoded<BaseModel<T>> BaseModel<T>::fromJsonText(std::string_view text) {
  return detail::decodeText<BaseModel<T>>(text);
}

template <class T>
nlohmann::ordered_json BaseModel<T>::toJson() const {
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
template Decoded<std::vector<ScanDeviceModel>> decodeRows<ScanDeviceModel>(
    const nlohmann::ordered_json&);
template Decoded<std::vector<ScanDeviceModel>> decodeRowsText<ScanDeviceModel>(std::string_view);

}  // namespace pelko::sdk
