// The bridge's request dispatcher under random calls, on a connected
// simulated watch (the engine's one-clock mode): names drawn from the 74 and
// near misses of them; arguments of every kind of the codec, nested and
// oversized; the wire bytes of each request's message filled at random; JSON
// texts for "upload" and "bindDevice" built from their keys.
//
// After each input: every call completed once, and every answer is one of
// the forms of the channel protocol: a failure JSON of exactly "code",
// "message" and "key" (a request key), a status JSON of "status" (0 to 6)
// and "deviceName", a success or failure key, a progress from 0 to 100, a
// scan list, a boolean connect, a getter's reply bytes that decode as its
// reply message, or a stored-data envelope of "code", "data" and "error".
// A hang is the fuzzer's time-out.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/support/channel_input.h"
#include "logic/bridge/pelko_channel.h"
#include "logic/tools/proto_codec.h"
#include "proto/alarm.pb.h"
#include "proto/call.pb.h"
#include "proto/card.pb.h"
#include "proto/contacts.pb.h"
#include "proto/deviceinfo.pb.h"
#include "proto/disturb.pb.h"
#include "proto/findphone.pb.h"
#include "proto/language.pb.h"
#include "proto/message.pb.h"
#include "proto/monitor.pb.h"
#include "proto/mtu.pb.h"
#include "proto/music.pb.h"
#include "proto/screen.pb.h"
#include "proto/sleepMonitor.pb.h"
#include "proto/sport.pb.h"
#include "proto/time.pb.h"
#include "proto/userinfo.pb.h"
#include "proto/voice.pb.h"
#include "proto/waterMonitor.pb.h"
#include "proto/watchdial.pb.h"
#include "proto/weather.pb.h"
#include "proto/wordtime.pb.h"
#include "tests/bridge/bridge_rig.h"

namespace {

using namespace std::chrono_literals;
using pelko::PelkoChannel;
using pelko::channel::Value;
using pelko::fuzz::ChannelInput;
using Descriptor = google::protobuf::Descriptor;
namespace pb = pelko::pb;

// abort is what makes the fuzzer report the input and keep it. Since this does not return, the
// checks below can test a pointer for null, call fail, and dereference it on the next line without
// an else.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bridge dispatcher: %s\n", what.c_str());
  std::abort();
}

// The request whose argument is the wire form of this message.
const std::map<std::string, const Descriptor*>& requestMessages() {
  // argumentFor looks requests up here by name; a request without a row still works but gets
  // random bytes instead of a filled message. setUserInfo takes the inquire_reply type while the
  // answer to getUserInfo is the operate type, crossed compared with setLanguage and getLanguage.
  static const std::map<std::string, const Descriptor*> table{
      {"firmwareReconnect", pb::mtu::protocol_connect_status_operate::descriptor()},
      {"setLanguage", pb::language::protocol_language_operate::descriptor()},
      {"setUserInfo", pb::userinfo::protocol_user_info_inquire_reply::descriptor()},
      {"setAlarm", pb::alarm::protocol_alarm_operate::descriptor()},
      {"setDisturb", pb::disturb::protocol_disturb_operate::descriptor()},
      {"setScreen", pb::screen::protocol_screen_brightness_operate::descriptor()},
      {"setMonitor", pb::monitor::protocol_health_monitor_operate::descriptor()},
      {"getMonitor", pb::monitor::protocol_health_monitor_operate::descriptor()},
      {"setSleepMonitor", pb::sleepmonitor::protocol_sleep_monitor_operate::descriptor()},
      {"setWater", pb::watermonitor::protocol_drink_water_operate::descriptor()},
      {"setFindPhoneWatch", pb::findphone::protocol_find_phone_watch_operate::descriptor()},
      {"setVoice", pb::voice::protocol_voice_assistant_operate::descriptor()},
      {"setWorldTime", pb::wordtime::protocol_world_time_operate::descriptor()},
      {"setMessageApp", pb::message::protocol_message_notify_data::descriptor()},
      {"setMessageOnOff", pb::message::protocol_message_notify_switch::descriptor()},
      {"setMusic", pb::music::protocol_music_control_operate::descriptor()},
      {"setWeather", pb::weather::protocol_weather_operate::descriptor()},
      {"setCall", pb::call::protocol_call_switch::descriptor()},
      {"setCallReminder", pb::call::protocol_call_remind::descriptor()},
      {"setCallState", pb::call::protocol_call_remind_status::descriptor()},
      {"setContacts", pb::contacts::protocol_frequent_contacts_operate::descriptor()},
      {"setCard", pb::card::protocol_quick_card_operate::descriptor()},
      {"setSportHeartRate", pb::sport::protocol_exercise_heart_rate_zone::descriptor()},
      {"setSportSort", pb::sport::protocol_exercise_sport_mode_sort::descriptor()},
      {"setSportSub", pb::sport::protocol_exercise_sporting_param_sort::descriptor()},
      {"setSportIdentification", pb::sport::protocol_exercise_intelligent_recognition::descriptor()},
      {"setWatchDial", pb::watchdial::protocol_watch_dial_plate_operate::descriptor()},
      {"delWatchDial", pb::watchdial::protocol_watch_dial_plate_operate::descriptor()},
  };
  return table;
}

// The getters' same-name answers: the message their bytes hold.
const std::map<std::string, const Descriptor*>& replyMessages() {
  // checkAnswer decodes a getter's bytes as the type given here. A new getter needs a row, or its
  // first answer ends in the "no answer of the protocol" failure. getSportType and getSportSub
  // share one reply type.
  static const std::map<std::string, const Descriptor*> table{
      {"getFirmware", pb::deviceinfo::protocol_device_info::descriptor()},
      {"bluetoothStatus", pb::mtu::protocol_connect_status_inquire_reply::descriptor()},
      {"getTime", pb::time::protocol_device_time_inquire_reply::descriptor()},
      {"getLanguage", pb::language::protocol_language_inquire_reply::descriptor()},
      {"getUserInfo", pb::userinfo::protocol_user_info_operate::descriptor()},
      {"getAlarm", pb::alarm::protocol_alarm_inquire_reply::descriptor()},
      {"getDisturb", pb::disturb::protocol_disturb_inquire_reply::descriptor()},
      {"getScreen", pb::screen::protocol_screen_brightness_inquire_reply::descriptor()},
      {"getMonitor", pb::monitor::protocol_health_monitor_inquire_reply::descriptor()},
      {"getSleepMonitor", pb::sleepmonitor::protocol_sleep_monitor_inquire_reply::descriptor()},
      {"getWater", pb::watermonitor::protocol_drink_water_inquire_reply::descriptor()},
      {"getFindPhoneWatch", pb::findphone::protocol_find_phone_watch_inquire_reply::descriptor()},
      {"getVoice", pb::voice::protocol_voice_assistant_inquire_reply::descriptor()},
      {"getWorldTime", pb::wordtime::protocol_world_time_inquire_reply::descriptor()},
      {"getMessageApp", pb::message::protocol_message_notify_data_inquire_reply::descriptor()},
      {"getMessageType", pb::message::protocol_message_notify_func_support_reply::descriptor()},
      {"getMessageOnOff", pb::message::protocol_message_notify_switch_inquire_reply::descriptor()},
      {"getCall", pb::call::protocol_call_switch_inquire_reply::descriptor()},
      {"getContacts", pb::contacts::protocol_frequent_contacts_inquire_reply::descriptor()},
      {"getCard", pb::card::protocol_quick_card_inquire_reply::descriptor()},
      {"getSportType", pb::sport::protocol_exercise_sporting_param_sort_inquire_reply::descriptor()},
      {"getSportSort", pb::sport::protocol_exercise_sport_mode_sort_inquire_reply::descriptor()},
      {"getSportSub", pb::sport::protocol_exercise_sporting_param_sort_inquire_reply::descriptor()},
      {"getSportIdentification", pb::sport::protocol_exercise_intelligent_recognition_inquire_reply::descriptor()},
      {"getWatchDial", pb::watchdial::protocol_watch_dial_plate_inquire_reply::descriptor()},
  };
  return table;
}

const std::set<std::string> kStoredAnswers = {
    "getActivityNewTimeData", "getSleepNewTimeData", "getHeartRateNewTimeData", "getStressNewTimeData",
    "getNoiseNewTimeData",    "getSpoNewTimeData",   "getSportRecord",          "getSportDetails",
    "getSportTimeData",       "delSportRecord"};

// Handed to in.json wherever a field gets a random value in place of a well-formed one.
constexpr std::string_view kJsonKeys[] = {"fileName", "fileData", "bindType", "address", "pairCode", "code",
                                          "data", "key", "id", "type"};

// Lives across all inputs, so state left by one input is still there for the next. The invariant
// at the end of each input is calls == rig->results.size(); both are running totals, not counts
// per input.
struct Fixture {
  // Views, not copies: the text behind requestName must live as long as the fixture.
  std::vector<std::string_view> names;
  std::set<std::string> keys;  // the request keys
  std::unique_ptr<pelko::testing::BridgeRig> rig;
  std::size_t calls = 0;  // requests sent; each completes once

  Fixture() {
    for (std::size_t i = 0; i < PelkoChannel::kRequestCount; ++i) {
      names.push_back(PelkoChannel::requestName(i));
      keys.emplace(PelkoChannel::requestName(i));
    }
    // bindDevice is requested under one name but answered under the key "bindingDevice". The swap
    // touches only keys, so names still offers "bindDevice" for requests, while an answer that
    // gives "bindDevice" as its key is a failure.
    keys.erase("bindDevice");
    keys.insert("bindingDevice");
    pelko::testing::BridgeRigOptions o;
    o.health = {};
    rig = std::make_unique<pelko::testing::BridgeRig>(o);
    connect();
  }

  // Also called between inputs, when an earlier one left the watch disconnected. The order
  // matters: the baseline is read only after binding, so whatever completions the set-up added are
  // already counted.
  void connect() {
    if (!rig->connectWatch()) fail("the watch does not connect");
    rig->bindWatch();
    // With 12 results after binding, calls starts at 12, and three fuzzed requests must bring both
    // totals to 15.
    calls = rig->results.size();
    // Drops the answers of the set-up, so that checkAnswer sees only those that come after it.
    rig->take();
  }
};

// One fixture for the whole run, destroyed when the process exits (a run
// that ends at its time or count): its rig then stops the engine and removes
// its temporary home ($TMPDIR, else /tmp).
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Picks one of six argument shapes. The name matters only in case 1; the other shapes go to
// whatever request was drawn, so a date list can reach setAlarm. The order and ranges of the draws
// decide what an input means: changing them gives saved inputs another meaning. Once the data runs
// out, ConsumeIntegralInRange returns its lower bound, so the choice falls on case 0.
Value argumentFor(ChannelInput& in, const std::string& name) {
  FuzzedDataProvider& p = in.provider();
  const auto message = requestMessages().find(name);
  switch (p.ConsumeIntegralInRange(0, 5)) {
    case 0: return in.anyValue();
    case 1:
      if (message != requestMessages().end()) {
        // The prototype belongs to the factory and must not be deleted; New() gives a fresh
        // message that the caller owns, hence the unique_ptr.
        std::unique_ptr<google::protobuf::Message> m(
            google::protobuf::MessageFactory::generated_factory()->GetPrototype(message->second)->New());
        return Value(in.messageBytes(*m));
      }
      return Value(in.bytes(64));
    case 2: {
      // The JSON of "upload" or "bindDevice", near its shape.
      nlohmann::ordered_json j = nlohmann::ordered_json::object();
      // Chooses the "upload" fields or the "bindDevice" fields, without regard to the request's
      // name. Each field is then either near its proper form or a random JSON value.
      if (p.ConsumeBool()) {
        j["fileName"] = p.ConsumeBool() ? nlohmann::ordered_json(p.ConsumeRandomLengthString(80)) : in.json(kJsonKeys, 1);
        nlohmann::ordered_json data = nlohmann::ordered_json::array();
        const int n = p.ConsumeIntegralInRange(0, 300);
        for (int i = 0; i < n; ++i) {
          // About one element in 21 is arbitrary JSON instead of a byte from 0 to 255, so a full
          // list of 300 holds some 14 of them, while short lists often hold bytes alone.
          data.push_back(p.ConsumeIntegralInRange(0, 20) == 0 ? in.json(kJsonKeys, 0)
                                                              : nlohmann::ordered_json(p.ConsumeIntegral<std::uint8_t>()));
        }
        j["fileData"] = data;
      } else {
        j["bindType"] = p.ConsumeBool() ? nlohmann::ordered_json(p.ConsumeIntegralInRange(-1, 4)) : in.json(kJsonKeys, 1);
        j["address"] = p.ConsumeBool() ? nlohmann::ordered_json(nullptr) : in.json(kJsonKeys, 1);
        j["pairCode"] = p.ConsumeBool() ? nlohmann::ordered_json(p.ConsumeRandomLengthString(12)) : in.json(kJsonKeys, 1);
      }
      // ordered_json keeps insertion order, so the key removed is "fileName" or "bindType". Both
      // branches have set at least two keys, so begin() is a valid element to erase.
      if (p.ConsumeBool()) j.erase(j.begin());
      return Value(in.mutateText(ChannelInput::dump(j)));
    }
    case 3: {
      // A date range, maybe with a sport type.
      const char* dates[] = {"2026-12-01", "2026-12-21", "2026-12-21 10:00:00", "2026-02-30", "", "x"};
      // The two draws are independent, so the range may run backwards, as from "2026-12-21" to
      // "2026-12-01". Braces evaluate their elements left to right, so the same input gives the
      // same list under every compiler.
      Value::List list{Value(dates[p.ConsumeIntegralInRange(0, 5)]), Value(dates[p.ConsumeIntegralInRange(0, 5)])};
      if (p.ConsumeBool()) list.push_back(Value::integer(p.ConsumeIntegralInRange<std::int64_t>(-1, 1001)));
      return Value(std::move(list));
    }
    case 4: return Value::integer(p.ConsumeIntegralInRange<std::int64_t>(-2, 1001));
    default: return Value("");
  }
}

// Picks the check by the answer's name and aborts at the first mismatch. The argument's
// description is cut to 200 characters, to keep the report short for oversized values.
void checkAnswer(const Fixture& f, const pelko::testing::Answer& a) {
  const std::string where = "answer \"" + a.name + "\" " + describe(a.argument).substr(0, 200);
  const std::string* text = a.argument.asText();
  const auto json = [&]() {
    if (text == nullptr) fail(where + ": not a text");
    // With exceptions turned off by the last argument, bad text yields a discarded value, which
    // the next line reports along with the answer's name instead of ending in an uncaught
    // exception.
    auto j = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (j.is_discarded()) fail(where + ": not JSON");
    return j;
  };
  if (a.name == "failureArgument") {
    const auto j = json();
    // Exactly three keys, so the two steps of the iterator below stay inside the object. The keys
    // are compared by position: the same fields with "message" before "code" fail.
    if (!j.is_object() || j.size() != 3) fail(where + ": not an object of three keys");
    auto it = j.begin();
    if (it.key() != "code" || !it->is_number_integer()) fail(where + ": code");
    ++it;
    if (it.key() != "message" || !it->is_string()) fail(where + ": message");
    ++it;
    if (it.key() != "key" || !it->is_string() || !f.keys.count(it->get<std::string>())) fail(where + ": key");
  } else if (a.name == "listenDeviceState") {
    const auto j = json();
    if (!j.is_object() || j.size() != 2 || j.begin().key() != "status") fail(where + ": not a status");
    const auto& status = j["status"];
    // The type is tested first because get<int> throws on a text. Both ends, 0 and 6, are
    // accepted.
    if (!status.is_number_integer() || status.get<int>() < 0 || status.get<int>() > 6) fail(where + ": status");
    if (!j["deviceName"].is_string()) fail(where + ": deviceName");
  } else if (a.name == "success" || a.name == "failure") {
    // The argument is the bare key, not JSON.
    if (text == nullptr || !f.keys.count(*text)) fail(where + ": no request key");
    // Only these two requests may report through a plain "failure". One that names "upload" aborts
    // although the key is known, since other requests must fail through "failureArgument".
    if (a.name == "failure" && *text != "sync" && *text != "bindingDevice") fail(where + ": a failure of another key");
  } else if (a.name == "progress") {
    const auto p = a.argument.asInteger();
    if (!p || *p < 0 || *p > 100) fail(where + ": progress");
  } else if (a.name == "devices") {
    if (!json().is_array()) fail(where + ": no list");
  } else if (a.name == "connect") {
    // asBool gives a pointer, so this accepts false as well as true and rejects only other kinds
    // of value.
    if (a.argument.asBool() == nullptr) fail(where + ": no boolean");
  } else if (const auto reply = replyMessages().find(a.name); reply != replyMessages().end()) {
    const auto* bytes = a.argument.asBytes();
    if (bytes == nullptr) fail(where + ": no bytes");
    std::unique_ptr<google::protobuf::Message> m(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(reply->second)->New());
    // Tests only that the bytes decode into a fresh message of the expected type; the field values
    // are not compared with anything.
    if (!pelko::proto_codec::decodeInto(*m, pelko::proto_codec::ByteView(bytes->data(), bytes->size()))) {
      fail(where + ": bytes that do not decode");
    }
  } else if (kStoredAnswers.count(a.name)) {
    const auto j = json();
    // Presence is enough here: the types of the three values and any further keys are not checked.
    if (!j.is_object() || !j.contains("code") || !j.contains("data") || !j.contains("error")) {
      fail(where + ": not an envelope");
    }
  } else {
    // A new kind of answer needs a branch above, or it stops the run here.
    fail(where + ": no answer of the protocol");
  }
}

}  // namespace

// Sends up to eight requests with random pauses, lets the simulated time run on, then compares the
// totals and checks the collected answers. The totals come first, so a lost completion is reported
// before any malformed answer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = fixture();
  // Tested only between inputs: if the watch drops during the loop, the remaining requests of this
  // input run against a disconnected watch.
  if (f.rig->central.connectionState(f.rig->watch.identifier()) != pelko::BleConnectionState::connected) f.connect();
  FuzzedDataProvider provider(data, size);
  // Holds the same provider as the direct draw in the loop, so both consume one stream of bytes
  // and their order matters.
  ChannelInput in(provider);
  for (int calls = 0; calls < 8 && in.more(); ++calls) {
    const std::string name = in.name(f.names);
    const Value argument = argumentFor(in, name);
    f.rig->request(name, argument);
    ++f.calls;
    // Up to 20 seconds of the rig's clock. A draw of 0 lets the next request start while this one
    // may still be pending, which is how overlapping calls arise.
    f.rig->advance(std::chrono::milliseconds(provider.ConsumeIntegralInRange(0, 20000)));
  }
  // Time for the requests still pending to finish. One that needs more than 60 simulated seconds
  // after the last pause counts as not completed.
  f.rig->advance(60s);
  // Tests for inequality, so it catches both directions: with 15 sent, 14 results mean a
  // completion is missing and 16 that there is one too many.
  if (f.rig->results.size() != f.calls) {
    fail(std::to_string(f.calls) + " calls, " + std::to_string(f.rig->results.size()) + " completed");
  }
  // take() also empties the rig's list, so the next input does not check these answers again.
  for (const auto& a : f.rig->take()) checkAnswer(f, a);
  return 0;
}
