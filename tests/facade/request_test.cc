// The request methods against a scripted logic side: what each of the 61
// sends (name and argument, typed bytes exact, JSON member by member), which
// answers reach the callbacks it stored, and the request conventions.
#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "tests/facade/recorder.h"
#include "tests/facade/scripted_facade.h"

namespace pelko::sdk {
namespace {

using channel::Value;
using testing::Recorder;
using testing::ScriptedFacade;
using testing::taggedMessage;
using Bytes = std::vector<std::uint8_t>;

// Fixes the width at 64 bits. Some progress answers use std::int32_t instead, so both integer
// widths are covered.
Value i64(std::int64_t n) { return Value(n); }
Value text(const std::string& s) { return Value(s); }
// The argument is one JSON text, not a map. Its `key` selects whose failure callback is called: it
// is the name under which the request stored its callbacks, which for bindingDevice differs from
// the channel name "bindDevice".
Value failureArgument(std::int64_t code, const std::string& message, const std::string& key) {
  return Value(nlohmann::ordered_json{{"code", code}, {"message", message}, {"key", key}}.dump());
}
// The wire form of taggedMessage() for whatever type, so one constant serves every case that sends
// a tagged message.
const Bytes kTagged{0xf8, 0x07, 0x01};

// One row of the table. Rows are filled by position, so a new field belongs at the end with a
// default, or every row has to change.
struct RequestCase {
  std::string label;
  std::function<void(PelkoSDK&, Recorder&)> call;
  std::string name;  // "" when nothing is sent
  Value argument;
  bool json = false;  // the argument is a JSON text, compared member by member
  // Calls made from the logic side after the request, in this order.
  std::vector<std::pair<std::string, Value>> answers;
  // The complete list of expected events. An answer that reaches no callback adds nothing here:
  // the binNormal row has three answers but two events, because "success" with "bindDevice"
  // matches no stored key.
  std::vector<std::string> events;
};

// A getter sends an empty text and gets its model back as a call under its own name. The failure
// is delivered after the model and still arrives, which shows that the first answer does not clear
// the stored callbacks. `Reply` is deduced from the method pointer.
template <class Reply>
RequestCase getterCase(const std::string& name,
                       void (PelkoSDK::*method)(PelkoSDK::ModelCallback<Reply>, PelkoSDK::FailureArgumentCallback)) {
  const std::string type = Reply::descriptor()->name();
  return RequestCase{name,
                     [method](PelkoSDK& sdk, Recorder& r) { (sdk.*method)(r.model<Reply>(), r.fail()); },
                     name,
                     text(""),
                     false,
                     {{name, Value(encode(taggedMessage<Reply>()))}, {"failureArgument", failureArgument(-1, "超时", name)}},
                     {"model " + type + " f8 07 01", "fail -1 超时"}};
}

// A setter sends the encoded message, and success comes back under the shared name "success" with
// the method's name as its text. The tagged message proves that the bytes pass through unchanged,
// including a field the schema lacks.
template <class M>
RequestCase setterCase(const std::string& name,
                       void (PelkoSDK::*method)(const M&, PelkoSDK::SuccessCallback,
                                                PelkoSDK::FailureArgumentCallback)) {
  return RequestCase{name,
                     [method](PelkoSDK& sdk, Recorder& r) { (sdk.*method)(taggedMessage<M>(), r.ok(), r.fail()); },
                     name,
                     Value(kTagged),
                     false,
                     {{"success", text(name)}, {"failureArgument", failureArgument(-1, "超时", name)}},
                     {"ok", "fail -1 超时"}};
}

// The two times travel as a list of texts in the order given. The answer carries an empty "error",
// which the JSON text of the resulting model leaves out, so the expected event has only code and
// data.
template <class T>
RequestCase rangeCase(const std::string& name,
                      void (PelkoSDK::*method)(std::string, std::string, PelkoSDK::AnswerCallback<T>)) {
  return RequestCase{name,
                     [method](PelkoSDK& sdk, Recorder& r) {
                       (sdk.*method)("2026-12-01 00:00:00", "2026-12-21 23:59:59", r.answer<T>());
                     },
                     name,
                     Value(Value::List{text("2026-12-01 00:00:00"), text("2026-12-21 23:59:59")}),
                     false,
                     {{name, text(R"({"code":0,"data":[],"error":""})")}},
                     {R"(answer {"code":0,"data":[]})"}};
}

// Builds the whole table: first the rows that need their own argument or answers, then the uniform
// ones from the three helpers. A label must begin with the method's name, followed by a space if
// more text comes after, because a later test counts the methods by that first word.
std::vector<RequestCase> requestCases() {
  using S = PelkoSDK;
  // Several rows pin down boundary values. 4294967297 is 2^32 + 1, so a cut to 32 bits would send
  // 1 instead. firmwareReconnect(true) is field 2 with value 1, hence 10 01, while false is the
  // default and encodes to no bytes; the empty byte value is still sent. LANG_INVALID behaves the
  // same way, whereas ENGLISH gives 10 02.
  std::vector<RequestCase> cases{
      {"initSDK", [](S& s, Recorder&) { s.initSDK(); }, "initSDK", text(""), false, {}, {}},
      {"authorization", [](S& s, Recorder&) { s.authorization(1); }, "authorization", i64(1), false, {}, {}},
      {"authorization unnarrowed", [](S& s, Recorder&) { s.authorization(4294967297); }, "authorization",
       i64(4294967297), false, {}, {}},
      {"autoConnect", [](S& s, Recorder&) { s.autoConnect(0); }, "autoConnect", i64(0), false, {}, {}},
      {"scan", [](S& s, Recorder& r) { s.scan(15, r.devices(), r.ok("endScan")); }, "scan", i64(15), false,
       {{"devices", text("[]")}, {"endScan", Value()}}, {"devices 0", "endScan"}},
      {"stopScan", [](S& s, Recorder&) { s.stopScan(); }, "stopScan", text(""), false, {}, {}},
      {"connect", [](S& s, Recorder& r) { s.connect("6F1C-AA", r.connected()); }, "connect", text("6F1C-AA"),
       false, {{"connect", Value(true)}, {"connect", Value(false)}}, {"connect true", "connect false"}},
      {"disconnect", [](S& s, Recorder& r) { s.disconnect(r.ok(), r.fail()); }, "disconnect", text(""), false,
       {{"success", text("disconnect")}, {"failureArgument", failureArgument(-1, "", "disconnect")}},
       {"ok", "fail -1 "}},
      {"sync", [](S& s, Recorder& r) { s.sync(r.progress(), r.ok(), r.ok("failed")); }, "sync", text(""), false,
       {{"progress", Value(std::int32_t{40})}, {"success", text("sync")}, {"failure", text("sync")}},
       {"progress 40", "ok", "failed"}},
      {"upload",
       [](S& s, Recorder& r) { s.upload("dial.bin", {0x01, 0xff}, r.progress(), r.ok(), r.fail()); }, "upload",
       text(R"({"fileName":"dial.bin","fileData":[1,255]})"), true,
       {{"progress", i64(7)}, {"success", text("upload")}, {"failureArgument", failureArgument(3, "校验错误", "upload")}},
       {"progress 7", "ok", "fail 3 校验错误"}},
      {"upload empty file", [](S& s, Recorder& r) { s.upload("a", {}, r.progress(), r.ok(), r.fail()); }, "upload",
       text(R"({"fileName":"a","fileData":[]})"), true, {}, {}},
      {"listenDeviceState", [](S& s, Recorder& r) { s.listenDeviceState(r.state()); }, "", Value(), false,
       {{"listenDeviceState", text(R"({"status":5,"deviceName":"P1"})")}}, {"state 5 P1"}},
      {"bindingDevice binNormal",
       [](S& s, Recorder& r) { s.bindingDevice(BindType::binNormal, "6F1C-AA", std::nullopt, r.ok(), r.ok("failed")); },
       "bindDevice", text(R"({"bindType":1,"address":"6F1C-AA","pairCode":null})"), true,
       {{"success", text("bindingDevice")}, {"failure", text("bindingDevice")}, {"success", text("bindDevice")}},
       {"ok", "failed"}},
      {"bindingDevice without id and code",
       [](S& s, Recorder& r) { s.bindingDevice(BindType::bindRemove, std::nullopt, std::nullopt, r.ok(), r.ok()); },
       "bindDevice", text(R"({"bindType":2,"address":null,"pairCode":null})"), true, {}, {}},
      {"bindingDevice with a pairing code",
       [](S& s, Recorder& r) { s.bindingDevice(BindType::bindPairingCode, "X", "483920", r.ok(), r.ok()); },
       "bindDevice", text(R"({"bindType":3,"address":"X","pairCode":"483920"})"), true, {}, {}},
      {"firmwareReconnect true", [](S& s, Recorder& r) { s.firmwareReconnect(true, r.ok(), r.fail()); },
       "firmwareReconnect", Value(Bytes{0x10, 0x01}), false,
       {{"success", text("firmwareReconnect")}, {"failureArgument", failureArgument(-1, "超时", "firmwareReconnect")}},
       {"ok", "fail -1 超时"}},
      {"firmwareReconnect false", [](S& s, Recorder& r) { s.firmwareReconnect(false, r.ok(), r.fail()); },
       "firmwareReconnect", Value(Bytes{}), false, {}, {}},
      {"syncTime", [](S& s, Recorder& r) { s.syncTime(r.ok(), r.fail()); }, "syncTime", text(""), false,
       {{"success", text("syncTime")}, {"failureArgument", failureArgument(-1, "超时", "syncTime")}},
       {"ok", "fail -1 超时"}},
      {"setLanguage", [](S& s, Recorder& r) { s.setLanguage(ENGLISH, r.ok(), r.fail()); }, "setLanguage",
       Value(Bytes{0x10, 0x02}), false,
       {{"success", text("setLanguage")}, {"failureArgument", failureArgument(-1, "超时", "setLanguage")}},
       {"ok", "fail -1 超时"}},
      {"setLanguage LANG_INVALID", [](S& s, Recorder& r) { s.setLanguage(LANG_INVALID, r.ok(), r.fail()); },
       "setLanguage", Value(Bytes{}), false, {}, {}},
      {"setUserInfo without goals",
       [](S& s, Recorder& r) {
         // Only the height is visible from this model: 1a 03 opens field 3 with three bytes, 08 is
         // its field 1, and aa 01 is 170 (42 + 1 * 128). SET adds no bytes. The closing 22 00 and
         // 2a 00 are fields 4 and 5 as empty messages, which the model here never set but the
         // request must still carry.
         protocol_user_info_operate model;
         model.set_operate(SET);
         model.mutable_personal_info()->set_height(170);
         s.setUserInfo(model, r.ok(), r.fail());
       },
       "setUserInfo", Value(Bytes{0x1a, 0x03, 0x08, 0xaa, 0x01, 0x22, 0x00, 0x2a, 0x00}), false,
       {{"success", text("setUserInfo")}, {"failureArgument", failureArgument(-1, "超时", "setUserInfo")}},
       {"ok", "fail -1 超时"}},
      {"getMonitor",
       [](S& s, Recorder& r) {
         // This getter takes a request message of its own, so getterCase does not fit. Request and
         // reply are both tagged, and the type name in the event tells them apart.
         s.getMonitor(taggedMessage<protocol_health_monitor_operate>(), r.model<protocol_health_monitor_inquire_reply>(),
                      r.fail());
       },
       "getMonitor", Value(kTagged), false,
       {{"getMonitor", Value(kTagged)}, {"failureArgument", failureArgument(-1, "超时", "getMonitor")}},
       {"model protocol_health_monitor_inquire_reply f8 07 01", "fail -1 超时"}},
      {"setSystem", [](S& s, Recorder& r) { s.setSystem(2, r.ok(), r.fail()); }, "setSystem", i64(2), false,
       {{"success", text("setSystem")}, {"failureArgument", failureArgument(-1, "超时", "setSystem")}},
       {"ok", "fail -1 超时"}},
      {"getSportRecord without a type",
       [](S& s, Recorder& r) { s.getSportRecord(std::nullopt, r.answer<std::vector<SportModel>>()); },
       "getSportRecord", i64(1000), false,
       {{"getSportRecord", text(R"({"code":0,"data":[],"error":""})")},
        {"getSportTimeData", text(R"({"code":1,"data":[],"error":""})")}},
       {R"(answer {"code":0,"data":[]})", R"(answer {"code":1,"data":[]})"}},
      {"getSportRecord ORUN",
       [](S& s, Recorder& r) { s.getSportRecord(SportType::ORUN, r.answer<std::vector<SportModel>>()); },
       "getSportRecord", i64(0), false, {}, {}},
      {"getSportDetails", [](S& s, Recorder& r) { s.getSportDetails(5, r.answer<SportModel>()); }, "getSportDetails",
       i64(5), false, {{"getSportDetails", text(R"({"code":0,"data":{"id":5},"error":""})")}},
       {R"(answer {"code":0,"data":{"id":5}})"}},
      {"getSportDetails without an id",
       [](S& s, Recorder& r) { s.getSportDetails(std::nullopt, r.answer<SportModel>()); }, "getSportDetails", Value(),
       false, {}, {}},
      {"getSportTimeData",
       [](S& s, Recorder& r) {
         // A missing type is sent as 1000 in third place, as in getSportRecord. The answer arrives
         // under "getSportRecord" and still reaches this callback; the getSportRecord row checks
         // the opposite direction. Both names therefore lead to the callback of whichever request
         // was made last.
         s.getSportTimeData("2026-12-01", "2026-12-21", std::nullopt, r.answer<std::vector<SportModel>>());
       },
       "getSportTimeData", Value(Value::List{text("2026-12-01"), text("2026-12-21"), i64(1000)}), false,
       {{"getSportRecord", text(R"({"code":0,"data":[],"error":""})")}}, {R"(answer {"code":0,"data":[]})"}},
      {"getSportTimeData OTHER",
       [](S& s, Recorder& r) {
         // A given type replaces the 1000 with its own number, here 85.
         s.getSportTimeData("a", "b", SportType::OTHER, r.answer<std::vector<SportModel>>());
       },
       "getSportTimeData", Value(Value::List{text("a"), text("b"), i64(85)}), false, {}, {}},
      {"delSportRecord", [](S& s, Recorder& r) { s.delSportRecord(9, r.answer<BaseDataModel>()); }, "delSportRecord",
       i64(9), false,
       {{"delSportRecord", text(R"({"code":0,"data":{},"error":""})")},
        {"delSportRecord", text(R"({"code":-1,"data":{},"error":""})")}},
       {R"(answer {"code":0,"data":{}})", R"(answer {"code":-1,"data":{}})"}},
  };
  // The plain getters and setters.
  cases.push_back(getterCase("getFirmware", &S::getFirmware));
  // For these rows the label, the channel name and the answer's name are all the one string given
  // here, so it must match the method passed beside it.
  cases.push_back(getterCase("bluetoothStatus", &S::bluetoothStatus));
  cases.push_back(getterCase("getTime", &S::getTime));
  cases.push_back(getterCase("getLanguage", &S::getLanguage));
  cases.push_back(getterCase("getUserInfo", &S::getUserInfo));
  cases.push_back(getterCase("getAlarm", &S::getAlarm));
  cases.push_back(getterCase("getDisturb", &S::getDisturb));
  cases.push_back(getterCase("getScreen", &S::getScreen));
  cases.push_back(getterCase("getSleepMonitor", &S::getSleepMonitor));
  cases.push_back(getterCase("getWorldTime", &S::getWorldTime));
  cases.push_back(getterCase("getMessageOnOff", &S::getMessageOnOff));
  cases.push_back(getterCase("getCall", &S::getCall));
  cases.push_back(getterCase("getContacts", &S::getContacts));
  cases.push_back(getterCase("getSportType", &S::getSportType));
  cases.push_back(getterCase("getSportSort", &S::getSportSort));
  cases.push_back(getterCase("getSportSub", &S::getSportSub));
  cases.push_back(getterCase("getSportIdentification", &S::getSportIdentification));
  cases.push_back(getterCase("getWatchDial", &S::getWatchDial));
  // The message type of each setter is deduced from the method pointer, so a row needs no type of
  // its own.
  cases.push_back(setterCase("setAlarm", &S::setAlarm));
  cases.push_back(setterCase("setDisturb", &S::setDisturb));
  cases.push_back(setterCase("setScreen", &S::setScreen));
  cases.push_back(setterCase("setMonitor", &S::setMonitor));
  cases.push_back(setterCase("setSleepMonitor", &S::setSleepMonitor));
  cases.push_back(setterCase("setWorldTime", &S::setWorldTime));
  cases.push_back(setterCase("setMessageOnOff", &S::setMessageOnOff));
  cases.push_back(setterCase("setWeather", &S::setWeather));
  cases.push_back(setterCase("setCall", &S::setCall));
  cases.push_back(setterCase("setContacts", &S::setContacts));
  cases.push_back(setterCase("setSportHeartRate", &S::setSportHeartRate));
  cases.push_back(setterCase("setSportSort", &S::setSportSort));
  cases.push_back(setterCase("setSportSub", &S::setSportSub));
  cases.push_back(setterCase("setSportIdentification", &S::setSportIdentification));
  cases.push_back(setterCase("setWatchDial", &S::setWatchDial));
  // Deleting a dial has the same shape as a setter: a message goes out and "success" or
  // "failureArgument" comes back.
  cases.push_back(setterCase("delWatchDial", &S::delWatchDial));
  // `T` differs between these methods, but the empty "data" list is a valid answer for each, so
  // one expected text is enough.
  cases.push_back(rangeCase("getActivityNewTimeData", &S::getActivityNewTimeData));
  cases.push_back(rangeCase("getSleepNewTimeData", &S::getSleepNewTimeData));
  cases.push_back(rangeCase("getHeartRateNewTimeData", &S::getHeartRateNewTimeData));
  cases.push_back(rangeCase("getStressNewTimeData", &S::getStressNewTimeData));
  cases.push_back(rangeCase("getNoiseNewTimeData", &S::getNoiseNewTimeData));
  cases.push_back(rangeCase("getSpoNewTimeData", &S::getSpoNewTimeData));
  return cases;
}

// Every row gets a fresh facade and Recorder, so callbacks stored by one row cannot answer for
// another.
TEST(FacadeRequests, EachMethodSendsItsNameAndArgumentAndItsCallbacksHearTheirAnswers) {
  for (const RequestCase& c : requestCases()) {
    // Adds the row's label to any failure message, since all rows share the same assertions.
    SCOPED_TRACE(c.label);
    ScriptedFacade<> facade;
    facade.takeRequests();  // none at start-up
    Recorder recorder;
    c.call(facade.sdk(), recorder);
    const auto requests = facade.takeRequests();
    // An empty name means that the method only stores a callback, as listenDeviceState does, and
    // must not send anything.
    if (c.name.empty()) {
      EXPECT_TRUE(requests.empty());
    } else {
      // Exactly one request may go out. This has to be an ASSERT because the next line indexes the
      // vector; when it fails, the remaining rows are not run.
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].method, c.name);
      if (c.json) {
        ASSERT_NE(requests[0].arguments.asText(), nullptr);
        // Parsing both sides makes the order of members and the spacing irrelevant, while a null
        // member still differs from a missing one.
        EXPECT_EQ(nlohmann::json::parse(*requests[0].arguments.asText()), nlohmann::json::parse(*c.argument.asText()));
      } else {
        // Everything else must be equal as a Value, including the bytes of messages; the
        // description is printed only on failure.
        EXPECT_EQ(requests[0].arguments, c.argument) << channel::describe(requests[0].arguments);
      }
    }
    // The answers are played after the request because the callbacks they need are stored by that
    // call.
    for (const auto& [name, argument] : c.answers) facade.answer(name, argument);
    EXPECT_EQ(recorder.take(), c.events);
  }
}

TEST(FacadeRequests, EverySixtyOneMethodIsInTheTable) {
  // The labels above name each method at least once.
  std::set<std::string> methods;
  // "bindingDevice binNormal" counts as "bindingDevice". A label without a space is taken whole,
  // since find() then returns npos, and the set merges several rows of one method.
  for (const RequestCase& c : requestCases()) methods.insert(c.label.substr(0, c.label.find(' ')));
  // The sum is 21 methods with rows of their own, 18 getters, 16 setters and 6 range queries.
  // Adding a method to the table means raising this number.
  EXPECT_EQ(methods.size(), 61u);
}

// Without a channel the call sends nothing and reports no failure either, so the callbacks stay
// silent until an answer arrives.
TEST(FacadeRequests, CallbacksAreStoredAlsoWithoutAChannel) {
  ScriptedFacade<> facade;
  Recorder recorder;
  // Must come before the requests, which would otherwise go out through the channel.
  PelkoSDKTesting::dropChannel(facade.sdk());
  facade.sdk().getAlarm(recorder.model<protocol_alarm_inquire_reply>(), recorder.fail());
  facade.sdk().sync(recorder.progress(), recorder.ok(), recorder.ok("failed"));
  EXPECT_TRUE(facade.takeRequests().empty());
  EXPECT_TRUE(recorder.events.empty());
  // The answers (had a request gone out) still reach them: nothing is lost.
  facade.answer("failureArgument", failureArgument(-1, "超时", "getAlarm"));
  // Unlike a failure, progress carries no key; it goes to the one stored progress callback, here
  // the one from sync().
  facade.answer("progress", i64(3));
  EXPECT_EQ(recorder.take(), (std::vector<std::string>{"fail -1 超时", "progress 3"}));
}

TEST(FacadeRequests, AMessageThatCannotBeEncodedIsNotSentAndItsCallbacksStay) {
  ScriptedFacade<> facade;
  Recorder recorder;
  // Drops whatever was printed at start-up, so the later check on the console concerns only this
  // request.
  facade.takeConsole();
  {
    // A wire form past INT_MAX bytes: each unrecognised negative sport type
    // takes 10 bytes on the wire (4 in memory).
    protocol_exercise_sport_mode_sort model;
    // A negative enum value is sign-extended to 64 bits and takes ten varint bytes. 2147483647 /
    // 10 + 1 is 214748365 entries, or 2147483650 bytes on the wire, just above INT_MAX. In memory
    // they need about 859 MB, which the inner scope releases before the answers are played.
    model.mutable_sport_items()->Resize(std::numeric_limits<int>::max() / 10 + 1, static_cast<sport_type>(-1));
    // Only tryEncode() can tell this failure from an empty message. encode() returns no bytes in
    // both cases, and no bytes is a legitimate argument elsewhere, so a request relying on it
    // would send a wrong message.
    ASSERT_FALSE(tryEncode(model).has_value());
    EXPECT_TRUE(encode(model).empty());
    facade.sdk().setSportSort(model, recorder.ok(), recorder.fail());
  }
  EXPECT_TRUE(facade.takeRequests().empty());
  // The refusal is silent: no console line and no failure callback.
  EXPECT_TRUE(facade.takeConsole().empty());
  EXPECT_TRUE(recorder.events.empty());
  // The callbacks were stored before: an answer under the key still reaches them.
  facade.answer("success", text("setSportSort"));
  facade.answer("failureArgument", failureArgument(-1, "超时", "setSportSort"));
  EXPECT_EQ(recorder.take(), (std::vector<std::string>{"ok", "fail -1 超时"}));
}

// Covers three kinds of replacement: the same method called twice, an absent callback, and two
// methods that share a slot.
TEST(FacadeRequests, ANewerRequestReplacesTheCallbacksOfTheEarlierOne) {
  ScriptedFacade<> facade;
  Recorder first, second;
  facade.sdk().getAlarm(first.model<protocol_alarm_inquire_reply>("first"), first.fail("first"));
  facade.sdk().getAlarm(second.model<protocol_alarm_inquire_reply>("second"), second.fail("second"));
  // The same answer is given twice. Both go to the second request's callback, so an answer neither
  // uses up the stored callback nor falls back to the earlier one. The empty bytes decode to an
  // empty message, which is why the events end in a space.
  facade.answer("getAlarm", Value(Bytes{}));
  facade.answer("getAlarm", Value(Bytes{}));
  EXPECT_TRUE(first.events.empty());
  EXPECT_EQ(second.take(), (std::vector<std::string>{"second protocol_alarm_inquire_reply ",
                                                     "second protocol_alarm_inquire_reply "}));

  // An absent endScan clears what an earlier scan left.
  facade.sdk().scan(5, first.devices(), first.ok("endScan"));
  // The empty callback overwrites the stored one instead of being ignored, so the endScan answer
  // that follows finds nobody to call.
  facade.sdk().scan(5, first.devices(), {});
  facade.answer("endScan");
  EXPECT_TRUE(first.events.empty());

  // Upload during a sync takes the one progress slot.
  facade.sdk().sync(first.progress("sync"), first.ok(), first.ok());
  // Progress has no key to tell a sync from an upload, so the latest request owns the slot and 50
  // is reported as "upload 50" only.
  facade.sdk().upload("f", {1}, second.progress("upload"), second.ok(), second.fail());
  facade.answer("progress", i64(50));
  EXPECT_TRUE(first.events.empty());
  EXPECT_EQ(second.take(), (std::vector<std::string>{"upload 50"}));
}

TEST(FacadeRequests, StatusesBeforeListenDeviceStateAreDropped) {
  ScriptedFacade<> facade;
  Recorder recorder;
  // This status arrives with no listener stored. It is not kept for later: after
  // listenDeviceState() the recorder sees only status 2.
  facade.answer("listenDeviceState", text(R"({"status":5,"deviceName":"P1"})"));
  facade.sdk().listenDeviceState(recorder.state());
  facade.answer("listenDeviceState", text(R"({"status":2,"deviceName":"P1"})"));
  EXPECT_EQ(recorder.take(), std::vector<std::string>{"state 2 P1"});
}

TEST(FacadeRequests, TextsThatAreNotUtf8AreRefusedNamingTheMemberOnly) {
  ScriptedFacade<> facade;
  Recorder recorder;
  facade.takeConsole();
  // The literal is split after \xff because a hex escape takes in every hex digit that follows,
  // and the "a" of "al" is one. The same applies to the "34" after \xfe below.
  facade.sdk().upload(std::string("di\xff" "al"), {1, 2}, recorder.progress(), recorder.ok(), recorder.fail());
  facade.sdk().bindingDevice(BindType::bindPairingCode, "ID", std::string("12\xfe" "34"), recorder.ok(),
                             recorder.ok("failed"));
  // Neither request is sent, although the other arguments are well formed; one bad text stops the
  // whole message.
  EXPECT_TRUE(facade.takeRequests().empty());
  const auto lines = facade.takeConsole();
  ASSERT_EQ(lines.size(), 2u);
  // rfind() with position 0 can match only at the start, so this is a prefix test. The rest of the
  // line is left open for the file name but fixed below for the pairing code.
  EXPECT_EQ(lines[0].rfind("Error converting string to dictionary: fileName: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("Error converting string to dictionary: pairCode: ", 0), 0u) << lines[1];
  // Nothing of the code: neither its digits nor its bad byte or where it sits.
  EXPECT_EQ(lines[1], "Error converting string to dictionary: pairCode: not valid UTF-8");
  // The callbacks were stored before.
  facade.answer("failure", text("bindingDevice"));
  // Only the binding's failure callback is called, since the answer names "bindingDevice" and not
  // the upload.
  EXPECT_EQ(recorder.take(), (std::vector<std::string>{"failed"}));
}

TEST(FacadeRequests, TheChannelTraceShowsEveryCallAndHidesThePairingCode) {
  std::vector<std::string> trace;
  PelkoSDK::Options options;
  // The callback writes to `trace` by reference, so `trace` is declared before the facade and is
  // destroyed after it.
  options.channelTrace = [&trace](const std::string& line) { trace.push_back(line); };
  ScriptedFacade<> facade(options);
  Recorder recorder;
  facade.sdk().bindingDevice(BindType::bindPairingCode, "ID", "483920", recorder.ok(), recorder.ok());
  facade.sdk().getSportTimeData("a", "b", std::nullopt, recorder.answer<std::vector<SportModel>>());
  facade.sdk().firmwareReconnect(true, recorder.ok(), recorder.fail());
  facade.sdk().getSportDetails(std::nullopt, recorder.answer<SportModel>());
  // Discards the recorded requests; this test judges them by their trace lines alone.
  facade.takeRequests();
  facade.answer("progress", Value(std::int32_t{12}));
  facade.answer("success", text("bindingDevice"));
  // "=>" marks calls to the logic side and "<=" calls from it, in the order they happened. The
  // six-digit code appears as two asterisks, so not even its length shows. Message bytes are
  // printed as hex, a list as JSON with the 1000 for a missing type, and a missing id as null.
  EXPECT_EQ(trace, (std::vector<std::string>{
                       R"(=> bindDevice {"bindType":3,"address":"ID","pairCode":"**"})",
                       R"(=> getSportTimeData ["a","b",1000])",
                       "=> firmwareReconnect 10 01",
                       "=> getSportDetails null",
                       "<= progress 12",
                       "<= success bindingDevice",
                   }));
}

}  // namespace
}  // namespace pelko::sdk
