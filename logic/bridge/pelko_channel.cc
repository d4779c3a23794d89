/*
 * Connects the host's method calls to the request handlers and carries answers back as calls in
 * the other direction. An incoming call is looked up by name in a fixed table and its handler is
 * run; the direct reply tells only whether the handler returned an error or threw. Results travel
 * separately through invoke(), as do connection changes, for which the constructor registers this
 * object.
 */
#include "logic/bridge/pelko_channel.h"

#include <array>
#include <exception>
#include <vector>

#include <nlohmann/json.hpp>

#include "logic/bridge/convert_json.h"
#include "logic/bridge/request_routes.h"
#include "logic/link/pelko_device_manger.h"
#include "logic/tools/pelko_logs.h"
#include "platform/console.h"
#include "platform/engine/engine_binding.h"
#include "platform/runtime.h"

namespace pelko {

namespace {

using Json = nlohmann::ordered_json;

// The channel protocol: every request name, in the order of comparison.
constexpr std::array<std::string_view, PelkoChannel::kRequestCount> kRequestNames = {
    "initSDK",           "scan",
    "stopScan",          "connect",
    "disconnect",        "getFirmware",
    "sync",              "upload",
    "bluetoothStatus",   "firmwareReconnect",
    "syncTime",          "getTime",
    "getLanguage",       "setLanguage",
    "bindDevice",        "getUserInfo",
    "setUserInfo",       "setAlarm",
    "getAlarm",          "setDisturb",
    "getDisturb",        "setScreen",
    "getScreen",         "setMonitor",
    "getMonitor",        "setSleepMonitor",
    "getSleepMonitor",   "setWater",
    "getWater",          "setFindPhoneWatch",
    "getFindPhoneWatch", "setVoice",
    "getVoice",          "setWorldTime",
    "getWorldTime",      "setMessageApp",
    "getMessageApp",     "getMessageType",
    "setMessageOnOff",   "getMessageOnOff",
    "setMusic",          "setWeather",
    "setCall",           "getCall",
    "setCallReminder",   "setCallState",
    "setContacts",       "getContacts",
    "setCard",           "getCard",
    "setSportHeartRate", "getSportType",
    "setSportSort",      "getSportSort",
    "setSportSub",       "getSportSub",
    "setSportIdentification", "getSportIdentification",
    "setWatchDial",      "getWatchDial",
    "delWatchDial",      "getActivityNewTimeData",
    "getSleepNewTimeData", "getHeartRateNewTimeData",
    "getStressNewTimeData", "getNoiseNewTimeData",
    "getSpoNewTimeData", "getSportRecord",
    "getSportDetails",   "getSportTimeData",
    "delSportRecord",    "autoConnect",
    "authorization",     "setSystem",
};

bridge::Handler findHandler(std::string_view name) {
  // The route lists are searched in this order and the first match wins, so a name present in two
  // lists uses the earlier one.
  for (auto routes : {bridge::linkRoutes(), bridge::settingRoutes(), bridge::storeRoutes()}) {
    for (const auto& route : routes) {
      if (route.name == name) return route.handler;
    }
  }
  return nullptr;
}

// The handlers in the order of kRequestNames (built once; immutable).
const std::array<bridge::Handler, PelkoChannel::kRequestCount>& handlers() {
  static const auto table = [] {
    std::array<bridge::Handler, PelkoChannel::kRequestCount> made{};
    // Slot i belongs to name i, since dispatch() uses one index for both arrays. A name without a
    // route keeps a null handler.
    for (std::size_t i = 0; i < kRequestNames.size(); ++i) made[i] = findHandler(kRequestNames[i]);
    return made;
  }();
  return table;
}

}  // namespace

namespace bridge {

PelkoChannel::HandlerError argumentError(std::string message) {
  // This code sets refused arguments apart from "handler-failure", which _handleMessage uses for
  // exceptions.
  return PelkoChannel::HandlerError{"invalid-argument", std::move(message)};
}

}  // namespace bridge

PelkoChannel& PelkoChannel::_getInstance() { return Runtime::current().instance<PelkoChannel>(); }

std::string_view PelkoChannel::requestName(std::size_t index) {
  // An index past the table gives an empty name, so a caller can loop until it gets one.
  return index < kRequestNames.size() ? kRequestNames[index] : std::string_view();
}

PelkoChannel::PelkoChannel() {
  // The channel must exist before the handler is set on it below.
  channel_ = std::make_unique<channel::MethodChannel>(engine::EngineBinding::ensureInitialized().messenger(),
                                                      kChannelName);
  print(kStartLine);
  channel_->setMethodCallHandler(
      [this](const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result) {
        _handleMessage(call, std::move(result));
      });
  PelkoDeviceManger::instance().setConnectionStatusNotify(this);
}

PelkoChannel::~PelkoChannel() {
  // The handler captures this object, so it is taken off the channel before the object goes.
  if (channel_) channel_->setMethodCallHandler(nullptr);
}

void PelkoChannel::print(std::string_view line) const { Runtime::current().console().print(line); }

void PelkoChannel::_handleMessage(const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result) {
  // Prints the name only: the argument of "bindDevice" holds the pairing code.
  print(call.method);
  HandlerResult outcome;
  try {
    // The returned bool is not used, so a name outside the table leaves the outcome empty and is
    // answered with success().
    dispatch(call.method, call.arguments, outcome);
  } catch (const std::exception& e) {
    PelkoLog::info(std::string("请求处理失败: ") + call.method + ": " + e.what());
    // An exception becomes an ordinary error here, so whichever way the handler ends, the result
    // is answered once, below.
    outcome = HandlerError{"handler-failure", e.what()};
  } catch (...) {
    PelkoLog::info("请求处理失败: " + call.method);
    outcome = HandlerError{"handler-failure", "unknown failure"};
  }
  if (outcome) {
    result->error(outcome->code, outcome->message);
  } else {
    result->success();
  }
}

bool PelkoChannel::dispatch(const std::string& method, const Value& argument, HandlerResult& outcome) {
  const auto& table = handlers();
  for (std::size_t i = 0; i < kRequestNames.size(); ++i) {
    if (kRequestNames[i] != method) continue;
    // A known name with a null handler does nothing, yet still counts as found.
    if (table[i]) outcome = table[i](*this, argument);
    return true;
  }
  return false;
}

void PelkoChannel::pelkoBlueConnectionStatusListen(ConnectionStatus status,
                                                   const std::optional<std::string>& deviceName) {
  Json report = Json::object();
  report["status"] = static_cast<int>(status);
  // An absent name is sent as the text "null", not as a JSON null; the host cannot tell it from a
  // device of that name.
  report["deviceName"] = deviceName ? *deviceName : std::string("null");
  invoke("listenDeviceState", ConvertJson::encode(report));
}

void PelkoChannel::invoke(const std::string& name, Value argument) {
  // Both overloads count before sending, so a send that throws is counted too.
  ++answersSent_;
  channel_->invokeMethod(name, std::move(argument));
}

void PelkoChannel::invoke(channel::TextCall call) {
  ++answersSent_;
  channel_->invokeMethod(std::move(call));
}

// The key travels as plain text here and in failure(), while failureArgument() sends a JSON text.
void PelkoChannel::success(const std::string& key) { invoke("success", key); }

void PelkoChannel::failure(const std::string& key) { invoke("failure", key); }

void PelkoChannel::failureArgument(std::int64_t code, const std::string& message, const std::string& key) {
  Json answer = Json::object();
  // The object keeps insertion order, so the host receives code, message and key in that order.
  answer["code"] = code;
  answer["message"] = message;
  answer["key"] = key;
  invoke("failureArgument", ConvertJson::encode(answer));
}

}  // namespace pelko
