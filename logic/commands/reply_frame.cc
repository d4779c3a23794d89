/*
 * Runs both handlers through the same order of checks: result code, command id, then payload. A
 * non-zero code therefore wins over a wrong command id, and it counts as handled because `failure`
 * has received the text. ReplyOutcome::failed covers the replies for which `failure` was not
 * called.
 */
#include "logic/commands/reply_frame.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <optional>
#include <utility>

#include "logic/tools/pelko_logs.h"
#include "logic/tools/proto_codec.h"

namespace pelko {

namespace {

std::optional<HeadModel> headOf(std::span<const std::uint8_t> frame) {
  if (frame.size() < HeadModel::kSize) return std::nullopt;
  return HeadModel::uint8ListToModel(frame.first(HeadModel::kSize));
}

// True (and `failure` called) when the head names a failure.
bool failedByCode(const HeadModel& head, const FailureText& failure) {
  // Code 0 lets the caller go on. With another code and an empty `failure`, the reply still counts
  // as handled.
  if (head.codeType == CodeType::code0) return false;
  if (failure) failure(codeTypeFailureText(head.codeType));
  return true;
}

}  // namespace

std::unique_ptr<google::protobuf::Message> newMessage(const google::protobuf::Descriptor* type) {
  if (!type) return nullptr;
  const google::protobuf::Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
  if (!prototype) return nullptr;
  // New() leaves the shared prototype untouched, and the caller owns the result.
  return std::unique_ptr<google::protobuf::Message>(prototype->New());
}

std::span<const std::uint8_t> replyPayload(std::span<const std::uint8_t> frame) {
  // The sizes are unsigned, so without this check a short frame would wrap the subtraction below.
  // A 20-byte frame gives 7 bytes, 11 to 17.
  if (frame.size() <= HeadModel::kSize + 2) return {};
  return frame.subspan(HeadModel::kSize, frame.size() - HeadModel::kSize - 2);
}

ReplyOutcome handleParsedReply(const Bytes& frame, CmdId expected, const FailureText& failure,
                               const std::function<bool(const HeadModel&, const ParsedReply&)>& success) {
  // Stays empty when the parser never runs the callback, which the check after parsing treats like
  // a parse error.
  std::optional<HeadModel> head;
  ParsedReply reply;
  const ParseOutcome parsed = parsingData(frame, [&](HeadModel h, ParsedReply r) {
    head = std::move(h);
    reply = std::move(r);
  });
  if (!parsed.ok || !head) {
    // The result code still counts when only the payload is unreadable.
    if (auto h = headOf(frame); h && failedByCode(*h, failure)) return ReplyOutcome::handled();
    PelkoLog::info("回复解析失败:" + parsed.error);
    return ReplyOutcome::failed();
  }
  if (failedByCode(*head, failure)) return ReplyOutcome::handled();
  if (head->cmdId != expected) {
    PelkoLog::info("回复命令不符:" + toString(head->cmdId));
    return ReplyOutcome::failed();
  }
  if (!success(*head, reply)) {
    PelkoLog::info("回复类型不符");
    return ReplyOutcome::failed();
  }
  return ReplyOutcome::handled();
}

ReplyOutcome handleMergedReply(const Bytes& frame, CmdId expected, const google::protobuf::Descriptor* replyType,
                               const FailureText& failure,
                               const std::function<bool(const google::protobuf::Message&)>& success) {
  const auto head = headOf(frame);
  if (!head) return ReplyOutcome::failed();
  if (failedByCode(*head, failure)) return ReplyOutcome::handled();
  // Checked before decoding, so another command's payload is never read as `replyType`.
  if (head->cmdId != expected) {
    PelkoLog::info("回复命令不符:" + toString(head->cmdId));
    return ReplyOutcome::failed();
  }
  auto message = newMessage(replyType);
  if (!message || !proto_codec::decodeInto(*message, replyPayload(frame))) {
    PelkoLog::info("回复解析失败");
    return ReplyOutcome::failed();
  }
  if (!success(*message)) return ReplyOutcome::failed();
  return ReplyOutcome::handled();
}

}  // namespace pelko
