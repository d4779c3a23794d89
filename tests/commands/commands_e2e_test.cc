// The link and the command set end to end against the simulated watch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include <google/protobuf/util/message_differencer.h>

#include "logic/commands/binding_codes.h"
#include "logic/commands/foundation_command.h"
#include "logic/link/link_globals.h"
#include "tests/commands/command_engine.h"

using namespace std::chrono_literals;

namespace pelko::testing {
namespace {

using google::protobuf::util::MessageDifferencer;

// Searches the whole report history, so a status that was reported and later replaced still
// counts; it does not tell the current status.
bool reported(const CommandEngine& e, ConnectionStatus s) {
  for (const auto& r : e.statuses.reports) {
    if (r.status == s) return true;
  }
  return false;
}

TEST(ConnectTest, HostConnectReportsConnectingThenConnectAfterTheDeviceInformation) {
  CommandEngine engine;
  EXPECT_EQ(engine.connectWatch(), true);
  const std::string name = engine.watch.name();
  std::vector<StatusReport> fromConnect;
  // Entries before the first connecting are left out, so what was reported while the engine
  // started has no effect. From there on the list must match exactly: a repeated connect or a late
  // unconnected fails the test.
  bool seen = false;
  for (const auto& r : engine.statuses.reports) {
    seen |= r.status == ConnectionStatus::connecting;
    if (seen) fromConnect.push_back(r);
  }
  EXPECT_EQ(fromConnect, (std::vector<StatusReport>{{ConnectionStatus::connecting, name},
                                                    {ConnectionStatus::connect, name}}));
  EXPECT_TRUE(engine.ready());
  // The host asked: no verification, the device information was read first.
  std::vector<int> ids;
  // The ids are compared in the order the watch received them, so an extra request or a swapped
  // pair fails just as a missing one does.
  for (const auto& r : engine.watch.requests()) ids.push_back(r.head.id);
  EXPECT_EQ(ids, (std::vector<int>{1, 34}));
  // The first text says that setting the notification succeeded, the second that saving the device
  // information failed. Changing either log text in the SDK means changing it here; for the
  // second, the check would otherwise go on passing without testing anything.
  EXPECT_TRUE(engine.logged("设置通知成功"));
  EXPECT_FALSE(engine.logged("设备信息保存失败"));
}

TEST(ConnectTest, MtuAnswerSetsThePayloadSize) {
  // The cases sit on both edges of the rule. 181 gives 181 - 10 = 171 and 450 gives 440, while 451
  // would give 441 but is held at 440. At 180 the size stays at the starting 20 instead of
  // becoming 170.
  const std::vector<std::pair<std::uint32_t, std::int64_t>> cases = {{451, 440}, {450, 440}, {181, 171}, {180, 20}};
  for (const auto& [mtu, expected] : cases) {
    sim::WatchCommandOptions options;
    options.tranMtuSize = mtu;
    CommandEngine engine({}, options);
    // The size lives in an object shared by the whole process. The first round leaves it at 440,
    // so finding 20 here in the second round shows that it is back at its start value once a new
    // engine exists.
    const std::int64_t before = LinkGlobals::instance().payloadSize();
    ASSERT_EQ(before, 20);
    ASSERT_EQ(engine.connectWatch(), true);
    EXPECT_EQ(LinkGlobals::instance().payloadSize(), expected) << mtu;
    // In the 180 case the expected size equals the size before connecting, so this line is what
    // shows that the MTU answer was handled at all.
    EXPECT_TRUE(engine.logged("板子最大的mtu:" + std::to_string(mtu)));
  }
}

TEST(ConnectTest, RefusedNotificationsFailTheConnection) {
  CommandEngine engine;
  // The refusal has to be in place before connecting, because the notifications are asked for
  // during the connect itself.
  engine.watch.setNotifyAnswer(sim::NotifyAnswer::refuse);
  EXPECT_EQ(engine.connectWatch(), false);
  // The false result can come before the link is fully down, so time is moved on before the state
  // of both sides is checked.
  engine.advance(500ms);
  EXPECT_FALSE(engine.ready());
  EXPECT_FALSE(engine.watch.isConnected());
  EXPECT_TRUE(reported(engine, ConnectionStatus::unconnected));
  EXPECT_FALSE(reported(engine, ConnectionStatus::connect));
}

TEST(ConnectTest, WatchWithHeartRateServiceCompletesOnlyThroughItsDeviceInformation) {
  sim::WatchOptions options;
  options.heartRateService = true;
  CommandEngine engine(options);
  // An empty optional makes the watch stay silent on this request instead of sending an error, so
  // the connect is left waiting rather than refused.
  engine.watch.setHandler(1, 0, [](const sim::CommandRequest&) { return std::optional<sim::CommandReply>{}; });
  int calls = 0;
  std::optional<bool> value;
  // The returned reference is dropped: the call matters for what it sets going, and settle() lets
  // that run before the connect is asked for.
  engine.manager();
  engine.settle();
  engine.manager().connectionDevice(engine.watch.device(), [&](bool ok) {
    ++calls;
    value = ok;
  });
  engine.advance(3s);
  // The device information is not answered: the heart-rate characteristic
  // alone does not complete the watch's connect.
  EXPECT_EQ(calls, 0);
  // At 3 s neither success nor failure may have been given. By 33 s in all the attempt must have
  // ended as a failure, and the count of 1 shows that the callback ran once and not again for a
  // late event.
  engine.advance(30s);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(value, false);
}

TEST(ConnectTest, WatchWithoutCommandServiceIsNotServedByAnEarlierWatchsCharacteristics) {
  CommandEngine engine;
  // This first connect has to succeed, as it is what gives the manager a write characteristic that
  // could wrongly be carried over to the next device.
  ASSERT_EQ(engine.connectWatch(), true);
  sim::PeripheralConfig config;
  config.identifier = "7A7A7A7A-0000-4000-8000-00000000B002";
  config.name = "Other Watch";
  config.advertising.name = config.name;
  sim::SimulatedPeripheral other(engine.central, config);
  // The second device offers the heart-rate service and no command service, so a connect that
  // succeeded could only rest on what the first watch left behind.
  other.offerHeartRate();
  EXPECT_EQ(engine.connectByHost(other.device()), false);
  engine.advance(500ms);
  // A characteristic kept from the first watch would let commands be written to a device that is
  // no longer the current one, so the failed switch must leave the member empty.
  EXPECT_FALSE(engine.manager().writeCharacteristic.has_value());
  EXPECT_FALSE(other.isConnected());
}

TEST(ConnectTest, SwitchingWatchesIgnoresTheOldWatchsDisconnection) {
  CommandEngine engine;
  ASSERT_EQ(engine.connectWatch(), true);
  sim::WatchOptions second;
  second.identifier = "1B2C3D4E-0000-4000-8000-00000000C003";
  second.name = "Pelko Watch 2";
  sim::SimulatedWatch watch2(engine.central, second);
  // The second watch needs its own command handling before the connect starts; without it the
  // device information request would go unanswered and the connect would not complete.
  sim::SimulatedWatchCommands commands2(watch2);
  // Cleared after the first connect so that the exact comparison below covers the switch alone. An
  // unconnected report caused by the old watch would show up there as an extra entry.
  engine.statuses.reports.clear();
  int calls = 0;
  std::optional<bool> value;
  engine.manager().connectionDevice(watch2.device(), [&](bool ok) {
    ++calls;
    value = ok;
  });
  engine.advance(5s);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(value, true);
  EXPECT_FALSE(engine.watch.isConnected());
  EXPECT_TRUE(watch2.isConnected());
  EXPECT_EQ(engine.statuses.reports,
            (std::vector<StatusReport>{{ConnectionStatus::connecting, second.name}, {ConnectionStatus::connect, second.name}}));
  // The text speaks of the old device's connection state. Finding it shows that the old watch's
  // event did arrive and was set apart, so the report list is not correct merely because no event
  // came.
  EXPECT_TRUE(engine.logged("旧设备连接状态"));
  // Leaves room for a late event of the old watch, or an attempt to reconnect to it, to disturb
  // the new link before the state is checked again.
  engine.advance(10s);
  EXPECT_TRUE(engine.ready());
  EXPECT_EQ(engine.manager().currentDevice->identifier, second.identifier);
}

TEST(ConnectTest, StrapBesideTheWatchIsOnlyLogged) {
  CommandEngine engine;
  ASSERT_EQ(engine.connectWatch(), true);
  sim::SimulatedHeartRateStrap strap(engine.central);
  // The strap's result is kept apart from the watch's state: connecting it must succeed without
  // making it the current device.
  std::optional<bool> strapDone;
  engine.manager().connectionDevice(strap.device(), [&](bool ok) { strapDone = ok; });
  engine.advance(5s);
  EXPECT_EQ(strapDone, true);
  EXPECT_TRUE(strap.isConnected());
  EXPECT_TRUE(engine.logged("读取的心率信息是>>>>>>"));
  // The watch's link is untouched and still carries commands.
  EXPECT_EQ(engine.manager().connectionStatus, ConnectionStatus::connect);
  EXPECT_EQ(engine.manager().currentDevice->identifier, engine.watch.identifier());
  EXPECT_TRUE(engine.manager().writeCharacteristic.has_value());
  EXPECT_TRUE(engine.watch.isConnected());
  std::optional<pb::voice::protocol_voice_assistant_inquire_reply> voice;
  // A full request and answer goes over the watch's link here, which shows more than the status
  // fields do: the write characteristic still belongs to the watch and its notifications still
  // arrive.
  FoundationCommand::instance().getVoice([&](const auto& r) { voice = r; }, {});
  engine.advance(1s);
  EXPECT_TRUE(voice.has_value());
}

// --- Every setting set and read back ------------------------------------------

class SettingsRoundTripTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the settings are not tried on a
  // link that was never made.
  void SetUp() override { ASSERT_EQ(engine.connectWatch(), true); }

  // Runs one setter and waits until either callback fires or 30 s of engine time have passed. The
  // result is held by a shared pointer that both callbacks copy, so an answer arriving after the
  // wait has ended still writes to live memory. On a timeout the optional is empty, which does not
  // equal true, so silence fails just as an error does, with the setter's name in the message.
  void set(const std::function<void(FoundationCommand&, FoundationCommand::CallBack, FoundationCommand::ErrCallBack)>&
               command,
           const std::string& what) {
    auto ok = std::make_shared<std::optional<bool>>();
    command(
        FoundationCommand::instance(), [ok] { *ok = true; }, [ok](const std::string&) { *ok = false; });
    engine.runUntil([&] { return ok->has_value(); }, 30s);
    EXPECT_EQ(*ok, true) << what;
  }

  // Runs one inquiry and hands back its answer. The error callback does nothing, so an error shows
  // up as a missing answer once the 30 s are over. The test then continues with a
  // default-constructed M, and comparisons that fail right after such a failure are likely to
  // follow from it.
  template <class M>
  M get(const std::function<void(FoundationCommand&, FoundationCommand::Answer<M>, FoundationCommand::ErrCallBack)>&
            command) {
    auto answer = std::make_shared<std::optional<M>>();
    command(
        FoundationCommand::instance(), [answer](const M& m) { *answer = m; }, [](const std::string&) {});
    engine.runUntil([&] { return answer->has_value(); }, 30s);
    EXPECT_TRUE(answer->has_value()) << typeid(M).name();
    return answer->value_or(M{});
  }

  // Gives the request as the watch received it, for settings that are not checked through an
  // inquiry. The pointer belongs to the engine's command set, so callers must not delete it.
  // Without a second argument it looks up sub 0, as for 17 and 18 below.
  const google::protobuf::Message* last(std::uint8_t id, std::uint8_t sub = 0) {
    return engine.commands.lastRequest(sim::CommandKey{id, sub});
  }

  // GoogleTest builds a new fixture object for each test, so the link and the stored settings
  // start afresh with it.
  CommandEngine engine;
};

TEST_F(SettingsRoundTripTest, EverySettingIsWhatTheWatchAnswersLater) {
  using F = FoundationCommand;
  namespace p = pb;

  set([](F& f, auto ok, auto err) { f.setWatchDial({"dial_sea"}, ok, err); }, "setWatchDial");
  auto dial = get<p::watchdial::protocol_watch_dial_plate_inquire_reply>(
      [](F& f, auto ok, auto err) { f.getWatchDial(ok, err); });
  EXPECT_EQ(dial.now_show_plate_name(), "dial_sea");
  set([](F& f, auto ok, auto err) { f.delWatchDial({"dial_sea"}, ok, err); }, "delWatchDial");
  dial = get<p::watchdial::protocol_watch_dial_plate_inquire_reply>([](F& f, auto ok, auto err) { f.getWatchDial(ok, err); });
  // Deleting is checked by absence from the list; which dials remain, and how many, is left open.
  for (const auto& item : dial.list_item()) EXPECT_NE(item.dial_name(), "dial_sea");

  set([](F& f, auto ok, auto err) { f.setSportSort({p::sport::HIKING, p::sport::YOGA}, ok, err); }, "setSportSort");
  auto sort = get<p::sport::protocol_exercise_sport_mode_sort_inquire_reply>(
      [](F& f, auto ok, auto err) { f.getSportSort(ok, err); });
  EXPECT_EQ(sort.items_len(), 2u);
  ASSERT_EQ(sort.sport_items_size(), 2);
  // Index 1 is checked because the order is part of the setting: YOGA was given second and must
  // come back second.
  EXPECT_EQ(sort.sport_items(1), p::sport::YOGA);

  set([](F& f, auto ok, auto err) { f.setSportSub(p::sport::OCYCLE, {4, 3, 2, 1}, ok, err); }, "setSportSub");
  auto sub = get<p::sport::protocol_exercise_sporting_param_sort_inquire_reply>(
      [](F& f, auto ok, auto err) { f.getSportSub(ok, err); });
  EXPECT_EQ(sub.sport_type(), p::sport::OCYCLE);
  // The four numbers come back as a string of single bytes in the order given, so 4, 3, 2, 1 is
  // not sorted or written out as digits.
  EXPECT_EQ(sub.items(), std::string("\x04\x03\x02\x01", 4));
  // The reply has the same message type as the one above but must hold 3 items, while the sub
  // setting just stored has 4. Answering both inquiries from the same stored value would fail
  // here.
  EXPECT_EQ(get<p::sport::protocol_exercise_sporting_param_sort_inquire_reply>(
                [](F& f, auto ok, auto err) { f.getSportType(ok, err); })
                .items_len(),
            3u);

  p::sport::protocol_exercise_intelligent_recognition recognition;
  recognition.set_run_type_switch(true);
  recognition.set_sport_auto_end_switch(true);
  set([&](F& f, auto ok, auto err) { f.setSportIdentification(recognition, ok, err); }, "setSportIdentification");
  auto recognised = get<p::sport::protocol_exercise_intelligent_recognition_inquire_reply>(
      [](F& f, auto ok, auto err) { f.getSportIdentification(ok, err); });
  EXPECT_TRUE(recognised.run_type_switch());
  EXPECT_TRUE(recognised.sport_auto_end_switch());
  // This switch was left unset, so it must read false while the two others read true; a setter
  // that turned on everything would be caught.
  EXPECT_FALSE(recognised.walk_type_switch());

  set([](F& f, auto ok, auto err) { f.setSportHeartRate(100, 120, 140, 160, 180, ok, err); }, "setSportHeartRate");
  // The pointer form of the cast gives null both when no such request was received and when it has
  // another type, so the assertion below covers both cases.
  const auto* zones = dynamic_cast<const p::sport::protocol_exercise_heart_rate_zone*>(last(21, 4));
  ASSERT_TRUE(zones);
  EXPECT_EQ(zones->zone5(), 180u);

  set([](F& f, auto ok, auto err) { f.setCard({p::card::CARD_TYPE_SLEEP, p::card::CARD_TYPE_SPO2}, ok, err); }, "setCard");
  auto card = get<p::card::protocol_quick_card_inquire_reply>([](F& f, auto ok, auto err) { f.getCard(ok, err); });
  ASSERT_EQ(card.card_type_size(), 2);
  EXPECT_EQ(card.card_type(0), p::card::CARD_TYPE_SLEEP);
  // The setter was given two card types and no limit, so the 8 does not come from the setting but
  // from the watch's side of the answer.
  EXPECT_EQ(card.quick_card_support_max(), 8u);

  p::contacts::protocol_frequent_contacts_item contact;
  contact.set_phone_number("5551234");
  contact.set_contact_name("Ann");
  set([&](F& f, auto ok, auto err) { f.setContacts({contact}, ok, err); }, "setContacts");
  auto contacts = get<p::contacts::protocol_frequent_contacts_inquire_reply>(
      [](F& f, auto ok, auto err) { f.getContacts(ok, err); });
  ASSERT_EQ(contacts.contacts_item_size(), 1);
  // Compares whole messages, so a field that was dropped, changed or added on the way fails, not
  // just the two set above.
  EXPECT_TRUE(MessageDifferencer::Equals(contacts.contacts_item(0), contact));

  set([](F& f, auto ok, auto err) { f.setCall(true, 7, ok, err); }, "setCall");
  auto call = get<p::call::protocol_call_switch_inquire_reply>([](F& f, auto ok, auto err) { f.getCall(ok, err); });
  EXPECT_TRUE(call.call_switch());
  EXPECT_EQ(call.call_delay(), 7u);

  p::call::protocol_call_remind remind;
  remind.set_contact_text("Ann");
  set([&](F& f, auto ok, auto err) { f.setCallReminder(remind, ok, err); }, "setCallReminder");
  ASSERT_TRUE(last(20, 1));
  EXPECT_TRUE(MessageDifferencer::Equals(*last(20, 1), remind));
  set([](F& f, auto ok, auto err) { f.setCallState(1, ok, err); }, "setCallState");
  // setCallState takes a bare number, and 1 has to reach the watch as REJECT_CALL. A cast to a
  // reference throws when the type differs, so a request of another kind cannot pass unnoticed.
  EXPECT_EQ(dynamic_cast<const p::call::protocol_call_remind_status&>(*last(20, 2)).status(), p::call::REJECT_CALL);

  EXPECT_TRUE(get<p::message::protocol_message_notify_func_support_reply>(
                  [](F& f, auto ok, auto err) { f.getMessageType(ok, err); })
                  .sms());
  p::message::protocol_message_notify_data data;
  data.set_remind_type(p::message::Wechat);
  data.set_msg_content("hello");
  set([&](F& f, auto ok, auto err) { f.setMessageApp(data, ok, err); }, "setMessageApp");
  EXPECT_EQ(dynamic_cast<const p::message::protocol_message_notify_data&>(*last(19, 1)).msg_content(), "hello");
  // The notification itself was checked at the watch just above; from this inquiry the test takes
  // nothing but the operate field.
  EXPECT_EQ(get<p::message::protocol_message_notify_data_inquire_reply>(
                [](F& f, auto ok, auto err) { f.getMessageApp(ok, err); })
                .operate(),
            p::time::INQUIRE);

  p::message::protocol_message_notify_switch_item sw;
  sw.set_remind_type(p::message::SMS);
  sw.set_notify_flag(p::message::SILENT);
  set([&](F& f, auto ok, auto err) { f.setMessageOnOff(true, {sw}, ok, err); }, "setMessageOnOff");
  auto onOff = get<p::message::protocol_message_notify_switch_inquire_reply>(
      [](F& f, auto ok, auto err) { f.getMessageOnOff(ok, err); });
  EXPECT_TRUE(onOff.notify_switch());
  ASSERT_EQ(onOff.items_size(), 1);
  EXPECT_EQ(onOff.items(0).notify_flag(), p::message::SILENT);
  // Checks that the field is present, not what it holds: the setter is given no value for it, so
  // the test does not fix one.
  EXPECT_TRUE(onOff.has_access_details_direct_switch());

  p::weather::protocol_weather_detail_data_item weather;
  // A negative value shows that the sign survives encoding and decoding; the same reason holds for
  // the -300 in the world time item further down.
  weather.set_cur_temp(-3);
  weather.set_city_name("Oslo");
  set([&](F& f, auto ok, auto err) { f.setWeather({weather}, ok, err); }, "setWeather");
  const auto& weatherSent = dynamic_cast<const p::weather::protocol_weather_operate&>(*last(18));
  // setWeather is given no switch, so the flag must arrive as false.
  EXPECT_FALSE(weatherSent.switch_flag());
  EXPECT_EQ(weatherSent.detail_data_item(0).cur_temp(), -3);

  p::music::protocol_music_control_operate music;
  music.set_status(p::music::MUSIC_STATUS_PLAY);
  music.set_volume(9);
  set([&](F& f, auto ok, auto err) { f.setMusic(music, ok, err); }, "setMusic");
  EXPECT_TRUE(MessageDifferencer::Equals(*last(17), music));

  p::wordtime::protocol_world_time_item city;
  // The offset is in minutes: -300 / 60 is five hours behind.
  city.set_offest_min(-300);
  city.set_city_name("NYC");
  set([&](F& f, auto ok, auto err) { f.setWorldTime({city}, ok, err); }, "setWorldTime");
  auto world = get<p::wordtime::protocol_world_time_inquire_reply>([](F& f, auto ok, auto err) { f.getWorldTime(ok, err); });
  ASSERT_EQ(world.world_time_item_size(), 1);
  EXPECT_EQ(world.world_time_item(0).offest_min(), -300);

  set([](F& f, auto ok, auto err) { f.setVoice(true, false, ok, err); }, "setVoice");
  auto voice = get<p::voice::protocol_voice_assistant_inquire_reply>([](F& f, auto ok, auto err) { f.getVoice(ok, err); });
  // One switch is set to true and the other to false, so passing them on in swapped order would
  // fail.
  EXPECT_TRUE(voice.button_awaken_switch_flag());
  EXPECT_FALSE(voice.raising_your_wrist_switch_flag());

  set([](F& f, auto ok, auto err) { f.setFindPhoneWatch(true, true, ok, err); }, "setFindPhoneWatch");
  auto find = get<p::findphone::protocol_find_phone_watch_inquire_reply>(
      [](F& f, auto ok, auto err) { f.getFindPhoneWatch(ok, err); });
  EXPECT_TRUE(find.find_phone_switch());
  EXPECT_TRUE(find.find_watch_switch());

  set([](F& f, auto ok, auto err) { f.setWater(true, p::message::CLOSE, 8, 30, 21, 45, ok, err); }, "setWater");
  auto water = get<p::watermonitor::protocol_drink_water_inquire_reply>([](F& f, auto ok, auto err) { f.getWater(ok, err); });
  EXPECT_TRUE(water.switch_flag());
  EXPECT_EQ(water.notify_flag(), p::message::CLOSE);
  // The hours and minutes are given as 8, 30, 21, 45. All four differ, so 45 can match here only
  // if the last number ended up in the last field.
  EXPECT_EQ(water.end_minute(), 45u);
  // No interval is given to the setter, and the field must then be absent rather than present as
  // 0, which is why presence is tested and not the value.
  EXPECT_FALSE(water.has_interval());

  set([](F& f, auto ok, auto err) { f.setSleepMonitor(p::sleepmonitor::SCIENCE, true, ok, err); }, "setSleepMonitor");
  auto sleep = get<p::sleepmonitor::protocol_sleep_monitor_inquire_reply>(
      [](F& f, auto ok, auto err) { f.getSleepMonitor(ok, err); });
  EXPECT_EQ(sleep.sleep_mode(), p::sleepmonitor::SCIENCE);
  EXPECT_TRUE(sleep.switch_flag());

  p::monitor::protocol_health_monitor_auto_adjust adjust;
  adjust.set_switch_flag(true);
  adjust.set_start_hour(22);
  p::monitor::protocol_heart_monitor_notify notify;
  notify.set_high_threshold_value(150);
  set([&](F& f, auto ok, auto err) { f.setMonitor(p::monitor::SPO2, p::monitor::CONTINUOUS, adjust, notify, ok, err); },
      "setMonitor");
  auto spo2 = get<p::monitor::protocol_health_monitor_inquire_reply>(
      [](F& f, auto ok, auto err) { f.getMonitor(p::monitor::SPO2, p::monitor::MANUAL, ok, err); });
  // The inquiry above names MANUAL, yet the answer must hold the stored CONTINUOUS: the mode
  // passed to getMonitor does not replace the one that was set.
  EXPECT_EQ(spo2.default_mode(), p::monitor::CONTINUOUS);
  // setMonitor takes no interval, so this 5 is filled in below the call and not taken from the
  // test's input.
  EXPECT_EQ(spo2.measurement_interval(), 5u);
  EXPECT_TRUE(MessageDifferencer::Equals(spo2.mode_auto_adjust(), adjust));
  EXPECT_EQ(spo2.notify_setting().high_threshold_value(), 150u);
  auto heart = get<p::monitor::protocol_health_monitor_inquire_reply>(
      [](F& f, auto ok, auto err) { f.getMonitor(p::monitor::HEART_RATE, p::monitor::MANUAL, ok, err); });
  EXPECT_EQ(heart.default_mode(), p::monitor::AUTO);  // another health type keeps its own

  p::screen::protocol_screen_brightness_operate screen;
  screen.set_level(5);
  screen.set_show_interval(15);
  screen.mutable_night_auto_adjust()->set_switch_flag(true);
  screen.set_raise_wrist_switch_flag(true);
  set([&](F& f, auto ok, auto err) { f.setNewScreen(screen, ok, err); }, "setNewScreen");
  auto shown = get<p::screen::protocol_screen_brightness_inquire_reply>([](F& f, auto ok, auto err) { f.getNewScreen(ok, err); });
  EXPECT_EQ(shown.level(), 5u);
  EXPECT_EQ(shown.show_interval(), 15u);
  EXPECT_TRUE(shown.night_auto_adjust().switch_flag());
  EXPECT_TRUE(shown.raise_wrist_switch_flag());

  p::disturb::protocol_disturb_operate disturb;
  // Deliberately wrong: one item is added but num says 7. The answer must say 1, so the count
  // follows the items and not the caller's number.
  disturb.set_num(7);
  disturb.set_disturb_on_off(true);
  auto* quiet = disturb.add_disturb_item();
  quiet->set_disturb_id(1);
  quiet->set_start_hour(23);
  set([&](F& f, auto ok, auto err) { f.setNewDisturb(disturb, ok, err); }, "setNewDisturb");
  auto disturbed = get<p::disturb::protocol_disturb_inquire_reply>([](F& f, auto ok, auto err) { f.getNewDisturb(ok, err); });
  EXPECT_EQ(disturbed.num(), 1u);
  EXPECT_TRUE(disturbed.disturb_on_off());
  ASSERT_EQ(disturbed.disturb_item_size(), 1);
  EXPECT_EQ(disturbed.disturb_item(0).start_hour(), 23u);

  p::alarm::protocol_set_alarm_item alarm;
  alarm.set_alarm_id(2);
  alarm.set_hour(6);
  alarm.set_minute(45);
  alarm.set_name("run");
  set([&](F& f, auto ok, auto err) { f.setNewAlarm({alarm, alarm}, ok, err); }, "setNewAlarm");
  auto alarms = get<p::alarm::protocol_alarm_inquire_reply>([](F& f, auto ok, auto err) { f.getNewAlarm(ok, err); });
  // The same alarm is sent twice with the same id, and both copies must come back: the list is
  // kept as given, with no merging by id, and num is counted from it.
  EXPECT_EQ(alarms.num(), 2u);
  ASSERT_EQ(alarms.alarm_item_size(), 2);
  EXPECT_TRUE(MessageDifferencer::Equals(alarms.alarm_item(1), alarm));
  EXPECT_EQ(alarms.alarm_support_max(), 10u);

  UserInfoModel info;
  info.height = 181;
  info.weight = 75;
  info.genderType = GenderType::female;
  UserUnitModel units;
  units.distUnit = 1;
  UserGoalModel goal;
  goal.steps = 12000;
  goal.notifyFlag = 1;
  set([&](F& f, auto ok, auto err) { f.setUserInfo(info, units, goal, ok, err); }, "setUserInfo");
  // M is a plain model here and not a protobuf message; the helper only needs a type that can be
  // copied and default-constructed. The three models passed separately to the setter come back
  // joined in one.
  UserModel user = get<UserModel>([](F& f, auto ok, auto err) { f.getUserInfo(ok, err); });
  EXPECT_EQ(user.userInfoModel.height, 181);
  EXPECT_EQ(user.userInfoModel.genderType, GenderType::female);
  EXPECT_EQ(user.userUnitModel.distUnit, 1);
  EXPECT_EQ(user.userGoalModel.steps, 12000);
  EXPECT_EQ(user.userGoalModel.notifyFlag, 1);

  p::language::protocol_language_operate language;
  language.set_cur_language(p::language::GERMAN);
  set([&](F& f, auto ok, auto err) { f.setNewLanguage(language, ok, err); }, "setNewLanguage");
  auto lang = get<p::language::protocol_language_inquire_reply>([](F& f, auto ok, auto err) { f.getNewLanguage(ok, err); });
  EXPECT_EQ(lang.cur_language(), p::language::GERMAN);
  // Nothing in the request sets this flag; it is the watch's own statement about which languages
  // it supports.
  EXPECT_TRUE(lang.german_support());

  set([](F& f, auto ok, auto err) { f.setTime(ok, err); }, "setTime");
  auto time = get<p::time::protocol_device_time_inquire_reply>([](F& f, auto ok, auto err) { f.getNewTime(ok, err); });
  // setTime takes no time, so the values come from the clock and zone the engine runs with, and
  // these numbers hold only while both are fixed. 480 minutes are eight hours ahead of UTC.
  EXPECT_EQ(time.time().year(), 2026u);
  EXPECT_EQ(time.time().time_zone(), 480u);

  set([](F& f, auto ok, auto err) { f.setMtuSize(true, ok, err); }, "setMtuSize");
  EXPECT_EQ(engine.commands.reconnectOperate(), true);
  set([](F& f, auto ok, auto err) { f.setSystem(2, ok, err); }, "setSystem");
  // The number 2 must be taken as a power-off, and carried out once rather than repeated by a
  // retry.
  EXPECT_EQ(engine.commands.powerOffs(), 1);
  // The simulated watch still answers after the power-off command, and this last inquiry relies on
  // that.
  auto firmware = get<p::deviceinfo::protocol_device_info>([](F& f, auto ok, auto err) { f.getNewDeviceInfo(ok, err); });
  EXPECT_TRUE(MessageDifferencer::Equals(firmware, sim::defaultDeviceInfo()));
}

// --- Binding codes never reach a log -------------------------------------------

std::vector<std::string> formsOf(const BleBytes& code) {
  // The leading six bytes in every form a log line could show them in.
  const BleBytes head(code.begin(), code.begin() + std::min<std::size_t>(6, code.size()));
  // For a code starting 10, 255 the texts begin "10, 255", "10,255", "0a, ff", "0a:ff", "0aff" and
  // "0AFF"; raw holds the bytes themselves as characters. Six bytes are enough, since a line
  // showing the whole code in one of these forms also contains its start.
  std::string decimal, decimalComma, hexComma, hexColon, hexPlain, hexUpper, raw(head.begin(), head.end());
  char buf[8];
  for (std::size_t i = 0; i < head.size(); ++i) {
    // Separators go in front of every byte but the first, so a form has none at its end and also
    // matches where a log line cuts the code off after six bytes.
    if (i) {
      decimal += ", ";
      decimalComma += ",";
      hexComma += ", ";
      hexColon += ":";
    }
    decimal += std::to_string(head[i]);
    decimalComma += std::to_string(head[i]);
    std::snprintf(buf, sizeof buf, "%02x", head[i]);
    hexComma += buf;
    hexColon += buf;
    hexPlain += buf;
    std::snprintf(buf, sizeof buf, "%02X", head[i]);
    hexUpper += buf;
  }
  // The last form is built from the whole code, not from the six-byte head, as it stands for the
  // complete JSON text.
  return {decimal, decimalComma, hexComma, hexColon, hexPlain, hexUpper, raw, bytesJsonText(code)};
}

TEST(BindingCodeSecrecyTest, NoCodeTheWatchIssuedReachesTheDayLogOrTheConsole) {
  CommandEngine engine;
  ASSERT_EQ(engine.connectWatch(), true);
  // Pairing-code flow, then a bind, an unbind, a bind and a verification on
  // reconnection.
  FoundationCommand::instance().bindingDevice(3, [] {});
  // Gives the watch time to issue its pairing code, which is read a few lines below and sent back
  // in the second call.
  engine.advance(2s);
  BindingOptions typed;
  typed.pairCode = std::vector<std::int64_t>(engine.commands.pairingCode().begin(), engine.commands.pairingCode().end());
  FoundationCommand::instance().bindingDevice(3, [] {}, typed);
  engine.advance(3s);
  ASSERT_TRUE(engine.commands.bound());
  ASSERT_TRUE(engine.bind());
  engine.watch.dropLink();
  // Both conditions are needed. The text says that the authorization code matched, which shows
  // that the reconnection went through verification; ready() shows that the connect then ran to
  // its end.
  ASSERT_TRUE(engine.runUntil([&] { return engine.logged("授权码匹配成功") && engine.ready(); }, 60s));

  // Without at least three codes the loops below would have little or nothing to look for and
  // could pass without checking the flows above.
  ASSERT_GE(engine.commands.issuedCodes().size(), 3u);
  const auto log = engine.log();
  const auto console = engine.console();
  ASSERT_FALSE(log.empty());
  for (const BleBytes& code : engine.commands.issuedCodes()) {
    for (const std::string& form : formsOf(code)) {
      // Each code is searched for in all its forms on every line. An empty form would be found at
      // position 0 of any line, so a code without bytes fails instead of slipping through.
      for (const auto& line : log) EXPECT_EQ(line.find(form), std::string::npos) << "day log: " << line;
      for (const auto& line : console) EXPECT_EQ(line.find(form), std::string::npos) << "console: " << line;
    }
  }
}

}  // namespace
}  // namespace pelko::testing
