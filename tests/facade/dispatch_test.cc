// The answer dispatcher against a scripted logic side: all 45 names with a
// good argument, with an argument of the wrong kind, with bad bytes and bad
// JSON; the exact callback values and console lines; and its edge cases.
#include <gtest/gtest.h>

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

// What the console line for an argument that does not decode starts with; the cause follows it.
const std::string kError = "Error converting string to dictionary: ";
// One sample serves every message type. The same three bytes, in hex, end the event that bytesRow
// expects, which shows that they reached the callback.
const Bytes kTagged{0xf8, 0x07, 0x01};
const Bytes kTruncated{0x0a, 0x05, 0x01};  // a length-delimited field cut short

Value text(const std::string& s) { return Value(s); }

// A facade on which every request method has stored recording callbacks.
class Dispatcher : public ::testing::Test {
 protected:
  // Fills the callback slots once, so that each test only has to deliver answers. The tags given
  // to the recorder are the first words of the events compared later, so changing one means
  // changing answerRows() too.
  Dispatcher() {
    PelkoSDK& s = facade.sdk();
    Recorder& r = recorder;
    s.scan(5, r.devices(), r.ok("endScan"));
    s.connect("ID", r.connected());
    s.sync(r.progress(), r.ok("sync ok"), r.ok("sync failed"));
    s.disconnect(r.ok("disconnect ok"), r.fail("disconnect fail"));
    s.listenDeviceState(r.state());
    s.getFirmware(r.model<protocol_device_info>(), r.fail());
    s.bluetoothStatus(r.model<protocol_connect_status_inquire_reply>(), r.fail());
    s.getTime(r.model<protocol_device_time_inquire_reply>(), r.fail());
    s.getLanguage(r.model<protocol_language_inquire_reply>(), r.fail());
    s.getUserInfo(r.model<protocol_user_info_operate>(), r.fail());
    s.getAlarm(r.model<protocol_alarm_inquire_reply>(), r.fail("getAlarm fail"));
    s.getDisturb(r.model<protocol_disturb_inquire_reply>(), r.fail());
    s.getScreen(r.model<protocol_screen_brightness_inquire_reply>(), r.fail());
    s.getMonitor({}, r.model<protocol_health_monitor_inquire_reply>(), r.fail());
    s.getSleepMonitor(r.model<protocol_sleep_monitor_inquire_reply>(), r.fail());
    s.getWorldTime(r.model<protocol_world_time_inquire_reply>(), r.fail());
    s.getMessageOnOff(r.model<protocol_message_notify_switch_inquire_reply>(), r.fail());
    s.getCall(r.model<protocol_call_switch_inquire_reply>(), r.fail());
    s.getContacts(r.model<protocol_frequent_contacts_inquire_reply>(), r.fail());
    // getSportType and getSportSub take the same message type, so only their different tags show
    // which of the two slots an answer reached.
    s.getSportType(r.model<protocol_exercise_sporting_param_sort_inquire_reply>("sportType"), r.fail());
    s.getSportSort(r.model<protocol_exercise_sport_mode_sort_inquire_reply>(), r.fail());
    s.getSportSub(r.model<protocol_exercise_sporting_param_sort_inquire_reply>("sportSub"), r.fail());
    s.getSportIdentification(r.model<protocol_exercise_intelligent_recognition_inquire_reply>(), r.fail());
    s.getWatchDial(r.model<protocol_watch_dial_plate_inquire_reply>(), r.fail());
    s.getActivityNewTimeData("a", "b", r.answer<std::vector<ActivityModel>>("activity"));
    s.getSleepNewTimeData("a", "b", r.answer<std::vector<SleepModel>>("sleep"));
    s.getHeartRateNewTimeData("a", "b", r.answer<std::vector<HeartRateModel>>("heartRate"));
    s.getStressNewTimeData("a", "b", r.answer<std::vector<StressModel>>("stress"));
    s.getNoiseNewTimeData("a", "b", r.answer<std::vector<NoiseModel>>("noise"));
    s.getSpoNewTimeData("a", "b", r.answer<std::vector<OxygenModel>>("oxygen"));
    s.getSportRecord(std::nullopt, r.answer<std::vector<SportModel>>("sports"));
    s.getSportDetails(1, r.answer<SportModel>("sport"));
    s.delSportRecord(1, r.answer<BaseDataModel>("base"));
    // The calls above leave requests and console lines behind. Both are dropped here, so that a
    // test sees only what its own answers cause.
    facade.takeRequests();
    facade.takeConsole();
  }

  // The events and console lines one call gives.
  std::pair<std::vector<std::string>, std::vector<std::string>> deliver(const std::string& name, Value argument) {
    // Hands over one answer, then empties both recordings, so the results of consecutive calls
    // never mix.
    facade.answer(name, std::move(argument));
    return {recorder.take(), facade.takeConsole()};
  }

  ScriptedFacade<> facade;
  Recorder recorder;
};

// What an answer's argument must be. json and text both travel as text values; a json argument is
// also parsed, so only it can be malformed.
enum class Kind { bytes, json, text, integer, boolean, none };

struct AnswerRow {
  std::string name;
  Kind kind;
  Value good;
  std::string event;  // "" when the answer is dropped (a slot nothing sets)
};

// Takes the message's name from its descriptor, so a row for the alarm reply expects "model
// protocol_alarm_inquire_reply f8 07 01". The tag must match the one given to the recorder in the
// fixture.
template <class M>
AnswerRow bytesRow(const std::string& name, const std::string& tag = "model") {
  return {name, Kind::bytes, Value(kTagged), tag + " " + M::descriptor()->name() + " f8 07 01"};
}
// The bytes are good, but the fixture stores no callback for these names, so no event is expected.
AnswerRow droppedBytesRow(const std::string& name) { return {name, Kind::bytes, Value(kTagged), ""}; }
// Wraps data in the envelope of a stored-data answer. The event repeats code and data but not the
// error member: the "sleep" row expects sleep {"code":0,"data":[]}.
AnswerRow storedRow(const std::string& name, const std::string& tag, const std::string& data = "[]") {
  return {name, Kind::json, text(R"({"code":0,"data":)" + data + R"(,"error":""})"),
          tag + R"( {"code":0,"data":)" + data + "}"};
}

// The answer table in its order.
std::vector<AnswerRow> answerRows() {
  // getSportTimeData expects the tag "sports" although the fixture never requests it: it shares
  // the slot that getSportRecord filled. The success and failure rows carry "sync" because their
  // argument is the key that selects the stored callback.
  return {
      {"devices", Kind::json, text(R"([{"device":{"id":"A","name":"P1","type":1},"rssi":-60,"advertisementData":"N/A"}])"),
       R"(devices 1 {"device":{"id":"A","name":"P1","type":1},"rssi":-60,"advertisementData":"N/A"})"},
      {"endScan", Kind::none, Value(), "endScan"},
      {"connect", Kind::boolean, Value(true), "connect true"},
      {"QueryConnectedDevice", Kind::text, text("A"), ""},
      bytesRow<protocol_device_info>("getFirmware"),
      {"progress", Kind::integer, Value(std::int32_t{64}), "progress 64"},
      {"success", Kind::text, text("sync"), "sync ok"},
      {"failure", Kind::text, text("sync"), "sync failed"},
      {"failureArgument", Kind::json, text(R"({"code":-1,"message":"超时","key":"getAlarm"})"), "getAlarm fail -1 超时"},
      {"listenDeviceState", Kind::json, text(R"({"status":1,"deviceName":"P1"})"), "state 1 P1"},
      bytesRow<protocol_connect_status_inquire_reply>("bluetoothStatus"),
      bytesRow<protocol_device_time_inquire_reply>("getTime"),
      bytesRow<protocol_language_inquire_reply>("getLanguage"),
      bytesRow<protocol_user_info_operate>("getUserInfo"),
      bytesRow<protocol_alarm_inquire_reply>("getAlarm"),
      bytesRow<protocol_disturb_inquire_reply>("getDisturb"),
      bytesRow<protocol_screen_brightness_inquire_reply>("getScreen"),
      bytesRow<protocol_health_monitor_inquire_reply>("getMonitor"),
      bytesRow<protocol_sleep_monitor_inquire_reply>("getSleepMonitor"),
      droppedBytesRow("getWater"),
      droppedBytesRow("getFindPhoneWatch"),
      droppedBytesRow("getVoice"),
      bytesRow<protocol_world_time_inquire_reply>("getWorldTime"),
      droppedBytesRow("getStanding"),
      droppedBytesRow("getMessageType"),
      droppedBytesRow("getMessageApp"),
      bytesRow<protocol_message_notify_switch_inquire_reply>("getMessageOnOff"),
      bytesRow<protocol_call_switch_inquire_reply>("getCall"),
      bytesRow<protocol_frequent_contacts_inquire_reply>("getContacts"),
      droppedBytesRow("getCard"),
      bytesRow<protocol_exercise_intelligent_recognition_inquire_reply>("getSportIdentification"),
      bytesRow<protocol_exercise_sporting_param_sort_inquire_reply>("getSportSub", "sportSub"),
      bytesRow<protocol_exercise_sport_mode_sort_inquire_reply>("getSportSort"),
      bytesRow<protocol_exercise_sporting_param_sort_inquire_reply>("getSportType", "sportType"),
      bytesRow<protocol_watch_dial_plate_inquire_reply>("getWatchDial"),
      storedRow("getActivityNewTimeData", "activity"),
      storedRow("getSleepNewTimeData", "sleep"),
      storedRow("getHeartRateNewTimeData", "heartRate"),
      storedRow("getStressNewTimeData", "stress"),
      storedRow("getNoiseNewTimeData", "noise"),
      storedRow("getSpoNewTimeData", "oxygen"),
      storedRow("getSportRecord", "sports"),
      storedRow("getSportDetails", "sport", R"({"id":3,"sportType":85})"),
      storedRow("getSportTimeData", "sports"),
      storedRow("delSportRecord", "base", "{}"),
  };
}

// An argument of another kind than the row's.
Value wrongKind(Kind kind) {
  // Each substitute stays close to the good value, so that a dispatcher which converts instead of
  // checking the kind would be noticed.
  switch (kind) {
    case Kind::bytes:
      // The digits of kTagged as text, which must not be read as bytes.
      return text("f8 07 01");
    case Kind::text:
    case Kind::json:
      return Value(Bytes{0x7b, 0x7d});
    case Kind::integer:
      // A number in text form must not be parsed into a progress value.
      return text("64");
    case Kind::boolean:
      // The integer 1 must not count as true.
      return Value(std::int32_t{1});
    case Kind::none:
      // Such an answer needs no argument, so no kind is wrong for it; the test that uses this
      // function skips these rows.
      return Value();
  }
  return Value();
}

TEST_F(Dispatcher, EveryNameWithAGoodArgumentReachesItsCallbackOnce) {
  const auto rows = answerRows();
  // Guards the table itself: a row lost while editing would otherwise only make the loops shorter.
  ASSERT_EQ(rows.size(), 45u);
  for (const AnswerRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto [events, lines] = deliver(row.name, row.good);
    // Comparing the whole list catches a second delivery and an event from a wrong slot, not just
    // a missing one.
    EXPECT_EQ(events, row.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.event});
    // The line with the name is printed for every answer, including those whose callback slot is
    // empty.
    EXPECT_EQ(lines, std::vector<std::string>{"ios" + row.name});
  }
}

TEST_F(Dispatcher, AnArgumentOfAnotherKindEndsTheCallSilently) {
  for (const AnswerRow& row : answerRows()) {
    if (row.kind == Kind::none) continue;
    SCOPED_TRACE(row.name);
    // Each row is tried twice, with a value of another kind and with an empty Value.
    for (const Value& argument : {wrongKind(row.kind), Value()}) {
      auto [events, lines] = deliver(row.name, argument);
      // "devices" still delivers, with an empty list.
      EXPECT_EQ(events, row.name == "devices" ? std::vector<std::string>{"devices 0"} : std::vector<std::string>{});
      EXPECT_EQ(lines, std::vector<std::string>{"ios" + row.name});
    }
  }
}

TEST_F(Dispatcher, BadBytesAndBadJsonGiveTheErrorLineAndNoCallback) {
  for (const AnswerRow& row : answerRows()) {
    // Only these two kinds have content that can fail to decode; the others are checked by their
    // kind alone.
    if (row.kind != Kind::bytes && row.kind != Kind::json) continue;
    SCOPED_TRACE(row.name);
    // The JSON breaks off inside the data array, so it fails in the parser before the shape of a
    // model matters.
    const Value bad = row.kind == Kind::bytes ? Value(kTruncated) : text(R"({"code":0,"data":[)");
    auto [events, lines] = deliver(row.name, bad);
    // A list that cannot be parsed still ends in a callback with no devices, besides the error
    // line.
    EXPECT_EQ(events, row.name == "devices" ? std::vector<std::string>{"devices 0"} : std::vector<std::string>{});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ios" + row.name);
    // rfind with position 0 can match only at the start, so this tests for the prefix; the cause
    // after it may vary.
    EXPECT_EQ(lines[1].rfind(kError, 0), 0u) << lines[1];
  }
}

TEST_F(Dispatcher, NamesAreComparedExactly) {
  for (const std::string name : {"getalarm", "GetAlarm", "getAlarm ", "Success", "unknownAnswer"}) {
    // kTagged is a good argument for getAlarm, so a lookup that ignored case or trimmed the space
    // would give an event for the first three names.
    auto [events, lines] = deliver(name, Value(kTagged));
    EXPECT_TRUE(events.empty()) << name;
    EXPECT_EQ(lines, std::vector<std::string>{"ios" + name});
  }
}

TEST_F(Dispatcher, ScanListsAreDecodedElementByElement) {
  // The null name is accepted and simply missing from the expected event, and so is the null
  // device of good3.
  const std::string good1 = R"({"device":{"id":"A","name":null,"type":2},"rssi":-60,"advertisementData":"N/A"})";
  const std::string good3 = R"({"device":null,"rssi":-70})";
  // Five elements go in and the first and third come out. A bad element costs only itself: the
  // list is not given up at the first error.
  auto [events, lines] = deliver("devices", text("[" + good1 + R"(,{"rssi":"strong"},)" + good3 + ",7,[]]"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], R"(devices 2 {"device":{"id":"A","type":2},"rssi":-60,"advertisementData":"N/A"} )"
                       R"({"rssi":-70})");
  // One line for the name and two for the errors. The plain number 7 is left out without a line of
  // its own.
  ASSERT_EQ(lines.size(), 3u);  // the string rssi and the array element
  EXPECT_NE(lines[1].find("rssi"), std::string::npos) << lines[1];
  // An empty list, text that is no JSON, an object, no value and an integer all end in the same
  // callback with no devices.
  for (const Value& empty : {text("[]"), text("not json"), text("{}"), Value(), Value(std::int32_t{3})}) {
    EXPECT_EQ(deliver("devices", empty).first, std::vector<std::string>{"devices 0"});
  }
}

TEST_F(Dispatcher, StatusAndCodeAreReadAtSixtyFourBits) {
  struct Case {
    std::string json;
    std::string event;
  };
  // A status outside 0 to 6 becomes 0, and so does one that is not a JSON integer, such as 6.0 or
  // "5". 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and pass for a real state. A
  // missing or non-text deviceName gives an empty name, while the text "null" stays as it is.
  const std::vector<Case> states{
      {R"({"status":7,"deviceName":"P1"})", "state 0 P1"},
      {R"({"status":3})", "state 3 "},
      {R"({"status":0,"deviceName":"null"})", "state 0 null"},
      {R"({"status":-1,"deviceName":5})", "state 0 "},
      {R"({"status":4294967297,"deviceName":"P1"})", "state 0 P1"},
      {R"({"status":18446744073709551615})", "state 0 "},
      {R"({"status":6.0})", "state 0 "},
      {R"({"status":"5"})", "state 0 "},
      {R"({"status":6})", "state 6 "},
  };
  for (const Case& c : states) EXPECT_EQ(deliver("listenDeviceState", text(c.json)).first, std::vector{c.event}) << c.json;
  // The top level must be an object; an array holding a good one gives no callback.
  EXPECT_TRUE(deliver("listenDeviceState", text(R"([{"status":1}])")).first.empty());

  // Unlike the status, the code has no narrower range: the smallest 64-bit value and 4294967297
  // pass unchanged. 9223372036854775808 is one above the largest signed value and falls back to 0,
  // as a fraction or a missing code does. A missing or non-text message is empty.
  const std::vector<Case> failures{
      {R"({"message":"m","key":"getAlarm"})", "getAlarm fail 0 m"},
      {R"({"code":2.5,"message":"m","key":"getAlarm"})", "getAlarm fail 0 m"},
      {R"({"code":9223372036854775808,"key":"getAlarm"})", "getAlarm fail 0 "},
      {R"({"code":-9223372036854775808,"key":"getAlarm"})", "getAlarm fail -9223372036854775808 "},
      {R"({"code":4294967297,"message":7,"key":"getAlarm"})", "getAlarm fail 4294967297 "},
  };
  for (const Case& c : failures) EXPECT_EQ(deliver("failureArgument", text(c.json)).first, std::vector{c.event}) << c.json;
  // No callback can be chosen here: the key is missing, is not text, or names nothing stored, or
  // the top level is an array.
  for (const std::string json : {R"({"code":1,"message":"m"})", R"({"code":1,"key":5})", R"({"key":"nothingStored"})",
                                 R"(["getAlarm"])"}) {
    EXPECT_TRUE(deliver("failureArgument", text(json)).first.empty()) << json;
  }
}

TEST_F(Dispatcher, ProgressAcceptsBothIntegerWidths) {
  EXPECT_EQ(deliver("progress", Value(std::int32_t{5})).first, std::vector<std::string>{"progress 5"});
  EXPECT_EQ(deliver("progress", Value(std::int64_t{6})).first, std::vector<std::string>{"progress 6"});
  // 2^40 does not fit in 32 bits, so a progress value narrowed on its way would show up here.
  EXPECT_EQ(deliver("progress", Value(std::int64_t{1} << 40)).first,
            std::vector<std::string>{"progress 1099511627776"});
  // A double is refused even though its value is whole.
  EXPECT_TRUE(deliver("progress", Value(5.0)).first.empty());
}

TEST_F(Dispatcher, TableEntriesAndSlotsStayAfterUse) {
  // The same answer twice gives the event twice: delivering does not remove the stored callback.
  EXPECT_EQ(deliver("success", text("sync")).first, std::vector<std::string>{"sync ok"});
  EXPECT_EQ(deliver("success", text("sync")).first, std::vector<std::string>{"sync ok"});
  // A key without a stored callback is ignored.
  EXPECT_TRUE(deliver("success", text("nothingStored")).first.empty());
  EXPECT_TRUE(deliver("failure", text("disconnect")).first.empty());  // its failure takes arguments
}

TEST_F(Dispatcher, BadBytesGiveTheErrorLineAlsoWithoutACallback) {
  // No callback is stored for getCard, so the error line shows that the bytes are decoded whether
  // or not anyone is waiting for them.
  auto [events, lines] = deliver("getCard", Value(kTruncated));
  EXPECT_TRUE(events.empty());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind(kError, 0), 0u);
}

TEST_F(Dispatcher, JsonNestedPastAHundredLevelsIsRefused) {
  // Builds JSON exactly depth levels deep. The outer object, the data array and the row object
  // make up three, so nested(100) adds 97 pairs of brackets. depth must be at least 3, or the cast
  // turns a negative count into a huge one.
  const auto nested = [](int depth) {
    return R"({"code":0,"data":[{"id":1,"x":)" + std::string(static_cast<std::size_t>(depth - 3), '[') +
           std::string(static_cast<std::size_t>(depth - 3), ']') + "}]}";
  };
  // 100 levels are still accepted. The member x is unknown to the model and is skipped, so the
  // event shows only the id.
  EXPECT_EQ(deliver("getSportRecord", text(nested(100))).first,
            std::vector<std::string>{R"(sports {"code":0,"data":[{"id":1}]})"});
  // One level more refuses the whole answer: no row is delivered, not even as left out.
  auto [events, lines] = deliver("getSportRecord", text(nested(101)));
  EXPECT_TRUE(events.empty());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], kError + "JSON nested deeper than 100 levels");
  // A hundred thousand levels: the same line, no overflow.
  EXPECT_EQ(deliver("listenDeviceState", text(std::string(100000, '['))).second.size(), 2u);
}

TEST_F(Dispatcher, AStoredDataRowThatDoesNotDecodeIsLeftOutAlone) {
  // Row 2 has an entry without wear_time and is dropped. Row 3 has no datas at all and is kept, so
  // the member is required only inside an entry.
  const std::string rows = R"([{"id":1,"datas":[{"wear_time":5}]},{"id":2,"datas":[{"step_count":3}]},{"id":3}])";
  auto [events, lines] = deliver("getActivityNewTimeData", text(R"({"code":0,"data":)" + rows + R"(,"error":""})"));
  EXPECT_EQ(events, std::vector<std::string>{R"(activity {"code":0,"data":[{"id":1,"datas":[{"wear_time":5}]},{"id":3}]})"});
  ASSERT_EQ(lines.size(), 2u);
  // Rows are counted from zero, so data[1] is the one with id 2.
  EXPECT_NE(lines[1].find("data[1]"), std::string::npos) << lines[1];
  // A whole envelope of the wrong shape: the error line, no callback.
  auto [none, more] = deliver("getActivityNewTimeData", text(R"({"code":"0","data":[]})"));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(more.size(), 2u);
}

TEST_F(Dispatcher, TheModelSaysWhichRowsWereLeftOutAndWhy) {
  std::shared_ptr<BaseModel<std::vector<ActivityModel>>> received;
  // Replaces the fixture's callback in the same slot, so the answers go to received and not to the
  // recorder.
  facade.sdk().getActivityNewTimeData("a", "b", [&](auto model) { received = std::move(model); });
  facade.takeRequests();
  // Five rows: positions 0 and 4 are good, 1 lacks wear_time, 2 is null and 3 has text where a
  // number belongs.
  const std::string rows = R"([{"id":1,"datas":[{"wear_time":5}]},{"id":2,"datas":[{"step_count":3}]},null,)"
                           R"({"id":4,"total_step":"many"},{"id":5}])";
  auto [events, lines] = deliver("getActivityNewTimeData", text(R"({"code":0,"data":)" + rows + R"(,"error":""})"));
  ASSERT_NE(received, nullptr);
  ASSERT_EQ(received->data->size(), 2u);
  // The kept rows close up: the row from position 4 is now the second element. Positions in the
  // answer can therefore be recovered only through leftOut.
  EXPECT_EQ((*received->data)[1].id, 5);
  // One entry per row left out, by its position in "data", with the error
  // its line gives.
  ASSERT_EQ(received->leftOut.size(), 3u);
  // The line with the name comes first, then one per row left out. That is why the loop compares
  // leftOut[i] with lines[i + 1].
  ASSERT_EQ(lines.size(), 4u);
  const std::size_t positions[] = {1, 2, 3};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(received->leftOut[i].index, positions[i]);
    EXPECT_EQ(lines[i + 1], kError + received->leftOut[i].error.description());
  }
  EXPECT_EQ(received->leftOut[0].error.kind, DecodeError::Kind::keyNotFound);
  // The path leads from the envelope down to the missing member, with zero-based positions.
  EXPECT_EQ(received->leftOut[0].error.path, "data[1].datas[0].wear_time");

  // An answer without a bad row names none.
  deliver("getActivityNewTimeData", text(R"({"code":0,"data":[{"id":1,"datas":[{"wear_time":5}]}],"error":""})"));
  ASSERT_NE(received, nullptr);
  // The callback is still stored and overwrites received. Had it not run, the earlier model with
  // its two rows would still be here.
  EXPECT_EQ(received->data->size(), 1u);
  EXPECT_TRUE(received->leftOut.empty());
}

TEST_F(Dispatcher, ACallbackThatRequestsAgainReplacesItselfAndRunsToItsEnd) {
  Recorder inner;
  int calls = 0;
  // While this function runs, its request stores another callback in the slot it was called from.
  // The dispatcher must keep the running function alive until it returns, because the line after
  // the request still uses its captures.
  std::function<void(const protocol_alarm_inquire_reply&)> first = [&](const protocol_alarm_inquire_reply&) {
    ++calls;
    facade.sdk().getAlarm(inner.model<protocol_alarm_inquire_reply>("second"), inner.fail());
    recorder.events.push_back("first ran to its end");
  };
  facade.sdk().getAlarm(first, recorder.fail());
  facade.takeRequests();
  // An empty byte list is a valid message without fields, so it reaches the callback.
  deliver("getAlarm", Value(Bytes{}));
  // The one request is the one made inside the callback.
  EXPECT_EQ(facade.takeRequests().size(), 1u);
  deliver("getAlarm", Value(Bytes{}));
  // The second answer goes to the replacement alone, so the first callback is not called again.
  EXPECT_EQ(calls, 1);
  // The event ends in a space because no bytes follow the message name.
  EXPECT_EQ(inner.take(), std::vector<std::string>{"second protocol_alarm_inquire_reply "});
}

TEST_F(Dispatcher, AnEmptyFunctionIsAnAbsentCallback) {
  // The empty functions take the place of the fixture's callbacks, so the recorder must stay
  // silent from here on. Calling an empty std::function would throw, so the dispatcher has to test
  // for one first.
  facade.sdk().getAlarm({}, {});
  facade.sdk().sync({}, {}, {});
  facade.sdk().listenDeviceState({});
  // One answer for each slot just emptied: the alarm's model and failure, the three of sync, and
  // the device state.
  for (const auto& [name, argument] : std::vector<std::pair<std::string, Value>>{
           {"getAlarm", Value(Bytes{})},
           {"failureArgument", text(R"({"code":1,"message":"m","key":"getAlarm"})")},
           {"progress", Value(std::int32_t{1})},
           {"success", text("sync")},
           {"failure", text("sync")},
           {"listenDeviceState", text(R"({"status":1})")}}) {
    EXPECT_TRUE(deliver(name, argument).first.empty()) << name;
  }
}

}  // namespace
}  // namespace pelko::sdk
