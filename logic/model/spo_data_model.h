// Blood-oxygen (SpO2) records of a health sync: a head per day and its
// samples.
//
// SpoDataModel::parse decodes a record stream (see record_stream.h) into a
// new model that the caller owns; fromBuffer is the same without the parse
// outcome. A head value needs at least 23 bytes; bytes 13 to 22 must be
// present but are not kept, and bytes after the 23rd are ignored. Items are 2
// bytes; an item record of odd length is left out. A key other than 1 and 2
// stops the parse with "转model失败" in the day log. The head's text form
// leaves `average` out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "logic/model/record_stream.h"

namespace pelko {

enum class SyncSpoKey : std::uint8_t { head = 1, data = 2 };
std::string_view enumText(SyncSpoKey key);

struct SpoHead {
  static constexpr std::size_t kSize = 23;
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint32_t startTime = 0;
  std::uint32_t temDataSize = 0;
  std::uint8_t average = 0;  // not part of the text form
  void appendTo(std::string& out) const;
};

struct SpoItem {
  std::uint8_t offset = 0;
  std::uint8_t hrValue = 0;
  void appendTo(std::string& out) const;
};

struct SpoData {
  SyncSpoKey key = SyncSpoKey::head;
  std::int64_t index = 0;
  std::int64_t length = 0;
  std::variant<SpoHead, std::vector<SpoItem>> data;
  void appendTo(std::string& out) const;
};

struct SpoDataModel {
  std::vector<SpoData> data;

  static RecordParse<SpoDataModel> parse(ByteSpan stream);
  static SpoDataModel fromBuffer(ByteSpan stream);
  void appendTo(std::string& out) const;
  std::string toString() const;
};

}  // namespace pelko
