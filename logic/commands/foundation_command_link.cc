// The link commands: time, system actions, device information, MTU.
#include <google/protobuf/message.h>

#include <utility>
#include <variant>

#include "logic/commands/foundation_command.h"
#include "logic/commands/reply_frame.h"
#include "logic/db/pelko_procedure.h"
#include "logic/link/pelko_device_manger.h"
#include "logic/link/pelko_retry.h"
#include "logic/link/pelko_transport.h"
#include "logic/tools/pelko_logs.h"
#include "logic/tools/proto_codec.h"
#include "platform/runtime.h"
#include "platform/wall_clock.h"
#include "proto/system.pb.h"

namespace pelko {

namespace {

using Reply = PelkoGlobalNotice::ReplyCallBack;

// Frames `request` under `cmdId` and sends it through a new PelkoRetry.
void sendWithRetry(CmdId cmdId, const google::protobuf::Message* request, Reply onReply,
                   FoundationCommand::ErrCallBack onFailure) {
  HeadModel head(cmdId);
  // The request is needed only while it is framed, so callers can pass a local message; what gets
  // resent is the finished frames. A null request frames the command id without a message, as the
  // device information inquiries do.
  std::vector<Bytes> frames = PelkoTransport().seedData(head, request);
  auto retry = PelkoRetry::create();
  // Registration comes before sending, under the sequence number of the framed head, so the reply
  // finds its handler.
  retry->setCallBack(head.cmdId, head.sequence, std::move(onReply), std::move(onFailure));
  retry->requestDevice(std::move(frames));
}

// Turns an optional enum into its numeric value for the store and keeps absent as absent, so an
// unreported shape or type is not recorded as value 0.
template <class E>
std::optional<int> position(const std::optional<E>& value) {
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

// Flattens the nested model into one record for insertDeviceInfo. When a nested part (battery,
// name, size) is absent, the record fields it would fill keep their initial values; without
// deviceSizeModel, for example, width, height and angle are all left untouched.
DeviceInfoRecord toRecord(const DeviceModel& m) {
  DeviceInfoRecord r;
  r.deviceId = m.deviceId;
  r.majorVersion = m.majorVersion;
  r.minorVersion = m.minorVersion;
  r.microVersion = m.microVersion;
  r.pairFlag = m.pairFlag;
  r.shapeIndex = position(m.pelkoShape);
  r.devTypeIndex = position(m.pelkoDevType);
  if (m.deviceBatteryModel) r.batteryLevel = m.deviceBatteryModel->batteryLevel;
  r.macAddress = m.macAddress;
  r.btAddress = m.btAddress;
  if (m.btNameModel) r.btName = m.btNameModel->name;
  r.fontMajorVersion = m.fontMajorVersion;
  r.fontMinorVersion = m.fontMinorVersion;
  r.fontMicroVersion = m.fontMicroVersion;
  if (m.deviceSizeModel) {
    r.width = m.deviceSizeModel->width;
    r.height = m.deviceSizeModel->height;
    r.angle = m.deviceSizeModel->angle;
  }
  r.deviceColor = m.deviceColor;
  r.photoNum = m.photoNum;
  r.isRecoveryMode = m.isRecoveryMode;
  return r;
}

// Copies identifier and name out of the current device, so the store operation does not depend on
// that device staying current. Without a device the information is passed on with no owner.
std::optional<StoreDevice> currentStoreDevice() {
  const auto& device = PelkoDeviceManger::instance().currentDevice;
  if (!device) return std::nullopt;
  return StoreDevice{device->identifier, device->name};
}

// The reply of a command that only reports success.
Reply resultOnly(CmdId cmdId, FoundationCommand::CallBack callBack, FoundationCommand::ErrCallBack failure) {
  return [cmdId, callBack = std::move(callBack), failure = std::move(failure)](const Bytes& frame, int) {
    // The payload is not looked at: returning true accepts any reply that handleParsedReply passes
    // on, while a failing result code goes to `failure`.
    return handleParsedReply(frame, cmdId, failure, [&callBack](const HeadModel&, const ParsedReply&) {
      if (callBack) callBack();
      return true;
    });
  };
}

}  // namespace

void FoundationCommand::setTime(CallBack success, ErrCallBack failure) {
  PelkoLog::info("时间设置");
  const WallClock& wall = Runtime::current().wallClock();
  // The clock is read once and both the calendar fields and the UTC seconds come from that
  // reading, so they describe the same instant even if a second boundary passes meanwhile.
  const std::int64_t millis = wall.epochMillis();
  const int offset = wall.utcOffsetMinutes();
  const LocalDateTime t = toLocal(millis, offset);
  // The division drops the milliseconds: 1700000000999 becomes 1700000000.
  const std::int64_t utcTime = millis / 1000;
  // An offset of 480 (UTC+8) is sent as 480, and one of -300 (UTC-5) as 720 + 300 = 1020, so the
  // unsigned field does not receive a negative number.
  const std::int64_t timeZone = offset >= 0 ? offset : 720 - offset;

  pb::time::protocol_device_time_operate request;
  request.set_operate(pb::time::SET);
  pb::time::protocol_time* time = request.mutable_time();
  time->set_year(static_cast<std::uint32_t>(t.year));
  time->set_month(static_cast<std::uint32_t>(t.month));
  time->set_day(static_cast<std::uint32_t>(t.day));
  time->set_hour(static_cast<std::uint32_t>(t.hour));
  time->set_minute(static_cast<std::uint32_t>(t.minute));
  time->set_second(static_cast<std::uint32_t>(t.second));
  time->set_week(static_cast<std::uint32_t>(t.weekday));
  // These two values are 64-bit here and go into 32-bit fields, hence the codec helper in place of
  // a plain setter.
  proto_codec::setUint32(*time, &pb::time::protocol_time::set_utc_time, utcTime);
  proto_codec::setUint32(*time, &pb::time::protocol_time::set_time_zone, timeZone);
  PelkoLog::info("year:" + std::to_string(t.year) + ",month:" + std::to_string(t.month) +
                 ",day:" + std::to_string(t.day) + ",hour:" + std::to_string(t.hour) +
                 ",minute:" + std::to_string(t.minute) + ",second:" + std::to_string(t.second) +
                 ",week:" + std::to_string(t.weekday) + ",utcTime:" + std::to_string(utcTime) +
                 ",timeZone:" + std::to_string(timeZone));

  HeadModel head(CmdId::time);
  std::vector<Bytes> frames = PelkoTransport().seedData(head, &request);
  // The error callback is needed in three places: the reply handler, the time-out and the failure
  // hook. The copies are taken before `failure` is moved into the reply handler.
  ErrCallBack onTimeout = failure;
  ErrCallBack onFailed = failure;
  PelkoGlobalNotice::instance().setCallBack(
      CmdId::time, head.sequence, resultOnly(CmdId::time, std::move(success), std::move(failure)),
      [onTimeout] {
        if (onTimeout) onTimeout(std::string(kTimeoutFailureText));
      },
      PelkoGlobalNotice::kDefaultOutTime,
      [onFailed](const std::string& text) {
        if (onFailed) onFailed(text);
      });
  PelkoTransport().requestDevice(std::move(frames));
}

void FoundationCommand::setSystem(int type, CallBack callBack, ErrCallBack errCallBack) {
  pb::system::protocol_system_operate request;
  if (type == 1) {
    PelkoLog::info("系统操作:重启");
    request.set_restart(true);
  } else if (type == 2) {
    PelkoLog::info("系统操作:关机");
    request.set_power_off(true);
  }
  // One copy goes to the reply handler and one to the retry. Moving the same object into both
  // arguments would leave one of them empty, as the order in which arguments are evaluated is not
  // fixed.
  ErrCallBack failure = errCallBack;
  sendWithRetry(CmdId::system, &request, resultOnly(CmdId::system, std::move(callBack), std::move(failure)),
                std::move(errCallBack));
}

void FoundationCommand::getDeviceInfo(Answer<DeviceModel> callBack, ErrCallBack errCallBack) {
  PelkoLog::info("获取设备信息");
  ErrCallBack failure = errCallBack;
  // Two paths lead to callBack: straight away for a reply without payload, or after the store has
  // finished for one with a model. A reply holding something else returns false and ends as an
  // error.
  Reply onReply = [callBack = std::move(callBack), failure](const Bytes& frame, int) {
    return handleParsedReply(frame, CmdId::device, failure, [&callBack](const HeadModel&, const ParsedReply& reply) {
      if (std::holds_alternative<std::monostate>(reply)) {
        // No payload: a model without any field, nothing stored.
        if (callBack) callBack(DeviceModel{});
        return true;
      }
      const DeviceModel* model = replyModel<DeviceModel>(reply);
      if (!model) return false;
      // The continuation may run after this handler has returned, so it takes its own copies of
      // the callback and the model instead of referring to the reply.
      PelkoProcedure::insertDeviceInfo(toRecord(*model), currentStoreDevice())
          .then([callBack, model = *model](const DbStatus& stored) {
            // A store failure does not stop the link: the answer still goes on.
            if (!stored.ok) PelkoLog::info("设备信息保存失败:" + stored.error);
            if (callBack) callBack(model);
          });
      // The reply counts as handled here, although the caller's answer may still be waiting for
      // the store.
      return true;
    });
  };
  sendWithRetry(CmdId::device, nullptr, std::move(onReply), std::move(errCallBack));
}

// Sends the same inquiry as getDeviceInfo, but has the reply decoded as the protobuf message named
// by the descriptor and hands that over directly. Nothing is stored on this path.
void FoundationCommand::getNewDeviceInfo(Answer<pb::deviceinfo::protocol_device_info> success, ErrCallBack failure) {
  PelkoLog::info("获取设备信息");
  ErrCallBack err = failure;
  Reply onReply = [success = std::move(success), err](const Bytes& frame, int) {
    return handleMergedReply(frame, CmdId::device, pb::deviceinfo::protocol_device_info::descriptor(), err,
                             [&success](const google::protobuf::Message& reply) {
                               // The handler is given the base message type, so the cast checks
                               // that it really is the device information; a null result rejects
                               // the reply.
                               const auto* info = dynamic_cast<const pb::deviceinfo::protocol_device_info*>(&reply);
                               if (!info) return false;
                               if (success) success(*info);
                               return true;
                             });
  };
  sendWithRetry(CmdId::device, nullptr, std::move(onReply), std::move(failure));
}

void FoundationCommand::getMtuSize(Answer<pb::mtu::protocol_connect_status_inquire_reply> callBack,
                                   ErrCallBack errCallBack) {
  PelkoLog::info("获取mtu大小");
  pb::mtu::protocol_connect_status_operate request;
  // The MTU request takes its operate value from the time protocol's enum, where INQUIRE reads and
  // SET, used by setMtuSize, writes.
  request.set_operate(pb::time::INQUIRE);
  ErrCallBack failure = errCallBack;
  Reply onReply = [callBack = std::move(callBack), failure](const Bytes& frame, int) {
    return handleParsedReply(frame, CmdId::mtu, failure, [&callBack](const HeadModel&, const ParsedReply& reply) {
      using R = pb::mtu::protocol_connect_status_inquire_reply;
      if (std::holds_alternative<std::monostate>(reply)) {
        if (callBack) callBack(R{});
        return true;
      }
      // A null pointer means the reply holds another kind of message; returning false then reports
      // it through the error callback.
      const R* answer = replyMessage<R>(reply);
      if (!answer) return false;
      if (callBack) callBack(*answer);
      return true;
    });
  };
  sendWithRetry(CmdId::mtu, &request, std::move(onReply), std::move(errCallBack));
}

void FoundationCommand::setMtuSize(bool reconnectOperate, CallBack success, ErrCallBack failure) {
  PelkoLog::info("设置蓝牙状态");
  pb::mtu::protocol_connect_status_operate request;
  request.set_operate(pb::time::SET);
  request.set_reconnect_operate(reconnectOperate);
  // Both the reply handler and the retry need the error callback, so it is copied before the two
  // moves below.
  ErrCallBack err = failure;
  sendWithRetry(CmdId::mtu, &request, resultOnly(CmdId::mtu, std::move(success), std::move(err)),
                std::move(failure));
}

// The limits are exclusive: 451 gives 440, 450 also gives 440 (450 - 10), 181 gives 171, and 180
// leaves `current` unchanged. The first test also bounds the value before the cast, so the
// conversion to a signed number cannot overflow.
std::int64_t FoundationCommand::payloadSizeForMtu(std::uint64_t tranMtuSize, std::int64_t current) {
  if (tranMtuSize > 450) return 440;
  if (tranMtuSize > 180) return static_cast<std::int64_t>(tranMtuSize) - 10;
  return current;
}

}  // namespace pelko
