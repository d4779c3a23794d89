#include "logic/bridge/convert_json.h"

#include <algorithm>

#include "logic/db/db_json.h"
#include "logic/link/bluetooth_central.h"
#include "logic/model/utf8_text.h"
#include "logic/tools/pelko_logs.h"

namespace pelko {

ConvertJson::Json ConvertJson::deviceInfoFromJson(const std::vector<BlueDeviceInfo>* list) {
  Json out = Json::array();
  if (!list) return out;
  for (const BlueDeviceInfo& info : *list) {
    Json device = Json::object();
    device["id"] = info.device.identifier;
    device["name"] = info.device.name;
    device["type"] = static_cast<int>(info.device.type);
    Json entry = Json::object();
    entry["device"] = std::move(device);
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
  out["code"] = code;
  out["data"] = std::move(data);
  out["error"] = std::move(error);
  return out;
}

ConvertJson::Json ConvertJson::rowObject(const SqlRow& row, const std::vector<std::string_view>& jsonColumns) {
  Json object = toJson(row);
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    Json& value = it.value();
    if (!value.is_string()) continue;
    if (std::find(jsonColumns.begin(), jsonColumns.end(), key) == jsonColumns.end()) continue;
    const std::string text = utf8Lenient(value.get_ref<const std::string&>());
    Json decoded = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (decoded.is_discarded()) {
      PelkoLog::info("存储的JSON列无法解析,按文本发送: " + key);
      continue;
    }
    value = std::move(decoded);
  }
  return object;
}

ConvertJson::Json ConvertJson::rowObjects(const std::vector<SqlRow>& rows,
                                          const std::vector<std::string_view>& jsonColumns) {
  Json out = Json::array();
  for (const SqlRow& row : rows) out.push_back(rowObject(row, jsonColumns));
  return out;
}

std::string ConvertJson::encode(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace pelko
