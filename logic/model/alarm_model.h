// The alarms: the reply model of an alarm inquiry and the inquiry request.
//
// AlarmReplyModel::fromBuffer decodes the reply (nullopt when the bytes are
// not a valid encoding), one AlarmItemModel per alarm in order. An alarm name
// that is not valid UTF-8 leaves `name` unset and writes "alarm:" + the
// decoder's error text to the day log; the alarm is still listed. Plain
// values; fromBuffer runs on the loop thread (it may log).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "logic/model/settings_enums.h"
#include "proto/alarm.pb.h"

namespace pelko {

struct AlarmItemModel {
  std::optional<std::int64_t> alarmId;
  DisStatus disStatus = DisStatus::disOff;
  AlarmType alarmType = AlarmType::getUp;
  std::optional<std::int64_t> hour;
  std::optional<std::int64_t> minute;
  std::optional<bool> switchFlag;
  std::optional<std::vector<bool>> repeat;
  std::optional<bool> laterRemindSwitchFlag;
  std::optional<std::int64_t> repeatTimes;
  std::optional<std::int64_t> repeatMin;
  std::optional<bool> onOff;
  std::optional<std::string> name;
  // Never set by the logic.
  std::optional<std::int64_t> hourFormat;
  std::optional<std::int64_t> firstDay;
  std::optional<bool> isAM;
  std::optional<std::vector<std::int64_t>> selectList;

  std::string toString() const;
};

struct AlarmReplyModel {
  std::optional<std::int64_t> funcTable;
  std::optional<std::int64_t> alarmMax;
  OperationType operationType = OperationType::inquire;
  std::optional<std::int64_t> num;         // never set by the logic
  std::vector<AlarmItemModel> list;
  std::optional<std::int64_t> hourFormat;  // never set by the logic

  static std::optional<AlarmReplyModel> fromBuffer(std::span<const std::uint8_t> bytes);
  std::string toString() const;
};

struct AlarmOperateModel {
  OperationType type = OperationType::inquire;
  // INQUIRE with num 0.
  pb::alarm::protocol_alarm_operate fromModel() const;
};

}  // namespace pelko
