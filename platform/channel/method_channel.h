// Method calls over the binary messenger, with the standard codec.
//
// A MethodChannel is a name on one end of a messenger. invokeMethod() sends a
// call (method name and one argument); without a reply callback it keeps no
// state anywhere and the other side's answer is dropped; with one, the reply
// arrives once, later, on the caller's side (an undecodable reply arrives as
// an error with code "channel-error"). setMethodCallHandler() installs the
// handler of calls arriving on this channel's name on this end; a call for a
// name without handler is reported to the messenger's diagnostics and
// answered not implemented. Bytes that are no method call are reported and
// answered with an error "channel-error".
//
// A MethodChannel object is a thin handle: the handler stays installed on the
// messenger when the object goes away, until it is replaced or removed. The
// messenger must outlive every use of the handle.
//
// MethodResult completes once: success (a value, or none), error (code,
// message, details) or not implemented. A second completion is ignored and
// reported. A result destroyed without completion completes as success with
// no value. A result may be completed on any thread of its side, at once or
// later.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/channel/binary_messenger.h"
#include "platform/channel/standard_codec.h"
#include "platform/channel/value.h"

namespace pelko::channel {

class MethodResult {
 public:
  using Complete = std::function<void(MethodReply reply)>;
  // `complete` receives the one completion; `diagnostics` (optional) hears of
  // a second one. `method` names the call in those lines.
  explicit MethodResult(Complete complete, Diagnostics diagnostics = {}, std::string method = {});
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;
  virtual ~MethodResult();

  void success(Value value = Value());
  void error(std::string code, std::string message = {}, Value details = Value());
  void notImplemented();
  bool completed() const { return done_; }

 private:
  void finish(MethodReply reply);

  Complete complete_;
  Diagnostics diagnostics_;
  std::string method_;
  bool done_ = false;
};

using MethodCallHandler =
    std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;
using MethodReplyHandler = std::function<void(MethodReply reply)>;

class MethodChannel {
 public:
  MethodChannel(BinaryMessenger& messenger, std::string name);

  const std::string& name() const { return name_; }
  BinaryMessenger& messenger() const { return messenger_; }

  // No reply wanted: nothing is kept on either side.
  void invokeMethod(const std::string& method, const Value& arguments = Value()) const;
  // The same for a call whose text argument was written into it (TextCall;
  // its method's name is in it).
  void invokeMethod(TextCall call) const;
  // The reply (success, error or not implemented) reaches `onReply` once,
  // later, on this side.
  void invokeMethod(const std::string& method, const Value& arguments,
                    MethodReplyHandler onReply) const;
  // Null removes the handler.
  void setMethodCallHandler(MethodCallHandler handler) const;

 private:
  BinaryMessenger& messenger_;
  std::string name_;
};

}  // namespace pelko::channel
