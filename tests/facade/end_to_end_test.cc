// The facade over the whole system: the logic library behind the channel and
// the simulated watch behind the simulated central, on virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "platform/engine/engine.h"
#include "platform/sqlite_database.h"
#include "sim/simulated_world.h"
#include "tests/facade/scripted_facade.h"

namespace pelko::sdk {
namespace {

using namespace std::chrono_literals;
using testing::TempHome;
using google::protobuf::FieldDescriptor;

// One facade with its engine running the logic library, on virtual time.
class EndToEnd {
 public:
  // The console and central factory lambdas capture `this`, so the object has to stay at one
  // address for as long as `sdk` lives. Tests construct it in place, also inside a std::optional,
  // and do not move it.
  explicit EndToEnd(std::string home) : home_(std::move(home)) {
    PelkoSDK::Options options;
    options.deterministic = true;
    options.home = home_;
    options.console = [this](std::string_view line) { console.emplace_back(line); };
    // `world` stays null until the facade calls this factory. Keeping a shared pointer here as
    // well lets a test look into the simulated watch, for instance at the file it received or the
    // commands it got.
    options.centralFactory = [this](EventLoop& loop) {
      sim::SimulatedWorldOptions o;
      sim::GeneratorOptions data;
      data.days = 3;
      o.health = sim::generateHealthData(data);
      world = std::make_shared<sim::SimulatedWorld>(loop, std::move(o));
      return sim::SimulatedWorld::asCentral(world);
    };
    sdk = std::make_unique<PelkoSDK>(std::move(options));
  }

  engine::Engine& engine() { return *PelkoSDKTesting::engine(*sdk); }
  // Drives the loop until `done` holds or `limit` has passed, and tells which by its result. The
  // callbacks of a request arrive while this runs, so each request in these tests is followed by a
  // wait here before its outcome is read.
  bool runUntil(const std::function<bool()>& done, Duration limit = 60s) { return engine().runUntil(done, limit); }

  // Scan, connect and bind the simulated watch.
  ::testing::AssertionResult connectAndBind() {
    // Each of the three steps waits for the answer of the one before it, and the message of a
    // failure names the step that broke. Tests rely on those words: "not bound", for example,
    // means that scan and connect had already succeeded.
    std::vector<std::shared_ptr<ScanDeviceModel>> found;
    sdk->scan(5, [&found](auto list) {
      // An empty list is ignored, so that a later report without devices does not wipe out a watch
      // already found.
      if (!list.empty()) found = std::move(list);
    });
    if (!runUntil([&] { return !found.empty(); })) return ::testing::AssertionFailure() << "nothing found";
    const auto id = found.front()->device->id.value_or("");
    if (found.front()->device->name != "Pelko Watch") return ::testing::AssertionFailure() << "another device";
    // Without a value there is no answer yet; false is an answer, and a negative one. The wait
    // ends on either, and only then is the value read, which the short-circuit in the condition
    // below guarantees.
    std::optional<bool> connected;
    sdk->connect(id, [&connected](bool ok) { connected = ok; });
    if (!runUntil([&] { return connected.has_value(); }) || !*connected) {
      return ::testing::AssertionFailure() << "not connected";
    }
    std::optional<bool> bound;
    sdk->bindingDevice(
        BindType::binNormal, id, std::nullopt, [&bound] { bound = true; }, [&bound] { bound = false; });
    if (!runUntil([&] { return bound.has_value(); }) || !*bound) return ::testing::AssertionFailure() << "not bound";
    return ::testing::AssertionSuccess();
  }

  // The answers' codes of three stored queries (activity, sleep, workouts),
  // those that came.
  std::vector<std::int64_t> storedQueryCodes() {
    // The leading digits of the keys fix the order of the result: the map sorts "1 activity", "2
    // sleep", "3 workouts" in that way whichever answer comes first. A second answer to the same
    // query would overwrite the first instead of adding an entry.
    std::map<std::string, std::int64_t> codes;
    const auto code = [&codes](std::string what) {
      // -99 stands for an answer that carries no code. It differs from the 0 and -1 the callers
      // compare with, so a missing code shows up as a mismatch.
      return [&codes, what](auto answer) { codes[what] = answer->code.value_or(-99); };
    };
    sdk->getActivityNewTimeData("2026-12-01", "2026-12-21", code("1 activity"));
    sdk->getSleepNewTimeData("2026-12-01", "2026-12-21", code("2 sleep"));
    sdk->getSportRecord(std::nullopt, code("3 workouts"));
    // The result of the wait is not looked at: if an answer stays away, the returned list is
    // shorter than three and the caller's comparison with three codes fails.
    runUntil([&] { return codes.size() == 3; });
    std::vector<std::int64_t> out;
    for (const auto& entry : codes) out.push_back(entry.second);
    return out;
  }

  std::string home_;
  std::vector<std::string> console;
  std::shared_ptr<sim::SimulatedWorld> world;
  // Declared last, so it is destroyed first: the facade's callbacks write to `console` and
  // `world`, which must outlive it.
  std::unique_ptr<PelkoSDK> sdk;
};

// The first scalar field (not the verb) that a setting message and its reply
// share by name and kind: set to a distinctive value, it must read back.
const FieldDescriptor* sharedField(const google::protobuf::Descriptor* set, const google::protobuf::Descriptor* get) {
  // Takes the fields in the order of their declaration and returns the first that fits, or null
  // when none does. Nested messages, strings and enums are passed over by the type test, so
  // settings whose content lies in those need a message filled by hand.
  for (int i = 0; i < set->field_count(); ++i) {
    const FieldDescriptor* f = set->field(i);
    // The singular reflection setters and getters used on the result must not be called on a
    // repeated field, hence the test here and again on the reply's field.
    if (f->is_repeated() || f->name() == "operate") continue;
    if (f->cpp_type() != FieldDescriptor::CPPTYPE_UINT32 && f->cpp_type() != FieldDescriptor::CPPTYPE_BOOL) continue;
    // Equal names are not enough. With a bool in the setting and a uint32 in the reply, true would
    // be written and 7 expected back.
    const FieldDescriptor* g = get->FindFieldByName(f->name());
    if (g != nullptr && g->cpp_type() == f->cpp_type() && !g->is_repeated()) return f;
  }
  return nullptr;
}

// true and 7 both differ from the false or zero that an unset field without a declared default
// reads as, so a reply that merely leaves the field out does not pass for a successful read-back.
void setDistinctive(google::protobuf::Message& m, const FieldDescriptor* f) {
  if (f->cpp_type() == FieldDescriptor::CPPTYPE_BOOL) {
    m.GetReflection()->SetBool(&m, f, true);
  } else {
    m.GetReflection()->SetUInt32(&m, f, 7);
  }
}

// The field is looked up again by name because a descriptor belongs to one message type, and
// reflection on the reply needs the reply's own. `name` must exist there; sharedField has
// established that for the names passed in.
bool hasDistinctive(const google::protobuf::Message& m, const std::string& name) {
  const FieldDescriptor* f = m.GetDescriptor()->FindFieldByName(name);
  if (f->cpp_type() == FieldDescriptor::CPPTYPE_BOOL) return m.GetReflection()->GetBool(m, f);
  return m.GetReflection()->GetUInt32(m, f) == 7;
}

// Sets `filled` (a setting message), then reads it back with `get`; `check`
// says whether the reply holds what was set.
template <class M, class R>
::testing::AssertionResult roundTrip(
    EndToEnd& e, void (PelkoSDK::*set)(const M&, PelkoSDK::SuccessCallback, PelkoSDK::FailureArgumentCallback),
    std::function<void(PelkoSDK&, PelkoSDK::ModelCallback<R>, PelkoSDK::FailureArgumentCallback)> get,
    const M& filled, std::function<bool(const R&)> check) {
  // An empty string means success; a failure is the code followed directly by the text, such as
  // "-1text". Since a number gives at least one character, a failure cannot look like a success
  // even when its text is empty.
  std::optional<std::string> setOutcome;
  (e.sdk.get()->*set)(filled, [&] { setOutcome = ""; },
                      [&](std::int64_t code, const std::string& text) { setOutcome = std::to_string(code) + text; });
  if (!e.runUntil([&] { return setOutcome.has_value(); })) return ::testing::AssertionFailure() << "set: no answer";
  if (!setOutcome->empty()) return ::testing::AssertionFailure() << "set failed: " << *setOutcome;
  // The callback copies the message, because the check runs after the callback has returned and
  // its reference argument may be gone by then.
  std::optional<R> reply;
  std::optional<std::string> failure;
  get(*e.sdk, [&](const R& r) { reply = r; }, [&](std::int64_t code, const std::string& text) {
    failure = std::to_string(code) + text;
  });
  // Either callback ends the wait, so a refused request is reported with its code at once and not
  // as a missing answer after the full limit.
  if (!e.runUntil([&] { return reply || failure; })) return ::testing::AssertionFailure() << "get: no answer";
  if (failure) return ::testing::AssertionFailure() << "get failed: " << *failure;
  if (!check(*reply)) return ::testing::AssertionFailure() << "not read back: " << reply->ShortDebugString();
  return ::testing::AssertionSuccess();
}

// The same with the first scalar field the two messages share set to a
// distinctive value.
template <class M, class R>
::testing::AssertionResult roundTrip(
    EndToEnd& e, void (PelkoSDK::*set)(const M&, PelkoSDK::SuccessCallback, PelkoSDK::FailureArgumentCallback),
    std::function<void(PelkoSDK&, PelkoSDK::ModelCallback<R>, PelkoSDK::FailureArgumentCallback)> get) {
  // Both descriptors come from the generated types, so the field is chosen without an instance or
  // a connection. A pair of messages without a common field is reported as a failure, not skipped.
  const FieldDescriptor* field = sharedField(M::descriptor(), R::descriptor());
  if (field == nullptr) return ::testing::AssertionFailure() << "no shared field";
  M message;
  setDistinctive(message, field);
  const std::string name = field->name();
  // M and R are spelled out because a lambda does not let the compiler deduce the R of a
  // std::function parameter. The name is captured by value, so the check does not depend on this
  // function's locals.
  return roundTrip<M, R>(e, set, std::move(get), message, [name](const R& r) { return hasDistinctive(r, name); });
}

// Turns a getter without a request argument into the std::function that roundTrip takes. R is
// deduced from the member pointer, so a call of the short roundTrip needs no template arguments.
template <class R>
std::function<void(PelkoSDK&, PelkoSDK::ModelCallback<R>, PelkoSDK::FailureArgumentCallback)> plain(
    void (PelkoSDK::*get)(PelkoSDK::ModelCallback<R>, PelkoSDK::FailureArgumentCallback)) {
  return [get](PelkoSDK& s, PelkoSDK::ModelCallback<R> m, PelkoSDK::FailureArgumentCallback f) {
    (s.*get)(std::move(m), std::move(f));
  };
}

TEST(FacadeEndToEnd, TheStartUpStatusSaysWhetherADeviceIsBound) {
  TempHome home;
  {
    // The inner scope ends this facade before the next one opens the same home, so the second can
    // only know of the binding from what was left on disk.
    EndToEnd fresh(home.path());
    std::vector<std::pair<connectionStatus, std::string>> states;
    fresh.sdk->listenDeviceState([&](connectionStatus s, const std::string& name) { states.emplace_back(s, name); });
    ASSERT_TRUE(fresh.runUntil([&] { return !states.empty(); }));
    // The listener is registered before the loop is driven, and only the first report is compared.
    // On a new home it carries no device name.
    EXPECT_EQ(states.front(), std::make_pair(connectionStatus::none, std::string()));
    ASSERT_TRUE(fresh.connectAndBind());
  }
  EndToEnd again(home.path());
  std::vector<std::pair<connectionStatus, std::string>> states;
  again.sdk->listenDeviceState([&](connectionStatus s, const std::string& name) { states.emplace_back(s, name); });
  ASSERT_TRUE(again.runUntil([&] { return !states.empty(); }));
  // Nothing has been scanned or connected through this second facade by the test, so the name in
  // the first report comes from the stored binding.
  EXPECT_EQ(states.front(), std::make_pair(connectionStatus::unconnected, std::string("Pelko Watch")));
}

// A start on a home with a bound watch reconnects it by itself (so that a
// host's own scan and connect get nowhere), unless the host switches
// automatic reconnection off right after the start.
TEST(FacadeEndToEnd, AStartOnAHomeWithABoundWatchReconnectsItUnlessAutoConnectIsOff) {
  TempHome home;
  {
    EndToEnd first(home.path());
    ASSERT_TRUE(first.connectAndBind());
  }
  // Both turns use the home bound above, each with a facade of its own. The automatic case comes
  // first and does not undo the binding the other case needs.
  for (const bool automatic : {true, false}) {
    SCOPED_TRACE(automatic ? "automatic reconnection on" : "autoConnect(0)");
    EndToEnd again(home.path());
    std::vector<connectionStatus> states;
    again.sdk->listenDeviceState([&](connectionStatus s, const std::string&) { states.push_back(s); });
    if (!automatic) again.sdk->autoConnect(0);
    // The result is left unchecked because the wait is expected to run out when reconnection is
    // off: the full 60 seconds are the span in which no connection may appear.
    again.runUntil([&] { return !states.empty() && states.back() == connectionStatus::connect; }, 60s);
    // The whole history is searched, not just the last state, so a connection that was made and
    // lost again still counts.
    const bool reconnected = std::find(states.begin(), states.end(), connectionStatus::connect) != states.end();
    EXPECT_EQ(reconnected, automatic);
    // With reconnection off even an attempt would be wrong, so "connecting" must be missing too
    // and not only "connect".
    EXPECT_EQ(std::find(states.begin(), states.end(), connectionStatus::connecting) != states.end(), automatic);
    if (!automatic) continue;
    // A host that scans and connects by itself then finds the watch among
    // the connected devices, and its connect answers false.
    std::vector<std::shared_ptr<ScanDeviceModel>> found;
    again.sdk->scan(3, [&found](auto list) { found = std::move(list); });
    ASSERT_TRUE(again.runUntil([&] { return !found.empty(); }, 5s));
    std::optional<bool> connected;
    again.sdk->connect(found.front()->device->id.value_or(""), [&connected](bool ok) { connected = ok; });
    ASSERT_TRUE(again.runUntil([&] { return connected.has_value(); }, 60s));
    EXPECT_FALSE(*connected);
  }
}

TEST(FacadeEndToEnd, EachSettingIsSetAndReadBackAndEachGetterGivesTheWatchsValue) {
  TempHome home;
  EndToEnd e(home.path());
  ASSERT_TRUE(e.connectAndBind());
  using S = PelkoSDK;
  // These five pairs let roundTrip choose the field itself. The settings after them carry their
  // content in repeated, nested or byte fields, which sharedField passes over, so they are filled
  // and compared by hand.
  EXPECT_TRUE(roundTrip(e, &S::setScreen, plain(&S::getScreen)));
  EXPECT_TRUE(roundTrip(e, &S::setSleepMonitor, plain(&S::getSleepMonitor)));
  EXPECT_TRUE(roundTrip(e, &S::setMessageOnOff, plain(&S::getMessageOnOff)));
  EXPECT_TRUE(roundTrip(e, &S::setCall, plain(&S::getCall)));
  EXPECT_TRUE(roundTrip(e, &S::setSportIdentification, plain(&S::getSportIdentification)));

  protocol_alarm_operate alarm;
  alarm.set_num(1);
  // The pointer from an add_ call belongs to the message, so `item` is usable as long as `alarm`
  // lives and must not be deleted.
  auto* item = alarm.add_alarm_item();
  item->set_alarm_id(1);
  item->set_hour(7);
  item->set_minute(30);
  item->set_switch_flag(true);
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument in two. The same form is used for each of the hand-filled settings.
  EXPECT_TRUE((roundTrip<protocol_alarm_operate, protocol_alarm_inquire_reply>(
      e, &S::setAlarm, plain(&S::getAlarm), alarm, [](const protocol_alarm_inquire_reply& r) {
        // The size is tested first, so the item is accessed only when it exists; an empty reply
        // then fails the check instead of reading out of range.
        return r.alarm_item_size() == 1 && r.alarm_item(0).hour() == 7 && r.alarm_item(0).minute() == 30;
      })));
  protocol_disturb_operate disturb;
  disturb.set_num(1);
  disturb.set_disturb_on_off(true);
  disturb.add_disturb_item()->set_start_hour(22);
  EXPECT_TRUE((roundTrip<protocol_disturb_operate, protocol_disturb_inquire_reply>(
      e, &S::setDisturb, plain(&S::getDisturb), disturb, [](const protocol_disturb_inquire_reply& r) {
        return r.disturb_on_off() && r.disturb_item_size() == 1 && r.disturb_item(0).start_hour() == 22;
      })));
  protocol_world_time_operate worldTime;
  auto* city = worldTime.add_world_time_item();
  city->set_offest_min(60);
  city->set_city_name("Bern");
  EXPECT_TRUE((roundTrip<protocol_world_time_operate, protocol_world_time_inquire_reply>(
      e, &S::setWorldTime, plain(&S::getWorldTime), worldTime, [](const protocol_world_time_inquire_reply& r) {
        return r.world_time_item_size() == 1 && r.world_time_item(0).city_name() == "Bern" &&
               r.world_time_item(0).offest_min() == 60;
      })));
  protocol_frequent_contacts_operate contacts;
  auto* contact = contacts.add_contacts_item();
  contact->set_phone_number("0311234567");
  contact->set_contact_name("Anna");
  EXPECT_TRUE((roundTrip<protocol_frequent_contacts_operate, protocol_frequent_contacts_inquire_reply>(
      e, &S::setContacts, plain(&S::getContacts), contacts, [](const protocol_frequent_contacts_inquire_reply& r) {
        return r.contacts_item_size() == 1 && r.contacts_item(0).contact_name() == "Anna";
      })));
  protocol_exercise_sport_mode_sort sort;
  // The length is set by hand to match the two items added below. They are compared by position,
  // so a reply with the same sports in another order fails.
  sort.set_items_len(2);
  sort.add_sport_items(YOGA);
  sort.add_sport_items(ORUN);
  EXPECT_TRUE((roundTrip<protocol_exercise_sport_mode_sort, protocol_exercise_sport_mode_sort_inquire_reply>(
      e, &S::setSportSort, plain(&S::getSportSort), sort,
      [](const protocol_exercise_sport_mode_sort_inquire_reply& r) {
        return r.sport_items_size() == 2 && r.sport_items(0) == YOGA && r.sport_items(1) == ORUN;
      })));
  protocol_exercise_sporting_param_sort sub;
  sub.set_sport_type(3);
  sub.set_items_len(2);
  // Raw bytes, not text: two of them, in keeping with items_len.
  sub.set_items(std::string("\x01\x02", 2));
  EXPECT_TRUE((roundTrip<protocol_exercise_sporting_param_sort, protocol_exercise_sporting_param_sort_inquire_reply>(
      e, &S::setSportSub, plain(&S::getSportSub), sub,
      [](const protocol_exercise_sporting_param_sort_inquire_reply& r) {
        return r.items() == std::string("\x01\x02", 2);
      })));
  protocol_health_monitor_operate monitor;
  monitor.set_health_type(SPO2);
  monitor.set_default_mode(CONTINUOUS);
  monitor.mutable_mode_auto_adjust()->set_start_hour(6);
  EXPECT_TRUE((roundTrip<protocol_health_monitor_operate, protocol_health_monitor_inquire_reply>(
      e, &S::setMonitor,
      [](S& s, auto m, auto f) {
        // getMonitor takes a request that names the health type and so does not fit `plain`. The
        // type asked for here has to be the one set above, since the check compares the type in
        // the reply too.
        protocol_health_monitor_operate which;
        which.set_health_type(SPO2);
        s.getMonitor(which, std::move(m), std::move(f));
      },
      monitor, [](const protocol_health_monitor_inquire_reply& r) {
        return r.health_type() == SPO2 && r.default_mode() == CONTINUOUS && r.mode_auto_adjust().start_hour() == 6;
      })));
  protocol_watch_dial_plate_operate dial;
  dial.add_dial_name("dial_7");
  std::optional<std::string> dialSet;
  e.sdk->setWatchDial(dial, [&] { dialSet = "set"; }, [&](std::int64_t c, const std::string& t) {
    dialSet = std::to_string(c) + t;
  });
  ASSERT_TRUE(e.runUntil([&] { return dialSet.has_value(); }));
  EXPECT_EQ(*dialSet, "set");
  // Without this reset the next wait would end at once on the old "set", before the deletion had
  // been answered.
  dialSet.reset();
  e.sdk->delWatchDial(dial, [&] { dialSet = "deleted"; }, [&](std::int64_t c, const std::string& t) {
    dialSet = std::to_string(c) + t;
  });
  ASSERT_TRUE(e.runUntil([&] { return dialSet.has_value(); }));
  EXPECT_EQ(*dialSet, "deleted");

  // The settings the facade builds itself, and the getters without a setter.
  std::vector<std::string> outcomes;
  // Success adds the bare label, failure the label with code and text. Each request thus leaves an
  // entry either way, and a failed one appears in the final comparison under its name.
  const auto ok = [&outcomes](std::string what) { return [&outcomes, what] { outcomes.push_back(what); }; };
  const auto fail = [&outcomes](std::string what) {
    return [&outcomes, what](std::int64_t code, const std::string& text) {
      outcomes.push_back(what + " failed " + std::to_string(code) + " " + text);
    };
  };
  // The requests from here to getWatchDial are sent without waiting in between. Six settings and
  // seven getters make the 13 entries awaited below, and the comparison with an ordered list also
  // requires the answers to come in the order of the requests.
  e.sdk->syncTime(ok("syncTime"), fail("syncTime"));
  e.sdk->setLanguage(GERMAN, ok("setLanguage"), fail("setLanguage"));
  protocol_user_info_operate user;
  user.mutable_goal_setting()->set_steps(12345);
  e.sdk->setUserInfo(user, ok("setUserInfo"), fail("setUserInfo"));
  e.sdk->setWeather(protocol_weather_operate(), ok("setWeather"), fail("setWeather"));
  e.sdk->setSportHeartRate(protocol_exercise_heart_rate_zone(), ok("setSportHeartRate"), fail("setSportHeartRate"));
  e.sdk->firmwareReconnect(true, ok("firmwareReconnect"), fail("firmwareReconnect"));
  // The answer depends on the order of the calls: GERMAN was set a few lines above, as were the
  // 12345 steps that getUserInfo is expected to return.
  e.sdk->getLanguage([&](const protocol_language_inquire_reply& r) { outcomes.push_back(language_Name(r.cur_language())); },
                     fail("getLanguage"));
  e.sdk->getUserInfo(
      [&](const protocol_user_info_operate& r) { outcomes.push_back(std::to_string(r.goal_setting().steps())); },
      fail("getUserInfo"));
  e.sdk->getFirmware(
      [&](const protocol_device_info& r) {
        outcomes.push_back(r.device_id() == sim::defaultDeviceInfo().device_id() ? "firmware" : "another device");
      },
      fail("getFirmware"));
  e.sdk->bluetoothStatus(
      [&](const protocol_connect_status_inquire_reply& r) { outcomes.push_back(std::to_string(r.get_tran_mtu_size())); },
      fail("bluetoothStatus"));
  e.sdk->getTime([&](const protocol_device_time_inquire_reply&) { outcomes.push_back("time"); }, fail("getTime"));
  e.sdk->getSportType([&](const protocol_exercise_sporting_param_sort_inquire_reply&) { outcomes.push_back("sportType"); },
                      fail("getSportType"));
  e.sdk->getWatchDial([&](const protocol_watch_dial_plate_inquire_reply&) { outcomes.push_back("watchDial"); },
                      fail("getWatchDial"));
  ASSERT_TRUE(e.runUntil([&] { return outcomes.size() == 13; }));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"syncTime", "setLanguage", "setUserInfo", "setWeather",
                                                "setSportHeartRate", "firmwareReconnect", "GERMAN", "12345", "firmware",
                                                "244", "time", "sportType", "watchDial"}));
  // Looks at the simulated watch itself, so the success callback is not the only evidence that the
  // command arrived with the value true.
  EXPECT_EQ(e.world->commands.reconnectOperate(), std::optional<bool>(true));

  // Disconnected, a getter fails as the command layer says.
  std::optional<bool> disconnected;
  // The answer to the disconnect is awaited before getAlarm is called, so that the getter really
  // starts without a connection.
  e.sdk->disconnect([&] { disconnected = true; }, [&](std::int64_t, const std::string&) { disconnected = false; });
  ASSERT_TRUE(e.runUntil([&] { return disconnected.has_value(); }));
  std::optional<std::pair<std::int64_t, std::string>> failure;
  e.sdk->getAlarm([](const protocol_alarm_inquire_reply&) {},
                  [&](std::int64_t code, const std::string& text) { failure.emplace(code, text); });
  ASSERT_TRUE(e.runUntil([&] { return failure.has_value(); }));
  EXPECT_EQ(*failure, std::make_pair(std::int64_t{-1}, std::string("超时")));
}

TEST(FacadeEndToEnd, SyncThenStoredDataThenUploadWhileSyncing) {
  TempHome home;
  EndToEnd e(home.path());
  ASSERT_TRUE(e.connectAndBind());
  std::vector<std::int64_t> progress;
  std::optional<bool> synced;
  e.sdk->sync([&](std::int64_t p) { progress.push_back(p); }, [&] { synced = true; }, [&] { synced = false; });
  ASSERT_TRUE(e.runUntil([&] { return synced.has_value(); }, 600s));
  EXPECT_TRUE(*synced);
  // An empty list counts as sorted, so the order test below would prove nothing without this one.
  // Equal neighbouring values are allowed.
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

  // The stored days, read back.
  std::map<std::string, std::size_t> rows;
  std::optional<std::int64_t> sportId;
  // An answer without data is counted as 0 rows and still gets its entry. The wait for six entries
  // then ends, and the failure is reported with the name of the query.
  const auto count = [&rows](std::string what) {
    return [&rows, what](auto answer) { rows[what] = answer->data ? answer->data->size() : 0; };
  };
  e.sdk->getActivityNewTimeData("2026-12-01", "2026-12-21", count("activity"));
  e.sdk->getSleepNewTimeData("2026-12-01", "2026-12-21", count("sleep"));
  e.sdk->getHeartRateNewTimeData("2026-12-01", "2026-12-21", count("heartRate"));
  e.sdk->getStressNewTimeData("2026-12-01", "2026-12-21", count("stress"));
  e.sdk->getNoiseNewTimeData("2026-12-01", "2026-12-21", count("noise"));
  e.sdk->getSpoNewTimeData("2026-12-01", "2026-12-21", count("oxygen"));
  ASSERT_TRUE(e.runUntil([&] { return rows.size() == 6; }));
  for (const auto& [what, n] : rows) EXPECT_GT(n, 0u) << what;
  e.sdk->getSportRecord(std::nullopt, [&](auto answer) {
    rows["sports"] = answer->data ? answer->data->size() : 0;
    if (answer->data && !answer->data->empty()) sportId = answer->data->front().id;
  });
  ASSERT_TRUE(e.runUntil([&] { return rows.count("sports") == 1; }));
  ASSERT_TRUE(sportId.has_value());
  std::optional<std::int64_t> detailsId, deleted;
  // Both requests go out before the loop is driven, the details first. The test expects the
  // details to be answered with the record although its deletion is already requested behind them.
  e.sdk->getSportDetails(*sportId, [&](auto answer) { detailsId = answer->data ? answer->data->id : std::nullopt; });
  e.sdk->delSportRecord(*sportId, [&](auto answer) { deleted = answer->code; });
  ASSERT_TRUE(e.runUntil([&] { return detailsId && deleted; }));
  EXPECT_EQ(*detailsId, *sportId);
  EXPECT_EQ(*deleted, 0);

  // An upload started while a sync runs takes over the progress callback;
  // the watch then holds the file.
  std::vector<std::uint8_t> file(20000);
  // Gives a pattern that is easy to reproduce and shows shifted or lost pieces: 3, 10, 17 and so
  // on, wrapping at 256, so that index 36 holds 255 and index 37 holds 6. Since 7 is odd, it
  // repeats only after 256 bytes.
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::vector<std::int64_t> syncProgress, uploadProgress;
  std::optional<bool> secondSync;
  std::optional<std::string> uploaded;
  // Sync and upload are both requested before the loop runs again, so the upload's progress
  // callback is in place before the sync can report. That is why syncProgress is expected to stay
  // empty while the sync itself still completes.
  e.sdk->sync([&](std::int64_t p) { syncProgress.push_back(p); }, [&] { secondSync = true; },
              [&] { secondSync = false; });
  e.sdk->upload("dial.bin", file, [&](std::int64_t p) { uploadProgress.push_back(p); }, [&] { uploaded = ""; },
                [&](std::int64_t code, const std::string& text) { uploaded = std::to_string(code) + " " + text; });
  ASSERT_TRUE(e.runUntil([&] { return secondSync && uploaded; }, 600s));
  EXPECT_TRUE(*secondSync);
  EXPECT_EQ(*uploaded, "");
  EXPECT_TRUE(syncProgress.empty());
  EXPECT_FALSE(uploadProgress.empty());
  const auto held = e.world->watch.fileReceiver().lastReceivedFile();
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->data, file);
}

// The process's umask for one scope.
class UmaskScope {
 public:
  // umask sets the new mask and returns the old one, which the destructor puts back. The mask
  // belongs to the whole process, so other threads creating files during the scope are affected as
  // well.
  explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskScope() { ::umask(previous_); }
  // A copy would restore the mask a second time, possibly after another scope had changed it.
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t previous_;
};

// No leading zero is written: mask 022 gives "22" and mode 0700 gives "700".
std::string octal(unsigned bits) {
  char text[16];
  std::snprintf(text, sizeof text, "%o", bits);
  return text;
}

// The permission bits in octal ("700"), "" when there is no such entry.
std::string modeOf(const std::filesystem::path& path) {
  // lstat describes a symbolic link itself instead of its target. The mask below drops the file
  // type bits but keeps setuid, setgid and sticky, so an unexpected special bit makes a comparison
  // fail.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "";
  return octal(static_cast<unsigned>(st.st_mode & 07777));
}

// Start-up, bind and sync: every file the system writes in a home.
::testing::AssertionResult bindAndSync(const std::string& home) {
  // The facade is local and gone when this returns, so callers look at the files after it has shut
  // down.
  EndToEnd e(home);
  if (auto bound = e.connectAndBind(); !bound) return bound;
  std::optional<bool> synced;
  e.sdk->sync([](std::int64_t) {}, [&] { synced = true; }, [&] { synced = false; });
  if (!e.runUntil([&] { return synced.has_value(); }, 600s) || !*synced) {
    return ::testing::AssertionFailure() << "not synced";
  }
  return ::testing::AssertionSuccess();
}

TEST(FacadeEndToEnd, WhatItCreatesInTheHomeIsOwnerOnlyWhateverTheUmask) {
  // The first mask would leave read access for others on files created with default modes. The
  // second also takes the owner's write bit: a folder requested with 0700 would end up as 0500 and
  // a file with 0600 as 0400, so passing a mode at creation is not enough to reach the expected
  // one.
  for (const mode_t mask : {mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE("umask 0" + octal(mask));
    TempHome base;
    // Two levels are absent, so the modes of folders created on the way to the home are tested
    // along with the home.
    const std::filesystem::path parent = std::filesystem::path(base.path()) / "missing";
    const std::filesystem::path home = parent / "home";
    {
      // Ends before the checks, so the unusual mask covers only the facade's own work and not the
      // rest of the test.
      UmaskScope scope(mask);
      ASSERT_TRUE(bindAndSync(home.string()));
    }
    for (const std::string file : {"Databases/pelko.db", "Library/keychain.json"}) {
      EXPECT_TRUE(std::filesystem::is_regular_file(home / file)) << file;
    }
    // The recursive walk yields what lies below the home, so the home and its parent are entered
    // by hand.
    std::map<std::string, std::string> modes{{parent.string(), modeOf(parent)}, {home.string(), modeOf(home)}};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
      modes[entry.path().string()] = modeOf(entry.path());
    }
    // Counts the entries below Documents/pelko. Without the check at the end, a run that wrote
    // none there would pass with their modes untested.
    std::size_t dayLogs = 0;
    for (const auto& [path, mode] : modes) {
      const bool folder = std::filesystem::is_directory(std::filesystem::symlink_status(path));
      EXPECT_EQ(mode, folder ? "700" : "600") << path;
      if (path.find("/Documents/pelko/") != std::string::npos) ++dayLogs;
    }
    EXPECT_GT(dayLogs, 0u);
  }
}

TEST(FacadeEndToEnd, FoldersAndFilesThatExistKeepTheirModes) {
  TempHome base;
  const std::filesystem::path home = std::filesystem::path(base.path()) / "home";
  // The modes are set by chmod afterwards, since those given at creation pass through the umask.
  // They differ from 700 and 600 and from each other, so a mode that was reset or mixed up shows.
  std::filesystem::create_directories(home / "Databases");
  // An empty file is an empty database: the store is created in it.
  { std::ofstream(home / "Databases" / "pelko.db"); }
  ::chmod(home.c_str(), 0750);
  ::chmod((home / "Databases").c_str(), 0751);
  ::chmod((home / "Databases" / "pelko.db").c_str(), 0640);
  {
    UmaskScope scope(022);
    ASSERT_TRUE(bindAndSync(home.string()));
  }
  // Shows that the existing file was really used as the store, and not merely left alone with its
  // mode.
  EXPECT_GT(std::filesystem::file_size(home / "Databases" / "pelko.db"), 0u);
  EXPECT_EQ(modeOf(home), "750");
  EXPECT_EQ(modeOf(home / "Databases"), "751");
  EXPECT_EQ(modeOf(home / "Databases" / "pelko.db"), "640");
  // Keeping the existing modes does not loosen the new entries: what was absent in this home is
  // still created for the owner only.
  EXPECT_EQ(modeOf(home / "Documents"), "700");
  EXPECT_EQ(modeOf(home / "Library" / "keychain.json"), "600");
}

// One host process on `home`, started when `gate` gives way: it binds its own
// simulated watch, then reads what is stored. Its exit status
// says what failed.
[[noreturn]] void startBindAndReadChild(const std::string& home, int gate) {
  // The read blocks until the writing end is closed everywhere. It then returns 0 for end of file,
  // which passes; only an error, a negative result, ends the process with status 10.
  char go = 0;
  if (::read(gate, &go, 1) < 0) std::_Exit(10);
  int status = 0;
  {
    // _Exit runs no destructors, so this scope is what shuts the facade down before the process
    // ends.
    EndToEnd e(home);
    // Another process may have bound its watch first: none is reconnected.
    e.sdk->autoConnect(0);
    if (auto bound = e.connectAndBind(); !bound) {
      std::fprintf(stderr, "process %d: %s\n", static_cast<int>(::getpid()), bound.message());
      status = 11;
    } else if (e.storedQueryCodes() != std::vector<std::int64_t>{0, 0, 0}) {
      std::fprintf(stderr, "process %d: a stored query failed\n", static_cast<int>(::getpid()));
      status = 12;
    }
  }
  // Leaves without running exit handlers or static destructors, which the forked child inherited
  // from the test process.
  std::_Exit(status);
}

// Host processes started at once on one new home, each binding its own
// watch: every request is answered.
TEST(FacadeEndToEnd, HostProcessesStartedAtOnceOnOneNewHomeAreAllAnswered) {
  TempHome home;
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) {
    const pid_t pid = ::fork();
    // The child has to close its own copy of the writing end first. As long as one copy is open,
    // the read on the gate does not see the end of file and would wait forever.
    if (pid == 0) {
      ::close(gate[1]);
      startBindAndReadChild(home.path(), gate[0]);
    }
    // An EXPECT and not an ASSERT: after a failed fork the test still goes on to open the gate and
    // wait for the children already started.
    EXPECT_GT(pid, 0);
    if (pid > 0) children.push_back(pid);
  }
  // Closing the gate's writing end starts them all.
  ::close(gate[0]);
  ::close(gate[1]);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// Reads the bytes unchanged, whitespace included. A file that cannot be opened gives an empty
// string.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A store file that is no database: the start-up names it with SQLite's
// cause in one line, the requests are answered as without a store (the bind
// fails, the stored queries answer -1), and the file stays as it was.
TEST(FacadeEndToEnd, AStoreFileThatIsNoDatabaseIsNamedAtTheStartUpAndKeptAsItWas) {
  // A real store to damage: the one a bind leaves.
  TempHome made;
  {
    // The scope closes this facade before the file is read, so the bytes copied below are those of
    // a store no longer in use here.
    EndToEnd first(made.path());
    ASSERT_TRUE(first.connectAndBind());
  }
  const std::string store = fileBytes(made.path() + "/Databases/pelko.db");
  // Makes sure that the cuts to 1000 and 100 bytes below really shorten the store.
  ASSERT_GT(store.size(), 4096u);
  std::string noise(8192, '\0');
  // The seed is fixed and the standard defines this generator's sequence, so each run tests the
  // same bytes.
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  struct Case {
    const char* label;
    std::optional<std::string> bytes;  // nullopt: a folder in the file's place
    std::string cause;
  };
  const Case cases[] = {
      {"random bytes", noise, "file is not a database"},
      {"truncated to less than a page", store.substr(0, 1000), "database disk image is malformed"},
      {"truncated to its header", store.substr(0, 100), "database disk image is malformed"},
      {"a folder in its place", std::nullopt, "disk I/O error (Is a directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempHome home;
    const std::string file = home.path() + "/Databases/pelko.db";
    std::filesystem::create_directories(home.path() + "/Databases");
    if (c.bytes) {
      std::ofstream(file, std::ios::binary) << *c.bytes;
    } else {
      std::filesystem::create_directory(file);
    }
    ::testing::internal::CaptureStderr();
    // The capture covers the construction alone, so the message has to be written before the
    // constructor returns. The exact comparison also rules out a second line. The optional allows
    // the facade to be destroyed before the file is examined.
    std::optional<EndToEnd> e(std::in_place, home.path());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "PelkoSDK: the store cannot be opened: " + file + ": " + c.cause + "\n");
    const auto bound = e->connectAndBind();
    EXPECT_FALSE(bound);
    // The message tells that scan and connect still worked and only the binding failed, as
    // expected of a run without a store.
    EXPECT_STREQ(bound.message(), "not bound");
    EXPECT_EQ(e->storedQueryCodes(), (std::vector<std::int64_t>{-1, -1, -1}));
    // The facade is closed first, so a write made during its shutdown would be noticed as well.
    e.reset();
    if (c.bytes) {
      EXPECT_EQ(fileBytes(file), *c.bytes);
    } else {
      // For a folder this means that it has no entries, so no helper file was left inside it
      // either.
      EXPECT_TRUE(std::filesystem::is_empty(file));
    }
  }

  // A file too old to migrate is no damage: it is replaced, and nothing is told.
  {
    SqlOpenOptions options;
    options.version = 9;
    auto opened = SqliteDatabase::open(made.path() + "/Databases/pelko.db", options);
    ASSERT_TRUE(opened.ok) << opened.error;
    // user_version is a number SQLite keeps in the file for the application's use. Only this stamp
    // is lowered; the database stays valid, which sets the case apart from the damaged files
    // above.
    ASSERT_TRUE(opened.value->execute("PRAGMA user_version = 5").ok);
    opened.value->close();
  }
  ::testing::internal::CaptureStderr();
  std::optional<EndToEnd> e(std::in_place, made.path());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // This home held a bound watch, and on such a home a host's own connect is answered with false
  // after the automatic reconnection. Success here therefore also shows that the old binding went
  // with the replaced file.
  EXPECT_TRUE(e->connectAndBind());
  EXPECT_EQ(e->storedQueryCodes(), (std::vector<std::int64_t>{0, 0, 0}));
}

}  // namespace
}  // namespace pelko::sdk
