// JSON forms of stored values and rows, for the bound-device map, the query
// log lines and the stored-data answers: integers as numbers, reals as
// numbers, texts as strings, NULL as null, a blob as a list of byte values.
// Column order is kept.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sqlite_database.h"

namespace pelko {

nlohmann::ordered_json toJson(const SqlValue& value);
nlohmann::ordered_json toJson(const SqlRow& row);
nlohmann::ordered_json toJson(const std::vector<SqlRow>& rows);

}  // namespace pelko
