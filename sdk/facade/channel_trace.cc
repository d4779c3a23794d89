/*
 * Lists and maps are copied recursively into an ordered JSON tree and dumped from it; every other
 * kind goes straight to describe().
 */
#include "sdk/facade/channel_trace.h"

#include <nlohmann/json.hpp>

namespace pelko::sdk {

namespace {

using Json = nlohmann::ordered_json;

Json toJson(const channel::Value& value) {
  using Kind = channel::Value::Kind;
  switch (value.kind()) {
    case Kind::kNull:
      return nullptr;
    case Kind::kBool:
      return *value.asBool();
    case Kind::kInt32:
    case Kind::kInt64:
      return *value.asInteger();
    case Kind::kDouble:
      return *value.asDouble();
    case Kind::kText:
      return *value.asText();
    case Kind::kBytes: {
      Json bytes = Json::array();
      // Inside a list or map, bytes become decimal numbers: 0a ff shows as [10,255].
      for (const auto b : *value.asBytes()) bytes.push_back(static_cast<int>(b));
      return bytes;
    }
    case Kind::kList: {
      Json list = Json::array();
      for (const auto& item : *value.asList()) list.push_back(toJson(item));
      return list;
    }
    case Kind::kMap: {
      Json map = Json::object();
      for (const auto& [key, item] : *value.asMap()) {
        // JSON keys must be text, so an integer key 1 becomes "1"; if a text key "1" occurs too,
        // the later entry's value stays.
        map[key.asText() ? *key.asText() : channel::describe(key)] = toJson(item);
      }
      return map;
    }
  }
  return nullptr;
}

}  // namespace

std::string traceArgument(const channel::Value& value) {
  using Kind = channel::Value::Kind;
  if (value.kind() == Kind::kList || value.kind() == Kind::kMap) {
    // Invalid UTF-8 is replaced here; the library's default handler would throw instead.
    return toJson(value).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return channel::describe(value);
}

}  // namespace pelko::sdk
