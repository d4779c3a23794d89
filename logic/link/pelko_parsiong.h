// The frame parser: one complete command frame from the watch, split into its
// head and its decoded payload.
//
// parsingData(frame, callBack) reads the 11-byte head, takes the payload from
// offset 11 up to the frame's last two bytes (none when the frame has 13 bytes
// or fewer) and decodes it by the head's command id: a schema reply message, a
// settings model, the device information, or, for a health-sync data frame,
// the head message's records parsed by the record parser of its sync type.
// The reply's text form goes to the day log (binding codes redacted); a
// health-sync reply's model is shared with its line, which writes the text
// form in pieces when it is written.
//
// When the frame parses, callBack runs exactly once, synchronously, before
// parsingData returns, and the outcome is ok. When it does not (shorter than a
// head, a payload that is not a valid encoding of its message, a health-sync
// length that runs past the frame), callBack is not called and the outcome
// says why; nothing is thrown. Every length is checked in 64-bit arithmetic
// and nothing is read outside `frame`. Loop thread only (it logs).
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "logic/link/head_model.h"
#include "logic/model/alarm_model.h"
#include "logic/model/device_model.h"
#include "logic/model/disturb_model.h"
#include "logic/model/health_data_models.h"
#include "logic/model/language_model.h"
#include "logic/model/screen_model.h"
#include "logic/model/time_model.h"
#include "logic/model/user_model.h"

namespace google::protobuf {
class Message;
}

namespace pelko {

// The decoded payload: none (monostate), a schema message, a model, or the
// records of a health-sync data frame (with how far their stream was read).
using ParsedReply =
    std::variant<std::monostate, std::shared_ptr<const google::protobuf::Message>, DeviceModel,
                 TimeModel, UserModel, LanguageModel, AlarmReplyModel, DisturbReplyModel,
                 ScreenReplyModel, HealthRecordParse>;

using ParsingCallBack = std::function<void(HeadModel head, ParsedReply reply)>;

struct ParseOutcome {
  bool ok = true;
  std::string error;  // empty when ok
};

ParseOutcome parsingData(std::span<const std::uint8_t> frame, const ParsingCallBack& callBack);

// The reply's text form as the day log receives it ("null" for none).
std::string parsedReplyText(const ParsedReply& reply);

// The reply as schema message M, or null when it holds something else.
template <class M>
const M* replyMessage(const ParsedReply& reply) {
  if (const auto* m = std::get_if<std::shared_ptr<const google::protobuf::Message>>(&reply)) {
    return dynamic_cast<const M*>(m->get());
  }
  return nullptr;
}

// The reply as model T (a settings model, DeviceModel or HealthRecordParse),
// or null.
template <class T>
const T* replyModel(const ParsedReply& reply) {
  return std::get_if<T>(&reply);
}

}  // namespace pelko
