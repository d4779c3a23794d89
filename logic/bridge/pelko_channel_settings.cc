// The 52 device-setting requests: 25 getters answer the device's reply
// message, re-encoded, under the request's name; 27 setters decode the
// host's message, hand the command what it needs of it and answer "success".
// Both answer a failure with "failureArgument" {"code": -1, "message": the
// command's text, "key": the request's name}.
//
// A setter's argument (and "getMonitor"'s) must be typed byte data: any other
// kind is ignored without an answer. Bytes that do not decode as the request's
// message, or a dial name that is not UTF-8, end the request before anything
// is sent, with an error result for the call.
#include <string>
#include <utility>
#include <vector>

#include "logic/bridge/pelko_channel.h"
#include "logic/bridge/request_routes.h"
#include "logic/commands/foundation_command.h"
#include "logic/model/utf8_text.h"
#include "logic/tools/proto_codec.h"

namespace pelko {

namespace {

using Value = channel::Value;
using HandlerResult = PelkoChannel::HandlerResult;
using FC = FoundationCommand;

namespace pb_ = pelko::pb;

// Fetched anew for each request, so the handlers in this namespace hold no reference to the
// command object.
FC& command() { return foundationCommand(); }

// The answer callbacks of one request.
template <class M>
FC::Answer<M> replyAnswer(PelkoChannel& channel, std::string key) {
  // The callback may run after the handler has returned, so it owns its key as a string. The
  // channel is held by reference and has to outlive the callback.
  return [&channel, key = std::move(key)](const M& reply) {
    // The typed reply is turned back into bytes and sent as a call named after the request: a
    // reply to "getAlarm" goes out as "getAlarm" with the encoded message.
    channel.invoke(key, Value(proto_codec::encode(reply)));
  };
}

// Used by the setters, which have no data to return: the host gets "success" with the request's
// name as key, for instance "setAlarm".
FC::CallBack successAnswer(PelkoChannel& channel, std::string key) {
  return [&channel, key = std::move(key)] { channel.success(key); };
}

// Shared by getters and setters. The code is fixed at -1, so the command's text is the only detail
// the host gets about what went wrong.
FC::ErrCallBack failureAnswer(PelkoChannel& channel, std::string key) {
  return [&channel, key = std::move(key)](const std::string& text) { channel.failureArgument(-1, text, key); };
}

// Reads the argument as the bytes of M and hands the message to `use`. No
// typed data: nothing happens. Bytes that do not decode: an error result.
template <class M, class Use>
HandlerResult withMessage(const Value& argument, Use&& use) {
  // Points into the argument and copies nothing; the bytes are only needed until the decode below
  // has produced its own message.
  const Value::Bytes* bytes = argument.asBytes();
  if (!bytes) return std::nullopt;
  std::optional<M> message = proto_codec::decode<M>(*bytes);
  if (!message) {
    // An empty message made only so that messageName can tell which type was expected; its fields
    // are not read.
    M name;
    return bridge::argumentError("the bytes do not decode as " + std::string(proto_codec::messageName(name)));
  }
  // The result of `use` becomes the handler's result, so a callback can still refuse a message
  // that decoded well, as dialRequest does for a bad dial name. The message is moved, which leaves
  // `use` as its sole owner.
  return use(std::move(*message));
}

// The dial names of a dial request, each strictly UTF-8.
std::optional<std::vector<std::string>> dialNames(const pb_::watchdial::protocol_watch_dial_plate_operate& message) {
  std::vector<std::string> names;
  for (const std::string& name : message.dial_name()) {
    // One bad name rejects the whole request: with three names and a fault in the second, the
    // first is discarded as well and the watch is sent nothing.
    if (utf8Error(name)) return std::nullopt;
    names.push_back(name);
  }
  // An empty list is a valid result, distinct from nullopt, so a request without names still
  // reaches the command.
  return names;
}

// --- Getters ------------------------------------------------------------------

#define PELKO_GETTER(request, operation, Reply)                                                   \
  HandlerResult request(PelkoChannel& c, const Value&) {                                          \
    command().operation(replyAnswer<Reply>(c, #request), failureAnswer(c, #request));            \
    return std::nullopt;                                                                          \
  }

// Each row ties a request to a command method and the reply type it delivers. The two names may
// differ: "getTime" calls getNewTime, and its reply goes out as "getTime", because the macro makes
// the answer key from the first column. Renaming a function in that column therefore changes the
// name the host sees. The reply type has to match the one the command method hands to its
// callback. The call's argument is not looked at.
PELKO_GETTER(getFirmware, getNewDeviceInfo, pb_::deviceinfo::protocol_device_info)
PELKO_GETTER(bluetoothStatus, getMtuSize, pb_::mtu::protocol_connect_status_inquire_reply)
PELKO_GETTER(getTime, getNewTime, pb_::time::protocol_device_time_inquire_reply)
PELKO_GETTER(getLanguage, getNewLanguage, pb_::language::protocol_language_inquire_reply)
PELKO_GETTER(getAlarm, getNewAlarm, pb_::alarm::protocol_alarm_inquire_reply)
PELKO_GETTER(getDisturb, getNewDisturb, pb_::disturb::protocol_disturb_inquire_reply)
PELKO_GETTER(getScreen, getNewScreen, pb_::screen::protocol_screen_brightness_inquire_reply)
PELKO_GETTER(getSleepMonitor, getSleepMonitor, pb_::sleepmonitor::protocol_sleep_monitor_inquire_reply)
PELKO_GETTER(getWater, getWater, pb_::watermonitor::protocol_drink_water_inquire_reply)
PELKO_GETTER(getFindPhoneWatch, getFindPhoneWatch, pb_::findphone::protocol_find_phone_watch_inquire_reply)
PELKO_GETTER(getVoice, getVoice, pb_::voice::protocol_voice_assistant_inquire_reply)
PELKO_GETTER(getWorldTime, getWorldTime, pb_::wordtime::protocol_world_time_inquire_reply)
PELKO_GETTER(getMessageApp, getMessageApp, pb_::message::protocol_message_notify_data_inquire_reply)
PELKO_GETTER(getMessageType, getMessageType, pb_::message::protocol_message_notify_func_support_reply)
PELKO_GETTER(getMessageOnOff, getMessageOnOff, pb_::message::protocol_message_notify_switch_inquire_reply)
PELKO_GETTER(getCall, getCall, pb_::call::protocol_call_switch_inquire_reply)
PELKO_GETTER(getContacts, getContacts, pb_::contacts::protocol_frequent_contacts_inquire_reply)
PELKO_GETTER(getCard, getCard, pb_::card::protocol_quick_card_inquire_reply)
PELKO_GETTER(getSportType, getSportType, pb_::sport::protocol_exercise_sporting_param_sort_inquire_reply)
PELKO_GETTER(getSportSort, getSportSort, pb_::sport::protocol_exercise_sport_mode_sort_inquire_reply)
PELKO_GETTER(getSportSub, getSportSub, pb_::sport::protocol_exercise_sporting_param_sort_inquire_reply)
PELKO_GETTER(getSportIdentification, getSportIdentification,
             pb_::sport::protocol_exercise_intelligent_recognition_inquire_reply)
PELKO_GETTER(getWatchDial, getWatchDial, pb_::watchdial::protocol_watch_dial_plate_inquire_reply)

#undef PELKO_GETTER

HandlerResult getUserInfo(PelkoChannel& c, const Value&) {
  // Written out by hand because this command delivers a UserModel, not a message that can be
  // encoded directly. fromModel() builds the message first, and the result goes out as bytes like
  // the other getters' replies.
  command().getUserInfo(
      [&c](const UserModel& model) { c.invoke("getUserInfo", Value(proto_codec::encode(model.fromModel()))); },
      failureAnswer(c, "getUserInfo"));
  return std::nullopt;
}

// The one getter that reads its argument: the host sends the same message type as for
// "setMonitor", but only the health type and the default mode are used to ask the watch.
HandlerResult getMonitor(PelkoChannel& c, const Value& argument) {
  return withMessage<pb_::monitor::protocol_health_monitor_operate>(argument, [&c](auto message) {
    // The decoded message ends with this lambda, while the answer callbacks own their keys and may
    // run later.
    command().getMonitor(message.health_type(), message.default_mode(),
                         replyAnswer<pb_::monitor::protocol_health_monitor_inquire_reply>(c, "getMonitor"),
                         failureAnswer(c, "getMonitor"));
    // An empty result, meaning no error. Naming the type makes the lambda return HandlerResult,
    // where a bare std::nullopt would make it return std::nullopt_t.
    return HandlerResult();
  });
}

// --- Setters --------------------------------------------------------------------

// A setter: decodes M from the argument and calls `send(message, success, failure)`.
#define PELKO_SETTER(request, Message, body)                                                      \
  HandlerResult request(PelkoChannel& c, const Value& argument) {                                 \
    return withMessage<Message>(argument, [&c](Message m) -> HandlerResult {                      \
      auto ok = successAnswer(c, #request);                                                      \
      auto fail = failureAnswer(c, #request);                                                    \
      body;                                                                                       \
      return std::nullopt;                                                                        \
    });                                                                                           \
  }

// Copies a repeated field into a vector, keeping order and duplicates; an empty field gives an
// empty vector. The command then gets a plain container that does not depend on the message's
// lifetime.
template <class T, class Repeated>
std::vector<T> listOf(const Repeated& repeated) {
  return std::vector<T>(repeated.begin(), repeated.end());
}

// Like listOf, but for repeated enum fields, whose elements are read as plain integers and so need
// a cast each.
template <class E, class Repeated>
std::vector<E> enumsOf(const Repeated& repeated) {
  std::vector<E> out;
  // The field's size is a signed int, hence the cast; reserving once avoids regrowing the vector
  // in the loop.
  out.reserve(static_cast<std::size_t>(repeated.size()));
  // The number is cast as it stands, so the order and any repeats in the host's list are kept,
  // which matters for lists that express a sort order.
  for (int value : repeated) out.push_back(static_cast<E>(value));
  return out;
}

// In each row the last part is a single call that may use `m`, `ok` and `fail`, the names the
// macro declares. For "setWater" the bytes are decoded, six fields are passed on, and `ok` later
// sends "success" with key "setWater". A row either moves the whole message or reads its fields,
// never both in one call: the order in which arguments are evaluated is not fixed, so a field
// could be read after the move. `ok` and `fail` are moved, so each can be used once.
PELKO_SETTER(firmwareReconnect, pb_::mtu::protocol_connect_status_operate,
             command().setMtuSize(m.reconnect_operate(), std::move(ok), std::move(fail)))
PELKO_SETTER(setLanguage, pb_::language::protocol_language_operate,
             command().setNewLanguage(std::move(m), std::move(ok), std::move(fail)))
PELKO_SETTER(setAlarm, pb_::alarm::protocol_alarm_operate,
             command().setNewAlarm(listOf<pb_::alarm::protocol_set_alarm_item>(m.alarm_item()), std::move(ok),
                                   std::move(fail)))
PELKO_SETTER(setDisturb, pb_::disturb::protocol_disturb_operate,
             command().setNewDisturb(std::move(m), std::move(ok), std::move(fail)))
PELKO_SETTER(setScreen, pb_::screen::protocol_screen_brightness_operate,
             command().setNewScreen(std::move(m), std::move(ok), std::move(fail)))
PELKO_SETTER(setMonitor, pb_::monitor::protocol_health_monitor_operate,
             command().setMonitor(m.health_type(), m.default_mode(), m.mode_auto_adjust(), m.notify_setting(),
                                  std::move(ok), std::move(fail)))
PELKO_SETTER(setSleepMonitor, pb_::sleepmonitor::protocol_sleep_monitor_operate,
             command().setSleepMonitor(m.sleep_mode(), m.switch_flag(), std::move(ok), std::move(fail)))
PELKO_SETTER(setWater, pb_::watermonitor::protocol_drink_water_operate,
             command().setWater(m.switch_flag(), m.notify_flag(), m.start_hour(), m.start_minute(), m.end_hour(),
                                m.end_minute(), std::move(ok), std::move(fail)))
// The watch switch sent is the host's findWatchFlag.
PELKO_SETTER(setFindPhoneWatch, pb_::findphone::protocol_find_phone_watch_operate,
             command().setFindPhoneWatch(m.find_phone_switch(), m.find_watch_flag(), std::move(ok),
                                         std::move(fail)))
PELKO_SETTER(setVoice, pb_::voice::protocol_voice_assistant_operate,
             command().setVoice(m.button_awaken_switch_flag(), m.raising_your_wrist_switch_flag(), std::move(ok),
                                std::move(fail)))
PELKO_SETTER(setWorldTime, pb_::wordtime::protocol_world_time_operate,
             command().setWorldTime(listOf<pb_::wordtime::protocol_world_time_item>(m.world_time_item()),
                                    std::move(ok), std::move(fail)))
PELKO_SETTER(setMessageApp, pb_::message::protocol_message_notify_data,
             command().setMessageApp(std::move(m), std::move(ok), std::move(fail)))
PELKO_SETTER(setMessageOnOff, pb_::message::protocol_message_notify_switch,
             command().setMessageOnOff(m.notify_switch(),
                                       listOf<pb_::message::protocol_message_notify_switch_item>(m.items()),
                                       std::move(ok), std::move(fail)))
PELKO_SETTER(setMusic, pb_::music::protocol_music_control_operate,
             command().setMusic(std::move(m), std::move(ok), std::move(fail)))
PELKO_SETTER(setWeather, pb_::weather::protocol_weather_operate,
             command().setWeather(listOf<pb_::weather::protocol_weather_detail_data_item>(m.detail_data_item()),
                                  std::move(ok), std::move(fail)))
PELKO_SETTER(setCall, pb_::call::protocol_call_switch,
             command().setCall(m.call_switch(), m.call_delay(), std::move(ok), std::move(fail)))
PELKO_SETTER(setCallReminder, pb_::call::protocol_call_remind,
             command().setCallReminder(std::move(m), std::move(ok), std::move(fail)))
PELKO_SETTER(setCallState, pb_::call::protocol_call_remind_status,
             command().setCallState(static_cast<std::int64_t>(m.status()), std::move(ok), std::move(fail)))
PELKO_SETTER(setContacts, pb_::contacts::protocol_frequent_contacts_operate,
             command().setContacts(listOf<pb_::contacts::protocol_frequent_contacts_item>(m.contacts_item()),
                                   std::move(ok), std::move(fail)))
PELKO_SETTER(setCard, pb_::card::protocol_quick_card_operate,
             command().setCard(enumsOf<pb_::card::quick_card_type>(m.card_type()), std::move(ok), std::move(fail)))
PELKO_SETTER(setSportHeartRate, pb_::sport::protocol_exercise_heart_rate_zone,
             command().setSportHeartRate(m.zone1(), m.zone2(), m.zone3(), m.zone4(), m.zone5(), std::move(ok),
                                         std::move(fail)))
PELKO_SETTER(setSportSort, pb_::sport::protocol_exercise_sport_mode_sort,
             command().setSportSort(enumsOf<pb_::sport::sport_type>(m.sport_items()), std::move(ok),
                                    std::move(fail)))
// A number that names no sport_type is sent as ORUN.
PELKO_SETTER(setSportSub, pb_::sport::protocol_exercise_sporting_param_sort,
             command().setSportSub(pb_::sport::sport_type_IsValid(static_cast<int>(m.sport_type())) &&
                                           m.sport_type() <= 0x7FFFFFFFu
                                       ? static_cast<pb_::sport::sport_type>(m.sport_type())
                                       : pb_::sport::ORUN,
                                   std::vector<std::uint8_t>(m.items().begin(), m.items().end()), std::move(ok),
                                   std::move(fail)))
PELKO_SETTER(setSportIdentification, pb_::sport::protocol_exercise_intelligent_recognition,
             command().setSportIdentification(std::move(m), std::move(ok), std::move(fail)))

#undef PELKO_SETTER

HandlerResult setUserInfo(PelkoChannel& c, const Value& argument) {
  // Follows the same rules as withMessage, but decodes through UserModel, which splits the profile
  // into the three parts the command takes. An argument that is not byte data ends here without
  // any answer.
  const Value::Bytes* bytes = argument.asBytes();
  if (!bytes) return std::nullopt;
  std::optional<UserModel> model = UserModel::fromBuffer(*bytes);
  // The text names the inquire reply because that is the message the host has to send here, unlike
  // the other setters, which take an operate or data message of their own.
  if (!model) return bridge::argumentError("the bytes do not decode as protocol_user_info_inquire_reply");
  // All three parts are always sent together, so the host has to supply the full profile even to
  // change one value.
  command().setUserInfo(model->userInfoModel, model->userUnitModel, model->userGoalModel,
                        successAnswer(c, "setUserInfo"), failureAnswer(c, "setUserInfo"));
  return std::nullopt;
}

template <bool kDelete>
HandlerResult dialRequest(PelkoChannel& c, const Value& argument, const char* key) {
  // The lambda runs before withMessage returns, so holding `c` by reference and `key` as a bare
  // pointer is enough here; the answer callbacks make their own string from `key`.
  return withMessage<pb_::watchdial::protocol_watch_dial_plate_operate>(argument, [&c, key](auto message) -> HandlerResult {
    std::optional<std::vector<std::string>> names = dialNames(message);
    // Checked before either command is called, so a bad name ends in an error result for the call
    // and sends neither "success" nor "failureArgument".
    if (!names) return bridge::argumentError("a dial name is not UTF-8");
    // kDelete is fixed at compile time by the two wrappers below. Both branches pass the same
    // arguments, so they must stay alike apart from the command they call.
    if (kDelete) {
      command().delWatchDial(*names, successAnswer(c, key), failureAnswer(c, key));
    } else {
      command().setWatchDial(*names, successAnswer(c, key), failureAnswer(c, key));
    }
    return std::nullopt;
  });
}

// The literal is the key of the answers and has to equal the name in the route table, since no
// macro derives it here.
HandlerResult setWatchDial(PelkoChannel& c, const Value& a) { return dialRequest<false>(c, a, "setWatchDial"); }
// Takes the same message type as "setWatchDial"; only the template argument and the key make it a
// deletion.
HandlerResult delWatchDial(PelkoChannel& c, const Value& a) { return dialRequest<true>(c, a, "delWatchDial"); }

// The text is what the host sends, while the answer key comes from inside the handler. The two
// agree only because each row pairs a name with the function of the same name, so a row pointing
// at another function would answer under that function's name. As the lookup is exact, the
// spelling and case must match the host's.
constexpr bridge::Route kRoutes[] = {
    {"getFirmware", getFirmware},
    {"bluetoothStatus", bluetoothStatus},
    {"firmwareReconnect", firmwareReconnect},
    {"getTime", getTime},
    {"getLanguage", getLanguage},
    {"setLanguage", setLanguage},
    {"getUserInfo", getUserInfo},
    {"setUserInfo", setUserInfo},
    {"setAlarm", setAlarm},
    {"getAlarm", getAlarm},
    {"setDisturb", setDisturb},
    {"getDisturb", getDisturb},
    {"setScreen", setScreen},
    {"getScreen", getScreen},
    {"setMonitor", setMonitor},
    {"getMonitor", getMonitor},
    {"setSleepMonitor", setSleepMonitor},
    {"getSleepMonitor", getSleepMonitor},
    {"setWater", setWater},
    {"getWater", getWater},
    {"setFindPhoneWatch", setFindPhoneWatch},
    {"getFindPhoneWatch", getFindPhoneWatch},
    {"setVoice", setVoice},
    {"getVoice", getVoice},
    {"setWorldTime", setWorldTime},
    {"getWorldTime", getWorldTime},
    {"setMessageApp", setMessageApp},
    {"getMessageApp", getMessageApp},
    {"getMessageType", getMessageType},
    {"setMessageOnOff", setMessageOnOff},
    {"getMessageOnOff", getMessageOnOff},
    {"setMusic", setMusic},
    {"setWeather", setWeather},
    {"setCall", setCall},
    {"getCall", getCall},
    {"setCallReminder", setCallReminder},
    {"setCallState", setCallState},
    {"setContacts", setContacts},
    {"getContacts", getContacts},
    {"setCard", setCard},
    {"getCard", getCard},
    {"setSportHeartRate", setSportHeartRate},
    {"getSportType", getSportType},
    {"setSportSort", setSportSort},
    {"getSportSort", getSportSort},
    {"setSportSub", setSportSub},
    {"getSportSub", getSportSub},
    {"setSportIdentification", setSportIdentification},
    {"getSportIdentification", getSportIdentification},
    {"setWatchDial", setWatchDial},
    {"getWatchDial", getWatchDial},
    {"delWatchDial", delWatchDial},
};
// Stops the build when a row is added or lost without the number being changed. It counts rows and
// does not compare names. When the count changes, PelkoChannel::kRequestCount has to follow, as
// its 74 includes these 52.
static_assert(std::size(kRoutes) == 52);

}  // namespace

namespace bridge {
// Gives access to the table, which is local to this source file, without copying it; the array is
// static, so the span does not expire.
std::span<const Route> settingRoutes() { return kRoutes; }
}  // namespace bridge

}  // namespace pelko
