#include "logic/db/db_json.h"

namespace pelko {

nlohmann::ordered_json toJson(const SqlValue& value) {
  const auto& v = value.variant();
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<SqlValue::Blob>(&v)) {
    auto list = nlohmann::ordered_json::array();
    for (auto byte : *b) list.push_back(byte);
    return list;
  }
  return nullptr;
}

nlohmann::ordered_json toJson(const SqlRow& row) {
  auto object = nlohmann::ordered_json::object();
  for (const auto& [column, value] : row) object[column] = toJson(value);
  return object;
}

nlohmann::ordered_json toJson(const std::vector<SqlRow>& rows) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& row : rows) list.push_back(toJson(row));
  return list;
}

}  // namespace pelko
