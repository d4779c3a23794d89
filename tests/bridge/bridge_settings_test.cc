// The 52 device-setting requests over the channel against the simulated
// watch: what a getter answers, what a setter makes the watch receive, and
// the failure answers.
#include <gtest/gtest.h>

#include <google/protobuf/util/message_differencer.h>

#include "logic/model/user_model.h"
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
#include "proto/watchdial.pb.h"
#include "proto/waterMonitor.pb.h"
#include "proto/weather.pb.h"
#include "proto/wordtime.pb.h"
#include "tests/bridge/bridge_rig.h"

namespace pelko::testing {
namespace {

using namespace std::chrono_literals;
namespace p = pelko::pb;
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
using sim::CommandKey;

// Wraps a protobuf message in the byte kind of Value, which is what the setters and getMonitor
// take. A text Value, such as the default argument of ask(), is another kind and leaves those
// requests without an answer.
Value bytesOf(const Message& m) { return Value(proto_codec::encode(m)); }

// Runs each test on a fresh rig whose watch is connected but not bound. GoogleTest builds a new
// fixture object per test, so faults, handlers and settings put on the simulated watch by one test
// do not reach the next.
class BridgeSettings : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests below may
  // take the connection for granted.
  void SetUp() override { ASSERT_TRUE(rig.connectWatch()); }

  // The one answer of a request that answers under its own name or fails.
  std::vector<Answer> ask(const std::string& name, Value argument = Value("")) {
    // Must come before the request: an answer can arrive while request() is still running, and
    // clearing afterwards would drop it.
    rig.take();
    rig.request(name, std::move(argument));
    // Virtual time, so it costs no real waiting. Two seconds is far below the roughly 25 a silent
    // watch takes to time out, so a request that gets no reply comes back as an empty vector, not
    // as a failure answer.
    rig.advance(2s);
    std::vector<Answer> out;
    for (auto& a : rig.answers) {
      // Status reports arrive without being asked for. Leaving them out lets the callers demand
      // exactly one answer. They stay in rig.answers until the next take().
      if (a.name != "listenDeviceState") out.push_back(a);
    }
    return out;
  }

  BridgeRig rig;
};

// Getters: the answer is the watch's reply, re-encoded.
TEST_F(BridgeSettings, GettersAnswerTheWatchsReply) {
  struct Row {
    const char* name;
    CommandKey key;
    // Serves only as a prototype: New() on it makes an empty message of the same concrete type.
    // The reference stays valid because protobuf default instances live as long as the program.
    const Message& type;  // the reply type
  };
  // The key, not the type, tells the rows apart: getSportType and getSportSub decode to the same
  // message type but ask for {21, 0} and {21, 2}.
  const Row rows[] = {
      {"getLanguage", {4, 0}, p::language::protocol_language_inquire_reply::default_instance()},
      {"getAlarm", {7, 0}, p::alarm::protocol_alarm_inquire_reply::default_instance()},
      {"getDisturb", {8, 0}, p::disturb::protocol_disturb_inquire_reply::default_instance()},
      {"getScreen", {9, 0}, p::screen::protocol_screen_brightness_inquire_reply::default_instance()},
      {"getSleepMonitor", {11, 0}, p::sleepmonitor::protocol_sleep_monitor_inquire_reply::default_instance()},
      {"getWater", {12, 0}, p::watermonitor::protocol_drink_water_inquire_reply::default_instance()},
      {"getMessageType", {19, 0}, p::message::protocol_message_notify_func_support_reply::default_instance()},
      {"getMessageApp", {19, 1}, p::message::protocol_message_notify_data_inquire_reply::default_instance()},
      {"getMessageOnOff", {19, 2}, p::message::protocol_message_notify_switch_inquire_reply::default_instance()},
      {"getCall", {20, 0}, p::call::protocol_call_switch_inquire_reply::default_instance()},
      {"getSportType", {21, 0}, p::sport::protocol_exercise_sporting_param_sort_inquire_reply::default_instance()},
      {"getSportSort", {21, 1}, p::sport::protocol_exercise_sport_mode_sort_inquire_reply::default_instance()},
      {"getSportSub", {21, 2}, p::sport::protocol_exercise_sporting_param_sort_inquire_reply::default_instance()},
      {"getSportIdentification", {21, 3},
       p::sport::protocol_exercise_intelligent_recognition_inquire_reply::default_instance()},
      {"getWatchDial", {22, 0}, p::watchdial::protocol_watch_dial_plate_inquire_reply::default_instance()},
      {"getFindPhoneWatch", {24, 0}, p::findphone::protocol_find_phone_watch_inquire_reply::default_instance()},
      {"getVoice", {25, 0}, p::voice::protocol_voice_assistant_inquire_reply::default_instance()},
      {"getCard", {26, 0}, p::card::protocol_quick_card_inquire_reply::default_instance()},
      {"getWorldTime", {27, 0}, p::wordtime::protocol_world_time_inquire_reply::default_instance()},
      {"getContacts", {28, 0}, p::contacts::protocol_frequent_contacts_inquire_reply::default_instance()},
  };
  for (const auto& row : rows) {
    const auto answers = ask(row.name);
    // A fatal check, since the lines below index answers[0]. It ends the whole test, so later rows
    // do not run after such a failure.
    ASSERT_EQ(answers.size(), 1u) << row.name;
    EXPECT_EQ(answers[0].name, row.name);
    const Value::Bytes* bytes = answers[0].argument.asBytes();
    ASSERT_NE(bytes, nullptr) << row.name;
    // New() hands ownership to the caller, hence the unique_ptr.
    std::unique_ptr<Message> got(row.type.New());
    ASSERT_TRUE(proto_codec::decodeInto(*got, *bytes)) << row.name;
    // The expected value is whatever the simulated watch holds for this key, so a change of the
    // simulator's defaults needs no change here.
    const Message* held = rig.commands.heldReply(row.key);
    ASSERT_NE(held, nullptr) << row.name;
    // Compares the decoded fields and not the bytes, so a re-encoding that orders the fields
    // differently still passes.
    EXPECT_TRUE(MessageDifferencer::Equals(*got, *held)) << row.name << ": " << proto_codec::shortText(*got);
  }

  auto firmware = ask("getFirmware");
  ASSERT_EQ(firmware.size(), 1u);
  auto info = proto_codec::decode<p::deviceinfo::protocol_device_info>(*firmware[0].argument.asBytes());
  ASSERT_TRUE(info);
  // Here the expectation is the simulator's default device info, not a held reply, so it counts on
  // the fixture building its rig with default options.
  EXPECT_TRUE(MessageDifferencer::Equals(*info, sim::defaultDeviceInfo()));

  auto status = ask("bluetoothStatus");
  ASSERT_EQ(status.size(), 1u);
  auto mtu = proto_codec::decode<p::mtu::protocol_connect_status_inquire_reply>(*status[0].argument.asBytes());
  ASSERT_TRUE(mtu);
  EXPECT_EQ(mtu->get_tran_mtu_size(), 244u);

  // Gives the watch a time to hold, which the getTime reply is then compared with. The "success"
  // of syncTime has to arrive before ask() clears the answers, or the count below would be 2.
  rig.request("syncTime");
  auto time = ask("getTime");
  ASSERT_EQ(time.size(), 1u);
  auto reply = proto_codec::decode<p::time::protocol_device_time_inquire_reply>(*time[0].argument.asBytes());
  ASSERT_TRUE(reply);
  ASSERT_TRUE(rig.commands.time().has_value());
  EXPECT_TRUE(MessageDifferencer::Equals(reply->time(), *rig.commands.time()));

  // getMonitor reads its argument's health type and mode.
  p::monitor::protocol_health_monitor_operate monitor;
  // Only the health type is filled in. The checks below want it in both the request and the reply,
  // and want the operate the watch reads to be INQUIRE.
  monitor.set_health_type(p::monitor::health_type(1));
  auto answer = ask("getMonitor", bytesOf(monitor));
  ASSERT_EQ(answer.size(), 1u);
  auto monitorReply = proto_codec::decode<p::monitor::protocol_health_monitor_inquire_reply>(*answer[0].argument.asBytes());
  ASSERT_TRUE(monitorReply);
  EXPECT_EQ(monitorReply->health_type(), p::monitor::health_type(1));
  // The getMonitor request is the newest one only because nothing has been sent since. The key is
  // checked before the payload is decoded as a monitor message.
  const sim::CommandRequest& last = rig.watch.requests().back();
  ASSERT_EQ(last.key(), (CommandKey{10, 0}));
  auto sent = proto_codec::decode<p::monitor::protocol_health_monitor_operate>(last.payload);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->operate(), p::time::INQUIRE);
  EXPECT_EQ(sent->health_type(), p::monitor::health_type(1));
}

TEST_F(BridgeSettings, UserInfoRoundTripsThroughTheUserModel) {
  // The host writes user info in the inquire-reply type, while the watch receives, and getUserInfo
  // answers with, the operate type. The values are followed all the way round: height 181 goes
  // from this message to the watch, into its held reply and back out in the getUserInfo answer.
  p::userinfo::protocol_user_info_inquire_reply host;
  host.set_func_table(5);
  host.set_operate(p::time::SET);
  host.mutable_personal_info()->set_height(181);
  host.mutable_personal_info()->set_gender(p::userinfo::GENDER_FEMALE);
  host.mutable_perferences()->set_cycling_unit(2);
  host.mutable_goal_setting()->set_steps(9000);
  host.mutable_goal_setting()->set_notify_flag(p::message::SILENT);
  auto set = ask("setUserInfo", bytesOf(host));
  ASSERT_EQ(set.size(), 1u);
  // A setter answers under the name "success" with its own request name as the text. The watch's
  // reply body is not passed on.
  EXPECT_EQ(set[0].name, "success");
  EXPECT_EQ(set[0].text(), "setUserInfo");
  // lastRequest() returns the base Message, so the cast is valid only while requests with key {3,
  // 0} are held as protocol_user_info_operate.
  const auto* sent = static_cast<const p::userinfo::protocol_user_info_operate*>(rig.commands.lastRequest({3, 0}));
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->operate(), p::time::SET);
  EXPECT_EQ(sent->personal_info().height(), 181u);
  EXPECT_EQ(sent->personal_info().gender(), p::userinfo::GENDER_FEMALE);
  EXPECT_EQ(sent->goal_setting().notify_flag(), p::message::SILENT);

  auto got = ask("getUserInfo");
  ASSERT_EQ(got.size(), 1u);
  auto op = proto_codec::decode<p::userinfo::protocol_user_info_operate>(*got[0].argument.asBytes());
  ASSERT_TRUE(op);
  // Builds the expectation by sending the watch's held reply through UserModel. A mistake inside
  // the model would change both sides alike, which is why the fixed values 181 and 9000 are
  // checked as well.
  const auto expected = UserModel::fromBuffer(proto_codec::encode(*rig.commands.heldReply({3, 0})))->fromModel();
  EXPECT_TRUE(MessageDifferencer::Equals(*op, expected)) << proto_codec::shortText(*op);
  EXPECT_EQ(op->personal_info().height(), 181u);
  EXPECT_EQ(op->goal_setting().steps(), 9000u);
  // Field 1 is the operate of the operate message; no funcTable is carried.
  EXPECT_EQ(op->operate(), p::time::INQUIRE);
}

// Setters: the request the watch receives.
TEST_F(BridgeSettings, SettersSendWhatTheCommandBuildsOfTheHostsMessage) {
  // One setter call: the argument to send and the check of what the watch got. Each check casts
  // the message to the type that belongs to the row's key, so key and cast have to be changed
  // together. An ASSERT inside a check leaves only that lambda, and the loop goes on.
  struct Row {
    const char* name;
    CommandKey key;
    std::function<Value()> argument;
    std::function<void(const Message&)> check;
  };
  // Many rows fill fields with values the watch must not receive, so a setter that merely
  // forwarded the host's message would fail. A name listed twice covers two different arguments.
  const std::vector<Row> rows = {
      {"setAlarm", {7, 0}, [] { return Value(Value::Bytes{}); },
       [](const Message& m) {
         const auto& r = static_cast<const p::alarm::protocol_alarm_operate&>(m);
         EXPECT_EQ(r.operate(), p::time::SET);
         // Empty bytes decode to a message with no field set. The watch must still get the count
         // as a present field with value 0, not as a missing one.
         EXPECT_TRUE(r.has_num());
         EXPECT_EQ(r.num(), 0u);
         EXPECT_EQ(r.alarm_item_size(), 0);
       }},
      {"setAlarm", {7, 0},
       [] {
         p::alarm::protocol_alarm_operate m;
         // The count disagrees with the list: 7 is announced but two alarms are added. The watch
         // must get 2, the real length of the list.
         m.set_num(7);
         m.add_alarm_item()->set_hour(7);
         m.add_alarm_item()->set_hour(8);
         return bytesOf(m);
       },
       [](const Message& m) {
         const auto& r = static_cast<const p::alarm::protocol_alarm_operate&>(m);
         EXPECT_EQ(r.num(), 2u);
         ASSERT_EQ(r.alarm_item_size(), 2);
         EXPECT_EQ(r.alarm_item(1).hour(), 8u);
       }},
      {"setMonitor", {10, 0},
       [] {
         p::monitor::protocol_health_monitor_operate m;
         m.set_health_type(p::monitor::health_type(1));
         // The host's interval does not pass through: 30 goes in and the watch must get 5.
         m.set_measurement_interval(30);
         return bytesOf(m);
       },
       [](const Message& m) {
         const auto& r = static_cast<const p::monitor::protocol_health_monitor_operate&>(m);
         EXPECT_EQ(r.operate(), p::time::SET);
         EXPECT_EQ(r.measurement_interval(), 5u);
       }},
      {"setWater", {12, 0},
       [] {
         p::watermonitor::protocol_drink_water_operate m;
         m.set_switch_flag(true);
         m.set_start_hour(8);
         m.set_end_minute(30);
         // The repeat entry and the interval must not arrive, while the switch, the start hour 8
         // and the end minute 30 must.
         m.add_repeat(true);
         m.set_interval(60);
         return bytesOf(m);
       },
       [](const Message& m) {
         const auto& r = static_cast<const p::watermonitor::protocol_drink_water_operate&>(m);
         EXPECT_TRUE(r.switch_flag());
         EXPECT_EQ(r.start_hour(), 8u);
         EXPECT_EQ(r.end_minute(), 30u);
         EXPECT_EQ(r.repeat_size(), 0);
         EXPECT_FALSE(r.has_interval());
       }},
      {"setFindPhoneWatch", {24, 0},
       [] {
         p::findphone::protocol_find_phone_watch_operate m;
         // With the switch true and the flag false going in, the watch must get the switch false
         // and the flag true. As the two inputs differ, a field-by-field copy fails the check.
         m.set_find_watch_switch(true);
         m.set_find_watch_flag(false);
         return bytesOf(m);
       },
       [](const Message& m) {
         const auto& r = static_cast<const p::findphone::protocol_find_phone_watch_operate&>(m);
         EXPECT_FALSE(r.find_watch_switch());
         EXPECT_TRUE(r.find_watch_flag());
       }},
      {"setWeather", {18, 0},
       [] {
         p::weather::protocol_weather_operate m;
         // The switch is set here but must read false on the watch. Only the detail item has to
         // get through.
         m.set_switch_flag(true);
         m.add_detail_data_item();
         return bytesOf(m);
       },
       [](const Message& m) {
         const auto& r = static_cast<const p::weather::protocol_weather_operate&>(m);
         EXPECT_FALSE(r.switch_flag());
         EXPECT_EQ(r.detail_data_item_size(), 1);
       }},
      {"setMessageOnOff", {19, 2},
       [] {
         p::message::protocol_message_notify_switch m;
         m.set_notify_switch(true);
         // Must read false on the watch although it is true here, while the notify switch and the
         // item list are kept.
         m.set_access_details_direct_switch(true);
         m.add_items()->set_remind_type(p::message::SMS);
         return bytesOf(m);
       },
       [](const Message& m) {
         const auto& r = static_cast<const p::message::protocol_message_notify_switch&>(m);
         EXPECT_TRUE(r.notify_switch());
         EXPECT_FALSE(r.access_details_direct_switch());
         EXPECT_EQ(r.items_size(), 1);
       }},
      {"setSportSub", {21, 2},
       [] {
         p::sport::protocol_exercise_sporting_param_sort m;
         // Type 200 must arrive as 0, whereas the 5 of the next row arrives unchanged. The length
         // is again taken from the content: 9 is announced, three bytes are given, and 3 must
         // arrive.
         m.set_sport_type(200);
         m.set_items_len(9);
         m.set_items(std::string("\x01\x02\x03", 3));
         return bytesOf(m);
       },
       [](const Message& m) {
         const auto& r = static_cast<const p::sport::protocol_exercise_sporting_param_sort&>(m);
         EXPECT_EQ(r.sport_type(), 0u);
         EXPECT_EQ(r.items_len(), 3u);
         EXPECT_EQ(r.items(), std::string("\x01\x02\x03", 3));
       }},
      {"setSportSub", {21, 2},
       [] {
         p::sport::protocol_exercise_sporting_param_sort m;
         m.set_sport_type(5);
         return bytesOf(m);
       },
       [](const Message& m) {
         EXPECT_EQ(static_cast<const p::sport::protocol_exercise_sporting_param_sort&>(m).sport_type(), 5u);
       }},
      {"setCallState", {20, 2},
       [] {
         p::call::protocol_call_remind_status m;
         m.set_status(p::call::REJECT_CALL);
         return bytesOf(m);
       },
       [](const Message& m) {
         EXPECT_EQ(static_cast<const p::call::protocol_call_remind_status&>(m).status(), p::call::REJECT_CALL);
       }},
      {"setCallState", {20, 2}, [] { return Value(Value::Bytes{}); },
       [](const Message& m) {
         // The argument is empty, so no status was chosen by the host. The request must then read
         // as RECEIVED_CALL.
         EXPECT_EQ(static_cast<const p::call::protocol_call_remind_status&>(m).status(), p::call::RECEIVED_CALL);
       }},
      {"setWatchDial", {22, 0},
       [] {
         p::watchdial::protocol_watch_dial_plate_operate m;
         m.add_dial_name("dial_a");
         // A name outside ASCII but valid as UTF-8 must arrive byte for byte. A name that is not
         // valid UTF-8 is refused, as a later test shows.
         m.add_dial_name("\xE8\xA1\xA8\xE7\x9B\x98");
         // The sort list must not reach the watch; the check wants it empty.
         m.add_dial_list_sort("x");
         return bytesOf(m);
       },
       [](const Message& m) {
         const auto& r = static_cast<const p::watchdial::protocol_watch_dial_plate_operate&>(m);
         EXPECT_EQ(r.operate(), p::watchdial::DIAL_OPERATE_TYPE_SET);
         ASSERT_EQ(r.dial_name_size(), 2);
         EXPECT_EQ(r.dial_name(1), "\xE8\xA1\xA8\xE7\x9B\x98");
         EXPECT_EQ(r.dial_list_sort_size(), 0);
       }},
      {"delWatchDial", {22, 0},
       [] {
         p::watchdial::protocol_watch_dial_plate_operate m;
         m.add_dial_name("dial_a");
         return bytesOf(m);
       },
       [](const Message& m) {
         const auto& r = static_cast<const p::watchdial::protocol_watch_dial_plate_operate&>(m);
         // Setting and deleting dials share the key {22, 0} and the message type, so the operate
         // field is the only thing that tells the watch which one is meant.
         EXPECT_EQ(r.operate(), p::watchdial::DIAL_OPERATE_TYPE_DELETE);
         EXPECT_EQ(r.dial_name_size(), 1);
       }},
      {"firmwareReconnect", {34, 0},
       [] {
         p::mtu::protocol_connect_status_operate m;
         m.set_reconnect_operate(true);
         return bytesOf(m);
       },
       [](const Message& m) {
         const auto& r = static_cast<const p::mtu::protocol_connect_status_operate&>(m);
         EXPECT_EQ(r.operate(), p::time::SET);
         EXPECT_TRUE(r.reconnect_operate());
       }},
      {"setLanguage", {4, 0},
       [] {
         p::language::protocol_language_operate m;
         m.set_cur_language(p::language::GERMAN);
         return bytesOf(m);
       },
       [](const Message& m) {
         const auto& r = static_cast<const p::language::protocol_language_operate&>(m);
         EXPECT_EQ(r.operate(), p::time::SET);
         EXPECT_EQ(r.cur_language(), p::language::GERMAN);
       }},
      {"setDisturb", {8, 0},
       [] {
         p::disturb::protocol_disturb_operate m;
         // Another count that disagrees with its list: 9 is announced, one item is added, and 1
         // must arrive.
         m.set_num(9);
         m.set_disturb_on_off(true);
         m.add_disturb_item();
         return bytesOf(m);
       },
       [](const Message& m) {
         const auto& r = static_cast<const p::disturb::protocol_disturb_operate&>(m);
         EXPECT_EQ(r.num(), 1u);
         EXPECT_TRUE(r.disturb_on_off());
       }},
      {"setSportSort", {21, 1},
       [] {
         p::sport::protocol_exercise_sport_mode_sort m;
         // 40 is announced for two sports, and 2 must arrive. The order of the list is kept, so
         // sport 3 stays first.
         m.set_items_len(40);
         m.add_sport_items(p::sport::sport_type(3));
         m.add_sport_items(p::sport::sport_type(1));
         return bytesOf(m);
       },
       [](const Message& m) {
         const auto& r = static_cast<const p::sport::protocol_exercise_sport_mode_sort&>(m);
         EXPECT_EQ(r.items_len(), 2u);
         ASSERT_EQ(r.sport_items_size(), 2);
         EXPECT_EQ(r.sport_items(0), 3);
       }},
      {"setSportHeartRate", {21, 4},
       [] {
         p::sport::protocol_exercise_heart_rate_zone m;
         m.set_zone1(100);
         m.set_zone5(190);
         return bytesOf(m);
       },
       [](const Message& m) {
         const auto& r = static_cast<const p::sport::protocol_exercise_heart_rate_zone&>(m);
         EXPECT_EQ(r.zone1(), 100u);
         EXPECT_EQ(r.zone5(), 190u);
       }},
  };
  for (const auto& row : rows) {
    const auto answers = ask(row.name, row.argument());
    ASSERT_EQ(answers.size(), 1u) << row.name;
    EXPECT_EQ(answers[0].name, "success") << row.name;
    EXPECT_EQ(answers[0].text(), row.name);
    // Rows that share a key overwrite each other's last request, so it has to be read before the
    // next row runs.
    const Message* sent = rig.commands.lastRequest(row.key);
    ASSERT_NE(sent, nullptr) << row.name;
    // Adds the request name to any failure reported inside the check, which does not know its row.
    SCOPED_TRACE(row.name);
    row.check(*sent);
  }
  // The remaining setters: success, and the watch got their command.
  struct Plain {
    const char* name;
    CommandKey key;
  };
  // None of the rows above uses one of these keys, so a request left over from them cannot satisfy
  // the check for a received command.
  const Plain plain[] = {{"setScreen", {9, 0}},       {"setSleepMonitor", {11, 0}}, {"setVoice", {25, 0}},
                         {"setWorldTime", {27, 0}},   {"setMessageApp", {19, 1}},   {"setMusic", {17, 0}},
                         {"setCall", {20, 0}},        {"setCallReminder", {20, 1}}, {"setContacts", {28, 0}},
                         {"setCard", {26, 0}},        {"setSportIdentification", {21, 3}}};
  for (const auto& row : plain) {
    // The empty byte argument has to be passed explicitly, because the default text argument is of
    // the wrong kind for a setter.
    const auto answers = ask(row.name, Value(Value::Bytes{}));
    ASSERT_EQ(answers.size(), 1u) << row.name;
    EXPECT_EQ(answers[0].name, "success") << row.name;
    EXPECT_NE(rig.commands.lastRequest(row.key), nullptr) << row.name;
  }
}

TEST_F(BridgeSettings, ArgumentsOfAnotherKindOrUndecodableGiveNoAnswerAndSendNothing) {
  const Value wrongKinds[] = {Value(""), Value(Value::List{Value(std::int32_t{8}), Value(std::int32_t{1})}),
                              Value(), Value(std::int32_t{3})};
  const char* requests[] = {"setAlarm", "getMonitor", "firmwareReconnect", "setUserInfo", "setWatchDial"};
  // Taken once and compared after all the refused requests, so a single command slipping through
  // in any combination shows up.
  const std::size_t before = rig.watch.requests().size();
  for (const char* name : requests) {
    for (const auto& argument : wrongKinds) {
      EXPECT_TRUE(ask(name, argument).empty()) << name << " " << channel::describe(argument);
    }
  }
  // A dial name that is not UTF-8, and bytes that are no message.
  p::watchdial::protocol_watch_dial_plate_operate dial;
  // The valid name comes first: one bad entry further on must refuse the whole message, not just
  // itself.
  dial.add_dial_name("ok");
  dial.add_dial_name("\xFF\xFE");
  // The calls of the loop above recorded results too. Without this the two indexes below would
  // point at those.
  rig.results.clear();
  EXPECT_TRUE(ask("setWatchDial", bytesOf(dial)).empty());
  EXPECT_TRUE(ask("setUserInfo", Value(Value::Bytes{0x0A, 0x09})).empty());
  ASSERT_EQ(rig.results.size(), 2u);
  EXPECT_EQ(rig.results[0].kind, channel::MethodReply::Kind::kError);
  EXPECT_EQ(rig.results[1].kind, channel::MethodReply::Kind::kError);
  EXPECT_EQ(rig.watch.requests().size(), before);
  // A getter never reads its argument.
  const auto alarm = ask("getAlarm", Value(Value::List{Value(std::int32_t{1})}));
  ASSERT_EQ(alarm.size(), 1u);
  EXPECT_EQ(alarm[0].name, "getAlarm");
}

TEST_F(BridgeSettings, SilenceResendsThenTimesOutAndALateReplyStillSucceeds) {
  // Covers the first send and four resends of getAlarm, which is every send before the time-out.
  rig.watch.addFault(sim::WatchFault::silence().only(7, 0).times(5));
  rig.take();
  const std::size_t before = rig.watch.requests().size();
  const double start = rig.seconds();
  rig.request("getAlarm");
  for (int second : {5, 10, 15, 20}) {
    // Each stop is worked out from the start, not from the previous stop, so small offsets do not
    // add up. It lies half a second after a resend is due: at 5.5 seconds two requests have been
    // sent, at 10.5 three, at 15.5 four and at 20.5 five.
    rig.advance(std::chrono::milliseconds(static_cast<long>((start + second + 0.5 - rig.seconds()) * 1000)));
    EXPECT_EQ(rig.watch.requests().size() - before, static_cast<std::size_t>(second / 5 + 1)) << second;
  }
  ASSERT_TRUE(rig.awaitAnswer("failureArgument", 10s));
  // Five sends, each waited on for five seconds, make 25.
  EXPECT_NEAR(rig.seconds() - start, 25.0, 1.5);
  EXPECT_EQ(rig.named("failureArgument")[0].text(), R"({"code":-1,"message":"超时","key":"getAlarm"})");
  EXPECT_TRUE(rig.named("getAlarm").empty());

  // Late: the reply after the time-out still reaches the host.
  rig.watch.clearFaults();
  // All five sends of getCall are silenced, so the getCall answer checked below can come only from
  // the frame sent by hand.
  rig.watch.addFault(sim::WatchFault::silence().only(20, 0).times(5));
  rig.take();
  rig.request("getCall");
  // Runs past the 25 seconds, so the failure is already with the host when the late reply is sent.
  rig.advance(30s);
  // A copy, so that it stays usable if the watch's list of requests changes while the frame is
  // sent and time moves on.
  const sim::CommandRequest last = rig.watch.requests().back();
  ASSERT_EQ(last.key(), (CommandKey{20, 0}));
  // The late frame carries the key and the sequence number of the last resend, as a reply to that
  // resend would.
  rig.watch.sendFrame(last.key(), last.head.sequence, proto_codec::encode(*rig.commands.heldReply({20, 0})));
  rig.advance(1s);
  std::vector<std::string> names;
  for (const auto& a : rig.answers) names.push_back(a.name);
  // One request gives two answers here, in this order. A host must therefore be ready for a result
  // after it was told of a failure.
  EXPECT_EQ(names, (std::vector<std::string>{"failureArgument", "getCall"}));
}

TEST_F(BridgeSettings, ResultCodesEmptyBodiesAndTheDisconnectedWatch) {
  // Two faults, one for getCard and one for setCard, which share the key {26, 0}. Unlike silence,
  // a non-zero result code fails the request within the two seconds of ask().
  rig.watch.addFault(sim::WatchFault::result(3).only(26, 0).times(2));
  auto card = ask("getCard");
  ASSERT_EQ(card.size(), 1u);
  EXPECT_EQ(card[0].text(), R"({"code":-1,"message":" 应用内部错误","key":"getCard"})");
  auto setCard = ask("setCard", Value(Value::Bytes{}));
  ASSERT_EQ(setCard.size(), 1u);
  EXPECT_EQ(setCard[0].text(), R"({"code":-1,"message":" 应用内部错误","key":"setCard"})");

  // A code-0 reply without a body: the empty reply's bytes.
  rig.watch.setHandler(20, 0, [](const sim::CommandRequest&) { return sim::CommandReply{}; });
  rig.watch.setHandler(7, 0, [](const sim::CommandRequest&) { return sim::CommandReply{}; });
  for (const char* name : {"getCall", "getAlarm"}) {
    auto answer = ask(name);
    ASSERT_EQ(answer.size(), 1u) << name;
    EXPECT_EQ(answer[0].name, name);
    // The argument is still of the byte kind, only of length zero, so the host can decode it as a
    // message with no field set.
    EXPECT_EQ(answer[0].argument, Value(Value::Bytes{})) << name;
  }

  // Goes before the disconnect, because the checks below hold only as long as the watch does not
  // come back.
  rig.request("autoConnect", Value(std::int32_t{0}));
  rig.request("disconnect");
  rig.advance(1s);
  for (const char* name : {"getAlarm", "bluetoothStatus", "getUserInfo"}) {
    rig.take();
    rig.request(name);  // at once, without waiting
    // No time is advanced between request and check: without a connection the failure comes at
    // once, though its text is the one used for a real time-out.
    const auto failures = rig.named("failureArgument");
    ASSERT_EQ(failures.size(), 1u) << name;
    EXPECT_EQ(failures[0].text(), std::string(R"({"code":-1,"message":"超时","key":")") + name + "\"}");
  }
  rig.take();
  // A setter fails the same way as the getters above, with its own name as the key.
  rig.request("setAlarm", Value(Value::Bytes{}));
  ASSERT_EQ(rig.named("failureArgument").size(), 1u);
  EXPECT_EQ(rig.named("failureArgument")[0].text(), R"({"code":-1,"message":"超时","key":"setAlarm"})");
}

}  // namespace
}  // namespace pelko::testing
