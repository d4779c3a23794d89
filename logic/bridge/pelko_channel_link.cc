// The link, binding and task requests: "initSDK", "scan", "stopScan",
// "connect", "disconnect", "autoConnect", "authorization", "bindDevice",
// "setSystem", "syncTime", "sync" and "upload".
#include <limits>
#include <vector>

#include "logic/backgroundTask/pelko_background_task.h"
#include "logic/bridge/bridge_arguments.h"
#include "logic/bridge/convert_json.h"
#include "logic/bridge/pelko_channel.h"
#include "logic/bridge/request_routes.h"
#include "logic/commands/foundation_command.h"
#include "logic/link/pelko_device_manger.h"
#include "logic/tools/pelko_logs.h"
#include "logic/upload/pelko_up_code.h"
#include "platform/console.h"
#include "platform/runtime.h"

namespace pelko {

namespace {

using Value = channel::Value;
using HandlerResult = PelkoChannel::HandlerResult;

// Sent with the answers so the host can tell which request they belong to. The bind request is
// named "bindDevice", but its answers carry "bindingDevice".
constexpr char kBindKey[] = "bindingDevice";
constexpr char kUploadKey[] = "upload";
// The file-transfer layer's code and text for an invalid parameter.
constexpr int kInvalidParameterCode = 7;

PelkoDeviceManger& manager() { return PelkoDeviceManger::instance(); }

// The scan seconds: an integer in 1..2^31-1, else the default.
int scanSeconds(const Value& argument) {
  const auto seconds = argument.asInteger();
  // The range is tested before the narrowing cast: 0 and 2147483648 both give the default, while
  // 2147483647 still passes.
  if (!seconds || *seconds < 1 || *seconds > std::numeric_limits<std::int32_t>::max()) {
    return PelkoDeviceManger::kDefaultScanSeconds;
  }
  return static_cast<int>(*seconds);
}

// Builds the console text for connect(): an empty list gives "[]", two entries give "[a, b]".
std::string listText(const std::vector<BlueDeviceInfo>& list) {
  std::string text = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) text += ", ";
    text += list[i].toString();
  }
  text += "]";
  return text;
}

// Called for instance() alone: the result is dropped and no answer is sent to the host.
HandlerResult initSDK(PelkoChannel&, const Value&) {
  PelkoDeviceManger::instance();
  return std::nullopt;
}

HandlerResult stopScan(PelkoChannel&, const Value&) {
  manager().stopScan();
  return std::nullopt;
}

// These wrappers give the member handlers the one free-function shape that the route table stores;
// those for disconnect, syncTime and sync drop the argument.
HandlerResult scanRoute(PelkoChannel& c, const Value& a) { return c.scan(a); }
HandlerResult connectRoute(PelkoChannel& c, const Value& a) { return c.connect(a); }
HandlerResult disconnectRoute(PelkoChannel& c, const Value&) { return c.disconnect(); }
HandlerResult autoConnectRoute(PelkoChannel& c, const Value& a) { return c.autoConnect(a); }
HandlerResult authorizationRoute(PelkoChannel& c, const Value& a) { return c.authorization(a); }
HandlerResult bindRoute(PelkoChannel& c, const Value& a) { return c.bindingDevice(a); }
HandlerResult setSystemRoute(PelkoChannel& c, const Value& a) { return c.setSystem(a); }
HandlerResult syncTimeRoute(PelkoChannel& c, const Value&) { return c.syncTime(); }
HandlerResult syncRoute(PelkoChannel& c, const Value&) { return c.sync(); }
HandlerResult uploadRoute(PelkoChannel& c, const Value& a) { return c.upload(a); }

// The first column is the exact name the host sends. These 12 rows, the 52 setting requests and
// the 10 stored-data requests make up kRequestCount, so a new row has to be counted there too.
constexpr bridge::Route kRoutes[] = {
    {"initSDK", initSDK},
    {"scan", scanRoute},
    {"stopScan", stopScan},
    {"connect", connectRoute},
    {"disconnect", disconnectRoute},
    {"sync", syncRoute},
    {"upload", uploadRoute},
    {"syncTime", syncTimeRoute},
    {"bindDevice", bindRoute},
    {"autoConnect", autoConnectRoute},
    {"authorization", authorizationRoute},
    {"setSystem", setSystemRoute},
};

}  // namespace

namespace bridge {
// The span refers to a constant array with static storage, so it stays valid for the whole run.
std::span<const Route> linkRoutes() { return kRoutes; }
}  // namespace bridge

HandlerResult PelkoChannel::scan(const Value& argument) {
  manager().startScan(
      [this](const std::vector<BlueDeviceInfo>& list) {
        // Runs for every list the manager reports, so one scan request can lead to several
        // "devices" calls, each with the whole list as given.
        invoke("devices", ConvertJson::encode(ConvertJson::deviceInfoFromJson(&list)));
      },
      [] {}, scanSeconds(argument));
  return std::nullopt;
}

// Looks the identifier up in the manager's current scan list, so a watch can be connected only
// while it is listed there. An argument that is not text becomes an empty identifier. The answer
// is "connect" with true or false.
HandlerResult PelkoChannel::connect(const Value& argument) {
  const std::string identifier = argument.asText() ? *argument.asText() : std::string();
  const std::vector<BlueDeviceInfo>& list = manager().scanList;
  std::vector<const BlueDeviceInfo*> matching;
  for (const auto& info : list) {
    // Pointers into scanList, good only while that list is unchanged; they are used below before
    // the manager is called.
    if (info.device.identifier == identifier) matching.push_back(&info);
  }
  print("连接" + listText(list));
  print("连接" + identifier);
  print("连接" + std::to_string(matching.size()));
  if (matching.empty()) {
    invoke("connect", Value(false));
    return std::nullopt;
  }
  // With duplicates the first entry wins. The device is copied out so that the connection call
  // does not work on a reference into scanList.
  const BleDevice device = matching.front()->device;
  manager().connectionDevice(device, [this](bool connected) { invoke("connect", Value(connected)); });
  return std::nullopt;
}

// With no current device the failure is sent at once; otherwise the answer waits for the manager's
// result. Both failures look the same to the host: code -1 with an empty message.
HandlerResult PelkoChannel::disconnect() {
  if (!manager().currentDevice) {
    failureArgument(-1, "", "disconnect");
    return std::nullopt;
  }
  manager().disconnectDevice(*manager().currentDevice).then([this](const bool& done) {
    if (done) {
      success("disconnect");
    } else {
      failureArgument(-1, "", "disconnect");
    }
  });
  return std::nullopt;
}

// 1 turns the setting on and any other integer turns it off. An argument that is not an integer
// leaves it as it was, and no answer is sent in either case.
HandlerResult PelkoChannel::autoConnect(const Value& argument) {
  if (const auto value = argument.asInteger()) manager().setIsAuto(*value == 1);
  return std::nullopt;
}

HandlerResult PelkoChannel::authorization(const Value& argument) {
  if (const auto value = argument.asInteger()) {
    manager().authorization = *value == 1 ? Authorization::verify : Authorization::none;
  }
  // Printed even when the argument was ignored, so the line shows the mode now in force.
  print("PelkoDeviceManger.instance.authorization:" + toString(manager().authorization));
  return std::nullopt;
}

// Checks the request first and hands it to the command only when the outcome is ok. An argument
// that is not text is dropped without an answer.
HandlerResult PelkoChannel::bindingDevice(const Value& argument) {
  const std::string* text = argument.asText();
  if (!text) return std::nullopt;
  const bridge::BindRequest request = bridge::parseBindRequest(*text);
  switch (request.outcome) {
    case bridge::BindRequest::Outcome::notJson:
      failure(kBindKey);
      // The one bind outcome that reaches the host twice: as "failure" and as the call's error
      // result. The other refusals send only "failure".
      return bridge::argumentError("bindDevice: the argument is no JSON text");
    case bridge::BindRequest::Outcome::notObject:
      print("不是字典");
      failure(kBindKey);
      return std::nullopt;
    case bridge::BindRequest::Outcome::badBindType:
      PelkoLog::info("绑定类型无效");
      failure(kBindKey);
      return std::nullopt;
    case bridge::BindRequest::Outcome::ok:
      break;
  }
  BindingOptions options;
  options.errorCallBack = [this] { failure(kBindKey); };
  options.macAddress = request.address;
  // Set only when the host gave a code; otherwise the option keeps its default.
  if (request.pairCode) options.pairCode = bridge::pairCodeList(*request.pairCode);
  foundationCommand().bindingDevice(request.bindType, [this] { success(kBindKey); }, std::move(options));
  return std::nullopt;
}

// The comparison is made on the full-width value: 4294967297 becomes 0, where a plain cast to 32
// bits would make it 1 and restart the watch. A non-integer is ignored without an answer.
HandlerResult PelkoChannel::setSystem(const Value& argument) {
  const auto value = argument.asInteger();
  if (!value) return std::nullopt;
  // 1 restarts, 2 powers off; any other integer (whatever its width) sends
  // the request with neither action.
  const int type = (*value == 1 || *value == 2) ? static_cast<int>(*value) : 0;
  foundationCommand().setSystem(
      type, [this] { success("setSystem"); },
      [this](const std::string& text) { failureArgument(-1, text, "setSystem"); });
  return std::nullopt;
}

HandlerResult PelkoChannel::syncTime() {
  foundationCommand().setTime([this] { success("syncTime"); },
                              [this](const std::string& text) { failureArgument(-1, text, "syncTime"); });
  return std::nullopt;
}

// Queues a sync task instead of running a command directly; the answers come from the callbacks
// stored in the model.
HandlerResult PelkoChannel::sync() {
  SyncModel model;
  model.channel = this;
  model.success = [this] { success("sync"); };
  model.failure = [this] { failure("sync"); };
  // Sync and upload both report under "progress" with only the number, so the call does not say
  // which task it belongs to.
  model.progress = [this](int percent) { invoke("progress", Value(static_cast<std::int32_t>(percent))); };
  PelkoBackGroundTask::instance().addTask(TaskModel::sync(std::move(model)));
  return std::nullopt;
}

// Every refusal goes through `refuse`, which sends code 7 with its text under "upload". Only a
// request whose outcome is ok becomes a task.
HandlerResult PelkoChannel::upload(const Value& argument) {
  print("上传");
  const auto refuse = [this] {
    failureArgument(kInvalidParameterCode, PelkoUpCode::codeInfo(kInvalidParameterCode), kUploadKey);
  };
  const std::string* text = argument.asText();
  if (!text) {
    PelkoLog::info("上传参数不是文本");
    refuse();
    return std::nullopt;
  }
  bridge::UploadRequest request = bridge::parseUploadRequest(*text);
  if (request.outcome != bridge::UploadRequest::Outcome::ok) {
    // The console shows what the host can act on: no object, no file name, a
    // bad element; a text that is no JSON or a missing byte array is only
    // logged.
    if (request.outcome == bridge::UploadRequest::Outcome::notJson ||
        request.outcome == bridge::UploadRequest::Outcome::noFileData) {
      PelkoLog::info(request.problem);
    } else {
      print(request.problem);
    }
    refuse();
    // Text that is no JSON also completes the call with an error, after the "failureArgument"
    // already sent by refuse().
    if (request.outcome == bridge::UploadRequest::Outcome::notJson) {
      return bridge::argumentError("upload: the argument is no JSON text");
    }
    return std::nullopt;
  }
  // Must come before the moves below, which take the bytes out of the request.
  print(bridge::byteListText(request.fileData));
  UploadModel model;
  model.fileName = std::move(request.fileName);
  model.fileData = std::move(request.fileData);
  model.success = [this] {
    print("success");
    success(kUploadKey);
  };
  model.failure = [this](int code, const std::string& message) { failureArgument(code, message, kUploadKey); };
  model.progress = [this](int percent) {
    print("progress");
    invoke("progress", Value(static_cast<std::int32_t>(percent)));
  };
  // The model is moved into the task, so all its callbacks have to be set before this line.
  PelkoBackGroundTask::instance().addTask(TaskModel::upload(std::move(model)));
  return std::nullopt;
}

}  // namespace pelko
