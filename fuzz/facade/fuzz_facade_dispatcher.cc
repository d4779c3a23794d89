// The facade's answer dispatcher under random incoming calls: the 45 answer
// names and near misses of them, arguments of every kind of the codec (nested
// and oversized), JSON texts near the result models' shapes and the status,
// failure and scan answers, and wire bytes near the reply messages'.
//
// One facade (deterministic mode, a scripted logic side) with a recording
// callback in every slot and table entry the request methods fill. After each
// call: at most one callback ran (exactly one for "devices"); it is the
// callback the name routes to (a success, failure or failure-argument entry:
// the one of the call's key), with a value of its type that encodes and
// decodes again; and the console holds the "ios" line and at most the one
// error line (one per row left out of a list, or per scan element). A
// stored-data answer's text is also read the facade's fast way and the
// thorough way, which agree wherever the fast way takes it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/support/channel_input.h"
#include "sdk/proto/message_api.h"
#include "tests/facade/scripted_facade.h"
#include "tests/support/fast_reading.h"

namespace {

using namespace pelko::sdk;
using pelko::channel::Value;
using pelko::fuzz::ChannelInput;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "facade dispatcher: %s\n", what.c_str());
  std::abort();
}

const std::string kError = "Error converting string to dictionary: ";

// The 45 answer names, in the dispatcher's order.
constexpr std::string_view kAnswerNames[] = {
    "devices", "endScan", "connect", "QueryConnectedDevice", "getFirmware", "progress", "success", "failure",
    "failureArgument", "listenDeviceState", "bluetoothStatus", "getTime", "getLanguage", "getUserInfo", "getAlarm",
    "getDisturb", "getScreen", "getMonitor", "getSleepMonitor", "getWater", "getFindPhoneWatch", "getVoice",
    "getWorldTime", "getStanding", "getMessageType", "getMessageApp", "getMessageOnOff", "getCall", "getContacts",
    "getCard", "getSportIdentification", "getSportSub", "getSportSort", "getSportType", "getWatchDial",
    "getActivityNewTimeData", "getSleepNewTimeData", "getHeartRateNewTimeData", "getStressNewTimeData",
    "getNoiseNewTimeData", "getSpoNewTimeData", "getSportRecord", "getSportDetails", "getSportTimeData",
    "delSportRecord"};

// The keys a success, failure or failure-argument answer may name.
constexpr std::string_view kKeys[] = {
    "disconnect", "sync", "upload", "bindingDevice", "bindDevice", "firmwareReconnect", "syncTime", "setSystem",
    "getFirmware", "bluetoothStatus", "getTime", "getLanguage", "getUserInfo", "getAlarm", "getDisturb",
    "getScreen", "getMonitor", "getSleepMonitor", "getWorldTime", "getMessageOnOff", "getCall", "getContacts",
    "getSportType", "getSportSort", "getSportSub", "getSportIdentification", "getWatchDial", "setLanguage",
    "setUserInfo", "setAlarm", "setDisturb", "setScreen", "setMonitor", "setSleepMonitor", "setWorldTime",
    "setMessageOnOff", "setWeather", "setCall", "setContacts", "setSportHeartRate", "setSportSort", "setSportSub",
    "setSportIdentification", "setWatchDial", "delWatchDial", "getWater", ""};

// Keys of the JSON the dispatcher and the result models read.
constexpr std::string_view kJsonKeys[] = {
    "code", "data", "error", "message", "key", "status", "deviceName", "device", "id", "name", "type", "rssi",
    "advertisementData", "creat_time", "datas", "hr_interval", "wear_time", "step_count", "get_up_date",
    "fall_asleep_time", "get_up_time", "stage", "duration", "startTime", "endTime", "sportType", "value", "min",
    "max", "average", "silent_hr", "raisedHr", "offset", "offset_last", "total_step", "veryHigh", "creatTime",
    "vozmax", "trailData", "kmPaceItem", "hrValueItem", "sleep_score", "total_sleep_time_mins", "distance",
    "latitude", "longitude", "low", "usual", "higher"};

struct Event {
  std::string tag;
  std::string detail;  // the value as text, or what was wrong with it
};

// A callback checks its own value and writes one event.
struct Harness {
  pelko::sdk::testing::ScriptedFacade<> facade;
  std::vector<Event> events;

  template <class M>
  PelkoSDK::ModelCallback<M> model(std::string tag) {
    return [this, tag](const M& m) {
      auto again = decode<M>(encode(m));
      if (!again || *again != m) fail(tag + ": the message does not decode from its own bytes");
      events.push_back({tag, protoMessageName(m)});
    };
  }
  template <class T>
  PelkoSDK::AnswerCallback<T> answer(std::string tag) {
    return [this, tag](std::shared_ptr<BaseModel<T>> m) {
      if (!m) fail(tag + ": no model");
      auto again = BaseModel<T>::fromJsonText(m->toJsonText());
      if (!again) fail(tag + ": the model does not decode from its own text");
      events.push_back({tag, m->toJsonText()});
    };
  }
  PelkoSDK::SuccessCallback ok(std::string tag) {
    return [this, tag] { events.push_back({tag, ""}); };
  }
  PelkoSDK::FailureArgumentCallback failArg(std::string key) {
    return [this, key](std::int64_t code, const std::string& message) {
      events.push_back({"FA:" + key, std::to_string(code) + " " + message});
    };
  }

  Harness() {
    PelkoSDK& s = facade.sdk();
    s.scan(5, [this](std::vector<std::shared_ptr<ScanDeviceModel>> list) {
      for (const auto& d : list) {
        if (!d || !ScanDeviceModel::fromJsonText(d->toJsonText())) fail("devices: a scan model does not decode");
      }
      events.push_back({"devices", std::to_string(list.size())});
    }, ok("endScan"));
    s.connect("ID", [this](bool b) { events.push_back({"connect", b ? "true" : "false"}); });
    s.listenDeviceState([this](connectionStatus status, const std::string& name) {
      const auto raw = rawValue(status);
      if (raw < 0 || raw > 6) fail("listenDeviceState: status " + std::to_string(raw));
      events.push_back({"state", std::to_string(raw) + " " + name});
    });
    s.disconnect(ok("S:disconnect"), failArg("disconnect"));
    s.sync([this](std::int64_t p) { events.push_back({"progress", std::to_string(p)}); }, ok("S:sync"),
           ok("F:sync"));
    s.bindingDevice(BindType::binNormal, "ID", std::nullopt, ok("S:bindingDevice"), ok("F:bindingDevice"));
    s.firmwareReconnect(true, ok("S:firmwareReconnect"), failArg("firmwareReconnect"));
    s.syncTime(ok("S:syncTime"), failArg("syncTime"));
    s.setSystem(1, ok("S:setSystem"), failArg("setSystem"));
    s.getFirmware(model<protocol_device_info>("getFirmware"), failArg("getFirmware"));
    s.bluetoothStatus(model<protocol_connect_status_inquire_reply>("bluetoothStatus"), failArg("bluetoothStatus"));
    s.getTime(model<protocol_device_time_inquire_reply>("getTime"), failArg("getTime"));
    s.getLanguage(model<protocol_language_inquire_reply>("getLanguage"), failArg("getLanguage"));
    s.getUserInfo(model<protocol_user_info_operate>("getUserInfo"), failArg("getUserInfo"));
    s.getAlarm(alarmAgain(), failArg("getAlarm"));
    s.getDisturb(model<protocol_disturb_inquire_reply>("getDisturb"), failArg("getDisturb"));
    s.getScreen(model<protocol_screen_brightness_inquire_reply>("getScreen"), failArg("getScreen"));
    s.getMonitor({}, model<protocol_health_monitor_inquire_reply>("getMonitor"), failArg("getMonitor"));
    s.getSleepMonitor(model<protocol_sleep_monitor_inquire_reply>("getSleepMonitor"), failArg("getSleepMonitor"));
    s.getWorldTime(model<protocol_world_time_inquire_reply>("getWorldTime"), failArg("getWorldTime"));
    s.getMessageOnOff(model<protocol_message_notify_switch_inquire_reply>("getMessageOnOff"),
                      failArg("getMessageOnOff"));
    s.getCall(model<protocol_call_switch_inquire_reply>("getCall"), failArg("getCall"));
    s.getContacts(model<protocol_frequent_contacts_inquire_reply>("getContacts"), failArg("getContacts"));
    s.getSportType(model<protocol_exercise_sporting_param_sort_inquire_reply>("getSportType"),
                   failArg("getSportType"));
    s.getSportSort(model<protocol_exercise_sport_mode_sort_inquire_reply>("getSportSort"), failArg("getSportSort"));
    s.getSportSub(model<protocol_exercise_sporting_param_sort_inquire_reply>("getSportSub"), failArg("getSportSub"));
    s.getSportIdentification(model<protocol_exercise_intelligent_recognition_inquire_reply>("getSportIdentification"),
                             failArg("getSportIdentification"));
    s.getWatchDial(model<protocol_watch_dial_plate_inquire_reply>("getWatchDial"), failArg("getWatchDial"));
    s.setLanguage(language{}, ok("S:setLanguage"), failArg("setLanguage"));
    s.setUserInfo({}, ok("S:setUserInfo"), failArg("setUserInfo"));
    s.setAlarm({}, ok("S:setAlarm"), failArg("setAlarm"));
    s.setDisturb({}, ok("S:setDisturb"), failArg("setDisturb"));
    s.setScreen({}, ok("S:setScreen"), failArg("setScreen"));
    s.setMonitor({}, ok("S:setMonitor"), failArg("setMonitor"));
    s.setSleepMonitor({}, ok("S:setSleepMonitor"), failArg("setSleepMonitor"));
    s.setWorldTime({}, ok("S:setWorldTime"), failArg("setWorldTime"));
    s.setMessageOnOff({}, ok("S:setMessageOnOff"), failArg("setMessageOnOff"));
    s.setWeather({}, ok("S:setWeather"), failArg("setWeather"));
    s.setCall({}, ok("S:setCall"), failArg("setCall"));
    s.setContacts({}, ok("S:setContacts"), failArg("setContacts"));
    s.setSportHeartRate({}, ok("S:setSportHeartRate"), failArg("setSportHeartRate"));
    s.setSportSort({}, ok("S:setSportSort"), failArg("setSportSort"));
    s.setSportSub({}, ok("S:setSportSub"), failArg("setSportSub"));
    s.setSportIdentification({}, ok("S:setSportIdentification"), failArg("setSportIdentification"));
    s.setWatchDial({}, ok("S:setWatchDial"), failArg("setWatchDial"));
    s.delWatchDial({}, ok("S:delWatchDial"), failArg("delWatchDial"));
    s.upload("f", {}, [this](std::int64_t p) { events.push_back({"progress", std::to_string(p)}); }, ok("S:upload"),
             failArg("upload"));
    s.getActivityNewTimeData("a", "b", answer<std::vector<ActivityModel>>("getActivityNewTimeData"));
    s.getSleepNewTimeData("a", "b", answer<std::vector<SleepModel>>("getSleepNewTimeData"));
    s.getHeartRateNewTimeData("a", "b", answer<std::vector<HeartRateModel>>("getHeartRateNewTimeData"));
    s.getStressNewTimeData("a", "b", answer<std::vector<StressModel>>("getStressNewTimeData"));
    s.getNoiseNewTimeData("a", "b", answer<std::vector<NoiseModel>>("getNoiseNewTimeData"));
    s.getSpoNewTimeData("a", "b", answer<std::vector<OxygenModel>>("getSpoNewTimeData"));
    s.getSportRecord(std::nullopt, answer<std::vector<SportModel>>("sports"));
    s.getSportDetails(1, answer<SportModel>("getSportDetails"));
    s.delSportRecord(1, answer<BaseDataModel>("delSportRecord"));
    facade.takeRequests();
    facade.takeConsole();
  }

  // The alarm's callback asks again from inside itself: the new callback is
  // stored while the running one completes.
  PelkoSDK::ModelCallback<protocol_alarm_inquire_reply> alarmAgain() {
    auto inner = model<protocol_alarm_inquire_reply>("getAlarm");
    return [this, inner](const protocol_alarm_inquire_reply& m) {
      inner(m);
      facade.sdk().getAlarm(alarmAgain(), failArg("getAlarm"));
    };
  }
};

// The tag of the callback a call routes to ("" none, for a name no request
// fills), and whether the name's handling reads rows of a list.
std::string receiver(const std::string& name, const Value& argument) {
  static const std::map<std::string, std::string, std::less<>> plain = [] {
    std::map<std::string, std::string, std::less<>> m;
    for (std::string_view n : kAnswerNames) m.emplace(n, n);
    m["devices"] = "devices";
    m["listenDeviceState"] = "state";
    m["getSportTimeData"] = "sports";
    m["getSportRecord"] = "sports";
    for (const char* never : {"QueryConnectedDevice", "getWater", "getFindPhoneWatch", "getVoice", "getStanding",
                              "getMessageType", "getMessageApp", "getCard"}) {
      m[never] = "";
    }
    return m;
  }();
  if (name == "success" || name == "failure") {
    const std::string* key = argument.asText();
    return key ? (name == "success" ? "S:" : "F:") + *key : "";
  }
  const auto it = plain.find(name);
  return it == plain.end() ? "" : it->second;
}

bool isAnswerName(const std::string& name) {
  for (std::string_view n : kAnswerNames) {
    if (n == name) return true;
  }
  return false;
}

Value argumentFor(ChannelInput& in) {
  FuzzedDataProvider& p = in.provider();
  switch (p.ConsumeIntegralInRange(0, 9)) {
    case 0: return in.anyValue();
    case 1: return Value(in.jsonText(kJsonKeys));
    case 2: {
      // An answer envelope {"code", "data", "error"} with rows.
      nlohmann::ordered_json envelope;
      envelope["code"] = p.ConsumeIntegralInRange(-2, 2);
      nlohmann::ordered_json rows = nlohmann::ordered_json::array();
      const int n = p.ConsumeIntegralInRange(0, 4);
      for (int i = 0; i < n; ++i) rows.push_back(in.json(kJsonKeys, 3));
      envelope["data"] = p.ConsumeBool() ? rows : in.json(kJsonKeys, 2);
      envelope["error"] = "";
      return Value(in.mutateText(ChannelInput::dump(envelope)));
    }
    case 3: {
      // A failure or status answer.
      nlohmann::ordered_json j;
      if (p.ConsumeBool()) {
        j["code"] = in.json(kJsonKeys, 1);
        j["message"] = in.json(kJsonKeys, 1);
        j["key"] = p.ConsumeBool() ? nlohmann::ordered_json(std::string(kKeys[p.ConsumeIntegralInRange<std::size_t>(
                                          0, std::size(kKeys) - 1)]))
                                    : in.json(kJsonKeys, 1);
      } else {
        j["status"] = in.json(kJsonKeys, 1);
        j["deviceName"] = in.json(kJsonKeys, 1);
      }
      return Value(in.mutateText(ChannelInput::dump(j)));
    }
    case 4: {
      // Wire bytes of a reply message of a row's type (filled through the
      // facade's own schema), mutated.
      static const google::protobuf::Descriptor* const types[] = {
          protocol_device_info::descriptor(), protocol_connect_status_inquire_reply::descriptor(),
          protocol_device_time_inquire_reply::descriptor(), protocol_language_inquire_reply::descriptor(),
          protocol_user_info_operate::descriptor(), protocol_alarm_inquire_reply::descriptor(),
          protocol_disturb_inquire_reply::descriptor(), protocol_screen_brightness_inquire_reply::descriptor(),
          protocol_health_monitor_inquire_reply::descriptor(), protocol_sleep_monitor_inquire_reply::descriptor(),
          protocol_drink_water_inquire_reply::descriptor(), protocol_world_time_inquire_reply::descriptor(),
          protocol_message_notify_func_support_reply::descriptor(),
          protocol_message_notify_switch_inquire_reply::descriptor(), protocol_call_switch_inquire_reply::descriptor(),
          protocol_frequent_contacts_inquire_reply::descriptor(), protocol_quick_card_inquire_reply::descriptor(),
          protocol_exercise_intelligent_recognition_inquire_reply::descriptor(),
          protocol_exercise_sporting_param_sort_inquire_reply::descriptor(),
          protocol_exercise_sport_mode_sort_inquire_reply::descriptor(),
          protocol_watch_dial_plate_inquire_reply::descriptor()};
      const auto* d = types[p.ConsumeIntegralInRange<std::size_t>(0, std::size(types) - 1)];
      std::unique_ptr<google::protobuf::Message> m(
          google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
      return Value(in.messageBytes(*m));
    }
    case 5: return Value(in.bytes(128));
    case 6: return Value(std::string(kKeys[p.ConsumeIntegralInRange<std::size_t>(0, std::size(kKeys) - 1)]));
    case 7: {
      // A scan list.
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      const int n = p.ConsumeIntegralInRange(0, 4);
      for (int i = 0; i < n; ++i) {
        nlohmann::ordered_json d;
        d["device"] = {{"id", in.json(kJsonKeys, 1)}, {"name", in.json(kJsonKeys, 1)}, {"type", in.json(kJsonKeys, 1)}};
        d["rssi"] = in.json(kJsonKeys, 1);
        d["advertisementData"] = in.json(kJsonKeys, 1);
        list.push_back(p.ConsumeBool() ? d : in.json(kJsonKeys, 2));
      }
      return Value(in.mutateText(ChannelInput::dump(list)));
    }
    case 8: return p.ConsumeBool() ? Value(p.ConsumeIntegral<std::int32_t>()) : Value(p.ConsumeIntegral<std::int64_t>());
    default: return Value(p.ConsumeBool());
  }
}

// How many rows a text holds: the elements of a top-level array, or of the
// "data" array of an object (0 when it is neither).
std::size_t rowsIn(const Value& argument) {
  const std::string* text = argument.asText();
  if (text == nullptr) return 0;
  const auto j = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (j.is_array()) return j.size();
  if (j.is_object()) {
    const auto it = j.find("data");
    if (it != j.end() && it->is_array()) return it->size();
  }
  return 0;
}

void check(Harness& h, const std::string& name, const Value& argument) {
  const auto events = std::exchange(h.events, {});
  const auto console = h.facade.takeConsole();
  const std::string where = "\"" + name + "\" with " + pelko::channel::describe(argument).substr(0, 200);
  // The console: the "ios" line first (when the call arrived), then error
  // lines only.
  std::size_t errors = 0;
  for (std::size_t i = 0; i < console.size(); ++i) {
    if (i == 0) {
      // (A name that is no valid UTF-8 is printed with replacement characters.)
      if (console[0].rfind("ios", 0) != 0) fail(where + ": first console line " + console[0]);
      continue;
    }
    if (console[i].rfind(kError, 0) != 0) fail(where + ": console line " + console[i]);
    ++errors;
  }
  const bool arrived = !console.empty();
  if (!arrived && !events.empty()) fail(where + ": a callback without the call");
  if (events.size() > 1) fail(where + ": " + std::to_string(events.size()) + " callbacks");
  const bool answer = isAnswerName(name);
  if (!answer) {
    if (!events.empty() || errors > 0) fail(where + ": an unknown name had an effect");
    return;
  }
  const std::size_t rows = rowsIn(argument);
  if (errors > std::max<std::size_t>(1, rows)) fail(where + ": " + std::to_string(errors) + " error lines");
  if (name == "devices") {
    if (arrived && events.size() != 1) fail(where + ": the scan list was not delivered once");
  }
  if (events.empty()) return;
  const Event& e = events.front();
  std::string want = receiver(name, argument);
  if (name == "failureArgument") {
    // The key of the entry that ran must be the text's "key".
    const auto j = nlohmann::ordered_json::parse(*argument.asText(), nullptr, false);
    if (j.is_object() && j.contains("key") && j["key"].is_string()) want = "FA:" + j["key"].get<std::string>();
    else want = e.tag;  // a reading this harness cannot repeat; the tag says which entry
    if (e.tag.rfind("FA:", 0) != 0) fail(where + ": reached " + e.tag);
  }
  if (e.tag != want) fail(where + ": reached " + e.tag + ", routes to " + (want.empty() ? "nothing" : want));
  if (argument.isNull() && name != "devices" && name != "endScan") fail(where + ": a callback without an argument");
  if (name == "progress" && e.detail != std::to_string(argument.asInteger().value_or(-999999))) {
    fail(where + ": progress " + e.detail);
  }
  if (name == "connect" && (!argument.asBool() || e.detail != (*argument.asBool() ? "true" : "false"))) {
    fail(where + ": connect " + e.detail);
  }
  if (rows == 0 && errors > 0 && name != "devices") fail(where + ": an error line and a callback");
}

void checkFastReading(const std::string& name, const Value& argument) {
  const std::string* text = argument.asText();
  if (text == nullptr) return;
  const std::string verdict = pelko::testing::fastAgainstThoroughAs(name, *text);
  if (!verdict.empty() && verdict != "fast" && verdict != "thorough") fail("\"" + name + "\": " + verdict);
}

// One harness for the whole run, destroyed when the process exits (a run
// that ends at its time or count): its facade then stops and its temporary
// home ($TMPDIR, else /tmp) is removed.
Harness& harness() {
  static Harness h;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Harness& h = harness();
  FuzzedDataProvider provider(data, size);
  ChannelInput in(provider);
  for (int calls = 0; calls < 16 && in.more(); ++calls) {
    const std::string name = in.name(kAnswerNames);
    const Value argument = argumentFor(in);
    h.facade.answer(name, argument);
    check(h, name, argument);
    checkFastReading(name, argument);
  }
  h.facade.takeRequests();  // what the callbacks asked again
  return 0;
}
