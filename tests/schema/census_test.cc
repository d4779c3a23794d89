// The generated schema as a whole: its files, packages, types, field kinds
// and numbering, read from the generated descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "proto/alarm.pb.h"
#include "proto/binding.pb.h"
#include "proto/call.pb.h"
#include "proto/card.pb.h"
#include "proto/contacts.pb.h"
#include "proto/contactssos.pb.h"
#include "proto/deviceinfo.pb.h"
#include "proto/disturb.pb.h"
#include "proto/event.pb.h"
#include "proto/findphone.pb.h"
#include "proto/health.pb.h"
#include "proto/healthhead.pb.h"
#include "proto/hotKey.pb.h"
#include "proto/language.pb.h"
#include "proto/menstrual.pb.h"
#include "proto/message.pb.h"
#include "proto/monitor.pb.h"
#include "proto/mtu.pb.h"
#include "proto/music.pb.h"
#include "proto/schedule.pb.h"
#include "proto/screen.pb.h"
#include "proto/sleepMonitor.pb.h"
#include "proto/sport.pb.h"
#include "proto/standing.pb.h"
#include "proto/system.pb.h"
#include "proto/table.pb.h"
#include "proto/time.pb.h"
#include "proto/update.pb.h"
#include "proto/userinfo.pb.h"
#include "proto/voice.pb.h"
#include "proto/watchdial.pb.h"
#include "proto/waterMonitor.pb.h"
#include "proto/weather.pb.h"
#include "proto/wordtime.pb.h"

namespace {

namespace gp = google::protobuf;

// Ties a schema path and package to a descriptor that the generated code hands out. Calling
// descriptor() on a real type makes the test refer to that file's generated code, so the linker
// has to keep it. From any one message, file() leads to the whole FileDescriptor, so it does not
// matter which message a row picks.
struct Anchor {
  const char* path;
  // Spelled out separately because it cannot be copied from the path: proto/hotKey.proto declares
  // pelko.pb.hotkey, all in lower case, and sleepMonitor and waterMonitor differ in the same way.
  const char* package;
  const gp::Descriptor* any;  // one message of the file; links the file in
};

// The expected top-level names of one file, written by hand rather than read from descriptors, so
// that a renamed, added or dropped type shows up as a difference.
struct Roster {
  const char* path;
  std::vector<std::string> messages;  // in declaration order
  // Order carries no meaning here, since the census sorts both sides before comparing; an empty
  // list states that the file declares no enum.
  std::vector<std::string> enums;
};

// One row for each schema file, in the same order as roster(), because the census pairs the two
// tables by index. The table is a function-local static: the descriptor() calls run on first use,
// not during static initialization, and the returned reference stays valid for later callers. A
// new schema file needs an include, a row here, a row at the same position in roster(), and new
// totals in the census.
const std::vector<Anchor>& anchors() {
  static const std::vector<Anchor> table = {
    {"proto/alarm.proto", "pelko.pb.alarm", ::pelko::pb::alarm::protocol_set_alarm_item::descriptor()},
    {"proto/binding.proto", "pelko.pb.binding", ::pelko::pb::binding::protocol_bind_operate::descriptor()},
    {"proto/call.proto", "pelko.pb.call", ::pelko::pb::call::protocol_call_switch::descriptor()},
    {"proto/card.proto", "pelko.pb.card", ::pelko::pb::card::protocol_quick_card_operate::descriptor()},
    {"proto/contacts.proto", "pelko.pb.contacts", ::pelko::pb::contacts::protocol_frequent_contacts_item::descriptor()},
    {"proto/contactssos.proto", "pelko.pb.contactssos", ::pelko::pb::contactssos::protocol_emergency_contacts_item::descriptor()},
    {"proto/deviceinfo.proto", "pelko.pb.deviceinfo", ::pelko::pb::deviceinfo::protocol_device_batt_info::descriptor()},
    {"proto/disturb.proto", "pelko.pb.disturb", ::pelko::pb::disturb::protocol_set_disturb_item::descriptor()},
    {"proto/event.proto", "pelko.pb.event", ::pelko::pb::event::protocol_event_report::descriptor()},
    {"proto/findphone.proto", "pelko.pb.findphone", ::pelko::pb::findphone::protocol_find_phone_watch_operate::descriptor()},
    {"proto/health.proto", "pelko.pb.health", ::pelko::pb::health::protocol_health_get_data_size_item::descriptor()},
    {"proto/healthhead.proto", "pelko.pb.healthhead", ::pelko::pb::healthhead::protocol_health_sync_head::descriptor()},
    {"proto/hotKey.proto", "pelko.pb.hotkey", ::pelko::pb::hotkey::protocol_button_crown_inquire_reply::descriptor()},
    {"proto/language.proto", "pelko.pb.language", ::pelko::pb::language::protocol_language_operate::descriptor()},
    {"proto/menstrual.proto", "pelko.pb.menstrual", ::pelko::pb::menstrual::protocol_menstrual_period_set::descriptor()},
    {"proto/message.proto", "pelko.pb.message", ::pelko::pb::message::protocol_message_notify_switch_item::descriptor()},
    {"proto/monitor.proto", "pelko.pb.monitor", ::pelko::pb::monitor::protocol_health_monitor_auto_adjust::descriptor()},
    {"proto/mtu.proto", "pelko.pb.mtu", ::pelko::pb::mtu::protocol_connect_status_operate::descriptor()},
    {"proto/music.proto", "pelko.pb.music", ::pelko::pb::music::protocol_music_control_operate::descriptor()},
    {"proto/schedule.proto", "pelko.pb.schedule", ::pelko::pb::schedule::protocol_schedule_item::descriptor()},
    {"proto/screen.proto", "pelko.pb.screen", ::pelko::pb::screen::protocol_screen_night_auto_adjust::descriptor()},
    {"proto/sleepMonitor.proto", "pelko.pb.sleepmonitor", ::pelko::pb::sleepmonitor::protocol_sleep_monitor_operate::descriptor()},
    {"proto/sport.proto", "pelko.pb.sport", ::pelko::pb::sport::protocol_exercise_sport_mode_sort::descriptor()},
    {"proto/standing.proto", "pelko.pb.standing", ::pelko::pb::standing::protocol_standing_remind_set::descriptor()},
    {"proto/system.proto", "pelko.pb.system", ::pelko::pb::system::protocol_system_operate::descriptor()},
    {"proto/table.proto", "pelko.pb.table", ::pelko::pb::table::function_table::descriptor()},
    {"proto/time.proto", "pelko.pb.time", ::pelko::pb::time::protocol_time::descriptor()},
    {"proto/update.proto", "pelko.pb.update", ::pelko::pb::update::protocol_notice_update_operate::descriptor()},
    {"proto/userinfo.proto", "pelko.pb.userinfo", ::pelko::pb::userinfo::protocol_personal_info::descriptor()},
    {"proto/voice.proto", "pelko.pb.voice", ::pelko::pb::voice::protocol_voice_assistant_operate::descriptor()},
    {"proto/watchdial.proto", "pelko.pb.watchdial", ::pelko::pb::watchdial::protocol_watch_dial_plate_list_item::descriptor()},
    {"proto/waterMonitor.proto", "pelko.pb.watermonitor", ::pelko::pb::watermonitor::protocol_drink_water_operate::descriptor()},
    {"proto/weather.proto", "pelko.pb.weather", ::pelko::pb::weather::protocol_weather_future_item::descriptor()},
    {"proto/wordtime.proto", "pelko.pb.wordtime", ::pelko::pb::wordtime::protocol_world_time_item::descriptor()},
  };
  return table;
}

// Row i must describe the same file as row i of anchors(). Message names follow their order in the
// .proto file, so moving a message within its file means moving its name here too.
const std::vector<Roster>& roster() {
  static const std::vector<Roster> table = {
    {"proto/alarm.proto", {"protocol_set_alarm_item", "protocol_alarm_operate", "protocol_alarm_inquire_reply"}, {"alarm_type", "disp_status"}},
    {"proto/binding.proto", {"protocol_bind_operate", "protocol_bind_reply"}, {"bind_phone_type", "bind_flag", "bind_method"}},
    {"proto/call.proto", {"protocol_call_switch", "protocol_call_switch_inquire_reply", "protocol_call_remind", "protocol_call_remind_status"}, {"call_status"}},
    {"proto/card.proto", {"protocol_quick_card_operate", "protocol_quick_card_inquire_reply"}, {"quick_card_type"}},
    {"proto/contacts.proto", {"protocol_frequent_contacts_item", "protocol_frequent_contacts_operate", "protocol_frequent_contacts_inquire_reply"}, {}},
    {"proto/contactssos.proto", {"protocol_emergency_contacts_item", "protocol_emergency_contacts_inquire_reply"}, {}},
    {"proto/deviceinfo.proto", {"protocol_device_batt_info", "protocol_bt_name", "device_size_info", "hardware_support", "device_sn_info", "protocol_device_info"}, {"Batt_mode", "Batt_status", "Dev_type", "Shape", "Platform"}},
    {"proto/disturb.proto", {"protocol_set_disturb_item", "protocol_disturb_operate", "protocol_disturb_inquire_reply"}, {}},
    {"proto/event.proto", {"protocol_event_report"}, {}},
    {"proto/findphone.proto", {"protocol_find_phone_watch_operate", "protocol_find_phone_watch_inquire_reply"}, {}},
    {"proto/health.proto", {"protocol_health_get_data_size_item", "protocol_health_get_data_size_operate", "protocol_health_get_data_size_set_reply", "protocol_health_get_data_size_inquire_reply"}, {}},
    {"proto/healthhead.proto", {"protocol_health_sync_head", "protocol_health_sync_head_reply"}, {"sync_type", "sync_operate"}},
    {"proto/hotKey.proto", {"protocol_button_crown_inquire_reply"}, {"long_2s_press_type"}},
    {"proto/language.proto", {"protocol_language_operate", "protocol_language_inquire_reply"}, {"language"}},
    {"proto/menstrual.proto", {"protocol_menstrual_period_set", "protocol_menstrual_record", "protocol_menstruation_inquire_reply"}, {"period_log"}},
    {"proto/message.proto", {"protocol_message_notify_switch_item", "protocol_message_notify_func_support_reply", "protocol_message_notify_data", "protocol_message_notify_data_inquire_reply", "protocol_message_notify_switch", "protocol_message_notify_switch_inquire_reply"}, {"notify_type", "message_remind_type", "notify_os_platform"}},
    {"proto/monitor.proto", {"protocol_health_monitor_auto_adjust", "protocol_heart_monitor_notify", "protocol_health_monitor_operate", "protocol_health_monitor_inquire_reply"}, {"health_monitor_mode", "health_type"}},
    {"proto/mtu.proto", {"protocol_connect_status_operate", "protocol_connect_status_inquire_reply"}, {}},
    {"proto/music.proto", {"protocol_music_control_operate"}, {"music_status"}},
    {"proto/schedule.proto", {"protocol_schedule_item", "protocol_schedule_inquire_reply"}, {"operate_II_type"}},
    {"proto/screen.proto", {"protocol_screen_night_auto_adjust", "protocol_screen_brightness_operate", "protocol_screen_brightness_inquire_reply"}, {}},
    {"proto/sleepMonitor.proto", {"protocol_sleep_monitor_operate", "protocol_sleep_monitor_inquire_reply"}, {"sleep_monitor_type"}},
    {"proto/sport.proto", {"protocol_exercise_sport_mode_sort", "protocol_exercise_sport_mode_sort_inquire_reply", "protocol_exercise_sporting_param_sort", "protocol_exercise_sporting_param_sort_inquire_reply", "protocol_exercise_intelligent_recognition", "protocol_exercise_intelligent_recognition_inquire_reply", "protocol_exercise_heart_rate_zone", "protocol_exercise_gps_info"}, {"sport_type", "gps_operate_type"}},
    {"proto/standing.proto", {"protocol_standing_remind_set", "protocol_standing_remind_inquire_reply"}, {}},
    {"proto/system.proto", {"protocol_system_operate"}, {}},
    {"proto/table.proto", {"function_table", "protocol_function_table"}, {}},
    {"proto/time.proto", {"protocol_time", "protocol_device_time_operate", "protocol_device_time_inquire_reply"}, {"operate_type"}},
    {"proto/update.proto", {"protocol_notice_update_operate"}, {"event_id"}},
    {"proto/userinfo.proto", {"protocol_personal_info", "protocol_perferences", "protocol_goal_setting", "protocol_user_info_operate", "protocol_user_info_inquire_reply"}, {"gender_type"}},
    {"proto/voice.proto", {"protocol_voice_assistant_operate", "protocol_voice_assistant_inquire_reply"}, {}},
    {"proto/watchdial.proto", {"protocol_watch_dial_plate_list_item", "protocol_watch_dial_plate_operate", "protocol_watch_dial_plate_inquire_reply"}, {"dial_type", "dial_operate_type"}},
    {"proto/waterMonitor.proto", {"protocol_drink_water_operate", "protocol_drink_water_inquire_reply"}, {}},
    {"proto/weather.proto", {"protocol_weather_future_item", "protocol_weather_hour_weather_item", "protocol_weather_sunrise_item", "protocol_weather_detail_data_item", "protocol_weather_operate", "protocol_weather_inquire_reply"}, {"weather_type", "wind_direction_type"}},
    {"proto/wordtime.proto", {"protocol_world_time_item", "protocol_world_time_operate", "protocol_world_time_inquire_reply"}, {}},
  };
  return table;
}

// Turns a field's type, repetition and packing into the key under which the census counts it. A
// singular bool gives "bool", a packed repeated one "repeated bool (packed)", and a repeated
// message "repeated message". The strings must match the keys of the census's expected map letter
// for letter.
std::string kindOf(const gp::FieldDescriptor* f) {
  std::string base;
  // Switches on type(), the declared schema type, rather than cpp_type(), which would put bytes
  // and string into one class.
  switch (f->type()) {
    case gp::FieldDescriptor::TYPE_UINT32: base = "uint32"; break;
    case gp::FieldDescriptor::TYPE_INT32: base = "int32"; break;
    case gp::FieldDescriptor::TYPE_BOOL: base = "bool"; break;
    case gp::FieldDescriptor::TYPE_BYTES: base = "bytes"; break;
    case gp::FieldDescriptor::TYPE_STRING: base = "string"; break;
    case gp::FieldDescriptor::TYPE_ENUM: base = "enum"; break;
    case gp::FieldDescriptor::TYPE_MESSAGE: base = "message"; break;
    // A type outside the list still gets a key of its own, for example "unexpected float". The
    // expected map has no such key, so the comparison at the end of the census fails and prints
    // the type's name.
    default: base = std::string("unexpected ") + f->type_name(); break;
  }
  if (!f->is_repeated()) return base;
  // Only repeated scalars and enums can be packed, and in proto2 only when the schema asks for it.
  // A repeated bool or enum that lost its packed option would therefore move to a key without the
  // suffix and fail the count, which matters because packing changes the bytes written.
  return "repeated " + base + (f->is_packed() ? " (packed)" : "");
}

// Walks the files once, checking each against its two table rows while adding up messages, enums,
// fields and kinds, then compares the sums with fixed totals. Checks inside the loop say which
// file or field differs; the totals catch changes that no single row describes, such as a field
// added at the end of a message.
TEST(SchemaCensus, FilesMessagesEnumsAndFieldKinds) {
  // Both sizes are asserted, not merely expected, because the loop indexes roster() with the
  // bounds of anchors() and operator[] does no range check.
  ASSERT_EQ(anchors().size(), 34u);
  ASSERT_EQ(roster().size(), 34u);
  size_t messages = 0, enums = 0, fields = 0;
  // Counts fields by kindOf() key; operator[] starts a new key at zero, so a kind needs no setup
  // before its first increment.
  std::map<std::string, int> kinds;
  std::set<std::string> packages;
  for (size_t i = 0; i < anchors().size(); ++i) {
    const Anchor& a = anchors()[i];
    const Roster& r = roster()[i];
    const gp::FileDescriptor* file = a.any->file();
    // Adds the path to failures reported during this iteration, which the name comparisons further
    // down would not otherwise show.
    SCOPED_TRACE(a.path);
    // Stops the test if the tables have drifted out of step; going on would compare one file's
    // types with another file's names and bury the cause under follow-on failures.
    ASSERT_STREQ(a.path, r.path);
    EXPECT_EQ(file->name(), a.path);
    EXPECT_EQ(file->package(), a.package);
    EXPECT_EQ(file->syntax(), gp::FileDescriptor::SYNTAX_PROTO2);
    // Compares pointers, not contents: a pool holds one descriptor object per file, so equality
    // shows that looking up the path in the generated pool reaches the very file the message type
    // belongs to.
    EXPECT_EQ(file, gp::DescriptorPool::generated_pool()->FindFileByName(a.path));
    packages.insert(file->package());

    std::vector<std::string> msgNames, enumNames;
    for (int m = 0; m < file->message_type_count(); ++m) {
      const gp::Descriptor* d = file->message_type(m);
      msgNames.push_back(d->name());
      // The walk visits top-level types only, so these zero counts are what make the totals
      // complete. They also rule out map fields, which protobuf represents with a nested entry
      // message.
      EXPECT_EQ(d->nested_type_count(), 0) << d->name();
      EXPECT_EQ(d->enum_type_count(), 0) << d->name();
      EXPECT_EQ(d->oneof_decl_count(), 0) << d->name();
      for (int k = 0; k < d->field_count(); ++k) {
        const gp::FieldDescriptor* f = d->field(k);
        // Index k is the declaration position, so the first field must be number 1 and the third
        // number 3. A gap left by a removed field, or a field inserted in the middle with a fresh
        // number, fails here.
        EXPECT_EQ(f->number(), k + 1) << f->full_name();  // 1..n in declaration order
        // Repeated fields are left out because they have no presence: an empty list and an unset
        // one are the same. A singular proto2 field does record whether it was set, even when it
        // holds its default value.
        if (!f->is_repeated()) {
          EXPECT_TRUE(f->has_presence()) << f->full_name();
        }
        if (f->type() == gp::FieldDescriptor::TYPE_ENUM) {
          // Looks at the file that declares the enum, which need not be the file of the message
          // using it. With a closed enum, a received number that has no named value goes to the
          // unknown fields instead of into the field.
          EXPECT_EQ(f->enum_type()->file()->syntax(), gp::FileDescriptor::SYNTAX_PROTO2) << f->full_name();  // closed
        }
        ++kinds[kindOf(f)];
      }
      fields += d->field_count();
    }
    for (int e = 0; e < file->enum_type_count(); ++e) {
      const gp::EnumDescriptor* d = file->enum_type(e);
      enumNames.push_back(d->name());
      for (int v = 0; v < d->value_count(); ++v) {
        // Besides gaps, this rejects aliases: two names for one number would push the second
        // name's index past its number. It also lets a value count stand for a range, so 35 values
        // means numbers 0 to 34.
        EXPECT_EQ(d->value(v)->number(), v) << d->full_name();  // 0..n-1 in order
      }
    }
    // Compares whole vectors, so both the set of names and their order must match.
    EXPECT_EQ(msgNames, r.messages);
    // Copied because the roster table is const and sorting works in place.
    std::vector<std::string> expectedEnums = r.enums;
    // The sort is by byte value, so capitals come before small letters and the deviceinfo row,
    // listed with Shape before Platform, ends up with Platform first. Both sides get the same
    // order, so only the set of names counts.
    std::sort(expectedEnums.begin(), expectedEnums.end());
    std::sort(enumNames.begin(), enumNames.end());
    EXPECT_EQ(enumNames, expectedEnums);
    messages += file->message_type_count();
    enums += file->enum_type_count();
  }
  // The set drops duplicates, so reaching 34 from 34 files proves that no two files share a
  // package.
  EXPECT_EQ(packages.size(), 34u);
  EXPECT_EQ(messages, 98u);
  // Equal to the number of files only by coincidence: several files declare no enum, while
  // deviceinfo declares five.
  EXPECT_EQ(enums, 34u);
  // Must equal the sum of the kinds below: 540 singular fields plus 30 repeated ones. Adding one
  // uint32 field means 571 here and 213 in its row.
  EXPECT_EQ(fields, 570u);
  const std::map<std::string, int> expected = {
      {"uint32", 212},
      {"bool", 143},
      {"enum", 107},
      {"message", 42},
      {"bytes", 20},
      {"string", 9},
      {"int32", 7},
      {"repeated message", 17},
      {"repeated bool (packed)", 7},
      {"repeated enum (packed)", 4},
      {"repeated bytes", 2},
  };
  // Map equality works both ways, so a kind missing from the schema fails as surely as one missing
  // from the table.
  EXPECT_EQ(kinds, expected);
}

// Takes an unqualified name and searches the files in table order, returning the first match. The
// roster lists no message name twice, so the order does not affect the result; a name repeated in
// a later package would be hidden by the earlier one. Null means that no file has such a top-level
// message.
const gp::Descriptor* messageByName(const std::string& name) {
  for (const Anchor& a : anchors()) {
    if (const gp::Descriptor* d = a.any->file()->FindMessageTypeByName(name)) return d;
  }
  return nullptr;
}

// Works like messageByName() for top-level enums, again relying on type names being unique across
// the packages. Value names may repeat, since the search never looks at them.
const gp::EnumDescriptor* enumByName(const std::string& name) {
  for (const Anchor& a : anchors()) {
    if (const gp::EnumDescriptor* d = a.any->file()->FindEnumTypeByName(name)) return d;
  }
  return nullptr;
}

// The generated types' camel-case names are the names the rest of the system
// uses; the schema spells them in snake case, except where it keeps letters.
TEST(SchemaCensus, FieldNamesAsTheSystemKnowsThem) {
  // One pinned field. The lookup goes by message and number, the identity used in the binary
  // format, which leaves both spellings free to be the thing under test.
  struct Case {
    const char* message;
    int number;
    const char* name;   // as written in the schema
    const char* camel;  // as the generated types' users know it
  };
  // A sample, chosen by spelling rather than covering the schema. Names are compared letter for
  // letter: respelling one would leave the binary encoding alone but change the generated
  // accessors and the JSON name, and so fail its row.
  const Case cases[] = {
      {"protocol_alarm_inquire_reply", 1, "func_table", "funcTable"},
      {"protocol_connect_status_inquire_reply", 2, "get_tran_mtu_size", "getTranMtuSize"},
      {"protocol_perferences", 5, "is_12hour_format", "is12hourFormat"},
      {"protocol_health_get_data_size_inquire_reply", 2, "hear_rate_support", "hearRateSupport"},
      {"protocol_health_get_data_size_inquire_reply", 4, "spo2_support", "spo2Support"},
      {"protocol_health_sync_head_reply", 3, "data_offsetr", "dataOffsetr"},
      {"protocol_language_inquire_reply", 8, "janpanese_support", "janpaneseSupport"},
      {"protocol_screen_night_auto_adjust", 6, "night_lveel", "nightLveel"},
      {"protocol_world_time_item", 1, "offest_min", "offestMin"},
      {"protocol_world_time_inquire_reply", 2, "word_time_support_max", "wordTimeSupportMax"},
      {"protocol_menstruation_inquire_reply", 3, "menstrual_period_set", "menstrualPeriodSet"},
      {"protocol_device_info", 1, "device_id", "deviceId"},
      {"protocol_exercise_heart_rate_zone", 6, "zone5", "zone5"},
      {"protocol_bind_reply", 3, "competent_data", "competentData"},
      {"protocol_bind_reply", 4, "pairing_code", "pairingCode"},
      {"protocol_message_notify_func_support_reply", 4, "missed_call", "missedCall"},
      {"protocol_message_notify_func_support_reply", 14, "Tarnowel", "Tarnowel"},
      {"protocol_message_notify_func_support_reply", 27, "DoorDashMissing", "DoorDashMissing"},
      {"protocol_message_notify_func_support_reply", 29, "BACBank", "BACBank"},
      {"protocol_message_notify_func_support_reply", 34, "remind_type_max", "remindTypeMax"},
      {"protocol_quick_card_inquire_reply", 5, "CARDTYPEWEATHERSUPPORT", "CARDTYPEWEATHERSUPPORT"},
      {"protocol_quick_card_inquire_reply", 12, "CARDTYPESPO2SUPPORT", "CARDTYPESPO2SUPPORT"},
  };
  for (const Case& c : cases) {
    const gp::Descriptor* d = messageByName(c.message);
    // Asserted because the next statement dereferences the pointer; a failure here ends the test,
    // so later rows are not checked in that run.
    ASSERT_NE(d, nullptr) << c.message;
    const gp::FieldDescriptor* f = d->FindFieldByNumber(c.number);
    ASSERT_NE(f, nullptr) << c.message << " " << c.number;
    EXPECT_EQ(f->name(), c.name);
    // json_name() drops each underscore and capitalizes the letter after it, leaving other
    // characters alone. In is_12hour_format the character after the first underscore is a digit,
    // so the h stays small and the result is is12hourFormat. It also keeps a leading capital, as
    // in Tarnowel, which camelcase_name() would turn into a small letter.
    EXPECT_EQ(f->json_name(), c.camel);
  }
}

// Names that stand in two enums each live in two packages and never clash.
TEST(SchemaCensus, SharedValueNamesStayApart) {
  EXPECT_EQ(enumByName("operate_type")->full_name(), "pelko.pb.time.operate_type");
  EXPECT_EQ(enumByName("Batt_mode")->full_name(), "pelko.pb.deviceinfo.Batt_mode");
  EXPECT_EQ(enumByName("operate_type")->FindValueByName("INVALID")->number(), 0);
  EXPECT_EQ(enumByName("Batt_mode")->FindValueByName("INVALID")->number(), 0);
  EXPECT_EQ(enumByName("bind_phone_type")->FindValueByName("IOS")->number(), 1);
  EXPECT_EQ(enumByName("notify_os_platform")->FindValueByName("IOS")->number(), 1);
  // With numbering from 0 without gaps, 97 values end at 96, so the next check pins the last
  // entry; appending a value changes this count.
  EXPECT_EQ(enumByName("sport_type")->value_count(), 97);
  EXPECT_EQ(enumByName("sport_type")->FindValueByNumber(96)->name(), "BMX");
  EXPECT_EQ(enumByName("message_remind_type")->value_count(), 35);
  // The descriptor gives the name as the schema spells it. Generated C++ code cannot use that
  // spelling for the enumerator, because NULL is a macro.
  EXPECT_EQ(enumByName("message_remind_type")->FindValueByNumber(0)->name(), "NULL");
  EXPECT_EQ(enumByName("weather_type")->value_count(), 48);
  // The comparison is case-sensitive, so the capital O is part of the pinned name.
  EXPECT_EQ(enumByName("weather_type")->FindValueByNumber(36)->name(), "HOt");
  EXPECT_EQ(enumByName("wind_direction_type")->FindValueByNumber(13)->name(), "WEATHER_DIRECTION_WNWM");
}

}  // namespace
