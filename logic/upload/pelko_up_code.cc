/*
 * Looks up the text of a transfer result by the decimal form of its number, in a table that is
 * shared by all callers.
 */
#include "logic/upload/pelko_up_code.h"

namespace pelko {

const std::map<std::string, std::string>& errerMap() {
  // Initialised once, even when several threads make the first call together. Keys are ordered as
  // text, so "10" comes before "2" when iterating.
  static const std::map<std::string, std::string> map = {
      {"0", "success"},
      {"1", "SVC handler is missing"},
      {"2", "SoftDevice has not been enabled"},
      {"3", "Internal Error"},
      {"4", "No Memory for operation"},
      {"5", "Not found"},
      {"6", "Not supported"},
      {"7", "Invalid Parameter"},
      {"8", "Invalid state"},
      {"9", "Invalid Length"},
      {"10", "Invalid Flags"},
      {"11", "Invalid Data"},
      {"12", "Invalid Data size"},
      {"13", "Operation timed out"},
      {"14", "Null Pointer"},
      {"15", "Forbidden Operation"},
      {"16", "有文件在上传"},
      {"17", "end"},
      {"18", "蓝牙未连接"},
  };
  return map;
}

std::string PelkoUpCode::codeInfo(std::int64_t code) {
  const auto& map = errerMap();
  // For example 13 becomes "13" and finds "Operation timed out".
  const auto found = map.find(std::to_string(code));
  return found == map.end() ? std::string() : found->second;
}

}  // namespace pelko
