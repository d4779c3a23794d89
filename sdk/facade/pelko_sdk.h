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
// channel; facades share nothing. A host-constructed facade may be destroyed
// at any moment from its construction on, with or without requests made:
// its destructor stops its engine and its platform thread and returns
// promptly (what the logic had still queued is not run), and none of its
// callbacks runs after that. It may be destroyed from inside one of the callbacks it was
// handed with a request (the callback goes on to its end; with the facade's
// own thread, that thread ends after it), except in the deterministic mode,
// where the program aborts with a line that says so; never from its console
// or channel-trace function.
//
// Threads. The facade's state lives on the platform thread: the host's, when
// Options::platformPost is given (the facade posts its work through it), else
// a thread the facade's engine runs. Every host callback runs there, always as
// a later task, never inside the request that stored it. A request may be made
// on any thread: made on the platform thread it is taken at once; made
// elsewhere, it is posted to the platform thread whole, and requests keep their
// call order.
//
// Start-up. The logic reports the connection status once at start-up: none
// (0) with "", or unconnected (5) with the bound watch's name when the home
// holds one. Before it, an adapter that is off or unavailable (the default
// without Options::centralFactory) is reported too: unconnected (5) with the
// device name "null". So a listener hears, in order: with an adapter that is
// on, the start-up status alone; with one off or unavailable, unconnected
// "null", then the start-up status. The logic may answer early. None of its
// calls reaches the facade before the host's first request has been taken,
// and every request made before the platform thread has run its first task is
// taken at once, on the caller's thread. So a listener stored right after the
// first instance() (or a construction) hears those reports, each once: on the
// host's platform thread, by any request in the same task; with the facade's
// own thread, by the first request (store the listener first).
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
  // Empty: $HOME/.pelko; without $HOME (unset or empty), the user's home
  // from the password database + "/.pelko"; where there is none either, the
  // start-up refuses with one line on standard error, and requests keep
  // their callbacks and send nothing (there is no shared fallback folder).
  // Every folder and file the SDK creates there is owner-only (0700, 0600,
  // whatever the umask); what exists keeps its mode. A folder below the
  // home that cannot be created or written is named with its cause and what
  // cannot be done without it in one line on standard error:
  // "PelkoSDK: the application home cannot be used: <folder>: <cause>; "
  // then "the day log cannot be written" (Documents), "the store cannot be
  // opened" (Databases) or "the protected store cannot be written"
  // (Library); several such folders follow one another in the line, joined
  // by "; ". When none of them can be used because the home itself cannot,
  // the line names the home: "...: <home>: <cause>; nothing can be kept". A
  // store file that exists and is no database (it is only read, never
  // changed) is named in one line too: "PelkoSDK: the store cannot be
  // opened: <file>: <cause>". Either way the requests are still sent and
  // answered as the logic answers them without its files (a failure, for
  // what needs the store).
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
  // Called with one line for every call that crosses the channel: "=> NAME
  // ARG" for a request, "<= NAME ARG" for an answer (a pairing code shown as
  // "**"). An answer's line comes on the platform thread; a request's where
  // the request is taken: on the platform thread, or on the caller's thread
  // for one taken at once before the platform thread has run its first task
  // (see Start-up). Never two calls at a time. Empty: no trace.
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
  // instance(), false (and nothing changed) afterwards. Called more than once
  // before it, the last call wins: its options replace the earlier ones
  // whole.
  static bool configure(Options options);

  // The channel's call handler: routes one call of the logic library to its
  // callback. Runs on the platform thread; the result is never completed.
  virtual void handle(const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result);

  // ---- The requests. Each method stores the callbacks it takes (in a slot
  // of its own, or under its request key in the success and failure tables),
  // sends one request to the logic and returns; the answers come later.
  //  - A callback stored under a key hears every answer under that key, so a
  //    newer request of the same kind takes over the earlier one's answers.
  //  - A failure callback with arguments, for a command to the watch, gets
  //    -1 and "超时" when the watch is not connected or did not reply after
  //    the resends, else -1 and the text of the result code it replied with.
  //    A reply that comes after "超时" is still handled: the request can then
  //    succeed after all, or fail a second time with the reply's code.

  // ---- requests without callbacks, never answered

  // Sends "initSDK". The logic already runs (it starts with the facade);
  // this only makes sure that its device manager exists.
  void initSDK();
  // Sends "authorization" with `type`. 1, the setting at every start: when
  // the logic reconnects a watch by itself, it first checks the binding with
  // the watch; a watch that refuses it is removed from the store's bound
  // watches and disconnected, a check that fails otherwise only drops the
  // link. Any other integer: no check. A connect() of the host is never
  // checked.
  void authorization(std::int64_t type);
  // Sends "autoConnect" with `type`: 1 switches the logic's automatic
  // reconnection on and starts a reconnection at once; any other integer
  // switches it off (a reconnection already under way goes on to its
  // connect). The value is not kept: every start of the logic begins with it
  // on. While it is on, the logic reconnects the home's last-bound watch by
  // itself 1 s after the adapter reports on (so at every start whose home
  // holds a bound watch), 1 s after the link is lost (disconnect() included)
  // and 5 s after a failed connect: a 15-second scan for the watch, then a
  // direct connect; listenDeviceState() reports connecting (2), then connect
  // (1) with its name. A host that scans and connects by itself meanwhile
  // waits in vain: connect() answers false while that connection is made or
  // stands. Such a host sends autoConnect(0) right after instance(), before
  // that first second is up, or waits for the status connect instead.
  void autoConnect(std::int64_t type);
  // Sends "stopScan": the Bluetooth scan under way stops.
  void stopScan();

  // ---- link, binding and tasks

  // Sends "scan" with `timeOut` seconds (1 to 2^31-1; any other value scans
  // 15 s). Stores `devices` and `endScan` (an empty one clears the slot).
  // `devices` gets the whole list found so far, each time it grows and at
  // times unchanged: first the devices the system has connected already
  // (without signal strength), then each newly seen device that has a name;
  // every scan starts a new list. `endScan` is never called: the end is not
  // reported, the host times the scan itself. A reconnection scan of the
  // logic (autoConnect()) takes the results over: `devices` hears nothing
  // more until the host scans again.
  void scan(std::int64_t timeOut, DevicesCallback devices, SuccessCallback endScan = {});
  // Sends "connect" with `id`, the device id of an entry of the latest scan's
  // list, and stores `connect`. It gets false at once when that list has no
  // such device, while a watch connection is being made, or when this watch
  // is connected already; otherwise true once the link is ready (services
  // found, notifications on, the device information read), or false when the
  // connection or its set-up fails. Connecting another watch disconnects the
  // one connected. The binding is not checked here: bindingDevice() binds.
  void connect(std::string id, std::function<void(bool connected)> connect);
  // Sends "disconnect". `success` once the link to the watch last connected
  // is down; `failure` gets (-1, "") when no watch has been connected since
  // the start, or when the disconnect fails. With automatic reconnection on,
  // the logic reconnects 1 s later: autoConnect(0) first keeps the link down.
  void disconnect(SuccessCallback success, FailureArgumentCallback failure);
  // Sends "sync": the watch's new health records go into the home's store
  // (the stored-data queries below read them back). `syncProgress` gets the
  // percentage so far (up to 99 as the data arrives, then 100), then
  // `syncSuccess` is called; `syncFailure` instead: at once when the watch is
  // not connected or a sync or an upload runs, later when the sync stalls for
  // 15 s or the link is lost. The progress slot is upload()'s too.
  // listenDeviceState() reports sync (3) and syncComplete (4) meanwhile.
  void sync(ProgressCallback syncProgress, SuccessCallback syncSuccess, FailureCallback syncFailure);
  // Sends "upload": `fileData` goes to the watch as the file `fileName` (a
  // name that is not UTF-8 is refused: nothing is sent or called, and the
  // console gets a line). `uploadProgress` gets rising percentages, then
  // `uploadSuccess` is called, or `uploadFailure` gets the transfer's code
  // and text (18 "蓝牙未连接" when the watch is not connected). An upload made
  // while another runs replaces it (the first one ends unanswered); one made
  // while a sync runs starts when the sync has ended (a newer upload takes
  // its place), and meanwhile the sync's progress reaches `uploadProgress`.
  void upload(std::string fileName, std::vector<std::uint8_t> fileData, ProgressCallback uploadProgress,
              SuccessCallback uploadSuccess, FailureArgumentCallback uploadFailure);
  // Sends nothing: stores the listener of the link's status. The logic
  // reports once at its start (unconnected (5) with the name of the home's
  // bound watch, or none (0) with "" when it has none), then every change:
  // connecting (2) when a watch connect starts, connect (1) when the link is
  // ready, unconnected (5) when it is lost, a connect fails or the adapter
  // goes off, none (0) after an unbinding that leaves no bound watch, sync
  // (3) and syncComplete (4) during a sync. Reports that arrive while no
  // listener is stored are dropped (for the start-up report see Start-up
  // above).
  void listenDeviceState(StateCallback listenDeviceState);
  // Sends "bindDevice" with `bindType`, `id` (the connected watch's device
  // id) and `code` as a JSON text; its answers come under "bindingDevice":
  // `success`, or `failure` without a code or a text (also when the store or
  // the protected store cannot be written). binNormal binds the connected
  // watch: the store records it as bound, the protected store keeps its
  // authorisation code. bindRemove unbinds it: the store forgets it and the
  // watch is disconnected. bindeNcrypted checks the binding against the
  // code kept. bindPairingCode without `code` makes the watch show a pairing
  // code and is not answered; bindPairingCode with the code the user typed
  // (4 characters or more) then binds. An `id` or `code` that is not UTF-8
  // is refused: nothing is sent or called, and the console gets a line
  // naming the member. The code is never logged.
  void bindingDevice(BindType bindType, std::optional<std::string> id, std::optional<std::string> code,
                     SuccessCallback success, FailureCallback failure);
  // Sends "firmwareReconnect" with a protocol_connect_status_operate whose
  // reconnect_operate is `reconnect`, which the logic sets on the watch.
  // `success`, or `failure` with a code and a text.
  void firmwareReconnect(bool reconnect, SuccessCallback success, FailureArgumentCallback failure);
  // Sends "syncTime": the logic sets the watch's clock from this host's local
  // time. `success`, or `failure` with a code and a text.
  void syncTime(SuccessCallback success, FailureArgumentCallback failure);
  // Sends "setSystem" with `type`: 1 restarts the watch, 2 powers it off,
  // any other integer sends the system command with neither. `success`, or
  // `failure` with a code and a text.
  void setSystem(std::int64_t type, SuccessCallback success, FailureArgumentCallback failure);

  // ---- device settings: getters. Each stores `model` in its own slot and
  // `failure` under its name, and sends its name with the empty text
  // (getMonitor: the bytes of `operate`, whose health_type and default_mode
  // name the monitor asked about; a message that cannot be encoded is not
  // sent). The logic asks the watch: `model` gets the watch's reply, or
  // `failure` a code and a text. getUserInfo answers the user settings in
  // the form setUserInfo takes (the reply's func_table left out);
  // bluetoothStatus asks what the link asks after each connection and
  // changes nothing in the link; getSportType and getSportSub answer the
  // same message type, each into its own slot.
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

  // ---- device settings: setters. Each stores `success` and `failure` under
  // its name and sends the wire bytes of the message as the host filled it
  // (setLanguage: a protocol_language_operate of cur_language `type`;
  // setUserInfo: a protocol_user_info_inquire_reply of the model's three
  // parts, an absent part as an empty one). A message that cannot be encoded
  // (tryEncode() gives nothing) is not sent: its callbacks stay stored and
  // none is called. The logic sets the verb (operate) and the count fields
  // (num, items_len) itself and hands the watch what its command takes of
  // the message; then `success`, or `failure` with a code and a text. Beyond
  // that: setMonitor sends measurement_interval 5 always; setWeather
  // switch_flag false; setMessageOnOff access_details_direct_switch false;
  // setSportSub a sport_type that names no case as ORUN; setWatchDial and
  // delWatchDial only the dial names, and a name that is not UTF-8 ends the
  // request unanswered.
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

  // ---- stored data: what the syncs put into the home's store. The range
  // queries send [startTime, endTime] and store `model` in their slot; the
  // answer is a BaseModel of the rows in the range, latest first: code 0 and
  // the rows (an empty list when none), or code -1 and no rows when the
  // store's query failed (so in the workout answers too).
  // A date is "YYYY-MM-DD" (or "YYYYMMDD"), alone or followed by a blank or
  // "T" and a time ("2024-05-03 23:30", "2024-05-03T23:30:15.250"), with an
  // optional zone ("Z", "+02:00", "-0530"). Only its day counts: the UTC day
  // of a value with a zone, the day written of one without. The range holds
  // the rows dated after the start day up to and including the end day: the
  // start day is left out, so [D, D] gives no rows and day D alone is
  // [D-1, D]. A date that does not parse (or an impossible one, such as 30
  // February) gets no answer at all. A row is dated by its day (sleep: the
  // day of waking up; a workout: the day it was recorded).
  void getActivityNewTimeData(std::string startTime, std::string endTime,
                              AnswerCallback<std::vector<ActivityModel>> model);
  void getSleepNewTimeData(std::string startTime, std::string endTime, AnswerCallback<std::vector<SleepModel>> model);
  void getHeartRateNewTimeData(std::string startTime, std::string endTime,
                               AnswerCallback<std::vector<HeartRateModel>> model);
  void getStressNewTimeData(std::string startTime, std::string endTime,
                            AnswerCallback<std::vector<StressModel>> model);
  void getNoiseNewTimeData(std::string startTime, std::string endTime, AnswerCallback<std::vector<NoiseModel>> model);
  void getSpoNewTimeData(std::string startTime, std::string endTime, AnswerCallback<std::vector<OxygenModel>> model);
  // Sends "getSportRecord" with the raw value of `type`, or 1000 (every
  // type) without one: the stored workouts of that type, latest start first.
  // Its slot is getSportTimeData()'s too: the later of the two hears both.
  void getSportRecord(std::optional<SportType> type, AnswerCallback<std::vector<SportModel>> model);
  // Sends "getSportDetails" with `id`: that workout, or code 0 and a workout
  // without fields when no row has that id. Without an id the request
  // carries no argument and is not answered.
  void getSportDetails(std::optional<std::int64_t> id, AnswerCallback<SportModel> model);
  // Sends [startTime, endTime, raw value of `type` or 1000]: the workouts of
  // the range (the dates as above) and of that type, latest start first. Its
  // slot is getSportRecord()'s too.
  void getSportTimeData(std::string startTime, std::string endTime, std::optional<SportType> type,
                        AnswerCallback<std::vector<SportModel>> model);
  // Sends "delSportRecord" with `id`: code 0 when the store ran the delete
  // (also when no row had that id), -1 when it failed.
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
