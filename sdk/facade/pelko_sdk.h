// PelkoSDK: the class through which a host application uses the whole SDK.
//
// What it is for. A facade owns one embedded engine that runs the logic
// library, the one method channel "com.vorlane.app/sdk" to it, and every
// callback the host hands over with a request. Each request method stores its
// callbacks, turns its arguments into the request's one argument and sends it;
// it returns nothing, never waits and never reports a failure of its own. The
// logic library answers later with calls on the same channel, which handle()
// turns into calls of the stored callbacks.
//
// Instances. instance() is the shared facade, created at its first read with
// the options given to configure() (or the defaults) and never destroyed: it
// lives, with its engine, until the process ends, and the process still exits
// cleanly. Every construction, of PelkoSDK or of PelkoInterFace, starts one
// more engine with its own copy of the logic, its own plugins and its own
// channel; facades share nothing. A host-constructed facade, when destroyed,
// stops its engine and its platform thread, and none of its callbacks runs
// after that; it must not be destroyed from inside one of its own callbacks.
//
// Threads. The facade's state lives on the platform thread: the host's, when
// Options::platformPost is given (the facade posts its work through it), else
// a thread the facade's engine runs. Every host callback runs there, always as
// a later task, never inside the request that stored it. A request may be made
// on any thread: made on the platform thread it is taken at once; made
// elsewhere, it is posted to the platform thread whole, and requests keep their
// call order.
//
// Start-up. The logic reports the connection status once at start-up (none,
// or unconnected when a watch is bound) and may answer early. None of its
// calls reaches the facade before the host's first request has been taken,
// and every request made before the platform thread has run its first task is
// taken at once, on the caller's thread. So a listener stored right after the
// first instance() (or a construction) hears the start-up status, exactly
// once: on the host's platform thread, by any request in the same task; with
// the facade's own thread, by the first request (store the listener first).
//
// Callbacks. An empty std::function is an absent callback: storing it clears
// what a slot held, and it is never called. A slot holds one callback; a newer
// request of the same kind replaces it, and a stored callback is never removed
// after it has been called. Two kinds share a slot: sync and upload (progress),
// getSportRecord and getSportTimeData (sport lists).
//
// Failures. A start-up that cannot create or run the engine leaves the channel
// absent (the reason goes to standard error once); requests then store their
// callbacks and send nothing. No exception leaves the facade; answers it cannot
// decode are dropped, with the console line "Error converting string to
// dictionary: " and a description.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/proto/alarm.pb.h"
#include "sdk/proto/call.pb.h"
#include "sdk/proto/card.pb.h"
#include "sdk/proto/contacts.pb.h"
#include "sdk/proto/deviceinfo.pb.h"
#include "sdk/proto/disturb.pb.h"
#include "sdk/proto/findphone.pb.h"
#include "sdk/proto/language.pb.h"
#include "sdk/proto/message.pb.h"
#include "sdk/proto/monitor.pb.h"
#include "sdk/proto/mtu.pb.h"
#include "sdk/proto/screen.pb.h"
#include "sdk/proto/sleepMonitor.pb.h"
#include "sdk/proto/sport.pb.h"
#include "sdk/proto/standing.pb.h"
#include "sdk/proto/time.pb.h"
#include "sdk/proto/userinfo.pb.h"
#include "sdk/proto/voice.pb.h"
#include "sdk/proto/waterMonitor.pb.h"
#include "sdk/proto/watchdial.pb.h"
#include "sdk/proto/weather.pb.h"
#include "sdk/proto/wordtime.pb.h"
#include "sdk/facade/sdk_types.h"

namespace pelko {
class BleCentral;
class Console;
class EventLoop;
namespace channel {
class MethodChannel;
class MethodResult;
class Value;
struct MethodCall;
}  // namespace channel
namespace engine {
class Engine;
}  // namespace engine
}  // namespace pelko

namespace pelko::sdk {

class PelkoSDKTesting;

// How a facade starts. Every member may stay at its default.
struct PelkoSDKOptions {
  // Posts a task to the host's platform thread, where the facade keeps its
  // state and calls every callback. Empty: the facade runs its own thread.
  std::function<void(std::function<void()>)> platformPost;
  // Creates the Bluetooth LE central the logic works with; called once during
  // the start-up, before the engine takes its first task, with the engine's
  // loop, which the central must run on (every result posted to it). Empty:
  // an adapter that is unavailable.
  std::function<std::shared_ptr<BleCentral>(EventLoop& loop)> centralFactory;
  // The application home (documents and databases folders below it).
  // Empty: $HOME/.pelko, or /tmp/pelko without $HOME.
  std::string home;
  // Where the console lines go, one call per line (the facade's and the
  // logic's; any thread). Empty: standard output.
  std::function<void(std::string_view line)> console;
  // The operating-system version the platform reports ("iOS " + it).
  std::string osVersion = "17.0";
  // Tests: the engine's deterministic mode (both sides on one virtual clock,
  // run by the test on its own thread, which is then the platform thread).
  bool deterministic = false;
  // Tests: the engine's entry point instead of the logic library's.
  std::function<void()> entryPoint;
  // Called on the platform thread with one line for every call that
  // crosses the channel: "=> NAME ARG" for a request, "<= NAME ARG" for an
  // answer (a pairing code shown as "**"). Empty: no trace.
  std::function<void(const std::string& line)> channelTrace;
};

class PelkoSDK {
 public:
  using Options = PelkoSDKOptions;

  template <class M>
  using ModelCallback = std::function<void(const M& model)>;
  using SuccessCallback = std::function<void()>;
  using FailureCallback = std::function<void()>;
  using FailureArgumentCallback = std::function<void(std::int64_t code, const std::string& message)>;
  using ProgressCallback = std::function<void(std::int64_t percent)>;
  using DevicesCallback = std::function<void(std::vector<std::shared_ptr<ScanDeviceModel>> devices)>;
  using StateCallback = std::function<void(connectionStatus status, const std::string& deviceName)>;
  template <class T>
  using AnswerCallback = std::function<void(std::shared_ptr<BaseModel<T>> model)>;

  explicit PelkoSDK(Options options = {});
  virtual ~PelkoSDK();
  PelkoSDK(const PelkoSDK&) = delete;
  PelkoSDK& operator=(const PelkoSDK&) = delete;

  // The shared facade (created at the first call, never destroyed).
  static PelkoSDK& instance();
  // Sets the shared facade's options; true when called before the first
  // instance(), false (and nothing changed) afterwards.
  static bool configure(Options options);

  // The channel's call handler: routes one call of the logic library to its
  // callback. Runs on the platform thread; the result is never completed.
  virtual void handle(const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result);

  // ---- requests without callbacks
  void initSDK();
  void authorization(std::int64_t type);
  void autoConnect(std::int64_t type);
  void stopScan();

  // ---- link, binding and tasks
  void scan(std::int64_t timeOut, DevicesCallback devices, SuccessCallback endScan = {});
  void connect(std::string id, std::function<void(bool connected)> connect);
  void disconnect(SuccessCallback success, FailureArgumentCallback failure);
  void sync(ProgressCallback syncProgress, SuccessCallback syncSuccess, FailureCallback syncFailure);
  void upload(std::string fileName, std::vector<std::uint8_t> fileData, ProgressCallback uploadProgress,
              SuccessCallback uploadSuccess, FailureArgumentCallback uploadFailure);
  void listenDeviceState(StateCallback listenDeviceState);
  void bindingDevice(BindType bindType, std::optional<std::string> id, std::optional<std::string> code,
                     SuccessCallback success, FailureCallback failure);
  void firmwareReconnect(bool reconnect, SuccessCallback success, FailureArgumentCallback failure);
  void syncTime(SuccessCallback success, FailureArgumentCallback failure);
  void setSystem(std::int64_t type, SuccessCallback success, FailureArgumentCallback failure);

  // ---- device settings: getters
  void getFirmware(ModelCallback<protocol_device_info> model, FailureArgumentCallback failure);
  void bluetoothStatus(ModelCallback<protocol_connect_status_inquire_reply> model, FailureArgumentCallback failure);
  void getTime(ModelCallback<protocol_device_time_inquire_reply> model, FailureArgumentCallback failure);
  void getLanguage(ModelCallback<protocol_language_inquire_reply> model, FailureArgumentCallback failure);
  void getUserInfo(ModelCallback<protocol_user_info_operate> model, FailureArgumentCallback failure);
  void getAlarm(ModelCallback<protocol_alarm_inquire_reply> model, FailureArgumentCallback failure);
  void getDisturb(ModelCallback<protocol_disturb_inquire_reply> model, FailureArgumentCallback failure);
  void getScreen(ModelCallback<protocol_screen_brightness_inquire_reply> model, FailureArgumentCallback failure);
  void getMonitor(const protocol_health_monitor_operate& operate,
                  ModelCallback<protocol_health_monitor_inquire_reply> model, FailureArgumentCallback failure);
  void getSleepMonitor(ModelCallback<protocol_sleep_monitor_inquire_reply> model, FailureArgumentCallback failure);
  void getWorldTime(ModelCallback<protocol_world_time_inquire_reply> model, FailureArgumentCallback failure);
  void getMessageOnOff(ModelCallback<protocol_message_notify_switch_inquire_reply> model,
                       FailureArgumentCallback failure);
  void getCall(ModelCallback<protocol_call_switch_inquire_reply> model, FailureArgumentCallback failure);
  void getContacts(ModelCallback<protocol_frequent_contacts_inquire_reply> model, FailureArgumentCallback failure);
  void getSportType(ModelCallback<protocol_exercise_sporting_param_sort_inquire_reply> model,
                    FailureArgumentCallback failure);
  void getSportSort(ModelCallback<protocol_exercise_sport_mode_sort_inquire_reply> model,
                    FailureArgumentCallback failure);
  void getSportSub(ModelCallback<protocol_exercise_sporting_param_sort_inquire_reply> model,
                   FailureArgumentCallback failure);
  void getSportIdentification(ModelCallback<protocol_exercise_intelligent_recognition_inquire_reply> model,
                              FailureArgumentCallback failure);
  void getWatchDial(ModelCallback<protocol_watch_dial_plate_inquire_reply> model, FailureArgumentCallback failure);

  // ---- device settings: setters (the message is sent as the host filled it)
  void setLanguage(language type, SuccessCallback success, FailureArgumentCallback failure);
  void setUserInfo(const protocol_user_info_operate& model, SuccessCallback success, FailureArgumentCallback failure);
  void setAlarm(const protocol_alarm_operate& model, SuccessCallback success, FailureArgumentCallback failure);
  void setDisturb(const protocol_disturb_operate& model, SuccessCallback success, FailureArgumentCallback failure);
  void setScreen(const protocol_screen_brightness_operate& model, SuccessCallback success,
                 FailureArgumentCallback failure);
  void setMonitor(const protocol_health_monitor_operate& model, SuccessCallback success,
                  FailureArgumentCallback failure);
  void setSleepMonitor(const protocol_sleep_monitor_operate& model, SuccessCallback success,
                       FailureArgumentCallback failure);
  void setWorldTime(const protocol_world_time_operate& model, SuccessCallback success,
                    FailureArgumentCallback failure);
  void setMessageOnOff(const protocol_message_notify_switch& model, SuccessCallback success,
                       FailureArgumentCallback failure);
  void setWeather(const protocol_weather_operate& model, SuccessCallback success, FailureArgumentCallback failure);
  void setCall(const protocol_call_switch& model, SuccessCallback success, FailureArgumentCallback failure);
  void setContacts(const protocol_frequent_contacts_operate& model, SuccessCallback success,
                   FailureArgumentCallback failure);
  void setSportHeartRate(const protocol_exercise_heart_rate_zone& model, SuccessCallback success,
                         FailureArgumentCallback failure);
  void setSportSort(const protocol_exercise_sport_mode_sort& model, SuccessCallback success,
                    FailureArgumentCallback failure);
  void setSportSub(const protocol_exercise_sporting_param_sort& model, SuccessCallback success,
                   FailureArgumentCallback failure);
  void setSportIdentification(const protocol_exercise_intelligent_recognition& model, SuccessCallback success,
                              FailureArgumentCallback failure);
  void setWatchDial(const protocol_watch_dial_plate_operate& model, SuccessCallback success,
                    FailureArgumentCallback failure);
  void delWatchDial(const protocol_watch_dial_plate_operate& model, SuccessCallback success,
                    FailureArgumentCallback failure);

  // ---- stored data (dates in the form the store's queries take)
  void getActivityNewTimeData(std::string startTime, std::string endTime,
                              AnswerCallback<std::vector<ActivityModel>> model);
  void getSleepNewTimeData(std::string startTime, std::string endTime, AnswerCallback<std::vector<SleepModel>> model);
  void getHeartRateNewTimeData(std::string startTime, std::string endTime,
                               AnswerCallback<std::vector<HeartRateModel>> model);
  void getStressNewTimeData(std::string startTime, std::string endTime,
                            AnswerCallback<std::vector<StressModel>> model);
  void getNoiseNewTimeData(std::string startTime, std::string endTime, AnswerCallback<std::vector<NoiseModel>> model);
  void getSpoNewTimeData(std::string startTime, std::string endTime, AnswerCallback<std::vector<OxygenModel>> model);
  // Without a type: every type (sent as 1000).
  void getSportRecord(std::optional<SportType> type, AnswerCallback<std::vector<SportModel>> model);
  // Without an id the request carries no argument and is not answered.
  void getSportDetails(std::optional<std::int64_t> id, AnswerCallback<SportModel> model);
  void getSportTimeData(std::string startTime, std::string endTime, std::optional<SportType> type,
                        AnswerCallback<std::vector<SportModel>> model);
  void delSportRecord(std::int64_t id, AnswerCallback<BaseDataModel> model);

 private:
  friend class PelkoSDKTesting;
  struct Life;
  struct Dispatch;

  // Runs `task` on the platform thread: now when called there, else posted.
  void onPlatform(std::function<void()> task);
  bool isPlatformThread() const;
  // Sends one request (platform thread); nothing without a channel. `shown`
  // replaces the argument in the channel trace.
  void send(const std::string& name, channel::Value argument, std::optional<std::string> shown = std::nullopt);
  // One console line; the facade's one diagnostic.
  void consoleLine(const std::string& line);
  void errorLine(const std::string& description);
  void start();

  template <class M>
  void getter(const char* name, ModelCallback<M> PelkoSDK::*slot, ModelCallback<M> model,
              FailureArgumentCallback failure);
  template <class M>
  void setter(const char* name, const M& model, SuccessCallback success, FailureArgumentCallback failure);
  template <class T>
  void rangeQuery(const char* name, AnswerCallback<T> PelkoSDK::*slot, std::string startTime, std::string endTime,
                  AnswerCallback<T> model);

  // ---- the facade's state, in this order; platform thread only
  std::shared_ptr<channel::MethodChannel> methodChannel;
  std::unique_ptr<engine::Engine> engine;
  DevicesCallback _devicesBack;
  SuccessCallback _endScan;
  std::function<void(bool)> _connect;
  std::function<void(const std::string&)> _queryConnectedDevice;
  ProgressCallback _progress;
  std::map<std::string, SuccessCallback> successDic;
  std::map<std::string, FailureCallback> failureDic;
  std::map<std::string, FailureArgumentCallback> failureArgumentDic;
  StateCallback _listenDeviceState;
  AnswerCallback<BaseDataModel> _baseClosure;
  ModelCallback<protocol_device_info> firmware;
  ModelCallback<protocol_connect_status_inquire_reply> _bluetoothStatus;
  ModelCallback<protocol_device_time_inquire_reply> _time;
  ModelCallback<protocol_language_inquire_reply> _language;
  ModelCallback<protocol_user_info_operate> _user;
  ModelCallback<protocol_alarm_inquire_reply> _alarm;
  ModelCallback<protocol_disturb_inquire_reply> disturb;
  ModelCallback<protocol_screen_brightness_inquire_reply> screen;
  ModelCallback<protocol_health_monitor_inquire_reply> monitor;
  ModelCallback<protocol_sleep_monitor_inquire_reply> sleepMonitor;
  ModelCallback<protocol_drink_water_inquire_reply> water;
  ModelCallback<protocol_find_phone_watch_inquire_reply> findPhoneWatch;
  ModelCallback<protocol_voice_assistant_inquire_reply> voice;
  ModelCallback<protocol_world_time_inquire_reply> worldTime;
  ModelCallback<protocol_standing_remind_inquire_reply> standing;
  ModelCallback<protocol_message_notify_func_support_reply> messageType;
  ModelCallback<protocol_message_notify_data_inquire_reply> messageApp;
  ModelCallback<protocol_message_notify_switch_inquire_reply> messageOnOff;
  ModelCallback<protocol_call_switch_inquire_reply> call;
  ModelCallback<protocol_frequent_contacts_inquire_reply> contacts;
  ModelCallback<protocol_quick_card_inquire_reply> card;
  ModelCallback<protocol_exercise_sporting_param_sort_inquire_reply> sportType;
  ModelCallback<protocol_exercise_sport_mode_sort_inquire_reply> sportSort;
  ModelCallback<protocol_exercise_sporting_param_sort_inquire_reply> sportSub;
  ModelCallback<protocol_exercise_intelligent_recognition_inquire_reply> sportIdentification;
  ModelCallback<protocol_watch_dial_plate_inquire_reply> watchDial;
  AnswerCallback<std::vector<ActivityModel>> activityClosure;
  AnswerCallback<std::vector<HeartRateModel>> heartRateClosure;
  AnswerCallback<std::vector<StressModel>> stressClosure;
  AnswerCallback<std::vector<NoiseModel>> noiseClosure;
  AnswerCallback<std::vector<OxygenModel>> oxygenClosure;
  AnswerCallback<std::vector<SleepModel>> sleepClosure;
  AnswerCallback<std::vector<SportModel>> sportsClosure;
  AnswerCallback<SportModel> sportClosure;

  // ---- how the facade runs (not part of the state above)
  Options options_;
  std::shared_ptr<Life> life_;
};

}  // namespace pelko::sdk
