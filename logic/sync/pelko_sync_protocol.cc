#include "logic/sync/pelko_sync_protocol.h"

#include <memory>
#include <span>
#include <utility>

#include "logic/link/pelko_global_notice.h"
#include "logic/link/pelko_transport.h"
#include "logic/tools/pelko_logs.h"
#include "logic/tools/proto_codec.h"
#include "platform/console.h"
#include "platform/runtime.h"

namespace pelko {

namespace {

namespace hp = pb::health;
namespace hh = pb::healthhead;

constexpr std::size_t kHead = HeadModel::kSize;

// The payload of a reply frame: the bytes after the head, without the two
// bytes that end the device's frames; empty for 13 bytes or fewer.
std::span<const std::uint8_t> replyPayload(const Bytes& frame) {
  if (frame.size() <= kHead + 2) return {};
  return std::span<const std::uint8_t>(frame).subspan(kHead, frame.size() - kHead - 2);
}

std::optional<HeadModel> headOf(const Bytes& frame) {
  if (frame.size() < kHead) return std::nullopt;
  return HeadModel::uint8ListToModel(std::span<const std::uint8_t>(frame).first(kHead));
}

// Frames `message` under a new head of `cmdId`, registers `onReply` and
// queues the frames.
void request(CmdId cmdId, const google::protobuf::Message& message, PelkoGlobalNotice::ReplyCallBack onReply,
             std::function<void()> onTimeout, int outTime,
             PelkoGlobalNotice::FailureCallBack onFailed = {}) {
  HeadModel head(cmdId);
  PelkoTransport transport;
  std::vector<Bytes> frames = transport.seedData(head, &message);
  PelkoGlobalNotice::instance().setCallBack(cmdId, head.sequence, std::move(onReply), std::move(onTimeout), outTime,
                                            std::move(onFailed));
  transport.requestDevice(std::move(frames));
}

}  // namespace

std::optional<HealthSyncFrame> decodeHealthSyncFrame(const Bytes& frame) {
  auto head = headOf(frame);
  if (!head) return std::nullopt;
  HealthSyncFrame out;
  out.head = *head;
  // The frame ends at the head's length; the two bytes that may follow are
  // never part of it.
  const std::uint64_t end = std::min<std::uint64_t>(frame.size(), static_cast<std::uint64_t>(std::max<std::int64_t>(head->length, 0)));
  if (end < kHead + 2) {
    PelkoLog::info("null");
    return out;
  }
  const std::uint64_t headLength = static_cast<std::uint64_t>(frame[kHead]) | (static_cast<std::uint64_t>(frame[kHead + 1]) << 8);
  const std::uint64_t streamAt = kHead + 2 + headLength;
  if (streamAt > end) return std::nullopt;
  if (headLength == 0) {
    PelkoLog::info("null");
    return out;
  }
  const std::span<const std::uint8_t> all(frame);
  auto message = proto_codec::decode<hh::protocol_health_sync_head_reply>(all.subspan(kHead + 2, headLength));
  if (!message) return std::nullopt;
  out.syncType = message->sync_type();
  const auto stream = all.subspan(static_cast<std::size_t>(streamAt), static_cast<std::size_t>(end - streamAt));
  Runtime::current().console().print("listRateData" + std::to_string(stream.size()));
  if (stream.size() >= 11) {
    if (auto parsed = parseHealthRecords(*out.syncType, stream)) out.model = std::move(parsed->model);
  }
  PelkoLog::info(out.model ? healthModelText(*out.model) : std::string("null"));
  return out;
}

SyncCommand& _initSyncProtocol() { return Runtime::current().instance<SyncCommand>(); }

void SyncCommand::getHealthType(std::function<void(const InquireReply&)> success, FailureCallBack failure) {
  PelkoLog::info("获取健康支持类型");
  hp::protocol_health_get_data_size_operate message;
  message.set_operate(pb::time::INQUIRE);
  auto fail = std::make_shared<FailureCallBack>(std::move(failure));
  request(
      CmdId::health, message,
      [success = std::move(success), fail](const Bytes& frame, int) {
        // The result code is not examined: an answer without a decodable
        // inquire answer is a data error.
        const auto payload = replyPayload(frame);
        auto probe = proto_codec::decode<hp::protocol_health_get_data_size_set_reply>(payload);
        std::optional<InquireReply> reply;
        if (probe && probe->operate() == pb::time::INQUIRE) reply = proto_codec::decode<InquireReply>(payload);
        if (!reply) {
          if (*fail) (*fail)("数据错误");
        } else if (success) {
          success(*reply);
        }
        return ReplyOutcome::handled();
      },
      [fail] {
        if (*fail) (*fail)(std::string(kTimeoutFailureText));
      },
      kReplyWaitSeconds, [fail](const std::string& text) {
        if (*fail) (*fail)(text);
      });
}

void SyncCommand::getHealthSize(std::function<void(std::int64_t)> success, FailureCallBack failure,
                                const std::vector<hh::sync_type>& kinds) {
  PelkoLog::info("获取健康数据大小");
  hp::protocol_health_get_data_size_operate message;
  message.set_operate(pb::time::SET);
  for (hh::sync_type kind : kinds) {
    auto* item = message.add_item();
    item->set_type(kind);
    item->set_data_offset(0);
  }
  auto fail = std::make_shared<FailureCallBack>(std::move(failure));
  request(
      CmdId::health, message,
      [success = std::move(success), fail](const Bytes& frame, int) {
        const auto head = headOf(frame);
        if (head && head->codeType != CodeType::code0) {
          if (*fail) (*fail)(codeTypeFailureText(head->codeType));
          return ReplyOutcome::handled();
        }
        auto reply = proto_codec::decode<hp::protocol_health_get_data_size_set_reply>(replyPayload(frame));
        if (!reply || reply->operate() != pb::time::SET) {
          if (*fail) (*fail)("数据错误");
        } else if (reply->error_code() != 0) {
          if (*fail) (*fail)("错误");
        } else if (success) {
          success(static_cast<std::int64_t>(reply->total_size()));
        }
        return ReplyOutcome::handled();
      },
      [fail] {
        if (*fail) (*fail)(std::string(kTimeoutFailureText));
      },
      kReplyWaitSeconds, [fail](const std::string& text) {
        if (*fail) (*fail)(text);
      });
}

void SyncCommand::syncHealth(std::function<void(const HealthSyncFrame&)> success, FailureCallBack failure,
                             hh::sync_operate operate, hh::sync_type kind) {
  PelkoLog::info(std::string(operate == hh::START_SYNC ? "开始同步" : "结束同步") + ",类型:" +
                 hh::sync_type_Name(kind));
  hh::protocol_health_sync_head message;
  message.set_sync_operate(operate);
  message.set_sync_type(kind);
  message.set_data_offset(0);
  request(
      CmdId::healthSync, message,
      [success = std::move(success), failure = std::move(failure)](const Bytes& frame, int) {
        const auto head = headOf(frame);
        if (head && head->codeType != CodeType::code0) {
          if (failure) failure(codeTypeFailureText(head->codeType));
          return ReplyOutcome::handled();
        }
        auto decoded = decodeHealthSyncFrame(frame);
        if (!decoded) {
          PelkoLog::info("同步数据解析失败");
          return ReplyOutcome::handled();
        }
        if (success) success(*decoded);
        return ReplyOutcome::handled();
      },
      {}, 0);
}

std::vector<hh::sync_type> SyncTool::getSyncType(const SyncCommand::InquireReply& r) {
  const bool flags[] = {r.hear_rate_support(), r.stress_support(),      r.spo2_support(),
                        r.sleep_support(),     r.exercise_support(),    r.activity_support(),
                        r.swim_support(),      r.hrv_support(),         r.noise_support(),
                        r.body_energy_support(), r.respiratory_rate_support(), r.skin_temperature_support()};
  std::vector<hh::sync_type> out;
  for (int k = 0; k < 12; ++k) {
    if (flags[k]) out.push_back(static_cast<hh::sync_type>(k));
  }
  return out;
}

}  // namespace pelko
