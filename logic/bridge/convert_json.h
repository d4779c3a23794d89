// The JSON shapes of the bridge's answers: the scan-result list ("devices")
// and the stored-data envelope {"code", "data", "error"}, with the rows of
// the store turned into objects.
//
// Objects keep the key order in which they are built (ordered_json); encode()
// writes compact text and replaces ill-formed UTF-8 (a device name, a stored
// text) with U+FFFD instead of failing. Nothing here throws. Loop thread (the
// manufacturer-data text writes a console line through the current Runtime;
// a stored JSON column sent as its text writes a day-log line).
//
// The stored-data answers, which can be a year of rows, are written straight
// from the rows by appendRowsAnswer() and appendRowAnswer() with no tree:
// a JSON column whose text is already as dump() writes it (isDumpForm) is
// copied, any other is decoded and dumped as rowObject() does, so the bytes
// are those of encode(baseMap(0, rowObjects(...))) by construction. Either
// way a column goes as JSON only while the answer stays within the nesting
// the facade reads (kMaxAnswerDepth, json_nesting.h), else as its text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "logic/link/blue_device_info.h"
#include "platform/sqlite_database.h"

namespace pelko {

class ConvertJson {
 public:
  using Json = nlohmann::ordered_json;

  ConvertJson() = delete;

  // [{"device": {"id", "name", "type"}, "rssi", "advertisementData"}, ...] in
  // the list's order; an absent list gives [].
  static Json deviceInfoFromJson(const std::vector<BlueDeviceInfo>* list);

  // {"code": code, "data": data, "error": error}.
  static Json baseMap(int code, Json data, std::string error = {});

  // One stored row as an object: a key per column in column order; each of
  // `jsonColumns` that holds a text is replaced in place by the JSON value
  // it encodes. A text that is no JSON, or nests deeper than the facade can
  // read in the answer the row goes in, stays the text (and is logged, by
  // column name only): rowObject() is the row of a single-row answer (bound
  // kMaxRowColumnDepth), rowObjects() the rows of a rows answer (bound
  // kMaxRowsColumnDepth).
  static Json rowObject(const SqlRow& row, const std::vector<std::string_view>& jsonColumns);
  static Json rowObjects(const std::vector<SqlRow>& rows, const std::vector<std::string_view>& jsonColumns);

  // Compact text, ill-formed UTF-8 replaced.
  static std::string encode(const Json& json);

  // Appends encode(baseMap(0, rowObjects(rows, jsonColumns))) to `out` (a
  // std::string or a byte vector).
  template <class Buffer>
  static void appendRowsAnswer(Buffer& out, const std::vector<SqlRow>& rows,
                               const std::vector<std::string_view>& jsonColumns);
  // Appends encode(baseMap(0, rowObject(row, jsonColumns))).
  template <class Buffer>
  static void appendRowAnswer(Buffer& out, const SqlRow& row, const std::vector<std::string_view>& jsonColumns);
};

}  // namespace pelko
