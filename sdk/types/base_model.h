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
// A list payload is decoded row by row: a row that fails is left out whole,
// and the model says so in `leftOut`: each left-out row's position in "data"
// and its error (path "data[i]..."), in list order, beside the good rows in
// `data` (the same errors are in Decoded::leftOut()). The facade also writes
// each one as an error line. `leftOut` is no JSON key: decoding never reads
// it from a text and encoding never writes it; a host that does not look at
// it sees only the good rows. The envelope fails whole only when it is not
// an object, "code" or "msg" has the wrong kind, or "data" is not an array.
// Every other payload decodes all or nothing, and its `leftOut` stays empty.
//
// BaseDataModel has no keys: any JSON value but null decodes into it, and it
// encodes as {}.
//
// Plain values without locking; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sdk/types/decoded.h"

namespace pelko::sdk {

// A row of a list payload that did not decode and is not in `data`.
struct LeftOutRow {
  std::size_t index = 0;  // its position in the answer's "data" array
  DecodeError error;      // why; description() is the text of its error line
};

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
  friend struct detail::ModelAccess;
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

  // The rows of a list payload that were left out, in list order (not a
  // JSON key).
  std::vector<LeftOutRow> leftOut;

 private:
  BaseModel() = default;
  static auto fields();
  // The table the facade reads answer texts with (internal).
  friend struct detail::ModelAccess;
  static const detail::ObjectReader& reader();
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
