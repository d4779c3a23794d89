// Do-not-disturb: the reply model of an inquiry and the inquiry request.
// fromBuffer gives nullopt when the bytes are not a valid encoding. Plain values.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "logic/model/settings_enums.h"
#include "proto/disturb.pb.h"

namespace pelko {

struct DisturbItem {
  std::optional<std::int64_t> disturbId;
  std::optional<std::int64_t> startHour;
  std::optional<std::int64_t> startMinute;
  std::optional<std::int64_t> endHour;
  std::optional<std::int64_t> endMinute;
  std::optional<std::vector<bool>> repeat;
  std::optional<bool> switchFlag;

  nlohmann::ordered_json toJson() const;
  std::string toString() const;
};

struct DisturbReplyModel {
  std::optional<std::int64_t> funcTable;
  std::optional<std::int64_t> disturbMax;
  OperationType operationType = OperationType::inquire;
  std::optional<std::int64_t> num;
  std::optional<bool> disturbOnOff;
  std::vector<DisturbItem> items;

  static std::optional<DisturbReplyModel> fromBuffer(std::span<const std::uint8_t> bytes);
  std::string toString() const;
};

struct DisturbOperateModel {
  OperationType type = OperationType::inquire;
  // INQUIRE, num 0, disturbOnOff false, no items.
  pb::disturb::protocol_disturb_operate fromModel() const;
};

}  // namespace pelko
