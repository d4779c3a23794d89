// A file-transfer link straight to a WatchFileReceiver, without the BLE
// central in between: for tests of the transfer's state machine and for the
// benchmarks.
//
// Every frame the transfer writes reaches the receiver as a later task on the
// loop; every reply of the receiver reaches PelkoUploadNotice as a later task.
// With AirTime set, the link models BLE air time: each connection interval
// carries at most `packetsPerInterval` packets (in both directions), a write
// completes when its packet goes on air, and a packet longer than MTU - 3
// bytes fails. Without it the link has no latency at all.
//
// Switches: disconnect (writes fail, replies are lost), fail the next writes.
// Loop thread only; the link must outlive the transfer that uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "logic/upload/upload_link.h"
#include "platform/clock.h"
#include "sim/watch_file_receiver.h"

namespace pelko::sim {

struct AirTime {
  Duration connectionInterval = std::chrono::microseconds(7500);
  int packetsPerInterval = 6;
  int mtu = 247;
  // Bytes one packet carries: MTU - 3.
  std::uint64_t packetCapacity() const { return mtu > 3 ? static_cast<std::uint64_t>(mtu - 3) : 0; }
};

class FileTransferLink final : public UploadLink {
 public:
  explicit FileTransferLink(FileReceiverOptions options = {}, std::optional<AirTime> air = std::nullopt);
  ~FileTransferLink() override;
  FileTransferLink(const FileTransferLink&) = delete;
  FileTransferLink& operator=(const FileTransferLink&) = delete;

  WatchFileReceiver& receiver() { return receiver_; }

  bool isWatchConnected() const override { return connected_; }
  Future<bool> writeFrame(const Bytes& frame) override;

  void setConnected(bool connected) { connected_ = connected; }
  // The next `count` writes fail (the frame is not delivered).
  void failNextWrites(int count) { failWrites_ = count; }

  const std::vector<Bytes>& writtenFrames() const { return written_; }
  std::uint64_t writtenBytes() const { return writtenBytes_; }
  void keepFrames(bool keep) { keepFrames_ = keep; }

 private:
  // The moment the next packet can go on air (and books it).
  TimePoint bookSlot();
  bool sendReply(std::vector<std::uint8_t> reply);

  WatchFileReceiver receiver_;
  std::optional<AirTime> air_;
  bool connected_ = true;
  int failWrites_ = 0;
  bool keepFrames_ = true;
  std::vector<Bytes> written_;
  std::uint64_t writtenBytes_ = 0;
  // Air-time bookkeeping: the interval being filled and its packets.
  TimePoint slotStart_{};
  int slotPackets_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelko::sim
