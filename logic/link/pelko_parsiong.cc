/*
 * Decodes a complete command frame into a typed reply, logs it and hands it to the caller's
 * callback. parsingData() cuts out head and payload, and decode() chooses a decoder by command id;
 * those decoders return either a ParsedReply or a Failure. An empty ParsedReply counts as success
 * and still reaches the callback, whereas a Failure becomes the error text and suppresses it.
 * Health-sync frames take their own path, because their stream is bounded by the head's length and
 * not by the payload span. The functions keep no state between frames.
 */
#include "logic/link/pelko_parsiong.h"

#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <climits>

#include "logic/link/blue_tool.h"
#include "logic/link/frame_log_text.h"
#include "logic/model/health_text.h"
#include "logic/tools/pelko_logs.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "proto/binding.pb.h"
#include "proto/call.pb.h"
#include "proto/card.pb.h"
#include "proto/contacts.pb.h"
#include "proto/contactssos.pb.h"
#include "proto/event.pb.h"
#include "proto/findphone.pb.h"
#include "proto/health.pb.h"
#include "proto/healthhead.pb.h"
#include "proto/hotKey.pb.h"
#include "proto/menstrual.pb.h"
#include "proto/message.pb.h"
#include "proto/monitor.pb.h"
#include "proto/mtu.pb.h"
#include "proto/schedule.pb.h"
#include "proto/sleepMonitor.pb.h"
#include "proto/sport.pb.h"
#include "proto/standing.pb.h"
#include "proto/table.pb.h"
#include "proto/update.pb.h"
#include "proto/voice.pb.h"
#include "proto/watchdial.pb.h"
#include "proto/waterMonitor.pb.h"
#include "proto/weather.pb.h"
#include "proto/wordtime.pb.h"

namespace pelko {

namespace {

using Span = std::span<const std::uint8_t>;
using MessagePtr = std::shared_ptr<const google::protobuf::Message>;

// A type of its own keeps "could not be decoded" apart from the empty reply, which means "nothing
// to decode here".
struct Failure {
  std::string error;
};

// A reply or the reason there is none.
using Decoded = std::variant<ParsedReply, Failure>;

template <class M>
bool parseInto(M& message, Span bytes) {
  // ParseFromArray takes an int, so a larger size is refused before the cast could change it.
  return bytes.size() <= static_cast<std::size_t>(INT_MAX) &&
         message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
}

// Decodes into a fresh M and stores it as a pointer to the base Message; replyMessage<M>()
// recovers the concrete type with a dynamic_cast. The error text takes its name from the
// descriptor.
template <class M>
Decoded message(Span payload) {
  auto m = std::make_shared<M>();
  if (!parseInto(*m, payload)) return Failure{"payload is not a valid " + M::descriptor()->name()};
  return ParsedReply(MessagePtr(std::move(m)));
}

// Model supplies a static fromBuffer() whose result tests false on failure; `name` serves only the
// error text.
template <class Model>
Decoded model(Span payload, const char* name) {
  auto m = Model::fromBuffer(payload);
  if (!m) return Failure{std::string("payload is not a valid ") + name + " answer"};
  return ParsedReply(std::move(*m));
}

// Two reply messages share this command id. The bytes are first read as the set reply to learn
// `operate`: INQUIRE parses the same bytes again as the inquire reply, SET keeps the first result,
// and another value yields an empty reply.
Decoded health(Span payload) {
  auto set = std::make_shared<pb::health::protocol_health_get_data_size_set_reply>();
  if (!parseInto(*set, payload)) return Failure{"payload is not a valid protocol_health_get_data_size_set_reply"};
  switch (set->operate()) {
    case pb::time::INQUIRE:
      return message<pb::health::protocol_health_get_data_size_inquire_reply>(payload);
    case pb::time::SET:
      return ParsedReply(MessagePtr(std::move(set)));
    default:
      return ParsedReply();
  }
}

// True when field `number` arrived with a value its closed enum does not list.
bool hasUnknownValue(const google::protobuf::Message& m, int number) {
  // When a closed enum receives a number it does not list, protobuf puts it among the unknown
  // fields and the getter returns the default. Without this check such a value would pass for a
  // real one.
  const auto& unknown = m.GetReflection()->GetUnknownFields(m);
  for (int i = 0; i < unknown.field_count(); ++i) {
    if (unknown.field(i).number() == number) return true;
  }
  return false;
}

// A health-sync data frame: payload = 2-byte length L, a head message of L
// bytes, then the record stream up to the head's frame length.
Decoded healthSync(Span frame, const HeadModel& head) {
  // Needs a frame of at least 13 bytes for the length field below; parsingData() ensures it by
  // decoding only when the payload is not empty.
  const std::uint64_t size = frame.size();
  const std::uint64_t headMessageLength = BlueTool::listTo4int(frame.subspan(11, 2));
  if (headMessageLength == 0) return ParsedReply();
  // 13 is the 11-byte head plus the 2-byte length. With L = 20 the stream starts at 33; a head
  // length of 500 in a 502-byte frame then gives a stream of 500 - 33 = 467 bytes.
  const std::uint64_t streamStart = 13 + headMessageLength;
  if (streamStart > size) return Failure{"health-sync head message runs past the frame"};
  const std::uint64_t frameLength = static_cast<std::uint64_t>(head.length);
  if (frameLength > size) return Failure{"health-sync frame length runs past the frame"};
  // Together the three checks establish streamStart <= frameLength <= size. The subspans below
  // depend on that, and the unsigned subtraction would wrap without it.
  if (frameLength < streamStart) return Failure{"health-sync head message runs past the frame length"};

  pb::healthhead::protocol_health_sync_head_reply headReply;
  if (!parseInto(headReply, frame.subspan(13, static_cast<std::size_t>(headMessageLength)))) {
    return Failure{"payload is not a valid protocol_health_sync_head_reply"};
  }
  const Span stream = frame.subspan(static_cast<std::size_t>(streamStart),
                                    static_cast<std::size_t>(frameLength - streamStart));
  if (Runtime* rt = Runtime::currentOrNull()) rt->console().print("listRateData" + std::to_string(stream.size()));
  // A stream this short is treated as carrying no records: an empty reply, not a failure.
  if (stream.size() < 11) return ParsedReply();
  if (hasUnknownValue(headReply, pb::healthhead::protocol_health_sync_head_reply::kSyncTypeFieldNumber)) {
    return ParsedReply();
  }
  // The sync type selects the record parser. No result from it also ends as an empty reply, so the
  // caller's callback still runs.
  auto parsed = parseHealthRecords(static_cast<std::int64_t>(headReply.sync_type()), stream);
  if (!parsed) return ParsedReply();
  return ParsedReply(std::move(*parsed));
}

// Takes the whole frame besides the payload for healthSync only: the payload stops two bytes
// before the frame's end, while the stream may reach the last byte when the frame is exactly as
// long as its head says.
Decoded decode(Span frame, const HeadModel& head, Span payload) {
  using namespace pb;
  switch (head.cmdId) {
    case CmdId::device: return model<DeviceModel>(payload, "device");
    case CmdId::time: return model<TimeModel>(payload, "time");
    case CmdId::user: return model<UserModel>(payload, "user");
    case CmdId::language: return model<LanguageModel>(payload, "language");
    case CmdId::binding: return message<binding::protocol_bind_reply>(payload);
    case CmdId::health: return health(payload);
    case CmdId::healthSync: return healthSync(frame, head);
    case CmdId::alarm: return model<AlarmReplyModel>(payload, "alarm");
    case CmdId::disturb: return model<DisturbReplyModel>(payload, "disturb");
    case CmdId::screen: return model<ScreenReplyModel>(payload, "screen");
    case CmdId::monitor: return message<monitor::protocol_health_monitor_inquire_reply>(payload);
    case CmdId::sleepMonitor: return message<sleepmonitor::protocol_sleep_monitor_inquire_reply>(payload);
    case CmdId::waterMonitor: return message<watermonitor::protocol_drink_water_inquire_reply>(payload);
    case CmdId::standing: return message<standing::protocol_standing_remind_inquire_reply>(payload);
    case CmdId::menstrual: return message<menstrual::protocol_menstruation_inquire_reply>(payload);
    case CmdId::update: return message<update::protocol_notice_update_operate>(payload);
    case CmdId::weather: return message<weather::protocol_weather_inquire_reply>(payload);
    case CmdId::messageType: return message<pb::message::protocol_message_notify_func_support_reply>(payload);
    case CmdId::messageApp: return message<pb::message::protocol_message_notify_data_inquire_reply>(payload);
    case CmdId::messageOnOff: return message<pb::message::protocol_message_notify_switch_inquire_reply>(payload);
    case CmdId::call: return message<call::protocol_call_switch_inquire_reply>(payload);
    // Both ids are answered with the same message type, so a consumer has to tell them apart by
    // the head's cmdId.
    case CmdId::sportType:
    case CmdId::sportSub: return message<sport::protocol_exercise_sporting_param_sort_inquire_reply>(payload);
    case CmdId::sportSort: return message<sport::protocol_exercise_sport_mode_sort_inquire_reply>(payload);
    case CmdId::sportIdentification:
      return message<sport::protocol_exercise_intelligent_recognition_inquire_reply>(payload);
    case CmdId::sportGps: return message<sport::protocol_exercise_gps_info>(payload);
    case CmdId::watchDial: return message<watchdial::protocol_watch_dial_plate_inquire_reply>(payload);
    case CmdId::schedule: return message<schedule::protocol_schedule_inquire_reply>(payload);
    case CmdId::findPhone: return message<findphone::protocol_find_phone_watch_inquire_reply>(payload);
    case CmdId::card: return message<card::protocol_quick_card_inquire_reply>(payload);
    case CmdId::worldTime: return message<wordtime::protocol_world_time_inquire_reply>(payload);
    case CmdId::contacts: return message<contacts::protocol_frequent_contacts_inquire_reply>(payload);
    case CmdId::contactsSOS: return message<contactssos::protocol_emergency_contacts_inquire_reply>(payload);
    case CmdId::mtu: return message<mtu::protocol_connect_status_inquire_reply>(payload);
    case CmdId::voice: return message<voice::protocol_voice_assistant_inquire_reply>(payload);
    case CmdId::event: return message<event::protocol_event_report>(payload);
    case CmdId::table: return message<table::protocol_function_table>(payload);
    case CmdId::hotKey: return message<hotkey::protocol_button_crown_inquire_reply>(payload);
    // Payloads of these ids are not decoded. The callback gets an empty reply with an ok outcome,
    // so a consumer that wants the bytes must read them from the frame itself.
    case CmdId::sensor:
    case CmdId::log:
    case CmdId::spare12:
    case CmdId::music:
    case CmdId::callReminder:
    case CmdId::callState:
    case CmdId::sportHeartRate:
    case CmdId::spare36:
    case CmdId::system:
      return ParsedReply();
  }
  // Covers an id value that matches no enumerator; the switch has no default.
  return ParsedReply();
}

}  // namespace

namespace {

// Appends the reply's text form; a health model's (a synced year can be tens
// of megabytes) is written straight into `out`.
void appendParsedReplyText(std::string& out, const ParsedReply& reply) {
  // The branches are resolved per alternative at compile time, so a type added to ParsedReply
  // needs its own branch or a toString(). A HealthRecordParse without a model adds no text.
  std::visit(
      [&out](const auto& held) {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, MessagePtr>) {
          out += messageText(held.get());
        } else if constexpr (std::is_same_v<T, HealthRecordParse>) {
          if (held.model) appendText(out, *held.model);
        } else {
          out += held.toString();
        }
      },
      reply);
}

}  // namespace

// Builds the complete text in memory, which can be very large for a synced year; parsingData()
// logs such replies in pieces instead.
std::string parsedReplyText(const ParsedReply& reply) {
  std::string out;
  appendParsedReplyText(out, reply);
  return out;
}

ParseOutcome parsingData(std::span<const std::uint8_t> frame, const ParsingCallBack& callBack) {
  // first() below requires this many bytes to be present.
  if (frame.size() < HeadModel::kSize) return {false, "frame shorter than its head"};
  auto head = HeadModel::uint8ListToModel(frame.first(HeadModel::kSize));
  if (!head) return {false, "frame shorter than its head"};
  // The size test also keeps `size - 13` from wrapping. A 20-byte frame has 7 payload bytes, at
  // offsets 11 to 17.
  const Span payload = frame.size() <= 13 ? Span{} : frame.subspan(11, frame.size() - 13);

  ParsedReply reply;
  // With no payload nothing is decoded, and the reply stays empty; the callback runs all the same.
  if (!payload.empty()) {
    Decoded decoded = decode(frame, *head, payload);
    if (auto* failure = std::get_if<Failure>(&decoded)) {
      return {false, toString(head->cmdId) + ": " + failure->error};
    }
    reply = std::move(std::get<ParsedReply>(decoded));
  }
  if (auto* records = std::get_if<HealthRecordParse>(&reply); records && records->model) {
    // Written in pieces when the line is written; the line holds the model.
    PelkoLog::infoProduced(
        [model = records->model](TextChunks& pieces) { writeHealthModelText(*model, pieces); });
  } else {
    // Logged ahead of the callback because the reply is moved into it; afterwards there would be
    // nothing dependable left to print.
    PelkoLog::infoBuilt([&reply](std::string& out) { appendParsedReplyText(out, reply); });
  }
  // A null callback is allowed: the frame is then only decoded and logged.
  if (callBack) callBack(*head, std::move(reply));
  return {};
}

}  // namespace pelko
