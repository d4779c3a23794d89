// The device command set: one method per device feature.
//
// Each method writes its fixed log text, builds one request message (or
// none), frames it with PelkoTransport, and sends it; the device's answer
// reaches the caller through the callbacks, on the engine's loop. The 49
// settings commands follow the rows of settingsCommandTable() (command id,
// family, request and reply types, verb, log text) and share one engine
// per family; the link commands (time, system, device information, MTU)
// and binding have paths of their own.
//
// Callbacks. An inquiry's callBack receives the decoded answer (a const
// reference; copy what you keep), a setting's callBack nothing; errCallBack
// receives one text: "超时" for a missing link or a reply time-out, the fixed
// text of the reply head's result code (codeTypeFailureText), or "数据错误"
// (kReplyDataErrorText) for a reply that does not decode as the message the
// command waits for, or that answers another command id. An inquiry answered
// with result code 0 and no payload gets an empty message of its reply type
// (every field at its default; for getUserInfo a UserModel of the empty
// reply). An empty errCallBack is skipped. Exactly one of the two is called
// per command, except that a reply arriving after the final time-out under the
// same sequence number is still handled.
//
// Commands sent through PelkoRetry (every method here except setTime and
// bindingDevice) are resent after 5 seconds without a reply, four times, and
// fail with "超时" at the fifth time-out; without a connected watch they fail
// with "超时" before the method returns. setTime and bindingDevice wait 20
// seconds and are never resent.
//
// Binding codes (competentData, pairingCode, the stored codes) never reach the
// day log or the console. The engine's one instance: instance() /
// foundationCommand(). Stateless; loop thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "logic/commands/settings_command_table.h"
#include "logic/link/pelko_global_notice.h"
#include "logic/link/pelko_parsiong.h"
#include "logic/model/device_model.h"
#include "logic/model/user_model.h"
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

namespace google::protobuf {
class Message;
}

namespace pelko {

class Runtime;

// The named, optional arguments of bindingDevice.
struct BindingOptions {
  // A code that does not match (verification, pairing code). When absent,
  // errorCallBack is called instead.
  std::function<void()> authorizationFailure;
  // Every other failure: result code, time-out, unusable reply, store error.
  std::function<void()> errorCallBack;
  // The identifier of the watch to unbind.
  std::string macAddress;
  // The pairing code the user typed, as integers (compared as their JSON
  // text with the stored code).
  std::optional<std::vector<std::int64_t>> pairCode;
};

class FoundationCommand {
 public:
  using CallBack = std::function<void()>;
  using ErrCallBack = std::function<void(const std::string& text)>;
  template <class M>
  using Answer = std::function<void(const M&)>;

  // Resends, time-outs and result texts are those of PelkoRetry and
  // codeTypeFailureText.
  static FoundationCommand& instance();

  // --- Link commands ---------------------------------------------------------

  // The phone's local time, weekday (1 Monday .. 7 Sunday), UTC seconds and
  // zone (minutes east of UTC; a zone west of UTC as 720 minus the offset).
  void setTime(CallBack success, ErrCallBack failure);
  // 1 restart, 2 power off; any other type sends neither flag.
  void setSystem(int type, CallBack callBack = {}, ErrCallBack errCallBack = {});
  // The device information; a reply with payload is stored for the current
  // device first (a failed store write is logged and the answer still
  // given); a reply without payload gives a model with every field absent.
  void getDeviceInfo(Answer<DeviceModel> callBack, ErrCallBack errCallBack = {});
  void getNewDeviceInfo(Answer<pb::deviceinfo::protocol_device_info> success, ErrCallBack failure);
  void getMtuSize(Answer<pb::mtu::protocol_connect_status_inquire_reply> callBack, ErrCallBack errCallBack = {});
  void setMtuSize(bool reconnectOperate, CallBack success, ErrCallBack failure);
  // The payload size the link takes after the device's MTU answer: above 450
  // 440, above 180 the size minus 10, otherwise `current`.
  static std::int64_t payloadSizeForMtu(std::uint64_t tranMtuSize, std::int64_t current);

  // --- Binding ---------------------------------------------------------------

  // 0 verify, 1 bind, 2 unbind, 3 (and any other) bind with a pairing code.
  void bindingDevice(int bindType, CallBack success, BindingOptions options = {});

  // --- Settings commands -------------------------------------------------------

  void getWatchDial(Answer<pb::watchdial::protocol_watch_dial_plate_inquire_reply> callBack,
                    ErrCallBack errCallBack = {});
  void setWatchDial(const std::vector<std::string>& dialName, CallBack callBack, ErrCallBack errCallBack);
  void delWatchDial(const std::vector<std::string>& dialName, CallBack callBack, ErrCallBack errCallBack);

  void getSportType(Answer<pb::sport::protocol_exercise_sporting_param_sort_inquire_reply> callBack,
                    ErrCallBack errCallBack);
  void getSportSort(Answer<pb::sport::protocol_exercise_sport_mode_sort_inquire_reply> callBack,
                    ErrCallBack errCallBack);
  void setSportSort(const std::vector<pb::sport::sport_type>& sportItems, CallBack callBack,
                    ErrCallBack errCallBack);
  void getSportSub(Answer<pb::sport::protocol_exercise_sporting_param_sort_inquire_reply> callBack,
                   ErrCallBack errCallBack);
  void setSportSub(pb::sport::sport_type sportType, const std::vector<std::uint8_t>& items, CallBack callBack,
                   ErrCallBack errCallBack);
  void getSportIdentification(Answer<pb::sport::protocol_exercise_intelligent_recognition_inquire_reply> callBack,
                              ErrCallBack errCallBack);
  void setSportIdentification(pb::sport::protocol_exercise_intelligent_recognition message, CallBack callBack,
                              ErrCallBack errCallBack);
  void setSportHeartRate(std::uint32_t zone1, std::uint32_t zone2, std::uint32_t zone3, std::uint32_t zone4,
                         std::uint32_t zone5, CallBack callBack, ErrCallBack errCallBack);

  void getCard(Answer<pb::card::protocol_quick_card_inquire_reply> callBack, ErrCallBack errCallBack);
  void setCard(const std::vector<pb::card::quick_card_type>& cardType, CallBack callBack, ErrCallBack errCallBack);

  void getContacts(Answer<pb::contacts::protocol_frequent_contacts_inquire_reply> callBack, ErrCallBack errCallBack);
  void setContacts(const std::vector<pb::contacts::protocol_frequent_contacts_item>& contactsItem, CallBack callBack,
                   ErrCallBack errCallBack);

  void getCall(Answer<pb::call::protocol_call_switch_inquire_reply> callBack, ErrCallBack errCallBack);
  void setCall(bool callSwitch, std::uint32_t callDelay, CallBack callBack, ErrCallBack errCallBack);
  void setCallReminder(pb::call::protocol_call_remind message, CallBack callBack, ErrCallBack errCallBack);
  // 0 RECEIVED_CALL, any other number REJECT_CALL.
  void setCallState(std::int64_t status, CallBack callBack, ErrCallBack errCallBack);

  void getMessageType(Answer<pb::message::protocol_message_notify_func_support_reply> callBack,
                      ErrCallBack errCallBack);
  void getMessageApp(Answer<pb::message::protocol_message_notify_data_inquire_reply> callBack,
                     ErrCallBack errCallBack);
  void setMessageApp(pb::message::protocol_message_notify_data message, CallBack callBack, ErrCallBack errCallBack);
  // The inquiry goes out twice under one sequence number.
  void getMessageOnOff(Answer<pb::message::protocol_message_notify_switch_inquire_reply> callBack,
                       ErrCallBack errCallBack);
  void setMessageOnOff(bool notifySwitch, const std::vector<pb::message::protocol_message_notify_switch_item>& items,
                       CallBack callBack, ErrCallBack errCallBack);

  void setWeather(const std::vector<pb::weather::protocol_weather_detail_data_item>& detailDataItem,
                  CallBack callBack, ErrCallBack errCallBack);
  void setMusic(pb::music::protocol_music_control_operate message, CallBack callBack, ErrCallBack errCallBack);

  void getWorldTime(Answer<pb::wordtime::protocol_world_time_inquire_reply> callBack, ErrCallBack errCallBack);
  void setWorldTime(const std::vector<pb::wordtime::protocol_world_time_item>& worldTimeItem, CallBack callBack,
                    ErrCallBack errCallBack);

  void getVoice(Answer<pb::voice::protocol_voice_assistant_inquire_reply> callBack, ErrCallBack errCallBack);
  void setVoice(bool buttonAwakenSwitchFlag, bool raisingYourWristSwitchFlag, CallBack callBack,
                ErrCallBack errCallBack);

  void getFindPhoneWatch(Answer<pb::findphone::protocol_find_phone_watch_inquire_reply> callBack,
                         ErrCallBack errCallBack);
  // findWatchFlag is always sent as true.
  void setFindPhoneWatch(bool findPhoneSwitch, bool findWatchSwitch, CallBack callBack, ErrCallBack errCallBack);

  void getWater(Answer<pb::watermonitor::protocol_drink_water_inquire_reply> callBack, ErrCallBack errCallBack);
  void setWater(bool switchFlag, pb::message::notify_type notifyFlag, std::uint32_t startHour,
                std::uint32_t startMinute, std::uint32_t endHour, std::uint32_t endMinute, CallBack callBack,
                ErrCallBack errCallBack);

  void getSleepMonitor(Answer<pb::sleepmonitor::protocol_sleep_monitor_inquire_reply> callBack,
                       ErrCallBack errCallBack);
  void setSleepMonitor(pb::sleepmonitor::sleep_monitor_type sleepMode, bool switchFlag, CallBack callBack,
                       ErrCallBack errCallBack);

  void getMonitor(pb::monitor::health_type healthType, pb::monitor::health_monitor_mode defaultMode,
                  Answer<pb::monitor::protocol_health_monitor_inquire_reply> callBack, ErrCallBack errCallBack);
  // measurementInterval is always sent as 5.
  void setMonitor(pb::monitor::health_type healthType, pb::monitor::health_monitor_mode defaultMode,
                  const pb::monitor::protocol_health_monitor_auto_adjust& modeAutoAdjust,
                  const pb::monitor::protocol_heart_monitor_notify& notifySetting, CallBack callBack,
                  ErrCallBack errCallBack);

  void getNewScreen(Answer<pb::screen::protocol_screen_brightness_inquire_reply> callBack, ErrCallBack errCallBack);
  void setNewScreen(pb::screen::protocol_screen_brightness_operate message, CallBack callBack,
                    ErrCallBack errCallBack);
  void getNewDisturb(Answer<pb::disturb::protocol_disturb_inquire_reply> callBack, ErrCallBack errCallBack);
  // num is replaced by the number of disturbItem entries.
  void setNewDisturb(pb::disturb::protocol_disturb_operate message, CallBack callBack, ErrCallBack errCallBack);
  void getNewAlarm(Answer<pb::alarm::protocol_alarm_inquire_reply> callBack, ErrCallBack errCallBack);
  void setNewAlarm(const std::vector<pb::alarm::protocol_set_alarm_item>& alarmItem, CallBack callBack,
                   ErrCallBack errCallBack);

  void getUserInfo(Answer<UserModel> callBack, ErrCallBack errCallBack);
  void setUserInfo(const UserInfoModel& userInfoModel, const UserUnitModel& userUnitModel,
                   const UserGoalModel& userGoalModel, CallBack callBack, ErrCallBack errCallBack);

  // Always sends curLanguage ENGLISH beside INQUIRE.
  void getNewLanguage(Answer<pb::language::protocol_language_inquire_reply> callBack, ErrCallBack errCallBack);
  void setNewLanguage(pb::language::protocol_language_operate message, CallBack callBack, ErrCallBack errCallBack);
  void getNewTime(Answer<pb::time::protocol_device_time_inquire_reply> callBack, ErrCallBack errCallBack);

  FoundationCommand(const FoundationCommand&) = delete;
  FoundationCommand& operator=(const FoundationCommand&) = delete;

 private:
  friend class Runtime;
  FoundationCommand();

  using MessagePtr = std::unique_ptr<google::protobuf::Message>;

  // The family engines. `deliver` returns false when the reply is not the
  // one the command waits for (the command then fails with "数据错误").
  void inquiry(SettingsCommand command, MessagePtr request, std::function<bool(const ParsedReply&)> deliver,
               ErrCallBack errCallBack);
  void setting(SettingsCommand command, MessagePtr request, CallBack callBack, ErrCallBack errCallBack);
  void directInquiry(SettingsCommand command, MessagePtr request,
                     std::function<bool(const google::protobuf::Message&)> deliver, ErrCallBack errCallBack);
  template <class M>
  void inquire(SettingsCommand command, MessagePtr request, Answer<M> callBack, ErrCallBack errCallBack);
  template <class M>
  void inquireDirect(SettingsCommand command, MessagePtr request, Answer<M> callBack, ErrCallBack errCallBack);

  // Writes the row's log text, frames `request` under the row's command id,
  // and sends it through a new PelkoRetry.
  void send(const SettingsCommandSpec& spec, MessagePtr request, PelkoGlobalNotice::ReplyCallBack onReply,
            ErrCallBack onFailure, bool sendTwice = false);
  // A new message of the row's request type with the row's verb (null for a
  // row without request message).
  static MessagePtr defaultRequest(const SettingsCommandSpec& spec);
  static void applyVerb(const SettingsCommandSpec& spec, google::protobuf::Message& request);
};

// The engine's FoundationCommand.
inline FoundationCommand& foundationCommand() { return FoundationCommand::instance(); }

}  // namespace pelko
