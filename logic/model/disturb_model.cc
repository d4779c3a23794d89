/*
 * Turns a protobuf do-not-disturb reply into plain values, writes them out as JSON or text, and
 * builds the request that asks for them. Decoding copies the scalars and the items, in the order
 * they arrived, so the result does not depend on the message afterwards. Nothing is kept between
 * calls.
 */
#include "logic/model/disturb_model.h"

#include "logic/model/model_bytes.h"
#include "logic/model/model_text.h"

namespace pelko {

namespace {
using Json = nlohmann::ordered_json;
}  // namespace

std::optional<DisturbReplyModel> DisturbReplyModel::fromBuffer(std::span<const std::uint8_t> bytes) {
  pb::disturb::protocol_disturb_inquire_reply reply;
  if (!parseReply(reply, bytes)) {
    return std::nullopt;
  }
  DisturbReplyModel m;
  // Protobuf getters return the schema default for an unset field, so after a successful parse the
  // optionals here and in the items all hold a value; absence on the wire can't be told from the
  // default.
  m.funcTable = reply.func_table();
  m.operationType = operationFromReply(reply.operate());
  m.disturbMax = reply.disturb_max();
  m.disturbOnOff = reply.disturb_on_off();
  m.num = reply.num();
  m.items.reserve(static_cast<std::size_t>(reply.disturb_item_size()));
  for (const auto& it : reply.disturb_item()) {
    DisturbItem d;
    d.disturbId = it.disturb_id();
    d.startHour = it.start_hour();
    d.startMinute = it.start_minute();
    d.endHour = it.end_hour();
    d.endMinute = it.end_minute();
    // An empty list becomes an empty vector, not nullopt, so toJson writes [] for it and keeps
    // null for an item whose repeat was never set.
    d.repeat = std::vector<bool>(it.repeat().begin(), it.repeat().end());
    d.switchFlag = it.switch_flag();
    m.items.push_back(std::move(d));
  }
  return m;
}

Json DisturbItem::toJson() const {
  // ordered_json keeps insertion order, so the order of these assignments is the key order of the
  // output.
  Json j = Json::object();
  j["disturbId"] = jsonOf(disturbId);
  j["startHour"] = jsonOf(startHour);
  j["startMinute"] = jsonOf(startMinute);
  j["endHour"] = jsonOf(endHour);
  j["endMinute"] = jsonOf(endMinute);
  if (repeat) {
    Json list = Json::array();
    // Naming the type bool turns each vector<bool> proxy into a plain value before it reaches the
    // JSON array.
    for (bool b : *repeat) list.push_back(b);
    j["repeat"] = std::move(list);
  } else {
    j["repeat"] = nullptr;
  }
  j["switchFlag"] = jsonOf(switchFlag);
  return j;
}

std::string DisturbItem::toString() const {
  return ModelText("DisturbItem")
      .field("disturbId", disturbId)
      .field("startHour", startHour)
      .field("startMinute", startMinute)
      .field("endHour", endHour)
      .field("endMinute", endMinute)
      .field("repeat", repeat)
      .field("switchFlag", switchFlag)
      .str();
}

std::string DisturbReplyModel::toString() const {
  return ModelText("DisturbReplyModel")
      .field("funcTable", funcTable)
      .field("disturbMax", disturbMax)
      .field("operationType", operationType)
      .field("num", num)
      .field("disturbOnOff", disturbOnOff)
      .field("items", items)
      .str();
}

pb::disturb::protocol_disturb_operate DisturbOperateModel::fromModel() const {
  pb::disturb::protocol_disturb_operate req;
  req.set_operate(pb::time::INQUIRE);
  req.set_num(0);
  req.set_disturb_on_off(false);
  return req;
}

}  // namespace pelko
