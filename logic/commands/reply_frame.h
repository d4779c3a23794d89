// The reply side shared by the commands: result code first, then the payload
// as the command waits for it.
//
// handleParsedReply runs the frame parser: a head whose result code is not 0
// calls `failure` with the code's text (also when the payload does not parse);
// a frame that does not parse, a reply for another command id, or a reply
// that `success` rejects gives ReplyOutcome::failed ("数据错误"), which the
// reply dispatcher turns into the command's failure. handleMergedReply does
// the same without the parser: the payload (bytes 11 up to the frame's last
// two) is decoded into a new message of `replyType` (an empty payload gives
// the empty message). Nothing here throws; loop thread only (the parser logs).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "logic/link/head_model.h"
#include "logic/link/pelko_global_notice.h"
#include "logic/link/pelko_parsiong.h"

namespace google::protobuf {
class Descriptor;
class Message;
}  // namespace google::protobuf

namespace pelko {

using FailureText = std::function<void(const std::string& text)>;

// A new, empty message of `type` (null for a null type).
std::unique_ptr<google::protobuf::Message> newMessage(const google::protobuf::Descriptor* type);

// Bytes 11 up to, not including, the last two; empty for 13 bytes or fewer.
std::span<const std::uint8_t> replyPayload(std::span<const std::uint8_t> frame);

ReplyOutcome handleParsedReply(const Bytes& frame, CmdId expected, const FailureText& failure,
                               const std::function<bool(const HeadModel&, const ParsedReply&)>& success);

ReplyOutcome handleMergedReply(const Bytes& frame, CmdId expected, const google::protobuf::Descriptor* replyType,
                               const FailureText& failure,
                               const std::function<bool(const google::protobuf::Message&)>& success);

}  // namespace pelko
