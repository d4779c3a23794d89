// The request methods: each stores its callbacks (slot first, then its
// success entry, then its failure entry, under the request key), builds the
// request's one argument and sends it. Made off the platform thread, the whole
// request is posted there. A schema message is encoded in the calling thread
// (the request carries its bytes, not a copy of it); one that cannot be
// encoded still has its callbacks stored, and nothing is sent or reported.
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/channel/value.h"
#include "sdk/facade/pelko_sdk.h"
#include "sdk/proto/message_api.h"

namespace pelko::sdk {

namespace {

using channel::Value;
using Json = nlohmann::ordered_json;

// Takes the place of a sport type in the argument when the caller gave none, so the argument is an
// integer either way.
constexpr std::int64_t kAllSportTypes = 1000;

// Stands in as the argument of requests that have nothing to pass. It is a text value, not the
// null value that getSportDetails sends for a missing id.
Value emptyText() { return Value(std::string()); }

// The message's wire bytes as typed byte data; nothing when it cannot be
// encoded.
template <class M>
std::optional<Value> messageBytes(const M& message) {
  // Encoding failure is returned as an empty optional and not reported here. The callers test it
  // just before sending, after the callbacks have been stored.
  auto bytes = tryEncode(message);
  if (!bytes) return std::nullopt;
  return Value(std::move(*bytes));
}

// Fixes the width at 64 bits, so that every integer argument is built by the same Value
// constructor, whatever integer type the caller holds.
Value integer(std::int64_t n) { return Value(n); }

std::int64_t sportTypeArgument(const std::optional<SportType>& type) {
  // The raw number of the given type, or 1000 when the optional is empty. getSportRecord and
  // getSportTimeData both pass their type through here.
  return type ? rawValue(*type) : kAllSportTypes;
}

// A member's text as JSON; the writer's own check of its UTF-8. The error
// names the member and never holds the text. A secret member's error also
// leaves out the writer's description, which quotes the offending byte and
// its position.
std::optional<std::string> textMemberError(const char* member, const std::string& text, bool secret = false) {
  // With its default settings dump throws on invalid UTF-8. Trying each text alone first turns
  // that exception into an error line that names the member, and lets the later dump of the whole
  // object run without meeting it.
  try {
    (void)Json(text).dump();
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(member) + ": " + (secret ? std::string("not valid UTF-8") : std::string(e.what()));
  }
}

}  // namespace

// ---- the generic forms

template <class M>
void PelkoSDK::getter(const char* name, ModelCallback<M> PelkoSDK::*slot, ModelCallback<M> model,
                      FailureArgumentCallback failure) {
  // The task may run after this method has returned, so it owns the callbacks it was given. It
  // holds the SDK object and the name only as pointers: the object has to be alive when the task
  // runs, and the name should be a string literal. The lambda is mutable because it moves its
  // captures out again.
  onPlatform([this, name, slot, model = std::move(model), failure = std::move(failure)]() mutable {
    // Stored before sending, so that an answer arriving at once already finds the new callback.
    // There is one slot per getter: a second request made before the first is answered replaces
    // its callback, and the answers that follow go to the newer one. No success entry is needed,
    // as the answer itself carries the model.
    this->*slot = std::move(model);
    failureArgumentDic[name] = std::move(failure);
    send(name, emptyText());
  });
}

template <class M>
void PelkoSDK::setter(const char* name, const M& model, SuccessCallback success, FailureArgumentCallback failure) {
  // The capture list is evaluated at once, in the caller's thread, so the message is already bytes
  // when the task is queued. The caller may change or destroy the message as soon as this method
  // returns.
  onPlatform([this, name, bytes = messageBytes(model), success = std::move(success),
              failure = std::move(failure)]() mutable {
    // The name does three jobs: it is the key in both tables and the method sent. An answer
    // "success" with the text "setAlarm", or "failureArgument" with that key, therefore finds the
    // callbacks of the last setAlarm. Both entries are overwritten together, even by empty
    // callbacks, so none of an earlier request stays behind.
    successDic[name] = std::move(success);
    failureArgumentDic[name] = std::move(failure);
    if (bytes) send(name, std::move(*bytes));
  });
}

template <class T>
void PelkoSDK::rangeQuery(const char* name, AnswerCallback<T> PelkoSDK::*slot, std::string startTime,
                          std::string endTime, AnswerCallback<T> model) {
  // Both times are copied into the task as they were given; nothing here checks their format or
  // their order. There is no failure callback, so an answer that cannot be read never reaches the
  // caller of a range query.
  onPlatform([this, name, slot, startTime = std::move(startTime), endTime = std::move(endTime),
              model = std::move(model)]() mutable {
    this->*slot = std::move(model);
    // The argument is a list by position, start before end, with no names to tell the two apart.
    // Swapping them would still compile and send.
    send(name, Value(Value::List{Value(startTime), Value(endTime)}));
  });
}

// ---- requests without callbacks

void PelkoSDK::initSDK() {
  // Nothing is stored for this request, so its caller gets no word of how it went. The same holds
  // for the other three requests of this section.
  onPlatform([this] { send("initSDK", emptyText()); });
}

void PelkoSDK::authorization(std::int64_t type) {
  // The type is passed on unchanged, with no range check.
  onPlatform([this, type] { send("authorization", integer(type)); });
}

void PelkoSDK::autoConnect(std::int64_t type) {
  onPlatform([this, type] { send("autoConnect", integer(type)); });
}

void PelkoSDK::stopScan() {
  onPlatform([this] { send("stopScan", emptyText()); });
}

// ---- link, binding and tasks

void PelkoSDK::scan(std::int64_t timeOut, DevicesCallback devices, SuccessCallback endScan) {
  // Two callbacks for two separate answers: "devices" brings a list and "endScan" marks the end.
  // Both slots are replaced before the request goes out, so a new scan does not report to the
  // callbacks of the one before.
  onPlatform([this, timeOut, devices = std::move(devices), endScan = std::move(endScan)]() mutable {
    _devicesBack = std::move(devices);
    _endScan = std::move(endScan);
    send("scan", integer(timeOut));
  });
}

void PelkoSDK::connect(std::string id, std::function<void(bool)> connect) {
  // The answer comes under the name "connect" with a boolean, so one callback serves both outcomes
  // and there is no entry in the success or failure tables.
  onPlatform([this, id = std::move(id), connect = std::move(connect)]() mutable {
    _connect = std::move(connect);
    send("connect", Value(id));
  });
}

void PelkoSDK::disconnect(SuccessCallback success, FailureArgumentCallback failure) {
  onPlatform([this, success = std::move(success), failure = std::move(failure)]() mutable {
    // The key must equal the text that the "success" answer carries, and the key member of a
    // "failureArgument" answer. A changed spelling here would leave the callbacks stored but never
    // found.
    successDic["disconnect"] = std::move(success);
    failureArgumentDic["disconnect"] = std::move(failure);
    send("disconnect", emptyText());
  });
}

void PelkoSDK::sync(ProgressCallback syncProgress, SuccessCallback syncSuccess, FailureCallback syncFailure) {
  onPlatform([this, syncProgress = std::move(syncProgress), syncSuccess = std::move(syncSuccess),
              syncFailure = std::move(syncFailure)]() mutable {
    // Takes over the progress slot that upload also uses. When both run at once, the one requested
    // last gets the progress reports of both, while their success and failure entries stay apart
    // under their own keys.
    _progress = std::move(syncProgress);
    successDic["sync"] = std::move(syncSuccess);
    // Goes to failureDic, the table of callbacks without code and message. It is reached by the
    // answer "failure" with the text "sync"; a "failureArgument" answer looks in the other table
    // and would not find it.
    failureDic["sync"] = std::move(syncFailure);
    send("sync", emptyText());
  });
}

void PelkoSDK::upload(std::string fileName, std::vector<std::uint8_t> fileData, ProgressCallback uploadProgress,
                      SuccessCallback uploadSuccess, FailureArgumentCallback uploadFailure) {
  // The file's bytes are moved into the task, so no second copy of a large upload is made here.
  // They stay in memory until the task has run.
  onPlatform([this, fileName = std::move(fileName), fileData = std::move(fileData),
              uploadProgress = std::move(uploadProgress), uploadSuccess = std::move(uploadSuccess),
              uploadFailure = std::move(uploadFailure)]() mutable {
    _progress = std::move(uploadProgress);
    successDic["upload"] = std::move(uploadSuccess);
    failureArgumentDic["upload"] = std::move(uploadFailure);
    // The callbacks are already stored at this point. A name that is not valid UTF-8 writes an
    // error line and ends the request; the failure callback is not called for it.
    if (auto error = textMemberError("fileName", fileName)) {
      errorLine(*error);
      return;
    }
    // JSON has no byte type, so the file goes as an array of numbers: the bytes 0, 127 and 255
    // become [0,127,255]. That takes up to four characters for each byte, plus the array of JSON
    // values in memory while the text is written.
    Json bytes = Json::array();
    for (const std::uint8_t b : fileData) bytes.push_back(static_cast<std::int64_t>(b));  // 0 to 255
    // An ordered object keeps its members in the order they are added, so fileName comes before
    // fileData in the text.
    Json object = Json::object();
    object["fileName"] = fileName;
    object["fileData"] = std::move(bytes);
    send("upload", Value(object.dump()));
  });
}

void PelkoSDK::listenDeviceState(StateCallback listenDeviceState) {
  onPlatform([this, listenDeviceState = std::move(listenDeviceState)]() mutable {
    // Sends nothing: the state answers come on their own and are passed on for as long as the
    // callback is stored. A later call replaces it, and an empty callback ends the listening.
    _listenDeviceState = std::move(listenDeviceState);
  });
}

void PelkoSDK::bindingDevice(BindType bindType, std::optional<std::string> id, std::optional<std::string> code,
                             SuccessCallback success, FailureCallback failure) {
  onPlatform([this, bindType, id = std::move(id), code = std::move(code), success = std::move(success),
              failure = std::move(failure)]() mutable {
    // The callbacks are kept under "bindingDevice", while the request goes out as "bindDevice".
    // Answers are matched by the stored key, so they have to carry "bindingDevice" to be found;
    // renaming either one to match the other would change what the logic library has to know.
    successDic["bindingDevice"] = std::move(success);
    failureDic["bindingDevice"] = std::move(failure);
    // At most one error is reported: the id is checked first, and the code only when the id
    // passed. An absent value is not checked, because it is written as JSON null, which always
    // encodes.
    std::optional<std::string> error;
    if (id) error = textMemberError("address", *id);
    if (!error && code) error = textMemberError("pairCode", *code, /*secret=*/true);
    if (error) {
      errorLine(*error);
      return;
    }
    Json object = Json::object();
    object["bindType"] = rawValue(bindType);
    // An absent value keeps its member, with null in it, so the object has the same three members
    // each time. An empty string given by the caller stays a string and is not turned into null.
    object["address"] = id ? Json(*id) : Json(nullptr);
    object["pairCode"] = code ? Json(*code) : Json(nullptr);
    // The order of these lines matters. The real text is written out first, then the code in the
    // object is overwritten, and the object is written a second time for the last argument of
    // send. Masking before the first dump would send "**" as the code.
    const std::string text = object.dump();
    // Only a given code is masked. Without one the member stays null, so the second text still
    // shows whether a code was there, but not its length.
    if (code) object["pairCode"] = "**";
    send("bindDevice", Value(text), object.dump());
  });
}

void PelkoSDK::firmwareReconnect(bool reconnect, SuccessCallback success, FailureArgumentCallback failure) {
  // Only the flag is captured and the message is built inside the task, unlike in setter, where
  // the caller's message is encoded before posting. A failed encoding still leaves the two
  // callbacks stored and sends nothing.
  onPlatform([this, reconnect, success = std::move(success), failure = std::move(failure)]() mutable {
    successDic["firmwareReconnect"] = std::move(success);
    failureArgumentDic["firmwareReconnect"] = std::move(failure);
    protocol_connect_status_operate message;
    message.set_reconnect_operate(reconnect);
    if (auto bytes = messageBytes(message)) send("firmwareReconnect", std::move(*bytes));
  });
}

void PelkoSDK::syncTime(SuccessCallback success, FailureArgumentCallback failure) {
  onPlatform([this, success = std::move(success), failure = std::move(failure)]() mutable {
    // No time is passed along: the request carries the empty argument, and its outcome comes back
    // through the two tables under "syncTime".
    successDic["syncTime"] = std::move(success);
    failureArgumentDic["syncTime"] = std::move(failure);
    send("syncTime", emptyText());
  });
}

void PelkoSDK::setSystem(std::int64_t type, SuccessCallback success, FailureArgumentCallback failure) {
  onPlatform([this, type, success = std::move(success), failure = std::move(failure)]() mutable {
    // Stores and answers like setter does, but sends a plain integer in place of message bytes, so
    // there is no encoding that could fail.
    successDic["setSystem"] = std::move(success);
    failureArgumentDic["setSystem"] = std::move(failure);
    send("setSystem", integer(type));
  });
}

// ---- getters

void PelkoSDK::getFirmware(ModelCallback<protocol_device_info> model, FailureArgumentCallback failure) {
  // The message type is deduced from the slot and the callback, which must agree. The name has to
  // match the dispatcher's row for the same slot: with another name the request would go out, but
  // its answer would not reach this callback.
  getter("getFirmware", &PelkoSDK::firmware, std::move(model), std::move(failure));
}
void PelkoSDK::bluetoothStatus(ModelCallback<protocol_connect_status_inquire_reply> model,
                               FailureArgumentCallback failure) {
  // The one method of this section whose name has no "get" in front. The dispatcher listens for
  // exactly "bluetoothStatus", so the name must stay as it is.
  getter("bluetoothStatus", &PelkoSDK::_bluetoothStatus, std::move(model), std::move(failure));
}
void PelkoSDK::getTime(ModelCallback<protocol_device_time_inquire_reply> model, FailureArgumentCallback failure) {
  getter("getTime", &PelkoSDK::_time, std::move(model), std::move(failure));
}
void PelkoSDK::getLanguage(ModelCallback<protocol_language_inquire_reply> model, FailureArgumentCallback failure) {
  getter("getLanguage", &PelkoSDK::_language, std::move(model), std::move(failure));
}
void PelkoSDK::getUserInfo(ModelCallback<protocol_user_info_operate> model, FailureArgumentCallback failure) {
  getter("getUserInfo", &PelkoSDK::_user, std::move(model), std::move(failure));
}
void PelkoSDK::getAlarm(ModelCallback<protocol_alarm_inquire_reply> model, FailureArgumentCallback failure) {
  getter("getAlarm", &PelkoSDK::_alarm, std::move(model), std::move(failure));
}
void PelkoSDK::getDisturb(ModelCallback<protocol_disturb_inquire_reply> model, FailureArgumentCallback failure) {
  getter("getDisturb", &PelkoSDK::disturb, std::move(model), std::move(failure));
}
void PelkoSDK::getScreen(ModelCallback<protocol_screen_brightness_inquire_reply> model,
                         FailureArgumentCallback failure) {
  getter("getScreen", &PelkoSDK::screen, std::move(model), std::move(failure));
}
void PelkoSDK::getMonitor(const protocol_health_monitor_operate& operate,
                          ModelCallback<protocol_health_monitor_inquire_reply> model, FailureArgumentCallback failure) {
  // Written out instead of using getter because this request carries a message of its own, which
  // says what is asked for. As in setter, it is encoded in the capture list, before posting, so
  // the caller's object is not needed afterwards.
  onPlatform([this, bytes = messageBytes(operate), model = std::move(model), failure = std::move(failure)]() mutable {
    monitor = std::move(model);
    failureArgumentDic["getMonitor"] = std::move(failure);
    // If the encoding failed, nothing is sent, yet the new callback has already replaced the one
    // before it in the slot.
    if (bytes) send("getMonitor", std::move(*bytes));
  });
}
void PelkoSDK::getSleepMonitor(ModelCallback<protocol_sleep_monitor_inquire_reply> model,
                               FailureArgumentCallback failure) {
  getter("getSleepMonitor", &PelkoSDK::sleepMonitor, std::move(model), std::move(failure));
}
void PelkoSDK::getWorldTime(ModelCallback<protocol_world_time_inquire_reply> model, FailureArgumentCallback failure) {
  getter("getWorldTime", &PelkoSDK::worldTime, std::move(model), std::move(failure));
}
void PelkoSDK::getMessageOnOff(ModelCallback<protocol_message_notify_switch_inquire_reply> model,
                               FailureArgumentCallback failure) {
  getter("getMessageOnOff", &PelkoSDK::messageOnOff, std::move(model), std::move(failure));
}
void PelkoSDK::getCall(ModelCallback<protocol_call_switch_inquire_reply> model, FailureArgumentCallback failure) {
  getter("getCall", &PelkoSDK::call, std::move(model), std::move(failure));
}
void PelkoSDK::getContacts(ModelCallback<protocol_frequent_contacts_inquire_reply> model,
                           FailureArgumentCallback failure) {
  getter("getContacts", &PelkoSDK::contacts, std::move(model), std::move(failure));
}
void PelkoSDK::getSportType(ModelCallback<protocol_exercise_sporting_param_sort_inquire_reply> model,
                            FailureArgumentCallback failure) {
  // Receives the same message type as getSportSub but has a slot of its own, so both can wait at
  // the same time. As the types are equal, the compiler would not notice if the two slots were
  // swapped.
  getter("getSportType", &PelkoSDK::sportType, std::move(model), std::move(failure));
}
void PelkoSDK::getSportSort(ModelCallback<protocol_exercise_sport_mode_sort_inquire_reply> model,
                            FailureArgumentCallback failure) {
  getter("getSportSort", &PelkoSDK::sportSort, std::move(model), std::move(failure));
}
void PelkoSDK::getSportSub(ModelCallback<protocol_exercise_sporting_param_sort_inquire_reply> model,
                           FailureArgumentCallback failure) {
  getter("getSportSub", &PelkoSDK::sportSub, std::move(model), std::move(failure));
}
void PelkoSDK::getSportIdentification(ModelCallback<protocol_exercise_intelligent_recognition_inquire_reply> model,
                                      FailureArgumentCallback failure) {
  getter("getSportIdentification", &PelkoSDK::sportIdentification, std::move(model), std::move(failure));
}
void PelkoSDK::getWatchDial(ModelCallback<protocol_watch_dial_plate_inquire_reply> model,
                            FailureArgumentCallback failure) {
  getter("getWatchDial", &PelkoSDK::watchDial, std::move(model), std::move(failure));
}

// ---- setters

void PelkoSDK::setLanguage(language type, SuccessCallback success, FailureArgumentCallback failure) {
  // Wraps the single enum value in its message, so that it can take the same path as the other
  // setters.
  protocol_language_operate message;
  message.set_cur_language(type);
  // The message is a local and ends with this method. That is enough, because setter turns it into
  // bytes before it returns, even when the task is posted for later.
  setter("setLanguage", message, std::move(success), std::move(failure));
}

void PelkoSDK::setUserInfo(const protocol_user_info_operate& model, SuccessCallback success,
                           FailureArgumentCallback failure) {
  // The reply form carries the three parts, each present (an absent one as an
  // empty part); the verb and the function table stay at their defaults.
  protocol_user_info_inquire_reply message;
  *message.mutable_personal_info() = model.personal_info();
  *message.mutable_perferences() = model.perferences();
  *message.mutable_goal_setting() = model.goal_setting();
  // The two directions use different types: this sends the reply form, while getUserInfo reads its
  // answer as protocol_user_info_operate. Passing the model straight to setter would compile, but
  // send other wire content.
  setter("setUserInfo", message, std::move(success), std::move(failure));
}

void PelkoSDK::setAlarm(const protocol_alarm_operate& model, SuccessCallback success, FailureArgumentCallback failure) {
  // The model is needed only during this call. The setters that follow have the same shape and
  // differ in the message type and the name, which must be unique among them because it is the key
  // in both tables.
  setter("setAlarm", model, std::move(success), std::move(failure));
}
void PelkoSDK::setDisturb(const protocol_disturb_operate& model, SuccessCallback success,
                          FailureArgumentCallback failure) {
  setter("setDisturb", model, std::move(success), std::move(failure));
}
void PelkoSDK::setScreen(const protocol_screen_brightness_operate& model, SuccessCallback success,
                         FailureArgumentCallback failure) {
  setter("setScreen", model, std::move(success), std::move(failure));
}
void PelkoSDK::setMonitor(const protocol_health_monitor_operate& model, SuccessCallback success,
                          FailureArgumentCallback failure) {
  setter("setMonitor", model, std::move(success), std::move(failure));
}
void PelkoSDK::setSleepMonitor(const protocol_sleep_monitor_operate& model, SuccessCallback success,
                               FailureArgumentCallback failure) {
  setter("setSleepMonitor", model, std::move(success), std::move(failure));
}
void PelkoSDK::setWorldTime(const protocol_world_time_operate& model, SuccessCallback success,
                            FailureArgumentCallback failure) {
  setter("setWorldTime", model, std::move(success), std::move(failure));
}
void PelkoSDK::setMessageOnOff(const protocol_message_notify_switch& model, SuccessCallback success,
                               FailureArgumentCallback failure) {
  // The message type differs from the one getMessageOnOff receives, so a model read from the watch
  // has to be converted by the caller before it can be set. The same goes for setCall and the
  // sport setters that have a getter.
  setter("setMessageOnOff", model, std::move(success), std::move(failure));
}
void PelkoSDK::setWeather(const protocol_weather_operate& model, SuccessCallback success,
                          FailureArgumentCallback failure) {
  setter("setWeather", model, std::move(success), std::move(failure));
}
void PelkoSDK::setCall(const protocol_call_switch& model, SuccessCallback success, FailureArgumentCallback failure) {
  setter("setCall", model, std::move(success), std::move(failure));
}
void PelkoSDK::setContacts(const protocol_frequent_contacts_operate& model, SuccessCallback success,
                           FailureArgumentCallback failure) {
  setter("setContacts", model, std::move(success), std::move(failure));
}
void PelkoSDK::setSportHeartRate(const protocol_exercise_heart_rate_zone& model, SuccessCallback success,
                                 FailureArgumentCallback failure) {
  setter("setSportHeartRate", model, std::move(success), std::move(failure));
}
void PelkoSDK::setSportSort(const protocol_exercise_sport_mode_sort& model, SuccessCallback success,
                            FailureArgumentCallback failure) {
  setter("setSportSort", model, std::move(success), std::move(failure));
}
void PelkoSDK::setSportSub(const protocol_exercise_sporting_param_sort& model, SuccessCallback success,
                           FailureArgumentCallback failure) {
  setter("setSportSub", model, std::move(success), std::move(failure));
}
void PelkoSDK::setSportIdentification(const protocol_exercise_intelligent_recognition& model, SuccessCallback success,
                                      FailureArgumentCallback failure) {
  setter("setSportIdentification", model, std::move(success), std::move(failure));
}
void PelkoSDK::setWatchDial(const protocol_watch_dial_plate_operate& model, SuccessCallback success,
                            FailureArgumentCallback failure) {
  // Sends the same message type as delWatchDial, so the name alone tells setting from deleting.
  // The separate names also keep the callbacks of the two apart when both are waiting.
  setter("setWatchDial", model, std::move(success), std::move(failure));
}
void PelkoSDK::delWatchDial(const protocol_watch_dial_plate_operate& model, SuccessCallback success,
                            FailureArgumentCallback failure) {
  setter("delWatchDial", model, std::move(success), std::move(failure));
}

// ---- stored data

void PelkoSDK::getActivityNewTimeData(std::string startTime, std::string endTime,
                                      AnswerCallback<std::vector<ActivityModel>> model) {
  // The element type of the vector is deduced from the slot and the callback together, so a
  // mismatch between them does not compile. The name is not checked that way: it must equal the
  // dispatcher's row that reads this kind of model.
  rangeQuery("getActivityNewTimeData", &PelkoSDK::activityClosure, std::move(startTime), std::move(endTime),
             std::move(model));
}
void PelkoSDK::getSleepNewTimeData(std::string startTime, std::string endTime,
                                   AnswerCallback<std::vector<SleepModel>> model) {
  rangeQuery("getSleepNewTimeData", &PelkoSDK::sleepClosure, std::move(startTime), std::move(endTime),
             std::move(model));
}
void PelkoSDK::getHeartRateNewTimeData(std::string startTime, std::string endTime,
                                       AnswerCallback<std::vector<HeartRateModel>> model) {
  rangeQuery("getHeartRateNewTimeData", &PelkoSDK::heartRateClosure, std::move(startTime), std::move(endTime),
             std::move(model));
}
void PelkoSDK::getStressNewTimeData(std::string startTime, std::string endTime,
                                    AnswerCallback<std::vector<StressModel>> model) {
  rangeQuery("getStressNewTimeData", &PelkoSDK::stressClosure, std::move(startTime), std::move(endTime),
             std::move(model));
}
void PelkoSDK::getNoiseNewTimeData(std::string startTime, std::string endTime,
                                   AnswerCallback<std::vector<NoiseModel>> model) {
  rangeQuery("getNoiseNewTimeData", &PelkoSDK::noiseClosure, std::move(startTime), std::move(endTime),
             std::move(model));
}
void PelkoSDK::getSpoNewTimeData(std::string startTime, std::string endTime,
                                 AnswerCallback<std::vector<OxygenModel>> model) {
  // The name sent says Spo while the slot and the model say oxygen; the dispatcher's row joins the
  // same pair.
  rangeQuery("getSpoNewTimeData", &PelkoSDK::oxygenClosure, std::move(startTime), std::move(endTime),
             std::move(model));
}

void PelkoSDK::getSportRecord(std::optional<SportType> type, AnswerCallback<std::vector<SportModel>> model) {
  onPlatform([this, type, model = std::move(model)]() mutable {
    // getSportTimeData stores into this same slot, and the dispatcher sends both answer names to
    // it. Only one of the two requests can wait at a time: if getSportRecord is followed by
    // getSportTimeData before its answer, that answer runs the second request's callback.
    sportsClosure = std::move(model);
    // With no type given, the argument is 1000; otherwise it is the type's raw number.
    send("getSportRecord", integer(sportTypeArgument(type)));
  });
}

void PelkoSDK::getSportDetails(std::optional<std::int64_t> id, AnswerCallback<SportModel> model) {
  onPlatform([this, id, model = std::move(model)]() mutable {
    sportClosure = std::move(model);
    // A missing id goes out as a null value, not as a number, so it stays distinct from an id of
    // 0. This is the only request here that can carry a null argument.
    send("getSportDetails", id ? integer(*id) : Value());
  });
}

void PelkoSDK::getSportTimeData(std::string startTime, std::string endTime, std::optional<SportType> type,
                                AnswerCallback<std::vector<SportModel>> model) {
  onPlatform([this, startTime = std::move(startTime), endTime = std::move(endTime), type,
              model = std::move(model)]() mutable {
    // Replaces whatever getSportRecord may have left in the slot, as both are answered with the
    // same kind of list.
    sportsClosure = std::move(model);
    // Not sent through rangeQuery, because the list has a third item. The order is start, end,
    // type; two times without a type give a list that ends in 1000.
    send("getSportTimeData", Value(Value::List{Value(startTime), Value(endTime), integer(sportTypeArgument(type))}));
  });
}

void PelkoSDK::delSportRecord(std::int64_t id, AnswerCallback<BaseDataModel> model) {
  onPlatform([this, id, model = std::move(model)]() mutable {
    // The outcome comes as a model under the name "delSportRecord", not through the success and
    // failure tables, so this one callback has to read from the model whether the record was
    // deleted.
    _baseClosure = std::move(model);
    send("delSportRecord", integer(id));
  });
}

}  // namespace pelko::sdk
