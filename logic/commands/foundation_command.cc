// The engine of the settings commands: sending through PelkoRetry and the
// three reply families, and the 49 methods of the table.
#include "logic/commands/foundation_command.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <span>
#include <utility>
#include <variant>

#include "logic/commands/reply_frame.h"
#include "logic/link/frame_log_text.h"
#include "logic/link/pelko_retry.h"
#include "logic/link/pelko_transport.h"
#include "logic/model/alarm_model.h"
#include "logic/model/disturb_model.h"
#include "logic/model/language_model.h"
#include "logic/model/screen_model.h"
#include "logic/tools/pelko_logs.h"
#include "logic/tools/proto_codec.h"
#include "platform/runtime.h"

namespace pelko {

namespace {

using S = SettingsCommand;
using google::protobuf::Message;

}  // namespace

// The object is looked up in the current Runtime at each call and no static is kept here.
FoundationCommand& FoundationCommand::instance() { return Runtime::current().instance<FoundationCommand>(); }

// The registered function looks the instance up when it runs instead of capturing this, so it
// holds no pointer to this object and reaches the instance of the Runtime current at that time.
FoundationCommand::FoundationCommand() {
  // After 50 unanswered resends the next sending asks the watch to restart.
  PelkoRetry::setRestartRequest([] { FoundationCommand::instance().setSystem(1); });
}

// --- Engine ---------------------------------------------------------------------

FoundationCommand::MessagePtr FoundationCommand::defaultRequest(const SettingsCommandSpec& spec) {
  // A command whose spec has no request factory gives null, which inquiry and directInquiry pass
  // on to send as a request without a message.
  if (!spec.request) return nullptr;
  MessagePtr message = newMessage(spec.request());
  if (message) applyVerb(spec, *message);
  return message;
}

// Writes the spec's verb into the message's "operate" field through reflection, so one function
// serves all request types. It runs after the caller has filled the message and therefore replaces
// a verb the caller may have set.
void FoundationCommand::applyVerb(const SettingsCommandSpec& spec, Message& request) {
  // Commands marked this way keep the message exactly as it was built, including its own "operate"
  // value.
  if (spec.operate == kKeepOperate) return;
  const auto* field = request.GetDescriptor()->FindFieldByName("operate");
  // Reflection aborts the program when SetEnumValue is used on a field of another type or on a
  // repeated one, so both are ruled out first. A message without such a field passes through
  // unchanged.
  if (!field || field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_ENUM || field->is_repeated()) return;
  request.GetReflection()->SetEnumValue(&request, field, spec.operate);
}

// The common way out for the three engine functions: build the head and frames, register the
// callbacks, then send through PelkoRetry. onReply receives reply frames, and its result tells
// whether the frame was accepted.
void FoundationCommand::send(const SettingsCommandSpec& spec, MessagePtr request,
                             PelkoGlobalNotice::ReplyCallBack onReply, ErrCallBack onFailure, bool sendTwice) {
  if (!spec.logText.empty()) PelkoLog::info(spec.logText);
  HeadModel head(spec.cmdId);
  // The same head builds the frames and supplies the command id and sequence for the callbacks
  // below, so a reply is matched to this very sending. A null request is passed on as a null
  // pointer.
  std::vector<Bytes> frames = PelkoTransport().seedData(head, request.get());
  if (spec.command == S::getMessageApp) PelkoLog::info(framesLogText(frames));
  // Each sending gets its own PelkoRetry object. Its callbacks are set before the frames go out,
  // so that even a very quick reply finds them in place.
  auto retry = PelkoRetry::create();
  retry->setCallBack(head.cmdId, head.sequence, std::move(onReply), std::move(onFailure));
  retry->requestDevice(frames);
  // The second copy goes straight to the transport and has no retry or callbacks of its own. It
  // consists of the same frames as the first. They may be moved only here, because the retry above
  // still needed them.
  if (sendTwice) PelkoTransport().requestDevice(std::move(frames));
}

// Engine for questions whose reply comes as a ParsedReply. Without a request it sends the spec's
// default one, and a request from the caller gets the spec's verb. The reply passes through
// handleParsedReply to deliver, which returns false when the reply is not of the kind it expects.
void FoundationCommand::inquiry(SettingsCommand command, MessagePtr request,
                                std::function<bool(const ParsedReply&)> deliver, ErrCallBack errCallBack) {
  const SettingsCommandSpec& spec = settingsCommandSpec(command);
  if (!request) {
    request = defaultRequest(spec);
  } else {
    applyVerb(spec, *request);
  }
  // The error callback is needed in two places, by the reply handler and by the failure path of
  // the retry, so a copy is taken before the original is moved away below.
  ErrCallBack err = errCallBack;
  send(
      spec, std::move(request),
      [&spec, deliver = std::move(deliver), err](const Bytes& frame, int) {
        // The spec is captured by reference and read when the reply arrives, so
        // settingsCommandSpec must return an entry that outlives the request. The inner function
        // merely borrows deliver and must not be kept beyond this call.
        return handleParsedReply(frame, spec.cmdId, err,
                                 [&deliver](const HeadModel&, const ParsedReply& reply) { return deliver(reply); });
      },
      std::move(errCallBack), command == S::getMessageOnOff);
}

// Engine for commands that change something on the watch. Unlike inquiry it does not replace a
// null request with the default one; null goes to send as it is. The reply counts as a
// confirmation, so callBack gets no data from it.
void FoundationCommand::setting(SettingsCommand command, MessagePtr request, CallBack callBack,
                                ErrCallBack errCallBack) {
  const SettingsCommandSpec& spec = settingsCommandSpec(command);
  if (request) applyVerb(spec, *request);
  ErrCallBack err = errCallBack;
  send(
      spec, std::move(request),
      [&spec, callBack = std::move(callBack), err](const Bytes& frame, int) {
        // The content of the reply is not looked at: a reply that handleParsedReply hands over
        // means success. It is accepted even when the caller passed no callback.
        return handleParsedReply(frame, spec.cmdId, err, [&callBack](const HeadModel&, const ParsedReply&) {
          if (callBack) callBack();
          return true;
        });
      },
      std::move(errCallBack));
}

// Engine for questions whose reply is one known message type. It prepares the request as inquiry
// does, but handleMergedReply decodes into the message named by the spec, and deliver receives it
// as a plain Message.
void FoundationCommand::directInquiry(SettingsCommand command, MessagePtr request,
                                      std::function<bool(const Message&)> deliver, ErrCallBack errCallBack) {
  const SettingsCommandSpec& spec = settingsCommandSpec(command);
  if (!request) {
    request = defaultRequest(spec);
  } else {
    applyVerb(spec, *request);
  }
  ErrCallBack err = errCallBack;
  send(
      spec, std::move(request),
      [&spec, deliver = std::move(deliver), err](const Bytes& frame, int) {
        // The spec's reply factory is called here without a check, so a command may be sent this
        // way only if its spec has one.
        return handleMergedReply(frame, spec.cmdId, spec.reply(), err, deliver);
      },
      std::move(errCallBack));
}

// Puts a typed callback on top of inquiry. M follows from the type of callBack, so each getter
// fixes the expected reply message just by its own signature.
template <class M>
void FoundationCommand::inquire(SettingsCommand command, MessagePtr request, Answer<M> callBack,
                                ErrCallBack errCallBack) {
  inquiry(
      command, std::move(request),
      [callBack = std::move(callBack)](const ParsedReply& reply) {
        if (std::holds_alternative<std::monostate>(reply)) {
          // Result code 0 without payload: the empty answer.
          if (callBack) callBack(M{});
          return true;
        }
        // A payload of another message type gives null. The function then returns false and the
        // caller's callback does not run, so a caller never sees a wrongly typed answer.
        const M* message = replyMessage<M>(reply);
        if (!message) return false;
        if (callBack) callBack(*message);
        return true;
      },
      std::move(errCallBack));
}

// The typed layer over directInquiry. It has no branch for a reply without payload, because
// deliver is always given a message here.
template <class M>
void FoundationCommand::inquireDirect(SettingsCommand command, MessagePtr request, Answer<M> callBack,
                                      ErrCallBack errCallBack) {
  directInquiry(
      command, std::move(request),
      [callBack = std::move(callBack)](const Message& reply) {
        // The pointer form of dynamic_cast gives null for another type instead of throwing. A
        // mismatch between M and the spec's reply type therefore ends as a refused reply and the
        // callback stays silent.
        const M* message = dynamic_cast<const M*>(&reply);
        if (!message) return false;
        if (callBack) callBack(*message);
        return true;
      },
      std::move(errCallBack));
}

// --- Watch dials ------------------------------------------------------------------

namespace {

// Shared by setting and deleting, which send the same list of names; the command given to setting
// is what tells them apart. Names are added in the order given, and an empty list makes a message
// without names.
std::unique_ptr<pb::watchdial::protocol_watch_dial_plate_operate> dialRequest(const std::vector<std::string>& names) {
  auto m = std::make_unique<pb::watchdial::protocol_watch_dial_plate_operate>();
  for (const std::string& name : names) m->add_dial_name(name);
  return m;
}

}  // namespace

// The null request makes inquiry build the default one from the spec. The other getters without
// parameters in the inquire family work the same way.
void FoundationCommand::getWatchDial(Answer<pb::watchdial::protocol_watch_dial_plate_inquire_reply> callBack,
                                     ErrCallBack errCallBack) {
  inquire(S::getWatchDial, nullptr, std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setWatchDial(const std::vector<std::string>& dialName, CallBack callBack,
                                     ErrCallBack errCallBack) {
  setting(S::setWatchDial, dialRequest(dialName), std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::delWatchDial(const std::vector<std::string>& dialName, CallBack callBack,
                                     ErrCallBack errCallBack) {
  setting(S::delWatchDial, dialRequest(dialName), std::move(callBack), std::move(errCallBack));
}

// --- Sport ------------------------------------------------------------------------

void FoundationCommand::getSportType(Answer<pb::sport::protocol_exercise_sporting_param_sort_inquire_reply> callBack,
                                     ErrCallBack errCallBack) {
  inquire(S::getSportType, nullptr, std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::getSportSort(Answer<pb::sport::protocol_exercise_sport_mode_sort_inquire_reply> callBack,
                                     ErrCallBack errCallBack) {
  inquire(S::getSportSort, nullptr, std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setSportSort(const std::vector<pb::sport::sport_type>& sportItems, CallBack callBack,
                                     ErrCallBack errCallBack) {
  auto m = std::make_unique<pb::sport::protocol_exercise_sport_mode_sort>();
  // The length and the items come from the same vector and so agree: three sports give a length of
  // 3 and three entries.
  m->set_items_len(static_cast<std::uint32_t>(sportItems.size()));
  for (auto item : sportItems) m->add_sport_items(item);
  setting(S::setSportSort, std::move(m), std::move(callBack), std::move(errCallBack));
}

// The reply message type is the same as for getSportType; the two questions differ in the command.
void FoundationCommand::getSportSub(Answer<pb::sport::protocol_exercise_sporting_param_sort_inquire_reply> callBack,
                                    ErrCallBack errCallBack) {
  inquire(S::getSportSub, nullptr, std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setSportSub(pb::sport::sport_type sportType, const std::vector<std::uint8_t>& items,
                                    CallBack callBack, ErrCallBack errCallBack) {
  auto m = std::make_unique<pb::sport::protocol_exercise_sporting_param_sort>();
  m->set_sport_type(static_cast<std::uint32_t>(sportType));
  m->set_items_len(static_cast<std::uint32_t>(items.size()));
  // The items are packed as raw bytes into one string, one byte for each item. The iterator
  // constructor also keeps zero bytes: items 0 and 3 give a string of two bytes and a length of 2.
  m->set_items(std::string(items.begin(), items.end()));
  setting(S::setSportSub, std::move(m), std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::getSportIdentification(
    Answer<pb::sport::protocol_exercise_intelligent_recognition_inquire_reply> callBack, ErrCallBack errCallBack) {
  inquire(S::getSportIdentification, nullptr, std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setSportIdentification(pb::sport::protocol_exercise_intelligent_recognition message,
                                               CallBack callBack, ErrCallBack errCallBack) {
  // The message was taken by value and is moved into the request, so a caller who passes a
  // temporary pays for no copy.
  setting(S::setSportIdentification,
          std::make_unique<pb::sport::protocol_exercise_intelligent_recognition>(std::move(message)),
          std::move(callBack), std::move(errCallBack));
}

// The five limits are sent as given. Neither their order nor their range is checked here, so that
// is up to the caller.
void FoundationCommand::setSportHeartRate(std::uint32_t zone1, std::uint32_t zone2, std::uint32_t zone3,
                                          std::uint32_t zone4, std::uint32_t zone5, CallBack callBack,
                                          ErrCallBack errCallBack) {
  auto m = std::make_unique<pb::sport::protocol_exercise_heart_rate_zone>();
  m->set_zone1(zone1);
  m->set_zone2(zone2);
  m->set_zone3(zone3);
  m->set_zone4(zone4);
  m->set_zone5(zone5);
  setting(S::setSportHeartRate, std::move(m), std::move(callBack), std::move(errCallBack));
}

// --- Cards, contacts, calls --------------------------------------------------------------

void FoundationCommand::getCard(Answer<pb::card::protocol_quick_card_inquire_reply> callBack,
                                ErrCallBack errCallBack) {
  inquire(S::getCard, nullptr, std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setCard(const std::vector<pb::card::quick_card_type>& cardType, CallBack callBack,
                                ErrCallBack errCallBack) {
  auto m = std::make_unique<pb::card::protocol_quick_card_operate>();
  // The cards keep the order of the vector, and duplicates are not removed.
  for (auto type : cardType) m->add_card_type(type);
  setting(S::setCard, std::move(m), std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::getContacts(Answer<pb::contacts::protocol_frequent_contacts_inquire_reply> callBack,
                                    ErrCallBack errCallBack) {
  inquire(S::getContacts, nullptr, std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setContacts(const std::vector<pb::contacts::protocol_frequent_contacts_item>& contactsItem,
                                    CallBack callBack, ErrCallBack errCallBack) {
  auto m = std::make_unique<pb::contacts::protocol_frequent_contacts_operate>();
  // Each contact is copied into the message, so the caller's vector need not live until the reply.
  // The message holds exactly the contacts given here, none for an empty vector.
  for (const auto& item : contactsItem) *m->add_contacts_item() = item;
  setting(S::setContacts, std::move(m), std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::getCall(Answer<pb::call::protocol_call_switch_inquire_reply> callBack,
                                ErrCallBack errCallBack) {
  inquire(S::getCall, nullptr, std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setCall(bool callSwitch, std::uint32_t callDelay, CallBack callBack,
                                ErrCallBack errCallBack) {
  auto m = std::make_unique<pb::call::protocol_call_switch>();
  m->set_call_switch(callSwitch);
  // The delay is sent unchanged even when the switch is off.
  m->set_call_delay(callDelay);
  setting(S::setCall, std::move(m), std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setCallReminder(pb::call::protocol_call_remind message, CallBack callBack,
                                        ErrCallBack errCallBack) {
  setting(S::setCallReminder, std::make_unique<pb::call::protocol_call_remind>(std::move(message)),
          std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setCallState(std::int64_t status, CallBack callBack, ErrCallBack errCallBack) {
  auto m = std::make_unique<pb::call::protocol_call_remind_status>();
  // Zero means a received call and each other value a rejected one, so both 1 and -1 are sent as
  // REJECT_CALL.
  m->set_status(status == 0 ? pb::call::RECEIVED_CALL : pb::call::REJECT_CALL);
  setting(S::setCallState, std::move(m), std::move(callBack), std::move(errCallBack));
}

// --- Messages, weather, music ------------------------------------------------------------

void FoundationCommand::getMessageType(Answer<pb::message::protocol_message_notify_func_support_reply> callBack,
                                       ErrCallBack errCallBack) {
  inquire(S::getMessageType, nullptr, std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::getMessageApp(Answer<pb::message::protocol_message_notify_data_inquire_reply> callBack,
                                      ErrCallBack errCallBack) {
  inquire(S::getMessageApp, nullptr, std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setMessageApp(pb::message::protocol_message_notify_data message, CallBack callBack,
                                      ErrCallBack errCallBack) {
  setting(S::setMessageApp, std::make_unique<pb::message::protocol_message_notify_data>(std::move(message)),
          std::move(callBack), std::move(errCallBack));
}

// This is the one question that inquiry sends twice: it sets sendTwice for this command alone, so
// the frames also go out once more beside the retry.
void FoundationCommand::getMessageOnOff(Answer<pb::message::protocol_message_notify_switch_inquire_reply> callBack,
                                        ErrCallBack errCallBack) {
  inquire(S::getMessageOnOff, nullptr, std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setMessageOnOff(bool notifySwitch,
                                        const std::vector<pb::message::protocol_message_notify_switch_item>& items,
                                        CallBack callBack, ErrCallBack errCallBack) {
  auto m = std::make_unique<pb::message::protocol_message_notify_switch>();
  m->set_notify_switch(notifySwitch);
  for (const auto& item : items) *m->add_items() = item;
  // Not a parameter: requests from this method carry false here, whatever the main switch and the
  // items say.
  m->set_access_details_direct_switch(false);
  setting(S::setMessageOnOff, std::move(m), std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setWeather(const std::vector<pb::weather::protocol_weather_detail_data_item>& detailDataItem,
                                   CallBack callBack, ErrCallBack errCallBack) {
  auto m = std::make_unique<pb::weather::protocol_weather_operate>();
  // The flag is fixed to false for each forecast sent from here; callers can influence the detail
  // items alone.
  m->set_switch_flag(false);
  for (const auto& item : detailDataItem) *m->add_detail_data_item() = item;
  setting(S::setWeather, std::move(m), std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setMusic(pb::music::protocol_music_control_operate message, CallBack callBack,
                                 ErrCallBack errCallBack) {
  setting(S::setMusic, std::make_unique<pb::music::protocol_music_control_operate>(std::move(message)),
          std::move(callBack), std::move(errCallBack));
}

// --- World time, voice, find phone, water, sleep, monitor ------------------------------------

void FoundationCommand::getWorldTime(Answer<pb::wordtime::protocol_world_time_inquire_reply> callBack,
                                     ErrCallBack errCallBack) {
  inquire(S::getWorldTime, nullptr, std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setWorldTime(const std::vector<pb::wordtime::protocol_world_time_item>& worldTimeItem,
                                     CallBack callBack, ErrCallBack errCallBack) {
  auto m = std::make_unique<pb::wordtime::protocol_world_time_operate>();
  for (const auto& item : worldTimeItem) *m->add_world_time_item() = item;
  setting(S::setWorldTime, std::move(m), std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::getVoice(Answer<pb::voice::protocol_voice_assistant_inquire_reply> callBack,
                                 ErrCallBack errCallBack) {
  inquire(S::getVoice, nullptr, std::move(callBack), std::move(errCallBack));
}

// Both flags travel in each request, so a caller who wants to change one must also supply the
// value the other should have.
void FoundationCommand::setVoice(bool buttonAwakenSwitchFlag, bool raisingYourWristSwitchFlag, CallBack callBack,
                                 ErrCallBack errCallBack) {
  auto m = std::make_unique<pb::voice::protocol_voice_assistant_operate>();
  m->set_button_awaken_switch_flag(buttonAwakenSwitchFlag);
  m->set_raising_your_wrist_switch_flag(raisingYourWristSwitchFlag);
  setting(S::setVoice, std::move(m), std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::getFindPhoneWatch(Answer<pb::findphone::protocol_find_phone_watch_inquire_reply> callBack,
                                          ErrCallBack errCallBack) {
  inquire(S::getFindPhoneWatch, nullptr, std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setFindPhoneWatch(bool findPhoneSwitch, bool findWatchSwitch, CallBack callBack,
                                          ErrCallBack errCallBack) {
  auto m = std::make_unique<pb::findphone::protocol_find_phone_watch_operate>();
  m->set_find_phone_switch(findPhoneSwitch);
  m->set_find_watch_switch(findWatchSwitch);
  // Set to true regardless of the two switches: even a call with both switches false carries this
  // flag as true.
  m->set_find_watch_flag(true);
  setting(S::setFindPhoneWatch, std::move(m), std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::getWater(Answer<pb::watermonitor::protocol_drink_water_inquire_reply> callBack,
                                 ErrCallBack errCallBack) {
  inquire(S::getWater, nullptr, std::move(callBack), std::move(errCallBack));
}

// The period goes out as separate numbers, so 22:30 to 7:00 is sent as 22, 30, 7 and 0. No check
// is made that the values are in range or that the start lies before the end.
void FoundationCommand::setWater(bool switchFlag, pb::message::notify_type notifyFlag, std::uint32_t startHour,
                                 std::uint32_t startMinute, std::uint32_t endHour, std::uint32_t endMinute,
                                 CallBack callBack, ErrCallBack errCallBack) {
  auto m = std::make_unique<pb::watermonitor::protocol_drink_water_operate>();
  m->set_switch_flag(switchFlag);
  m->set_notify_flag(notifyFlag);
  m->set_start_hour(startHour);
  m->set_start_minute(startMinute);
  m->set_end_hour(endHour);
  m->set_end_minute(endMinute);
  setting(S::setWater, std::move(m), std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::getSleepMonitor(Answer<pb::sleepmonitor::protocol_sleep_monitor_inquire_reply> callBack,
                                        ErrCallBack errCallBack) {
  inquire(S::getSleepMonitor, nullptr, std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setSleepMonitor(pb::sleepmonitor::sleep_monitor_type sleepMode, bool switchFlag,
                                        CallBack callBack, ErrCallBack errCallBack) {
  auto m = std::make_unique<pb::sleepmonitor::protocol_sleep_monitor_operate>();
  m->set_sleep_mode(sleepMode);
  m->set_switch_flag(switchFlag);
  setting(S::setSleepMonitor, std::move(m), std::move(callBack), std::move(errCallBack));
}

// A question with parameters: the health type and mode must reach the watch, so the method fills a
// message itself instead of passing null. It is the same message type that setMonitor sends, here
// without interval, adjustment and notification, and inquiry adds the verb.
void FoundationCommand::getMonitor(pb::monitor::health_type healthType, pb::monitor::health_monitor_mode defaultMode,
                                   Answer<pb::monitor::protocol_health_monitor_inquire_reply> callBack,
                                   ErrCallBack errCallBack) {
  auto m = std::make_unique<pb::monitor::protocol_health_monitor_operate>();
  m->set_health_type(healthType);
  m->set_default_mode(defaultMode);
  inquire(S::getMonitor, std::move(m), std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setMonitor(pb::monitor::health_type healthType, pb::monitor::health_monitor_mode defaultMode,
                                   const pb::monitor::protocol_health_monitor_auto_adjust& modeAutoAdjust,
                                   const pb::monitor::protocol_heart_monitor_notify& notifySetting,
                                   CallBack callBack, ErrCallBack errCallBack) {
  auto m = std::make_unique<pb::monitor::protocol_health_monitor_operate>();
  m->set_health_type(healthType);
  m->set_default_mode(defaultMode);
  // The interval is fixed at 5 for all health types; a caller cannot choose another through this
  // method.
  m->set_measurement_interval(5);
  *m->mutable_mode_auto_adjust() = modeAutoAdjust;
  *m->mutable_notify_setting() = notifySetting;
  setting(S::setMonitor, std::move(m), std::move(callBack), std::move(errCallBack));
}

// --- Screen, disturb, alarm ------------------------------------------------------------------------

void FoundationCommand::getNewScreen(Answer<pb::screen::protocol_screen_brightness_inquire_reply> callBack,
                                     ErrCallBack errCallBack) {
  // The request is built from a default-constructed model and not from the spec's factory.
  // directInquiry then still applies the spec's verb to it.
  inquireDirect(S::getNewScreen,
                std::make_unique<pb::screen::protocol_screen_brightness_operate>(ScreenOperateModel{}.fromModel()),
                std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setNewScreen(pb::screen::protocol_screen_brightness_operate message, CallBack callBack,
                                     ErrCallBack errCallBack) {
  setting(S::setNewScreen, std::make_unique<pb::screen::protocol_screen_brightness_operate>(std::move(message)),
          std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::getNewDisturb(Answer<pb::disturb::protocol_disturb_inquire_reply> callBack,
                                      ErrCallBack errCallBack) {
  inquireDirect(S::getNewDisturb,
                std::make_unique<pb::disturb::protocol_disturb_operate>(DisturbOperateModel{}.fromModel()),
                std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setNewDisturb(pb::disturb::protocol_disturb_operate message, CallBack callBack,
                                      ErrCallBack errCallBack) {
  // The count is taken from the list itself and replaces what the caller set: a message with two
  // items and a count of 5 goes out with a count of 2.
  message.set_num(static_cast<std::uint32_t>(message.disturb_item_size()));
  setting(S::setNewDisturb, std::make_unique<pb::disturb::protocol_disturb_operate>(std::move(message)),
          std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::getNewAlarm(Answer<pb::alarm::protocol_alarm_inquire_reply> callBack,
                                    ErrCallBack errCallBack) {
  // As for the screen and disturb questions, a default model supplies the request, and the reply
  // comes through the direct family.
  inquireDirect(S::getNewAlarm, std::make_unique<pb::alarm::protocol_alarm_operate>(AlarmOperateModel{}.fromModel()),
                std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setNewAlarm(const std::vector<pb::alarm::protocol_set_alarm_item>& alarmItem,
                                    CallBack callBack, ErrCallBack errCallBack) {
  auto m = std::make_unique<pb::alarm::protocol_alarm_operate>();
  // The count is set from the vector, so it always equals the number of alarms added below; an
  // empty vector sends a count of 0 and no alarms.
  m->set_num(static_cast<std::uint32_t>(alarmItem.size()));
  for (const auto& item : alarmItem) *m->add_alarm_item() = item;
  setting(S::setNewAlarm, std::move(m), std::move(callBack), std::move(errCallBack));
}

// --- User, language, time ----------------------------------------------------------------------------

void FoundationCommand::getUserInfo(Answer<UserModel> callBack, ErrCallBack errCallBack) {
  UserModel model;
  model.userType = OperationType::inquire;
  // Calls inquiry directly and not the typed layer, because the reply is a UserModel, which is
  // read with replyModel and not with replyMessage.
  inquiry(
      S::getUserInfo, std::make_unique<pb::userinfo::protocol_user_info_operate>(model.fromModel()),
      [callBack = std::move(callBack)](const ParsedReply& reply) {
        if (std::holds_alternative<std::monostate>(reply)) {
          // A reply without payload is answered with what decoding zero bytes yields, so the
          // caller gets the same defaults as for an empty message. If that decoding gives nothing,
          // a default model stands in.
          if (callBack) callBack(UserModel::fromBuffer({}).value_or(UserModel{}));
          return true;
        }
        const UserModel* user = replyModel<UserModel>(reply);
        if (!user) return false;
        if (callBack) callBack(*user);
        return true;
      },
      std::move(errCallBack));
}

// Profile, units and goals go out together in one message. A caller who changes one of them must
// pass the present values of the other two as well.
void FoundationCommand::setUserInfo(const UserInfoModel& userInfoModel, const UserUnitModel& userUnitModel,
                                    const UserGoalModel& userGoalModel, CallBack callBack, ErrCallBack errCallBack) {
  UserModel model;
  model.userType = OperationType::set;
  model.userInfoModel = userInfoModel;
  model.userUnitModel = userUnitModel;
  model.userGoalModel = userGoalModel;
  setting(S::setUserInfo, std::make_unique<pb::userinfo::protocol_user_info_operate>(model.fromModel()),
          std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::getNewLanguage(Answer<pb::language::protocol_language_inquire_reply> callBack,
                                       ErrCallBack errCallBack) {
  LanguageModel model;
  // The model carries its own operation type, which has to be set to inquire before fromModel
  // turns it into the request.
  model.type = OperationType::inquire;
  inquireDirect(S::getNewLanguage, std::make_unique<pb::language::protocol_language_operate>(model.fromModel()),
                std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::setNewLanguage(pb::language::protocol_language_operate message, CallBack callBack,
                                       ErrCallBack errCallBack) {
  setting(S::setNewLanguage, std::make_unique<pb::language::protocol_language_operate>(std::move(message)),
          std::move(callBack), std::move(errCallBack));
}

void FoundationCommand::getNewTime(Answer<pb::time::protocol_device_time_inquire_reply> callBack,
                                   ErrCallBack errCallBack) {
  // Of the questions in the direct family this one passes null, so directInquiry takes the default
  // request from the spec.
  inquireDirect(S::getNewTime, nullptr, std::move(callBack), std::move(errCallBack));
}

}  // namespace pelko
