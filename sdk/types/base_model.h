// The envelope of every stored-data answer (`BaseModel<T>`), its empty
// payload (`BaseDataModel`), and row-by-row decoding of JSON lists.
//
// BaseModel<T> has the keys "code" (integer), "data" (the payload T) and "msg"
// (text), each absent or holding a value, under the decoding rules of the
// result models (see sport_model.h). T is one of:
//   std::vector<M>  for M = ActivityModel, SleepModel, HeartRateModel,
//                   StressModel, NoiseModel, OxygenModel, SportModel
//   SportModel      one workout
//   BaseDataModel   the empty payload
// A list payload is decoded row by row: a row that fails is left out whole
// and its error (path "data[i]...") is in Decoded::leftOut(); the envelope
// fails whole only when it is not an object, "code" or "msg" has the wrong
// kind, or "data" is not an array. Every other payload decodes all or
// nothing.
//
// BaseDataModel has no keys: any JSON value but null decodes into it, and it
// encodes as {}.
//
// Plain values without locking; nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sdk/types/decoded.h"

namespace pelko::sdk {

class BaseDataModel {
 public:
  BaseDataModel(const BaseDataModel&) = default;
  BaseDataModel(BaseDataModel&&) noexcept = default;
  BaseDataModel& operator=(const BaseDataModel&) = default;
  BaseDataModel& operator=(BaseDataModel&&) noexcept = default;

  static Decoded<BaseDataModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<BaseDataModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

 private:
  BaseDataModel() = default;
};

template <class T>
class BaseModel {
 public:
  using Payload = T;

  BaseModel(const BaseModel&) = default;
  BaseModel(BaseModel&&) noexcept = default;
  BaseModel& operator=(const BaseModel&) = default;
  BaseModel& operator=(BaseModel&&) noexcept = default;

  static Decoded<BaseModel> fromJson(const nlohmann::ordered_json& json);
  static Decoded<BaseModel> fromJsonText(std::string_view text);
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;

  std::optional<std::int64_t> code;
  std::optional<T> data;
  std::optional<std::string> msg;

 private:
  BaseModel() = default;
};

// Decodes a JSON array element by element as M: the elements that decode, in
// order, with the errors of those left out in leftOut() (paths "[i]..."); a
// value that is not an array fails. M is one of the list payloads above or
// ScanDeviceModel.
template <class M>
Decoded<std::vector<M>> decodeRows(const nlohmann::ordered_json& json);
template <class M>
Decoded<std::vector<M>> decodeRowsText(std::string_view text);

}  // namespace pelko::sdk
