// Result codes of file transfers and their texts.
//
// Codes 1 to 15 come from the device's replies; 0 is success; 16 to 18 are the
// transfer's own (a file is uploading, given up after errors, not connected).
// errerMap() maps the code in decimal to its text and is built on first use;
// PelkoUpCode::codeInfo gives the empty text for a code the map lacks (device
// status values above 18, negatives). Immutable after construction; any
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace pelko {

const std::map<std::string, std::string>& errerMap();

class PelkoUpCode {
 public:
  static constexpr int kSuccess = 0;
  static constexpr int kUploading = 16;
  static constexpr int kEnd = 17;
  static constexpr int kNotConnected = 18;

  // The texts the transfer's own failures carry beside codes 17 and 18.
  static constexpr std::string_view kAbortedText = "出现错误，中断上传请求";
  static constexpr std::string_view kEndTimeoutText = "出现错误，结束命令超时";
  static constexpr std::string_view kResponseTimeoutText = "响应超时";
  static constexpr std::string_view kCancelledText = "取消上传";

  static std::string codeInfo(std::int64_t code);
};

}  // namespace pelko
