/*
 * Holds the settings commands as one constant table and gives it out whole or one row at a time. A
 * lookup goes from the SettingsCommand value straight to the row at that position, so the table's
 * order is part of its meaning. The row then supplies the command id, the family and the verb, and
 * its two function pointers yield the protobuf descriptors when called. A get and a set of the
 * same setting mostly share the command id and the request type, and the verb number tells them
 * apart.
 */
#include "logic/commands/settings_command_table.h"

#include <google/protobuf/descriptor.h>

#include "proto/alarm.pb.h"
#include "proto/call.pb.h"
#include "proto/card.pb.h"
#include "proto/contacts.pb.h"
#include "proto/disturb.pb.h"
#include "proto/findphone.pb.h"
#include "proto/language.pb.h"
#include "proto/message.pb.h"
#include "proto/monitor.pb.h"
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

namespace pelko {

namespace {

using S = SettingsCommand;
using F = CommandFamily;
namespace p = pb;

// Verb of the inquiries outside the watch dial group that carry a request message. The two
// inquiries without one, getSportType and getMessageType, use kKeepOperate, since there is no
// message to write a verb into.
constexpr int kInquire = 1;
// Verb of most settings outside the watch dial group. setCallReminder, setCallState and setMusic
// have a request message too, but use kKeepOperate, so their `operate` is not set from the table.
constexpr int kSet = 2;
// The watch dial messages count their verbs from 0, one lower than the others. The two sets must
// not be mixed: 1 means inquire in a card request but set in a dial request, so kInquire in the
// getWatchDial row would turn the query into a setting. The 0 here is also a real verb, so code
// that looks for "no verb" has to compare with kKeepOperate (-1) and not with 0.
constexpr int kDialInquire = 0;
constexpr int kDialSet = 1;
constexpr int kDialDelete = 2;

// Gives each message type a plain function with the signature that the `request` and `reply`
// fields expect. The table stores the function's address and not the descriptor itself, so
// building the table calls no protobuf code and does not depend on the generated files being
// initialized first. The descriptor is fetched when a caller invokes the pointer.
template <class M>
const google::protobuf::Descriptor* d() {
  return M::descriptor();
}

// Stands in a row where there is no message type. A caller must test the field for null before
// calling it: `request` is null for getSportType and getMessageType, and `reply` is null for the
// settings.
constexpr auto none = nullptr;

// Rows must stand in the order of the SettingsCommand enumerators, because settingsCommandSpec
// indexes by the enum value and does not compare the `command` field. For example, setWatchDial
// has the value 1 and finds the second row, with CmdId::watchDial and verb 1; getNewTime has the
// value 48 and finds the last. A new command needs an enumerator, a row at the same position and a
// higher kSettingsCommandCount. A surplus row does not compile, but a missing one does: the array
// then ends in a zeroed row with null functions and empty texts.
const std::array<SettingsCommandSpec, kSettingsCommandCount> kTable = {{
    {S::getWatchDial, "getWatchDial", CmdId::watchDial, F::inquiry, d<p::watchdial::protocol_watch_dial_plate_operate>,
     d<p::watchdial::protocol_watch_dial_plate_inquire_reply>, kDialInquire, "查询正在使用的表盘"},
    {S::setWatchDial, "setWatchDial", CmdId::watchDial, F::setting, d<p::watchdial::protocol_watch_dial_plate_operate>,
     none, kDialSet, "表盘设置"},
    {S::delWatchDial, "delWatchDial", CmdId::watchDial, F::setting, d<p::watchdial::protocol_watch_dial_plate_operate>,
     none, kDialDelete, "表盘删除"},
    {S::getSportType, "getSportType", CmdId::sportType, F::inquiry, none,
     d<p::sport::protocol_exercise_sporting_param_sort_inquire_reply>, kKeepOperate, "获取设备支持运动类型"},
    {S::getSportSort, "getSportSort", CmdId::sportSort, F::inquiry, d<p::sport::protocol_exercise_sport_mode_sort>,
     d<p::sport::protocol_exercise_sport_mode_sort_inquire_reply>, kInquire, "设备运动排列顺序查询"},
    {S::setSportSort, "setSportSort", CmdId::sportSort, F::setting, d<p::sport::protocol_exercise_sport_mode_sort>,
     none, kSet, ""},
    {S::getSportSub, "getSportSub", CmdId::sportSub, F::inquiry, d<p::sport::protocol_exercise_sporting_param_sort>,
     d<p::sport::protocol_exercise_sporting_param_sort_inquire_reply>, kInquire, "运动中子项数据查询"},
    {S::setSportSub, "setSportSub", CmdId::sportSub, F::setting, d<p::sport::protocol_exercise_sporting_param_sort>,
     none, kSet, "运动中子项数据设置"},
    {S::getSportIdentification, "getSportIdentification", CmdId::sportIdentification, F::inquiry,
     d<p::sport::protocol_exercise_intelligent_recognition>,
     d<p::sport::protocol_exercise_intelligent_recognition_inquire_reply>, kInquire, "运动自识别查询"},
    {S::setSportIdentification, "setSportIdentification", CmdId::sportIdentification, F::setting,
     d<p::sport::protocol_exercise_intelligent_recognition>, none, kSet, "运动自识别设置"},
    {S::setSportHeartRate, "setSportHeartRate", CmdId::sportHeartRate, F::setting,
     d<p::sport::protocol_exercise_heart_rate_zone>, none, kSet, "心率区间设置"},
    {S::getCard, "getCard", CmdId::card, F::inquiry, d<p::card::protocol_quick_card_operate>,
     d<p::card::protocol_quick_card_inquire_reply>, kInquire, "快捷卡片查询"},
    {S::setCard, "setCard", CmdId::card, F::setting, d<p::card::protocol_quick_card_operate>, none, kSet,
     "快捷卡片设置"},
    {S::getContacts, "getContacts", CmdId::contacts, F::inquiry, d<p::contacts::protocol_frequent_contacts_operate>,
     d<p::contacts::protocol_frequent_contacts_inquire_reply>, kInquire, "常用联系人查询"},
    {S::setContacts, "setContacts", CmdId::contacts, F::setting, d<p::contacts::protocol_frequent_contacts_operate>,
     none, kSet, "常用联系人设置"},
    {S::getCall, "getCall", CmdId::call, F::inquiry, d<p::call::protocol_call_switch>,
     d<p::call::protocol_call_switch_inquire_reply>, kInquire, "来电配置查询"},
    {S::setCall, "setCall", CmdId::call, F::setting, d<p::call::protocol_call_switch>, none, kSet, "来电配置设置"},
    {S::setCallReminder, "setCallReminder", CmdId::callReminder, F::setting, d<p::call::protocol_call_remind>, none,
     kKeepOperate, "来电提醒设置"},
    {S::setCallState, "setCallState", CmdId::callState, F::setting, d<p::call::protocol_call_remind_status>, none,
     kKeepOperate, "来电状态"},
    {S::getMessageType, "getMessageType", CmdId::messageType, F::inquiry, none,
     d<p::message::protocol_message_notify_func_support_reply>, kKeepOperate, "获取设备支持的消息类型"},
    {S::getMessageApp, "getMessageApp", CmdId::messageApp, F::inquiry, d<p::message::protocol_message_notify_data>,
     d<p::message::protocol_message_notify_data_inquire_reply>, kInquire, "app消息提醒查询"},
    {S::setMessageApp, "setMessageApp", CmdId::messageApp, F::setting, d<p::message::protocol_message_notify_data>,
     none, kSet, "app消息提醒设置"},
    {S::getMessageOnOff, "getMessageOnOff", CmdId::messageOnOff, F::inquiry,
     d<p::message::protocol_message_notify_switch>, d<p::message::protocol_message_notify_switch_inquire_reply>,
     kInquire, "消息开关查询"},
    {S::setMessageOnOff, "setMessageOnOff", CmdId::messageOnOff, F::setting,
     d<p::message::protocol_message_notify_switch>, none, kSet, "消息开关设置"},
    {S::setWeather, "setWeather", CmdId::weather, F::setting, d<p::weather::protocol_weather_operate>, none, kSet,
     "设置天气"},
    {S::setMusic, "setMusic", CmdId::music, F::setting, d<p::music::protocol_music_control_operate>, none,
     kKeepOperate, "音乐控制"},
    {S::getWorldTime, "getWorldTime", CmdId::worldTime, F::inquiry, d<p::wordtime::protocol_world_time_operate>,
     d<p::wordtime::protocol_world_time_inquire_reply>, kInquire, "世界时钟获取"},
    {S::setWorldTime, "setWorldTime", CmdId::worldTime, F::setting, d<p::wordtime::protocol_world_time_operate>,
     none, kSet, "世界时钟设置"},
    {S::getVoice, "getVoice", CmdId::voice, F::inquiry, d<p::voice::protocol_voice_assistant_operate>,
     d<p::voice::protocol_voice_assistant_inquire_reply>, kInquire, "语音助手获取"},
    {S::setVoice, "setVoice", CmdId::voice, F::setting, d<p::voice::protocol_voice_assistant_operate>, none, kSet,
     "语音助手设置"},
    {S::getFindPhoneWatch, "getFindPhoneWatch", CmdId::findPhone, F::inquiry,
     d<p::findphone::protocol_find_phone_watch_operate>, d<p::findphone::protocol_find_phone_watch_inquire_reply>,
     kInquire, "寻找手机/手表获取"},
    {S::setFindPhoneWatch, "setFindPhoneWatch", CmdId::findPhone, F::setting,
     d<p::findphone::protocol_find_phone_watch_operate>, none, kSet, "寻找手机/手表设置"},
    {S::getWater, "getWater", CmdId::waterMonitor, F::inquiry, d<p::watermonitor::protocol_drink_water_operate>,
     d<p::watermonitor::protocol_drink_water_inquire_reply>, kInquire, "喝水提醒获取"},
    {S::setWater, "setWater", CmdId::waterMonitor, F::setting, d<p::watermonitor::protocol_drink_water_operate>,
     none, kSet, "喝水提醒设置"},
    {S::getSleepMonitor, "getSleepMonitor", CmdId::sleepMonitor, F::inquiry,
     d<p::sleepmonitor::protocol_sleep_monitor_operate>, d<p::sleepmonitor::protocol_sleep_monitor_inquire_reply>,
     kInquire, "睡眠监测获取"},
    {S::setSleepMonitor, "setSleepMonitor", CmdId::sleepMonitor, F::setting,
     d<p::sleepmonitor::protocol_sleep_monitor_operate>, none, kSet, ""},
    {S::getMonitor, "getMonitor", CmdId::monitor, F::inquiry, d<p::monitor::protocol_health_monitor_operate>,
     d<p::monitor::protocol_health_monitor_inquire_reply>, kInquire, "健康监测获取"},
    {S::setMonitor, "setMonitor", CmdId::monitor, F::setting, d<p::monitor::protocol_health_monitor_operate>, none,
     kSet, "健康监测设置"},
    {S::getNewScreen, "getNewScreen", CmdId::screen, F::directInquiry,
     d<p::screen::protocol_screen_brightness_operate>, d<p::screen::protocol_screen_brightness_inquire_reply>,
     kInquire, "屏幕亮度获取"},
    {S::setNewScreen, "setNewScreen", CmdId::screen, F::setting, d<p::screen::protocol_screen_brightness_operate>,
     none, kSet, "屏幕亮度设置"},
    {S::getNewDisturb, "getNewDisturb", CmdId::disturb, F::directInquiry, d<p::disturb::protocol_disturb_operate>,
     d<p::disturb::protocol_disturb_inquire_reply>, kInquire, "勿扰获取"},
    {S::setNewDisturb, "setNewDisturb", CmdId::disturb, F::setting, d<p::disturb::protocol_disturb_operate>, none,
     kSet, "设置勿扰"},
    {S::getNewAlarm, "getNewAlarm", CmdId::alarm, F::directInquiry, d<p::alarm::protocol_alarm_operate>,
     d<p::alarm::protocol_alarm_inquire_reply>, kInquire, "闹钟获取"},
    {S::setNewAlarm, "setNewAlarm", CmdId::alarm, F::setting, d<p::alarm::protocol_alarm_operate>, none, kSet,
     "设置闹钟"},
    {S::getUserInfo, "getUserInfo", CmdId::user, F::inquiry, d<p::userinfo::protocol_user_info_operate>,
     d<p::userinfo::protocol_user_info_inquire_reply>, kInquire, "查询用户信息和偏好设置"},
    {S::setUserInfo, "setUserInfo", CmdId::user, F::setting, d<p::userinfo::protocol_user_info_operate>, none, kSet,
     "设置用户信息和偏好设置"},
    {S::getNewLanguage, "getNewLanguage", CmdId::language, F::directInquiry,
     d<p::language::protocol_language_operate>, d<p::language::protocol_language_inquire_reply>, kInquire,
     "查询支持语言"},
    {S::setNewLanguage, "setNewLanguage", CmdId::language, F::setting, d<p::language::protocol_language_operate>,
     none, kSet, "设置语言"},
    {S::getNewTime, "getNewTime", CmdId::time, F::directInquiry, d<p::time::protocol_device_time_operate>,
     d<p::time::protocol_device_time_inquire_reply>, kInquire, "获取时间"},
}};

}  // namespace

// Returns the table itself, not a copy, so references and pointers to its rows stay valid for the
// whole run. The index of a row equals the numeric value of its command.
const std::array<SettingsCommandSpec, kSettingsCommandCount>& settingsCommandTable() { return kTable; }

// Looks the row up by position, in constant time and without a search. The index is not checked,
// so `command` must be one of the declared enumerators (0 to 48); a number cast to the enum from
// outside has to be checked by the caller first.
const SettingsCommandSpec& settingsCommandSpec(SettingsCommand command) {
  return kTable[static_cast<std::size_t>(command)];
}

}  // namespace pelko
