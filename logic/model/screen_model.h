// Screen brightness: the reply model of an inquiry and the inquiry request.
// fromBuffer gives nullopt when the bytes are not a valid encoding; an absent
// night adjustment reads as zeros and false. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "logic/model/settings_enums.h"
#include "proto/screen.pb.h"

namespace pelko {

struct ScreenAutoModel {
  std::optional<bool> switchFlag;
  std::optional<std::int64_t> startHour;
  std::optional<std::int64_t> startMinute;
  std::optional<std::int64_t> endHour;
  std::optional<std::int64_t> endMinute;
  std::optional<std::int64_t> nightLevel;

  std::string toString() const;
};

struct ScreenReplyModel {
  std::optional<std::int64_t> funcTable;
  OperationType operationType = OperationType::inquire;
  std::optional<std::int64_t> level;
  std::optional<std::int64_t> showInterval;
  std::optional<ScreenAutoModel> autoModel;
  std::optional<bool> switchFlag;
  std::optional<bool> wristSwitchFlag;

  static std::optional<ScreenReplyModel> fromBuffer(std::span<const std::uint8_t> bytes);
  std::string toString() const;
};

struct ScreenOperateModel {
  OperationType type = OperationType::inquire;
  // INQUIRE with every other field present and 0 or false.
  pb::screen::protocol_screen_brightness_operate fromModel() const;
};

}  // namespace pelko
