// Where the facade's message schema departs from the logic's: the files of
// both sets and the names of the types that differ, for the suites that hold
// one set against the other.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>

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
#include "sdk/proto/alarm.pb.h"
#include "sdk/proto/binding.pb.h"
#include "sdk/proto/call.pb.h"
#include "sdk/proto/card.pb.h"
#include "sdk/proto/contacts.pb.h"
#include "sdk/proto/deviceinfo.pb.h"
#include "sdk/proto/disturb.pb.h"
#include "sdk/proto/event.pb.h"
#include "sdk/proto/findphone.pb.h"
#include "sdk/proto/gesture.pb.h"
#include "sdk/proto/health.pb.h"
#include "sdk/proto/healthhead.pb.h"
#include "sdk/proto/language.pb.h"
#include "sdk/proto/log.pb.h"
#include "sdk/proto/menstrual.pb.h"
#include "sdk/proto/message.pb.h"
#include "sdk/proto/monitor.pb.h"
#include "sdk/proto/mtu.pb.h"
#include "sdk/proto/music.pb.h"
#include "sdk/proto/schedule.pb.h"
#include "sdk/proto/screen.pb.h"
#include "sdk/proto/sensor.pb.h"
#include "sdk/proto/sleepMonitor.pb.h"
#include "sdk/proto/sport.pb.h"
#include "sdk/proto/standing.pb.h"
#include "sdk/proto/system.pb.h"
#include "sdk/proto/table.pb.h"
#include "sdk/proto/time.pb.h"
#include "sdk/proto/update.pb.h"
#include "sdk/proto/userinfo.pb.h"
#include "sdk/proto/voice.pb.h"
#include "sdk/proto/watchdial.pb.h"
#include "sdk/proto/waterMonitor.pb.h"
#include "sdk/proto/weather.pb.h"
#include "sdk/proto/wordtime.pb.h"

namespace sdk_proto_test {

namespace gp = google::protobuf;

// The facade's files by stem, meaning the file name without directory or extension; facadeFile()
// adds both. The stem must match the case of the .proto file, as in sleepMonitor, because the pool
// looks names up exactly. The list is built on first use and lives until the process ends, so
// callers may hold the reference.
inline const std::vector<std::string>& facadeFiles() {
  // A new file needs its stem here, its header among the includes and an anchor in linkBothSets().
  // Without the stem the census passes over its types; with the stem but no anchor the file may
  // not be registered, and its lookup then gives null.
  static const std::vector<std::string> files = {
      "alarm", "binding", "call", "card", "contacts", "deviceinfo", "disturb", "event", "findphone",
      "gesture", "health", "healthhead", "language", "log", "menstrual", "message", "monitor", "mtu",
      "music", "schedule", "screen", "sensor", "sleepMonitor", "sport", "standing", "system", "table",
      "time", "update", "userinfo", "voice", "watchdial", "waterMonitor", "weather", "wordtime"};
  return files;
}

// The logic's files, in the same form but looked up by logicFile() in another directory. 32 stems
// occur in both lists. contactssos and hotKey occur only here, while gesture, log and sensor occur
// only in facadeFiles(), so a stem from one list cannot be assumed to exist in the other.
inline const std::vector<std::string>& logicFiles() {
  static const std::vector<std::string> files = {
      "alarm", "binding", "call", "card", "contacts", "contactssos", "deviceinfo", "disturb", "event",
      "findphone", "health", "healthhead", "hotKey", "language", "menstrual", "message", "monitor",
      "mtu", "music", "schedule", "screen", "sleepMonitor", "sport", "standing", "system", "table",
      "time", "update", "userinfo", "voice", "watchdial", "waterMonitor", "weather", "wordtime"};
  return files;
}

// The logic's types that the facade does not declare.
inline const std::set<std::string> kAbsentMessages = {
    "protocol_button_crown_inquire_reply", "protocol_emergency_contacts_inquire_reply",
    "protocol_emergency_contacts_item", "protocol_exercise_gps_info"};
// The census expects these names to be missing from the facade and skips their comparison. If the
// facade later declares one, the name has to leave this set and, unless the two declarations are
// equal, join the revised ones.
inline const std::set<std::string> kAbsentEnums = {"gps_operate_type", "long_2s_press_type"};

// The types that both sets declare under one name but not alike.
inline const std::set<std::string> kRevisedMessages = {
    "protocol_function_table",
    "protocol_health_get_data_size_inquire_reply",
    "protocol_language_inquire_reply",
    "protocol_message_notify_data",
    "protocol_message_notify_switch_item",
    "protocol_message_notify_switch",
    "protocol_message_notify_switch_inquire_reply",
    "protocol_message_notify_func_support_reply"};
// Only the enums themselves are listed. A message that merely has a field of such an enum, as
// protocol_health_sync_head has of sync_type, still counts as unchanged, because fields are
// compared by the bare name of their type. The census also demands that each enum listed here
// differs from the logic's, so a name must not stay after the two have become equal.
inline const std::set<std::string> kRevisedEnums = {"Batt_mode", "sync_type", "message_remind_type",
                                                    "notify_os_platform"};

// The facade's own types.
inline const std::set<std::string> kFacadeOnlyMessages = {
    "protocol_menstruation_operate", "protocol_schedule_operate", "protocol_standing_remind_operate",
    "protocol_exercise_func_support_reply", "protocol_log_tran_operate",
    "protocol_sensor_rawdata_tran_operate", "protocol_sensor_rawdata_tran_inquire_reply",
    "protocol_gesture_operate", "protocol_gesture_inquire_reply"};
// Compared as a whole with the enums that the census finds on the facade's side alone, so a name
// too many fails just like one too few. Names here and in kRevisedEnums must not overlap: the
// revised ones exist in both sets, these in one.
inline const std::set<std::string> kFacadeOnlyEnums = {"log_operate_type", "sensor_operate_type",
                                                       "interval_division_mode"};

// Text fields of the logic's schema that the facade declares as bytes: the
// same wire form, but a reply holding invalid UTF-8 still decodes.
inline const std::set<std::string> kTextAsBytes = {
    "protocol_call_remind.contact_text", "protocol_call_remind.phone_number",
    "protocol_device_info.gps_soc_name", "protocol_event_report.event_id",
    "protocol_event_report.event_sub_id", "protocol_event_report.event_time",
    "protocol_event_report.event_message", "protocol_schedule_item.title",
    "protocol_schedule_item.content"};

// One message of every file of both sets: using it links the file in and
// registers its descriptors.
inline void linkBothSets() {
  // When the generated code comes from a static library, the linker drops an object file that
  // nothing refers to, and its descriptors then never reach the generated pool. Calling
  // descriptor() on one message per file creates that reference; which message is used does not
  // matter. There are 34 anchors for the logic and 35 for the facade, matching the two stem lists.
  // The array is static, so its initialiser runs once and later calls cost next to nothing.
  static const google::protobuf::Descriptor* const anchors[] = {
      pelko::pb::alarm::protocol_set_alarm_item::descriptor(),
      pelko::pb::binding::protocol_bind_operate::descriptor(),
      pelko::pb::call::protocol_call_switch::descriptor(),
      pelko::pb::card::protocol_quick_card_operate::descriptor(),
      pelko::pb::contacts::protocol_frequent_contacts_item::descriptor(),
      pelko::pb::contactssos::protocol_emergency_contacts_item::descriptor(),
      pelko::pb::deviceinfo::protocol_device_batt_info::descriptor(),
      pelko::pb::disturb::protocol_set_disturb_item::descriptor(),
      pelko::pb::event::protocol_event_report::descriptor(),
      pelko::pb::findphone::protocol_find_phone_watch_operate::descriptor(),
      pelko::pb::health::protocol_health_get_data_size_item::descriptor(),
      pelko::pb::healthhead::protocol_health_sync_head::descriptor(),
      pelko::pb::hotkey::protocol_button_crown_inquire_reply::descriptor(),
      pelko::pb::language::protocol_language_operate::descriptor(),
      pelko::pb::menstrual::protocol_menstrual_period_set::descriptor(),
      pelko::pb::message::protocol_message_notify_switch_item::descriptor(),
      pelko::pb::monitor::protocol_health_monitor_auto_adjust::descriptor(),
      pelko::pb::mtu::protocol_connect_status_operate::descriptor(),
      pelko::pb::music::protocol_music_control_operate::descriptor(),
      pelko::pb::schedule::protocol_schedule_item::descriptor(),
      pelko::pb::screen::protocol_screen_night_auto_adjust::descriptor(),
      pelko::pb::sleepmonitor::protocol_sleep_monitor_operate::descriptor(),
      pelko::pb::sport::protocol_exercise_sport_mode_sort::descriptor(),
      pelko::pb::standing::protocol_standing_remind_set::descriptor(),
      pelko::pb::system::protocol_system_operate::descriptor(),
      pelko::pb::table::function_table::descriptor(),
      pelko::pb::time::protocol_time::descriptor(),
      pelko::pb::update::protocol_notice_update_operate::descriptor(),
      pelko::pb::userinfo::protocol_personal_info::descriptor(),
      pelko::pb::voice::protocol_voice_assistant_operate::descriptor(),
      pelko::pb::watchdial::protocol_watch_dial_plate_list_item::descriptor(),
      pelko::pb::watermonitor::protocol_drink_water_operate::descriptor(),
      pelko::pb::weather::protocol_weather_future_item::descriptor(),
      pelko::pb::wordtime::protocol_world_time_item::descriptor(),
      pelko::sdk::protocol_set_alarm_item::descriptor(),
      pelko::sdk::protocol_bind_operate::descriptor(),
      pelko::sdk::protocol_call_switch::descriptor(),
      pelko::sdk::protocol_quick_card_operate::descriptor(),
      pelko::sdk::protocol_frequent_contacts_item::descriptor(),
      pelko::sdk::protocol_device_batt_info::descriptor(),
      pelko::sdk::protocol_set_disturb_item::descriptor(),
      pelko::sdk::protocol_event_report::descriptor(),
      pelko::sdk::protocol_find_phone_watch_operate::descriptor(),
      pelko::sdk::protocol_gesture_operate::descriptor(),
      pelko::sdk::protocol_health_get_data_size_item::descriptor(),
      pelko::sdk::protocol_health_sync_head::descriptor(),
      pelko::sdk::protocol_language_operate::descriptor(),
      pelko::sdk::protocol_log_tran_operate::descriptor(),
      pelko::sdk::protocol_menstrual_period_set::descriptor(),
      pelko::sdk::protocol_message_notify_switch_item::descriptor(),
      pelko::sdk::protocol_health_monitor_auto_adjust::descriptor(),
      pelko::sdk::protocol_connect_status_operate::descriptor(),
      pelko::sdk::protocol_music_control_operate::descriptor(),
      pelko::sdk::protocol_schedule_item::descriptor(),
      pelko::sdk::protocol_screen_night_auto_adjust::descriptor(),
      pelko::sdk::protocol_sensor_rawdata_tran_operate::descriptor(),
      pelko::sdk::protocol_sleep_monitor_operate::descriptor(),
      pelko::sdk::protocol_exercise_sport_mode_sort::descriptor(),
      pelko::sdk::protocol_standing_remind_set::descriptor(),
      pelko::sdk::protocol_system_operate::descriptor(),
      pelko::sdk::function_table::descriptor(),
      pelko::sdk::protocol_time::descriptor(),
      pelko::sdk::protocol_notice_update_operate::descriptor(),
      pelko::sdk::protocol_personal_info::descriptor(),
      pelko::sdk::protocol_voice_assistant_operate::descriptor(),
      pelko::sdk::protocol_watch_dial_plate_list_item::descriptor(),
      pelko::sdk::protocol_drink_water_operate::descriptor(),
      pelko::sdk::protocol_weather_future_item::descriptor(),
      pelko::sdk::protocol_world_time_item::descriptor(),
  };
  (void)anchors;
}

// Looks up one facade file: "time" becomes "sdk/proto/time.proto". The result is null if no such
// file is registered, so callers check it before use. The pool owns the descriptor, which stays
// valid until the process ends. The signature is the one byName() in the census takes as its
// function pointer, so the two must change together.
inline const gp::FileDescriptor* facadeFile(const std::string& stem) {
  // Called in each lookup rather than once by a test's set-up, so that a suite cannot forget it
  // and no order among the tests matters.
  linkBothSets();
  // The path must be the one protoc was given when the code was generated, because the pool keeps
  // files under that name.
  return gp::DescriptorPool::generated_pool()->FindFileByName("sdk/proto/" + stem + ".proto");
}

// The counterpart for the logic's set: the same stem "time" gives "proto/time.proto" here. The
// directory alone separates the two files, so passing a stem to the wrong function yields the
// other set's file, or null where only one set has it.
inline const gp::FileDescriptor* logicFile(const std::string& stem) {
  linkBothSets();
  // Both sets share this one pool; a descriptor found here can be compared directly with one from
  // facadeFile().
  return gp::DescriptorPool::generated_pool()->FindFileByName("proto/" + stem + ".proto");
}

}  // namespace sdk_proto_test
