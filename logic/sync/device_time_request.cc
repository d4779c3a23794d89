/*
 * Builds one set-time request from the wall clock, registers what to do with the reply and then
 * sends it. The reply handler reads only the frame's head, whose result code decides between
 * success and failure. The time-out handler and the last callback report through the same failure
 * function. Either callback may be empty and is tested before use.
 */
#include "logic/sync/device_time_request.h"

#include <memory>
#include <span>

#include "logic/link/pelko_global_notice.h"
#include "logic/link/pelko_transport.h"
#include "logic/tools/pelko_logs.h"
#include "platform/runtime.h"
#include "platform/wall_clock.h"
#include "proto/time.pb.h"

namespace pelko {

void sendDeviceTime(std::function<void()> success, std::function<void(const std::string&)> failure) {
  PelkoLog::info("时间设置");
  const WallClock& clock = Runtime::current().wallClock();
  // Read once, so the calendar fields and the UTC seconds describe the same instant.
  const std::int64_t millis = clock.epochMillis();
  const int offset = clock.utcOffsetMinutes();
  const LocalDateTime t = toLocal(millis, offset);
  const std::int64_t utc = millis / 1000;
  // An offset of 120 stays 120, while -300 becomes 720 + 300 = 1020. The value sent is thus never
  // negative and survives the unsigned cast.
  const int zone = offset >= 0 ? offset : 720 - offset;

  pb::time::protocol_device_time_operate message;
  message.set_operate(pb::time::SET);
  auto* time = message.mutable_time();
  time->set_year(static_cast<std::uint32_t>(t.year));
  time->set_month(static_cast<std::uint32_t>(t.month));
  time->set_day(static_cast<std::uint32_t>(t.day));
  time->set_hour(static_cast<std::uint32_t>(t.hour));
  time->set_minute(static_cast<std::uint32_t>(t.minute));
  time->set_second(static_cast<std::uint32_t>(t.second));
  time->set_week(static_cast<std::uint32_t>(t.weekday));
  time->set_utc_time(static_cast<std::uint32_t>(utc));
  time->set_time_zone(static_cast<std::uint32_t>(zone));
  PelkoLog::info("year:" + std::to_string(t.year) + ",month:" + std::to_string(t.month) +
                 ",day:" + std::to_string(t.day) + ",hour:" + std::to_string(t.hour) +
                 ",minute:" + std::to_string(t.minute) + ",second:" + std::to_string(t.second) +
                 ",week:" + std::to_string(t.weekday) + ",utcTime:" + std::to_string(utc) +
                 ",timeZone:" + std::to_string(zone));

  HeadModel head(CmdId::time);
  PelkoTransport transport;
  std::vector<Bytes> frames = transport.seedData(head, &message);
  // Three callbacks need the failure function, and it can be moved only once, so they share it
  // through one pointer.
  auto fail = std::make_shared<std::function<void(const std::string&)>>(std::move(failure));
  PelkoGlobalNotice::instance().setCallBack(
      CmdId::time, head.sequence,
      [success = std::move(success), fail](const Bytes& frame, int) {
        // The size test comes first because first() requires that many bytes. A frame that is too
        // short and a head that does not decode both end in the data error text.
        auto reply = frame.size() >= HeadModel::kSize
                         ? HeadModel::uint8ListToModel(std::span<const std::uint8_t>(frame).first(HeadModel::kSize))
                         : std::nullopt;
        if (reply && reply->codeType == CodeType::code0) {
          if (success) success();
        } else if (*fail) {
          (*fail)(reply ? codeTypeFailureText(reply->codeType) : std::string(kReplyDataErrorText));
        }
        return ReplyOutcome::handled();
      },
      [fail] {
        if (*fail) (*fail)(std::string(kTimeoutFailureText));
      },
      20, [fail](const std::string& text) {
        if (*fail) (*fail)(text);
      });
  // Sent last, so the handler for this sequence number is in place before a reply can arrive.
  transport.requestDevice(std::move(frames));
}

}  // namespace pelko
