/*
 * Turns an alarm inquiry reply into plain models, builds the inquiry request and gives the models
 * a text form. fromBuffer parses the whole protobuf message first and only then copies it alarm by
 * alarm, so a failed parse never yields a partial list.
 */
#include "logic/model/alarm_model.h"

#include "logic/model/model_bytes.h"
#include "logic/model/model_text.h"
#include "logic/model/utf8_text.h"
#include "logic/tools/pelko_logs.h"

namespace pelko {

std::optional<AlarmReplyModel> AlarmReplyModel::fromBuffer(std::span<const std::uint8_t> bytes) {
  pb::alarm::protocol_alarm_inquire_reply reply;
  if (!parseReply(reply, bytes)) {
    return std::nullopt;
  }
  AlarmReplyModel m;
  // The getter of an absent field returns its protobuf default, so the optionals filled here and
  // in the loop hold a value even when the reply left the field out.
  m.funcTable = reply.func_table();
  m.operationType = operationFromReply(reply.operate());
  m.alarmMax = reply.alarm_support_max();
  m.list.reserve(static_cast<std::size_t>(reply.alarm_item_size()));
  for (const auto& it : reply.alarm_item()) {
    AlarmItemModel a;
    a.alarmId = it.alarm_id();
    // A two-way choice: every value other than DISP_OFF counts as on, and on the next line every
    // type other than GET_UP counts as sleep.
    a.disStatus = it.disp_status() == pb::alarm::DISP_OFF ? DisStatus::disOff : DisStatus::disOn;
    a.alarmType = it.type() == pb::alarm::GET_UP ? AlarmType::getUp : AlarmType::sleep;
    a.hour = it.hour();
    a.minute = it.minute();
    a.switchFlag = it.switch_flag();
    a.laterRemindSwitchFlag = it.later_remind_switch_flag();
    // An alarm without repeat entries gets an empty vector, not an unset optional.
    a.repeat = std::vector<bool>(it.repeat().begin(), it.repeat().end());
    a.repeatTimes = it.later_remind_repeat_times();
    a.repeatMin = it.later_remind_min();
    a.onOff = it.vibrate_on_off();
    if (auto error = utf8Error(it.name())) {
      PelkoLog::info("alarm:" + *error);
    } else {
      a.name = it.name();
    }
    m.list.push_back(std::move(a));
  }
  return m;
}

// The labels are string literals, so renaming a member leaves the text as it was, and a new member
// needs its own line here.
std::string AlarmItemModel::toString() const {
  return ModelText("AlarmItemModel")
      .field("alarmId", alarmId)
      .field("disStatus", disStatus)
      .field("alarmType", alarmType)
      .field("hour", hour)
      .field("minute", minute)
      .field("switchFlag", switchFlag)
      .field("repeat", repeat)
      .field("laterRemindSwitchFlag", laterRemindSwitchFlag)
      .field("repeatTimes", repeatTimes)
      .field("repeatMin", repeatMin)
      .field("onOff", onOff)
      .field("name", name)
      .field("hourFormat", hourFormat)
      .field("firstDay", firstDay)
      .field("isAM", isAM)
      .field("selectList", selectList)
      .str();
}

std::string AlarmReplyModel::toString() const {
  return ModelText("AlarmReplyModel")
      .field("funcTable", funcTable)
      .field("alarmMax", alarmMax)
      .field("operationType", operationType)
      .field("num", num)
      .field("list", list)
      .field("hourFormat", hourFormat)
      .str();
}

pb::alarm::protocol_alarm_operate AlarmOperateModel::fromModel() const {
  pb::alarm::protocol_alarm_operate req;
  // The inquiry value comes from the time package's enum, which the alarm request uses too.
  req.set_operate(pb::time::INQUIRE);
  req.set_num(0);
  return req;
}

}  // namespace pelko
