/*
 * Builds the sync's three requests and turns raw answer frames into typed callbacks. They share
 * one path: fill a protobuf message, then let request() give it a fresh head, register the reply
 * handling and queue the frames. When an answer arrives, the registered lambda parses it and calls
 * success or failure from inside the dispatcher. Two of the requests pass a time-out and a
 * send-failure handler; the per-kind request passes neither, so a lost answer there produces no
 * callback from this code.
 */
#include "logic/sync/pelko_sync_protocol.h"

#include <iterator>
#include <memory>
#include <variant>
#include <span>
#include <utility>

#include "logic/link/pelko_global_notice.h"
#include "logic/link/pelko_parsiong.h"
#include "logic/link/pelko_transport.h"
#include "logic/tools/pelko_logs.h"
#include "platform/runtime.h"

namespace pelko {

namespace {

namespace hp = pb::health;
namespace hh = pb::healthhead;

constexpr std::size_t kHead = HeadModel::kSize;

std::optional<HeadModel> headOf(const Bytes& frame) {
  // A frame shorter than a head yields nullopt, because first(kHead) is undefined on a shorter
  // span.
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
  // The registration must come before the frames are queued, so that no answer can arrive without
  // a handler. The key uses the sequence number from this head, the same head the transport
  // framed.
  PelkoGlobalNotice::instance().setCallBack(cmdId, head.sequence, std::move(onReply), std::move(onTimeout), outTime,
                                            std::move(onFailed));
  transport.requestDevice(std::move(frames));
}

}  // namespace

static std::optional<std::int64_t> syncTypeOf(const HealthDataModel& model) {
  // Indexed by the variant's active alternative, so the order here must follow the alternatives of
  // HealthDataModel: a model with index() 3 gives kSleep. The assert below compares only the
  // counts; swapping two alternatives would still compile and label records with the wrong kind.
  static constexpr std::int64_t kKinds[] = {
      health_sync_type::kHeartRate, health_sync_type::kStress, health_sync_type::kSpo2,
      health_sync_type::kSleep,     health_sync_type::kWorkout, health_sync_type::kActivity,
      health_sync_type::kHrv,       health_sync_type::kNoise};
  static_assert(std::size(kKinds) == std::variant_size_v<HealthDataModel>);
  return kKinds[model.index()];
}

SyncCommand& _initSyncProtocol() { return Runtime::current().instance<SyncCommand>(); }

void SyncCommand::getHealthType(std::function<void(const InquireReply&)> success, FailureCallBack failure) {
  PelkoLog::info("获取健康支持类型");
  hp::protocol_health_get_data_size_operate message;
  message.set_operate(pb::time::INQUIRE);
  // The reply, time-out and send-failure lambdas all need the one failure callback; sharing it
  // lets the callback be moved in once rather than copied for each.
  auto fail = std::make_shared<FailureCallBack>(std::move(failure));
  request(
      CmdId::health, message,
      [success = std::move(success), fail](const Bytes& frame, int) {
        // The result code is not examined: an answer without a decodable
        // inquire answer is a data error.
        const InquireReply* reply = nullptr;
        // Kept outside the parser's callback so the decoded reply is still in scope when success
        // receives it by reference. A receiver that needs the reply later must copy it.
        ParsedReply parsed;
        parsingData(frame, [&](HeadModel, ParsedReply r) { parsed = std::move(r); });
        reply = replyMessage<InquireReply>(parsed);
        if (!reply) {
          if (*fail) (*fail)(std::string(kReplyDataErrorText));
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
  // An empty kinds list sends a request without items.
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
        // The checks run from the outside in: the head's result code, then whether a set answer
        // decodes, then the answer's own error code. The first that fails reports its text and
        // ends the handling, so success sees a size only after all three pass. A frame too short
        // for a head skips this check and goes on to the parser.
        if (head && head->codeType != CodeType::code0) {
          if (*fail) (*fail)(codeTypeFailureText(head->codeType));
          return ReplyOutcome::handled();
        }
        ParsedReply parsed;
        parsingData(frame, [&](HeadModel, ParsedReply r) { parsed = std::move(r); });
        const auto* reply = replyMessage<hp::protocol_health_get_data_size_set_reply>(parsed);
        if (!reply) {
          if (*fail) (*fail)(std::string(kReplyDataErrorText));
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
        // With no time-out or send-failure lambda to share it with, failure is simply moved into
        // this handler, which may run again for later frames under the same registration.
        const auto head = headOf(frame);
        if (head && head->codeType != CodeType::code0) {
          if (failure) failure(codeTypeFailureText(head->codeType));
          return ReplyOutcome::handled();
        }
        std::optional<HealthSyncFrame> decoded;
        const ParseOutcome outcome = parsingData(frame, [&](HeadModel h, ParsedReply r) {
          HealthSyncFrame f;
          f.head = h;
          // The kind is taken from the decoded records, not from the requested kind, which lets
          // the caller compare the two. Without records both fields stay empty, yet the frame
          // still counts as decoded and reaches success.
          if (auto* records = replyModel<HealthRecordParse>(r); records && records->model) {
            f.syncType = syncTypeOf(*records->model);
            f.model = records->model;
          }
          decoded = std::move(f);
        });
        if (!outcome.ok || !decoded) {
          // Ended by the sync's countdown.
          PelkoLog::info("同步数据解析失败:" + outcome.error);
          return ReplyOutcome::handled();
        }
        if (success) success(*decoded);
        return ReplyOutcome::handled();
      },
      {}, 0);
}

std::vector<hh::sync_type> SyncTool::getSyncType(const SyncCommand::InquireReply& r) {
  // The position in this array becomes the sync_type value, so the order must match the enum's
  // numbering, and the loop bound must match the length. With only heart rate and sleep supported,
  // positions 0 and 3 are true and the result holds the kinds with values 0 and 3.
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
