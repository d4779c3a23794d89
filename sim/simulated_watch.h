// The simulated watch: a peripheral that speaks the device side of the
// command link.
//
// It advertises its name, the command service and manufacturer data, and
// offers the command service 00000ff0-0000-1000-8000-00805f9b34fb with a
// write characteristic (write without response, UUID containing "0001") and a
// notify characteristic (UUID containing "0002"); optionally also the Heart
// Rate service (0x180D) beside it.
//
// What is written to the write characteristic is reassembled into command
// frames (FrameAssembler). A complete request goes to the handler registered
// for its (id, sub-id); a handler gets the request's head and payload and
// returns the reply's payload and result code (or nothing: no reply, e.g.
// when it answers later through sendFrame). A command without a handler is
// answered with result code 1 (command id not supported) and no payload.
// Replies carry the reply head (type C1, the request's sequence, id and
// sub-id, length payload + 11, the result) and the watch's two trailing
// bytes, and are notified in pieces of at most the notification size
// (MTU - 3). Packets whose first byte is not a command frame type (the
// file-transfer frames) go to the raw packet handler.
//
// Fault switches (WatchFault) change the replies of the commands they match:
// silence, a late answer, duplicates, a result code, a corrupted or truncated
// payload, a link drop instead of the answer, and splitting into smaller
// pieces. Refusing notifications and the other link faults are the
// peripheral's (SimulatedPeripheral).
//
// Used on the loop's thread only; handlers run inside the central's tasks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/frame_codec.h"
#include "sim/simulated_peripheral.h"
#include "sim/watch_file_receiver.h"

namespace pelko::sim {

inline constexpr char kCommandServiceUuid[] = "00000ff0-0000-1000-8000-00805f9b34fb";
inline constexpr char kWriteCharacteristicUuid[] = "00000001-0000-1000-8000-00805f9b34fb";
inline constexpr char kNotifyCharacteristicUuid[] = "00000002-0000-1000-8000-00805f9b34fb";

struct WatchOptions {
  std::string identifier = "D3A4F1B2-6C7E-4A59-8B10-2E3F4A5B6C7D";
  std::string name = "Pelko Watch";
  int rssi = -58;
  // 0xFFFF: the manufacturer identifier reserved for tests.
  std::vector<std::pair<std::uint16_t, BleBytes>> manufacturerData = {
      {0xFFFF, {0x50, 0x4B, 0x01, 0x02, 0x03, 0x04}}};
  int maxMtu = 247;
  // Also offer (and advertise) the Heart Rate service.
  bool heartRateService = false;
  HeartRateOptions heartRate;
  // The two bytes that end each frame the watch sends.
  BleBytes trailer = {0x00, 0x00};
  // Set bit 7 of the sequence byte of replies.
  bool markReplySequence = false;
  // Result code of the answer to a command without a handler.
  std::uint8_t unsupportedResult = 1;
};

struct CommandRequest {
  WireHead head;
  BleBytes payload;
  CommandKey key() const { return head.key(); }
};

struct CommandReply {
  BleBytes payload;
  std::uint8_t result = 0;
  bool trailer = true;  // end the frame with the two trailing bytes
};

// Returns the reply, or nullopt for no reply. An exception is answered with
// result code 3 (internal error).
using CommandHandler = std::function<std::optional<CommandReply>(const CommandRequest&)>;

struct WatchFault {
  enum class Kind { silence, late, duplicate, resultCode, corruptPayload, truncatePayload, dropLink, split };

  Kind kind = Kind::silence;
  std::optional<CommandKey> command;  // only replies to this command; all when unset
  int remaining = -1;                 // replies it still applies to; negative: no limit
  Duration delay{};                   // late
  int copies = 1;                     // duplicate: extra copies of the reply
  std::uint8_t resultCode = 0;        // resultCode: the head's result byte
  std::size_t keepBytes = 0;          // truncate: payload bytes kept
  bool headClaimsFullLength = true;   // truncate: the head keeps the full length
  std::size_t pieceSize = 0;          // split: bytes per notification (at least 3)

  // No reply at all.
  static WatchFault silence() { return WatchFault{}; }
  // The reply `delay` later (lost when the link goes meanwhile).
  static WatchFault late(Duration delay);
  // The reply, then `copies` more identical copies.
  static WatchFault duplicate(int copies = 1);
  // The reply with this result code (payload as the handler gave it).
  static WatchFault result(std::uint8_t code);
  // Every payload byte inverted; the length stays right.
  static WatchFault corrupt();
  // Only the first `keepBytes` payload bytes. With headClaimsFullLength the
  // head still counts the whole payload (the frame never completes);
  // otherwise the head matches the short payload.
  static WatchFault truncate(std::size_t keepBytes, bool headClaimsFullLength = true);
  // The watch drops the link instead of answering.
  static WatchFault dropLink();
  // The reply in pieces of `pieceSize` bytes (when below the notification size).
  static WatchFault split(std::size_t pieceSize);

  WatchFault& only(CommandKey key) {
    command = key;
    return *this;
  }
  WatchFault& only(std::uint8_t id, std::uint8_t subId = 0) { return only(CommandKey{id, subId}); }
  WatchFault& times(int n) {
    remaining = n;
    return *this;
  }
};

// How sendFrame frames what the watch sends on its own.
struct FrameOptions {
  std::uint8_t result = 0;
  bool trailer = true;
  std::size_t pieceSize = 0;  // 0: the notification size
};

class SimulatedWatch : public SimulatedPeripheral {
 public:
  using FaultId = std::uint64_t;

  explicit SimulatedWatch(SimulatedCentral& central, WatchOptions options = {});
  ~SimulatedWatch() override;

  const WatchOptions& options() const { return options_; }
  // Handles of its two command characteristics, as discovery returns them.
  BleCharacteristic writeCharacteristic() const;
  BleCharacteristic notifyCharacteristic() const;

  // --- Commands --------------------------------------------------------------
  void setHandler(CommandKey key, CommandHandler handler);
  void setHandler(std::uint8_t id, std::uint8_t subId, CommandHandler handler) {
    setHandler(CommandKey{id, subId}, std::move(handler));
  }
  void removeHandler(CommandKey key) { handlers_.erase(key); }
  bool hasHandler(CommandKey key) const { return handlers_.count(key) != 0; }
  // The device side of file transfers (frames 0xD1 to 0xD5), while no raw
  // packet handler is set.
  WatchFileReceiver& fileReceiver() { return fileReceiver_; }
  // Receives every written packet that is not a command frame piece.
  void setRawPacketHandler(std::function<void(const BleBytes&)> handler) { rawHandler_ = std::move(handler); }

  // --- Faults ----------------------------------------------------------------
  FaultId addFault(WatchFault fault);
  void removeFault(FaultId id) { faults_.erase(id); }
  void clearFaults() { faults_.clear(); }
  std::size_t activeFaults() const { return faults_.size(); }

  // --- Sending on its own ----------------------------------------------------
  // Frames and notifies a frame (notices, data); false when it could not be
  // sent (link down, notifications off).
  bool sendFrame(CommandKey key, std::uint8_t sequence, const BleBytes& payload, FrameOptions options = {});
  // Notifies one raw packet on the notify characteristic.
  bool sendPacket(BleBytes packet);

  // --- Observation -------------------------------------------------------------
  const std::vector<CommandRequest>& requests() const { return requests_; }
  const std::vector<BleBytes>& writtenPackets() const { return written_; }
  const std::vector<BleBytes>& sentPackets() const { return sent_; }
  // Written and sent packets are kept for the observers above; a benchmark
  // that measures the phone's side turns that off.
  void keepPackets(bool keep) { keepPackets_ = keep; }
  std::size_t repliesSent() const { return repliesSent_; }
  std::size_t droppedPieces() const { return assembler_.dropped(); }

 protected:
  void onConnected() override;
  void onDisconnected() override;
  void onWrite(const std::string& serviceUuid, const std::string& characteristicUuid, const BleBytes& value) override;

 private:
  struct Effects {
    bool silence = false;
    bool dropLink = false;
    Duration delay{};
    int copies = 0;
    std::optional<std::uint8_t> result;
    bool corrupt = false;
    std::optional<std::size_t> keepBytes;
    bool headClaimsFullLength = true;
    std::size_t pieceSize = 0;
  };

  Effects takeEffects(CommandKey key);
  void handleRequest(Frame frame);
  void sendPieces(const std::vector<BleBytes>& pieces);

  WatchOptions options_;
  std::map<CommandKey, CommandHandler> handlers_;
  std::function<void(const BleBytes&)> rawHandler_;
  std::map<FaultId, WatchFault> faults_;
  FaultId nextFault_ = 1;
  FrameAssembler assembler_;
  WatchFileReceiver fileReceiver_;
  std::uint64_t linkGeneration_ = 0;
  std::vector<CommandRequest> requests_;
  std::vector<BleBytes> written_;
  std::vector<BleBytes> sent_;
  bool keepPackets_ = true;
  std::size_t repliesSent_ = 0;
  LifeToken life_;
};

}  // namespace pelko::sim
