// The simulated watch's answers to the commands of the device protocol, from
// the state the watch keeps: its settings, its binding and its clock.
//
// Attach one to a SimulatedWatch; it installs a handler for every command it
// knows (and replaces one installed before). Requests are decoded as the
// protocol's request message of their command (a payload that does not decode
// is answered with result code 2); replies are the protocol's reply messages.
//
// Settings: an inquiry (operate INQUIRE, or a command without request
// message) is answered with the reply the watch holds for that command; a
// setting (any other verb, or a request without a verb) is answered with
// result code 0 and no payload, and every field of the request whose name the
// reply type also has is copied into the held reply (enum and integer fields
// convert by number), so a setting it was given is what it answers later.
// Health monitors are held per health type; a dial set becomes the dial shown
// and is listed, a dial deleted leaves the list. The last request of every
// command is kept (lastRequest) for the settings that have no inquiry.
//
// Binding: a bind (BIND_NORMAL) issues a new 16-byte authorisation code drawn
// from the seed and answers it with BIND_FLAG_SUCCESS. A pairing-code request
// issues a code and a pairing code (pairingCodeLength ASCII digits and a
// terminating 0) and
// answers both with BIND_FLAG_REQUEST; the second step (BIND_FLAG_SUCCESS)
// completes the binding with that code. A verification (BIND_ENCRYPTED)
// answers the issued code while bound; unbound (never bound, unbound, or
// forgetBinding()) it answers a fresh code that the phone cannot know, with
// BIND_FLAG_FAILED. BIND_REMOVE unbinds.
//
// Also: the device information (deviceInfo), the MTU command (the
// transfer size tranMtuSize; a SET keeps reconnectOperate), the time (SET
// keeps it, INQUIRE answers it) and the system command (restarts and power-offs
// are counted). Silence, late answers, result codes and the other faults are
// the SimulatedWatch's. Loop thread only; it must not outlive its watch.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "proto/deviceinfo.pb.h"
#include "proto/monitor.pb.h"
#include "proto/time.pb.h"
#include "sim/simulated_watch.h"

namespace google::protobuf {
class Descriptor;
class Message;
}  // namespace google::protobuf

namespace pelko::sim {

struct WatchCommandOptions {
  std::uint64_t seed = 20261221;
  std::uint32_t tranMtuSize = 244;
  std::size_t pairingCodeLength = 6;
  // Answer the device command without payload.
  bool emptyDeviceInfo = false;
  // The device information; a filled default when unset.
  std::optional<pb::deviceinfo::protocol_device_info> deviceInfo;
};

// The device information the simulated watch answers by default.
pb::deviceinfo::protocol_device_info defaultDeviceInfo();

class SimulatedWatchCommands {
 public:
  explicit SimulatedWatchCommands(SimulatedWatch& watch, WatchCommandOptions options = {});
  ~SimulatedWatchCommands();
  SimulatedWatchCommands(const SimulatedWatchCommands&) = delete;
  SimulatedWatchCommands& operator=(const SimulatedWatchCommands&) = delete;

  WatchCommandOptions& options() { return options_; }

  // --- Binding ---------------------------------------------------------------
  bool bound() const { return bound_; }
  // The authorisation code of the current binding (empty when unbound).
  const BleBytes& boundCode() const { return boundCode_; }
  // The pairing code of the last pairing-code request.
  const BleBytes& pairingCode() const { return pairingCode_; }
  // Every code the watch has sent: authorisation and pairing codes.
  const std::vector<BleBytes>& issuedCodes() const { return issued_; }
  // Drops the binding on the watch's side (as a reset would).
  void forgetBinding();

  // --- Other state -------------------------------------------------------------
  int restarts() const { return restarts_; }
  int powerOffs() const { return powerOffs_; }
  std::optional<bool> reconnectOperate() const { return reconnectOperate_; }
  const std::optional<pb::time::protocol_time>& time() const { return time_; }
  // The last request of a command, decoded; null when none came.
  const google::protobuf::Message* lastRequest(CommandKey key) const;
  // The reply the watch holds for a settings command (null when unknown).
  const google::protobuf::Message* heldReply(CommandKey key) const;

 private:
  struct Setting {
    const google::protobuf::Descriptor* request = nullptr;  // null: no request message
    const google::protobuf::Descriptor* reply = nullptr;    // null: no inquiry
    std::unique_ptr<google::protobuf::Message> held;
  };

  void install();
  void addSetting(CommandKey key, const google::protobuf::Descriptor* request,
                  const google::protobuf::Descriptor* reply);
  std::optional<CommandReply> answerSetting(CommandKey key, const CommandRequest& request);
  std::optional<CommandReply> answerBinding(const CommandRequest& request);
  std::optional<CommandReply> answerMonitor(const CommandRequest& request);
  BleBytes drawBytes(std::size_t count);
  BleBytes drawDigits(std::size_t count);
  void keepRequest(CommandKey key, std::unique_ptr<google::protobuf::Message> request);

  SimulatedWatch& watch_;
  WatchCommandOptions options_;
  std::mt19937_64 random_;
  std::map<CommandKey, Setting> settings_;
  std::map<CommandKey, std::unique_ptr<google::protobuf::Message>> lastRequests_;
  std::map<int, pb::monitor::protocol_health_monitor_inquire_reply> monitors_;
  bool bound_ = false;
  BleBytes boundCode_;
  BleBytes pendingCode_;
  BleBytes pairingCode_;
  std::vector<BleBytes> issued_;
  int restarts_ = 0;
  int powerOffs_ = 0;
  std::optional<bool> reconnectOperate_;
  std::optional<pb::time::protocol_time> time_;
};

}  // namespace pelko::sim
