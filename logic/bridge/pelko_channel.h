// The logic side's end of the host channel "com.vorlane.app/sdk".
//
// One PelkoChannel per engine (a Runtime instance, _getInstance()). Creating
// it installs the request dispatcher on the engine's messenger, writes the
// start-up console line, creates the device manager and registers itself as
// its first connection-status listener; the manager's first report (unconnected
// with the last-bound watch's name, or none) is then the first answer the
// host receives.
//
// The dispatcher prints each request's method name to the console, looks the
// name up exactly (case-sensitive) among the 74 request names, runs the
// handler with the call's argument and completes the call at once with no
// value. No request is answered through its call result: every answer is a
// later call on the same channel ("success", "failure", "failureArgument",
// "progress", "devices", "connect", "listenDeviceState", or the request's own
// name with reply bytes or a stored-data envelope), sent without waiting for
// its result. A handler that cannot read its argument (bind or upload text
// that is no JSON, message bytes that do not decode) completes the call with
// an error result instead; an unknown name runs nothing.
//
// Every status report of the link is forwarded as "listenDeviceState"
// {"status": position, "deviceName": name}, an absent name as the text
// "null". Pairing and authorisation codes are never printed or logged.
//
// Loop thread only. The handlers keep no state; their callbacks hold the
// channel by pointer (it lives as long as its Runtime).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "logic/link/pelko_listen.h"
#include "platform/channel/method_channel.h"
#include "platform/channel/value.h"

namespace pelko {

class Runtime;

class PelkoChannel final : public PelkoBlueConnectionStatusListen, public PelkoSyncTypeListen {
 public:
  static constexpr char kChannelName[] = "com.vorlane.app/sdk";
  static constexpr char kStartLine[] = "PelkoChannel: com.vorlane.app/sdk ready";
  // The number of request names the dispatcher serves.
  static constexpr std::size_t kRequestCount = 74;

  // What a handler reports to the dispatcher: none, or the error result the
  // call completes with.
  struct HandlerError {
    std::string code;
    std::string message;
  };
  using HandlerResult = std::optional<HandlerError>;
  using Value = channel::Value;

  static PelkoChannel& _getInstance();
  static PelkoChannel& instance() { return _getInstance(); }

  // The request names in the dispatcher's order of comparison.
  static std::string_view requestName(std::size_t index);

  // The call handler installed on the channel.
  void _handleMessage(const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result);
  // Runs the handler of `method` with `argument`; false when no request has
  // that name.
  bool dispatch(const std::string& method, const Value& argument, HandlerResult& outcome);

  void pelkoBlueConnectionStatusListen(ConnectionStatus status,
                                       const std::optional<std::string>& deviceName) override;

  // --- Answers (sent, never waited for) -------------------------------------
  void invoke(const std::string& name, Value argument);
  // An answer whose text was written straight into its call.
  void invoke(channel::TextCall call);
  // How many answers this channel has sent (tests compare it with what the
  // host received).
  std::uint64_t answersSent() const { return answersSent_; }
  void success(const std::string& key);
  void failure(const std::string& key);
  void failureArgument(std::int64_t code, const std::string& message, const std::string& key);

  // --- Handlers of the link, binding and task requests ------------------------
  HandlerResult scan(const Value& argument);
  HandlerResult connect(const Value& argument);
  HandlerResult disconnect();
  HandlerResult autoConnect(const Value& argument);
  HandlerResult authorization(const Value& argument);
  HandlerResult bindingDevice(const Value& argument);
  HandlerResult setSystem(const Value& argument);
  HandlerResult syncTime();
  HandlerResult sync();
  HandlerResult upload(const Value& argument);

  // --- Stored-data requests -------------------------------------------------------
  // The six date-range requests, by table.
  HandlerResult rangeRequest(const std::string& name, const Value& argument);
  HandlerResult getSportRecord(const Value& argument);
  HandlerResult getSportDetails(const Value& argument);
  HandlerResult getSportTimeData(const Value& argument);
  HandlerResult delSportRecord(const Value& argument);

  PelkoChannel(const PelkoChannel&) = delete;
  PelkoChannel& operator=(const PelkoChannel&) = delete;

 private:
  friend class Runtime;
  PelkoChannel();
  ~PelkoChannel() override;

  void print(std::string_view line) const;

  std::unique_ptr<channel::MethodChannel> channel_;
  std::uint64_t answersSent_ = 0;
};

}  // namespace pelko
