/*
 * Puts method calls on top of a byte messenger by encoding calls and decoding their answers. An
 * incoming call is decoded, its Reply is wrapped into a MethodResult, and both go to the installed
 * handler; however that result ends, finish() passes on one reply, which is encoded and sent back.
 * An outgoing call with a callback receives the decoded reply, or an error when the bytes cannot
 * be read.
 */
#include "platform/channel/method_channel.h"

#include <exception>
#include <utility>

namespace pelko::channel {

MethodResult::MethodResult(Complete complete, Diagnostics diagnostics, std::string method)
    : complete_(std::move(complete)), diagnostics_(std::move(diagnostics)), method_(std::move(method)) {}

MethodResult::~MethodResult() {
  if (!done_) finish(MethodReply::success());
}

void MethodResult::success(Value value) { finish(MethodReply::success(std::move(value))); }

void MethodResult::error(std::string code, std::string message, Value details) {
  finish(MethodReply::error(std::move(code), std::move(message), std::move(details)));
}

void MethodResult::notImplemented() { finish(MethodReply::notImplemented()); }

void MethodResult::finish(MethodReply reply) {
  if (done_) {
    if (diagnostics_) {
      diagnostics_("the result of \"" + method_ + "\" was completed twice; the second was ignored");
    }
    return;
  }
  // Set before the callback runs, so a completion made from inside it counts as the second. The
  // callback is moved to a local because it may destroy this object; no member is touched
  // afterwards. done_ is a plain bool, so completions must not overlap between threads.
  done_ = true;
  Complete complete = std::move(complete_);
  complete_ = nullptr;
  if (complete) complete(std::move(reply));
}

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

void MethodChannel::invokeMethod(const std::string& method, const Value& arguments) const {
  messenger_.send(name_, encodeMethodCall(method, arguments));
}

void MethodChannel::invokeMethod(TextCall call) const { messenger_.send(name_, std::move(call).finish()); }

void MethodChannel::invokeMethod(const std::string& method, const Value& arguments,
                                 MethodReplyHandler onReply) const {
  // Wrapped in the lambda below, a null callback would look like a real one to the messenger and
  // be called when the reply came.
  if (!onReply) {
    invokeMethod(method, arguments);
    return;
  }
  messenger_.send(name_, encodeMethodCall(method, arguments),
                  [onReply = std::move(onReply)](std::vector<std::uint8_t> bytes) {
                    DecodeError error;
                    if (auto reply = decodeReply(std::move(bytes), &error)) {
                      onReply(std::move(*reply));
                    } else {
                      onReply(MethodReply::error("channel-error", "undecodable reply: " + error.message));
                    }
                  });
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
  if (!handler) {
    messenger_.setMessageHandler(name_, nullptr);
    return;
  }
  // The handler captures these instead of this, since it stays installed after the handle is gone.
  BinaryMessenger* messenger = &messenger_;
  std::string name = name_;
  messenger_.setMessageHandler(
      name_, [messenger, name, handler = std::move(handler)](std::vector<std::uint8_t> message,
                                                              BinaryMessenger::Reply reply) {
        DecodeError error;
        std::optional<MethodCall> call = decodeMethodCall(std::move(message), &error);
        if (!call) {
          messenger->diagnostic("an undecodable call on \"" + name + "\": " + error.message);
          reply(encodeReply(MethodReply::error("channel-error", error.message)));
          return;
        }
        auto result = std::make_unique<MethodResult>(
            [reply = std::move(reply)](MethodReply r) { reply(encodeReply(r)); },
            [messenger](std::string_view line) { messenger->diagnostic(line); }, call->method);
        // If the handler throws while it still owns the result, unwinding destroys it and the
        // caller receives success with no value.
        handler(*call, std::move(result));
      });
}

}  // namespace pelko::channel
