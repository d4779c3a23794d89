// The answer dispatcher: every call of the logic library, routed by its name
// to the callback stored for it. A callback is copied out of its slot or table
// before it runs, so one that makes a new request (and replaces itself) runs
// to its end undisturbed. Nothing here throws; what cannot be read takes its
// row of the failure table (a silent end, or the error line).
#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "platform/channel/standard_codec.h"
#include "platform/channel/value.h"
#include "sdk/facade/parse_json.h"
#include "sdk/facade/pelko_sdk.h"
#include "sdk/proto/message_api.h"

namespace pelko::sdk {

namespace {

using channel::Value;
using Json = ParseJson::Json;

// "status" as a connection status: 1 to 6 their case, anything else none.
connectionStatus statusFrom(const Json* value) {
  // A missing member arrives as a null pointer and ends here too. A number written with a
  // fraction, such as 3.0, is no integer for the JSON library and gives none, although its value
  // would fit.
  if (value == nullptr || !value->is_number_integer()) return connectionStatus::none;
  if (value->is_number_unsigned()) {
    // Read at its full unsigned width, so that a huge number cannot wrap into the range. The check
    // stands before the cast because a static_cast to the enum checks nothing itself: 6 becomes a
    // status, 0 and 7 become none.
    const auto n = value->get<std::uint64_t>();
    if (n >= 1 && n <= 6) return static_cast<connectionStatus>(n);
    return connectionStatus::none;
  }
  // Integers held as signed, negative ones among them, come this way: -1 fails the lower bound and
  // gives none.
  const auto n = value->get<std::int64_t>();
  if (n >= 1 && n <= 6) return static_cast<connectionStatus>(n);
  return connectionStatus::none;
}

// "code" as a signed 64-bit integer; a fraction, a larger number or another
// kind is 0.
std::int64_t codeFrom(const Json* value) {
  if (value == nullptr || !value->is_number_integer()) return 0;
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    // A value above the signed maximum would turn negative in the cast below. 9223372036854775807
    // still passes, 9223372036854775808 gives 0.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
    return static_cast<std::int64_t>(n);
  }
  return value->get<std::int64_t>();
}

// The pointer leads into the object, so it is valid only while that object lives and is not
// changed. Null means the member is absent; a member holding JSON null gives a real pointer, and
// the callers' kind checks then sort it out.
const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

// Nested in PelkoSDK, so its handlers may name the callback slots and tables whatever their
// access. It holds no state of its own: each handler gets the SDK object and the call's argument,
// checks the kind it expects, and only then looks for a callback.
struct PelkoSDK::Dispatch {
  using Handler = void (*)(PelkoSDK&, const Value&);
  // The name is a view and owns no text. The rows below use string literals, which live as long as
  // the program; a name built at run time would leave the view dangling.
  struct Row {
    std::string_view name;
    Handler handler;
  };

  // The slot is a template argument, not a captured value, so every message type and slot pair
  // becomes a plain function that fits the Handler pointer. The slot's type is checked against M
  // at compile time, so a row cannot pair a message with another message's callback.
  template <class M, ModelCallback<M> PelkoSDK::*slot>
  static void bytes(PelkoSDK& self, const Value& argument) {
    const Value::Bytes* data = argument.asBytes();
    if (data == nullptr) return;
    std::string error;
    auto message = decode<M>(ByteView(data->data(), data->size()), &error);
    // When decoding fails, neither the model callback nor the request's failure callback runs; the
    // line written here is the only sign. The decoder's own text is preferred, and the message's
    // name fills in when that text is empty.
    if (!message) {
      self.errorLine(error.empty() ? "the bytes are no valid " + protoMessageName<M>() : error);
      return;
    }
    // The callback receives the message by reference to this function's local, which ends with the
    // handler. The slot is left filled, so a second answer of the same name runs the same callback
    // again.
    auto callback = self.*slot;
    if (callback) callback(*message);
  }

  // The counterpart of bytes for answers that come as JSON text. The text is read into a BaseModel
  // around T, and the whole wrapper, not just its T, is handed on to the callback.
  template <class T, AnswerCallback<T> PelkoSDK::*slot>
  static void stored(PelkoSDK& self, const Value& argument) {
    const std::string* text = argument.asText();
    if (text == nullptr) return;
    auto model = ParseJson::textToModel<BaseModel<T>>(*text, [&self](const std::string& d) { self.errorLine(d); });
    if (!model) return;
    auto callback = self.*slot;
    if (callback) callback(std::move(model));
  }

  // Runs its callback whatever the argument is: no text, unreadable JSON or a document that is no
  // array each give an empty list, so a caller waiting for devices gets an answer.
  static void devices(PelkoSDK& self, const Value& argument) {
    std::vector<std::shared_ptr<ScanDeviceModel>> list;
    if (const std::string* text = argument.asText()) {
      const auto errorLine = [&self](const std::string& d) { self.errorLine(d); };
      auto json = ParseJson::parse(*text, errorLine);
      if (json && json->is_array()) {
        for (const Json& element : *json) {
          // Only a document (an object or an array) is read; the rest is
          // left out without a line.
          if (!element.is_object() && !element.is_array()) continue;
          // An element that gives no model is dropped alone, and the ones after it are still read.
          // From an array of an object, the number 5 and another object, at most two models reach
          // the list, in their order.
          if (auto model = ParseJson::jsonToModel<ScanDeviceModel>(element, errorLine)) {
            list.push_back(std::move(model));
          }
        }
      }
    }
    auto callback = self._devicesBack;
    if (callback) callback(std::move(list));
  }

  static void endScan(PelkoSDK& self, const Value&) {
    auto callback = self._endScan;
    if (callback) callback();
  }

  static void connect(PelkoSDK& self, const Value& argument) {
    // The pointer keeps "no boolean" apart from false. A false answer is passed on to the
    // callback; only an argument of another kind ends here.
    const bool* connected = argument.asBool();
    if (connected == nullptr) return;
    auto callback = self._connect;
    if (callback) callback(*connected);
  }

  static void queryConnectedDevice(PelkoSDK& self, const Value& argument) {
    const std::string* text = argument.asText();
    if (text == nullptr) return;
    auto callback = self._queryConnectedDevice;
    if (callback) callback(*text);
  }

  static void progress(PelkoSDK& self, const Value& argument) {
    const auto percent = argument.asInteger();  // either width of the codec
    if (!percent) return;
    // sync and upload both store into this one slot, so a progress report goes to whichever of
    // them was requested last.
    auto callback = self._progress;
    if (callback) callback(*percent);
  }

  // Here the argument is no payload but the request key. The answer "success" with the text
  // "setAlarm" runs the entry stored in successDic under "setAlarm". Table is a template parameter
  // so that one body serves both tables, whatever their types.
  template <class Table>
  static void keyed(Table PelkoSDK::*table, PelkoSDK& self, const Value& argument) {
    const std::string* key = argument.asText();
    if (key == nullptr) return;
    const auto& entries = self.*table;
    // Looked up with find, since the index operator would add an empty entry for each unknown key.
    // The entry stays after its callback has run.
    const auto it = entries.find(*key);
    if (it == entries.end()) return;
    auto callback = it->second;
    if (callback) callback();
  }
  static void success(PelkoSDK& self, const Value& argument) { keyed(&PelkoSDK::successDic, self, argument); }
  static void failure(PelkoSDK& self, const Value& argument) { keyed(&PelkoSDK::failureDic, self, argument); }

  static void failureArgument(PelkoSDK& self, const Value& argument) {
    const std::string* text = argument.asText();
    if (text == nullptr) return;
    auto json = ParseJson::parse(*text, [&self](const std::string& d) { self.errorLine(d); });
    if (!json || !json->is_object()) return;
    // Code and message are optional: without them the callback gets 0 and an empty text. The key
    // is required, as it alone picks the callback. An answer with code 5 and key "setAlarm" but no
    // message calls that entry with 5 and "".
    const std::int64_t code = codeFrom(member(*json, "code"));
    const Json* message = member(*json, "message");
    const Json* key = member(*json, "key");
    if (key == nullptr || !key->is_string()) return;
    const auto it = self.failureArgumentDic.find(key->get<std::string>());
    if (it == self.failureArgumentDic.end()) return;
    auto callback = it->second;
    if (callback) callback(code, message != nullptr && message->is_string() ? message->get<std::string>() : "");
  }

  static void listenDeviceState(PelkoSDK& self, const Value& argument) {
    const std::string* text = argument.asText();
    if (text == nullptr) return;
    auto json = ParseJson::parse(*text, [&self](const std::string& d) { self.errorLine(d); });
    if (!json || !json->is_object()) return;
    // A status outside the known range does not stop the answer: the callback still runs, with
    // none. The same holds for a device name that is absent or no string, which arrives as an
    // empty text.
    const connectionStatus status = statusFrom(member(*json, "status"));
    const Json* name = member(*json, "deviceName");
    auto callback = self._listenDeviceState;
    if (callback) callback(status, name != nullptr && name->is_string() ? name->get<std::string>() : "");
  }

  // The answer names in the order they are compared.
  static const std::array<Row, 45>& rows() {
    // Built once, on the first call, and shared from then on. The count in the type must follow
    // the list: too many rows do not compile, but too few leave rows with an empty name and a null
    // handler at the end.
    static const std::array<Row, 45> table{{
        {"devices", &devices},
        {"endScan", &endScan},
        {"connect", &connect},
        {"QueryConnectedDevice", &queryConnectedDevice},
        {"getFirmware", &bytes<protocol_device_info, &PelkoSDK::firmware>},
        {"progress", &progress},
        {"success", &success},
        {"failure", &failure},
        {"failureArgument", &failureArgument},
        {"listenDeviceState", &listenDeviceState},
        {"bluetoothStatus", &bytes<protocol_connect_status_inquire_reply, &PelkoSDK::_bluetoothStatus>},
        {"getTime", &bytes<protocol_device_time_inquire_reply, &PelkoSDK::_time>},
        {"getLanguage", &bytes<protocol_language_inquire_reply, &PelkoSDK::_language>},
        {"getUserInfo", &bytes<protocol_user_info_operate, &PelkoSDK::_user>},
        {"getAlarm", &bytes<protocol_alarm_inquire_reply, &PelkoSDK::_alarm>},
        {"getDisturb", &bytes<protocol_disturb_inquire_reply, &PelkoSDK::disturb>},
        {"getScreen", &bytes<protocol_screen_brightness_inquire_reply, &PelkoSDK::screen>},
        {"getMonitor", &bytes<protocol_health_monitor_inquire_reply, &PelkoSDK::monitor>},
        {"getSleepMonitor", &bytes<protocol_sleep_monitor_inquire_reply, &PelkoSDK::sleepMonitor>},
        {"getWater", &bytes<protocol_drink_water_inquire_reply, &PelkoSDK::water>},
        {"getFindPhoneWatch", &bytes<protocol_find_phone_watch_inquire_reply, &PelkoSDK::findPhoneWatch>},
        {"getVoice", &bytes<protocol_voice_assistant_inquire_reply, &PelkoSDK::voice>},
        {"getWorldTime", &bytes<protocol_world_time_inquire_reply, &PelkoSDK::worldTime>},
        {"getStanding", &bytes<protocol_standing_remind_inquire_reply, &PelkoSDK::standing>},
        {"getMessageType", &bytes<protocol_message_notify_func_support_reply, &PelkoSDK::messageType>},
        {"getMessageApp", &bytes<protocol_message_notify_data_inquire_reply, &PelkoSDK::messageApp>},
        {"getMessageOnOff", &bytes<protocol_message_notify_switch_inquire_reply, &PelkoSDK::messageOnOff>},
        {"getCall", &bytes<protocol_call_switch_inquire_reply, &PelkoSDK::call>},
        {"getContacts", &bytes<protocol_frequent_contacts_inquire_reply, &PelkoSDK::contacts>},
        {"getCard", &bytes<protocol_quick_card_inquire_reply, &PelkoSDK::card>},
        {"getSportIdentification",
         &bytes<protocol_exercise_intelligent_recognition_inquire_reply, &PelkoSDK::sportIdentification>},
        {"getSportSub", &bytes<protocol_exercise_sporting_param_sort_inquire_reply, &PelkoSDK::sportSub>},
        {"getSportSort", &bytes<protocol_exercise_sport_mode_sort_inquire_reply, &PelkoSDK::sportSort>},
        {"getSportType", &bytes<protocol_exercise_sporting_param_sort_inquire_reply, &PelkoSDK::sportType>},
        {"getWatchDial", &bytes<protocol_watch_dial_plate_inquire_reply, &PelkoSDK::watchDial>},
        {"getActivityNewTimeData", &stored<std::vector<ActivityModel>, &PelkoSDK::activityClosure>},
        {"getSleepNewTimeData", &stored<std::vector<SleepModel>, &PelkoSDK::sleepClosure>},
        {"getHeartRateNewTimeData", &stored<std::vector<HeartRateModel>, &PelkoSDK::heartRateClosure>},
        {"getStressNewTimeData", &stored<std::vector<StressModel>, &PelkoSDK::stressClosure>},
        {"getNoiseNewTimeData", &stored<std::vector<NoiseModel>, &PelkoSDK::noiseClosure>},
        {"getSpoNewTimeData", &stored<std::vector<OxygenModel>, &PelkoSDK::oxygenClosure>},
        {"getSportRecord", &stored<std::vector<SportModel>, &PelkoSDK::sportsClosure>},
        {"getSportDetails", &stored<SportModel, &PelkoSDK::sportClosure>},
        {"getSportTimeData", &stored<std::vector<SportModel>, &PelkoSDK::sportsClosure>},
        {"delSportRecord", &stored<BaseDataModel, &PelkoSDK::_baseClosure>},
    }};
    return table;
  }
};

void PelkoSDK::handle(const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result) {
  // The result is never completed: the logic library reads no call result.
  (void)result;
  // Written before the lookup, so a call whose name matches no row still leaves its line.
  consoleLine("ios" + call.method);
  for (const Dispatch::Row& row : Dispatch::rows()) {
    // The match is exact, including case: "QueryConnectedDevice" is found only with its capital Q.
    // A name without a row falls out of the loop and nothing runs.
    if (row.name != call.method) continue;
    // No argument ends the call, except for "devices" (always answered) and
    // "endScan" (which reads none).
    if (call.arguments.isNull() && row.name != "devices" && row.name != "endScan") return;
    row.handler(*this, call.arguments);
    return;
  }
}

}  // namespace pelko::sdk
