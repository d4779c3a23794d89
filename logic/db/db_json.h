// JSON forms of stored values and rows, for the bound-device map, the query
// log lines and the stored-data answers: integers as numbers, reals as
// numbers, texts as strings, NULL as null, a blob as a list of byte values.
// Column order is kept.
//
// toJson() builds the tree; write() writes the same value's text straight
// through a JsonWriter, byte for byte what toJson(...).dump() gives with
// ill-formed UTF-8 replaced.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "logic/tools/json_writer.h"
#include "platform/sqlite_database.h"

namespace pelko {

nlohmann::ordered_json toJson(const SqlValue& value);
nlohmann::ordered_json toJson(const SqlRow& row);
nlohmann::ordered_json toJson(const std::vector<SqlRow>& rows);

template <class Buffer>
void write(BasicJsonWriter<Buffer>& out, const SqlValue& value);
template <class Buffer>
void write(BasicJsonWriter<Buffer>& out, const SqlRow& row);

}  // namespace pelko
