/*
 * Turns a screen brightness reply into a model of optional values and builds the matching inquiry.
 * The reply's night adjustment becomes a nested model, which prints itself inside the outer text
 * form.
 */
#include "logic/model/screen_model.h"

#include "logic/model/model_bytes.h"
#include "logic/model/model_text.h"

namespace pelko {

std::optional<ScreenReplyModel> ScreenReplyModel::fromBuffer(std::span<const std::uint8_t> bytes) {
  pb::screen::protocol_screen_brightness_inquire_reply reply;
  if (!parseReply(reply, bytes)) {
    return std::nullopt;
  }
  ScreenReplyModel m;
  m.funcTable = reply.func_table();
  m.operationType = operationFromReply(reply.operate());
  m.level = reply.level();
  m.showInterval = reply.show_interval();
  m.switchFlag = reply.aod_switch_flag();
  m.wristSwitchFlag = reply.raise_wrist_switch_flag();
  // For an absent sub-message protobuf returns its default instance, so the reads below need no
  // presence check and give false and zeros.
  const auto& n = reply.night_auto_adjust();
  ScreenAutoModel a;
  a.switchFlag = n.switch_flag();
  a.startHour = n.start_hour();
  a.startMinute = n.start_minute();
  a.endHour = n.end_hour();
  a.endMinute = n.end_minute();
  a.nightLevel = n.night_lveel();
  // Set after every successful parse, so an engaged autoModel does not prove that the reply
  // carried a night adjustment. In text it then prints as a nested ScreenAutoModel, not as null.
  m.autoModel = a;
  return m;
}

std::string ScreenAutoModel::toString() const {
  return ModelText("ScreenAutoModel")
      .field("switchFlag", switchFlag)
      .field("startHour", startHour)
      .field("startMinute", startMinute)
      .field("endHour", endHour)
      .field("endMinute", endMinute)
      .field("nightLevel", nightLevel)
      .str();
}

std::string ScreenReplyModel::toString() const {
  return ModelText("ScreenReplyModel")
      .field("funcTable", funcTable)
      .field("operationType", operationType)
      .field("level", level)
      .field("showInterval", showInterval)
      .field("autoModel", autoModel)
      .field("switchFlag", switchFlag)
      .field("wristSwitchFlag", wristSwitchFlag)
      .str();
}

pb::screen::protocol_screen_brightness_operate ScreenOperateModel::fromModel() const {
  pb::screen::protocol_screen_brightness_operate req;
  req.set_operate(pb::time::INQUIRE);
  req.set_level(0);
  req.set_show_interval(0);
  // The mutable accessor creates the sub-message, which makes it present in the request even
  // though its values are all false or 0.
  auto* n = req.mutable_night_auto_adjust();
  n->set_switch_flag(false);
  n->set_start_hour(0);
  n->set_start_minute(0);
  n->set_end_hour(0);
  n->set_end_minute(0);
  n->set_night_lveel(0);
  req.set_aod_switch_flag(false);
  req.set_raise_wrist_switch_flag(false);
  return req;
}

}  // namespace pelko
