/*
 * Turns stored values into JSON in two ways, as a tree and as text sent straight to a writer. Rows
 * and lists are built from the form for a single value. The two chains of type tests must change
 * together, or the tree and the text stop matching.
 */
#include "logic/db/db_json.h"

namespace pelko {

nlohmann::ordered_json toJson(const SqlValue& value) {
  const auto& v = value.variant();
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<SqlValue::Blob>(&v)) {
    // Starts as an array, so an empty blob gives [] and not null. The bytes 1 and 255 give
    // [1,255].
    auto list = nlohmann::ordered_json::array();
    for (auto byte : *b) list.push_back(byte);
    return list;
  }
  return nullptr;
}

nlohmann::ordered_json toJson(const SqlRow& row) {
  // Makes a row without columns {} instead of null.
  auto object = nlohmann::ordered_json::object();
  for (const auto& [column, value] : row) object[column] = toJson(value);
  return object;
}

nlohmann::ordered_json toJson(const std::vector<SqlRow>& rows) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& row : rows) list.push_back(toJson(row));
  return list;
}

template <class Buffer>
void write(BasicJsonWriter<Buffer>& out, const SqlValue& value) {
  const auto& v = value.variant();
  if (const auto* i = std::get_if<std::int64_t>(&v)) {
    out.integer(*i);
  } else if (const auto* d = std::get_if<double>(&v)) {
    out.real(*d);
  } else if (const auto* s = std::get_if<std::string>(&v)) {
    out.string(*s);
  } else if (const auto* b = std::get_if<SqlValue::Blob>(&v)) {
    out.beginArray();
    for (auto byte : *b) out.integer(byte);
    out.endArray();
  } else {
    out.null();
  }
}

template <class Buffer>
void write(BasicJsonWriter<Buffer>& out, const SqlRow& row) {
  out.beginObject();
  for (const auto& [column, value] : row) {
    out.key(column);
    write(out, value);
  }
  out.endObject();
}

// The template bodies are visible only in this source file, so a further writer type needs its own
// lines here to link.
template void write(JsonWriter&, const SqlValue&);
template void write(JsonByteWriter&, const SqlValue&);
template void write(JsonWriter&, const SqlRow&);
template void write(JsonByteWriter&, const SqlRow&);

}  // namespace pelko
