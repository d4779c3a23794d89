#include "logic/bridge/convert_json.h"

#include <algorithm>

#include "logic/db/db_json.h"
#include "logic/link/bluetooth_central.h"
#include "logic/model/utf8_text.h"
#include "logic/tools/json_dump_form.h"
#include "logic/tools/json_writer.h"
#include "logic/tools/pelko_logs.h"
#include "platform/channel/json_nesting.h"

namespace pelko {

ConvertJson::Json ConvertJson::deviceInfoFromJson(const std::vector<BlueDeviceInfo>* list) {
  Json out = Json::array();
  if (!list) return out;
  for (const BlueDeviceInfo& info : *list) {
    Json device = Json::object();
    device["id"] = info.device.identifier;
    device["name"] = info.device.name;
    // The enum's number goes to the host, so renumbering the enum changes the protocol.
    device["type"] = static_cast<int>(info.device.type);
    Json entry = Json::object();
    entry["device"] = std::move(device);
    // An absent reading is sent as null, so the key is there for every device.
    entry["rssi"] = info.rssi ? Json(*info.rssi) : Json(nullptr);
    entry["advertisementData"] = info.advertisementData
                                     ? Json(BluetoothCentral::getNiceManufacturerData(*info.advertisementData))
                                     : Json(nullptr);
    out.push_back(std::move(entry));
  }
  return out;
}

ConvertJson::Json ConvertJson::baseMap(int code, Json data, std::string error) {
  Json out = Json::object();
  // Room for the three keys first: growing the object later would copy the
  // data (its keys are const, so its elements are copied, not moved).
  out.get_ref<Json::object_t&>().reserve(3);
  out["code"] = code;
  out["data"] = std::move(data);
  out["error"] = std::move(error);
  return out;
}

namespace {

bool isJsonColumn(const std::vector<std::string_view>& jsonColumns, std::string_view column) {
  return std::find(jsonColumns.begin(), jsonColumns.end(), column) != jsonColumns.end();
}

// The value a stored JSON column's text decodes to; discarded (and logged)
// when the text is no JSON or nests deeper than `maxDepth`, the column's
// bound in its answer (a damaged store: the facade could not read it).
ConvertJson::Json decodeColumn(const std::string& column, const std::string& text, int maxDepth) {
  ConvertJson::Json decoded = parseJsonTree<ConvertJson::Json>(utf8Lenient(text), maxDepth);
  if (decoded.is_discarded()) PelkoLog::info("存储的JSON列无法解析,按文本发送: " + column);
  return decoded;
}

// One row, each of `jsonColumns` as JSON when it nests at most `maxDepth`.
template <class Buffer>
void writeRow(BasicJsonWriter<Buffer>& out, const SqlRow& row, const std::vector<std::string_view>& jsonColumns,
              int maxDepth) {
  out.beginObject();
  for (const auto& [column, value] : row) {
    out.key(column);
    const auto* text = std::get_if<std::string>(&value.variant());
    if (!text || !isJsonColumn(jsonColumns, column)) {
      write(out, value);
      continue;
    }
    if (isDumpForm(*text, maxDepth)) {
      out.raw(*text);
      continue;
    }
    const ConvertJson::Json decoded = decodeColumn(column, *text, maxDepth);
    if (decoded.is_discarded()) {
      out.string(*text);
    } else {
      out.raw(ConvertJson::encode(decoded));
    }
  }
  out.endObject();
}

template <class Buffer>
void writeEnvelopeHead(BasicJsonWriter<Buffer>& out) {
  // Stops right after the "data" key: the caller must write exactly one value before
  // writeEnvelopeTail. With an empty array the answer is {"code":0,"data":[],"error":""}.
  out.beginObject();
  out.key("code");
  out.integer(0);
  out.key("data");
}

template <class Buffer>
void writeEnvelopeTail(BasicJsonWriter<Buffer>& out) {
  out.key("error");
  out.string("");
  out.endObject();
}

// About the size of the answer's text, to grow its buffer once: the JSON
// columns as they are stored, other texts with room for their escapes.
std::size_t sizeHint(const std::vector<SqlRow>& rows, const std::vector<std::string_view>& jsonColumns) {
  // An estimate only; if it is too low, the buffer grows again while writing. A 100-byte text
  // counts as 125 in an ordinary column and as 100 in a JSON column, each plus the column name and
  // 24.
  std::size_t bytes = 64;
  for (const SqlRow& row : rows) {
    for (const auto& [column, value] : row) {
      bytes += column.size() + 24;
      const auto* text = std::get_if<std::string>(&value.variant());
      if (text) bytes += text->size() + (isJsonColumn(jsonColumns, column) ? 0 : text->size() / 4);
    }
  }
  return bytes;
}

ConvertJson::Json rowObjectWithin(const SqlRow& row, const std::vector<std::string_view>& jsonColumns, int maxDepth) {
  ConvertJson::Json object = toJson(row);
  for (auto it = object.begin(); it != object.end(); ++it) {
    ConvertJson::Json& value = it.value();
    if (!value.is_string() || !isJsonColumn(jsonColumns, it.key())) continue;
    ConvertJson::Json decoded = decodeColumn(it.key(), value.get_ref<const std::string&>(), maxDepth);
    if (!decoded.is_discarded()) value = std::move(decoded);
  }
  return object;
}

}  // namespace

ConvertJson::Json ConvertJson::rowObject(const SqlRow& row, const std::vector<std::string_view>& jsonColumns) {
  return rowObjectWithin(row, jsonColumns, kMaxRowColumnDepth);
}

template <class Buffer>
void ConvertJson::appendRowsAnswer(Buffer& out, const std::vector<SqlRow>& rows,
                                   const std::vector<std::string_view>& jsonColumns) {
  out.reserve(out.size() + sizeHint(rows, jsonColumns));
  BasicJsonWriter<Buffer> writer(out);
  writeEnvelopeHead(writer);
  writer.beginArray();
  for (const SqlRow& row : rows) writeRow(writer, row, jsonColumns, kMaxRowsColumnDepth);
  writer.endArray();
  writeEnvelopeTail(writer);
}

template <class Buffer>
void ConvertJson::appendRowAnswer(Buffer& out, const SqlRow& row, const std::vector<std::string_view>& jsonColumns) {
  BasicJsonWriter<Buffer> writer(out);
  writeEnvelopeHead(writer);
  writeRow(writer, row, jsonColumns, kMaxRowColumnDepth);
  writeEnvelopeTail(writer);
}

// The template bodies live in this source file, so other sources can link against these two buffer
// types only; a further type needs its own pair of instantiations here.
template void ConvertJson::appendRowsAnswer(std::string&, const std::vector<SqlRow>&,
                                            const std::vector<std::string_view>&);
template void ConvertJson::appendRowsAnswer(std::vector<std::uint8_t>&, const std::vector<SqlRow>&,
                                            const std::vector<std::string_view>&);
template void ConvertJson::appendRowAnswer(std::string&, const SqlRow&, const std::vector<std::string_view>&);
template void ConvertJson::appendRowAnswer(std::vector<std::uint8_t>&, const SqlRow&,
                                           const std::vector<std::string_view>&);

ConvertJson::Json ConvertJson::rowObjects(const std::vector<SqlRow>& rows,
                                          const std::vector<std::string_view>& jsonColumns) {
  Json out = Json::array();
  for (const SqlRow& row : rows) out.push_back(rowObjectWithin(row, jsonColumns, kMaxRowsColumnDepth));
  return out;
}

std::string ConvertJson::encode(const Json& json) {
  // The indent of -1 gives compact text. The replace handler is needed because dump() by default
  // throws on ill-formed UTF-8.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace pelko
