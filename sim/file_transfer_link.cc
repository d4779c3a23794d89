/*
 * Moves packets both ways between an upload and the receiver as event-loop tasks, checking the
 * connection once when a packet is accepted and again when it is delivered. Writes and replies
 * draw on one slot counter, so heavy reply traffic delays writes and the reverse. The tasks share
 * a life flag that the destructor clears, which turns packets still queued into no-ops.
 */
#include "sim/file_transfer_link.h"

#include <utility>

#include "logic/upload/pelko_upload_notice.h"
#include "platform/event_loop.h"
#include "platform/runtime.h"

namespace pelko::sim {

FileTransferLink::FileTransferLink(FileReceiverOptions options, std::optional<AirTime> air)
    : receiver_(options), air_(air) {
  receiver_.setSender([this](std::vector<std::uint8_t> reply) { return sendReply(std::move(reply)); });
  receiver_.setLinkDropper([this] { connected_ = false; });
}

// Queued tasks hold their own reference to the flag, so they can still read it once the link is
// gone.
FileTransferLink::~FileTransferLink() { *alive_ = false; }

TimePoint FileTransferLink::bookSlot() {
  EventLoop& loop = Runtime::current().loop();
  const TimePoint now = loop.now();
  if (!air_) return now;
  const Duration ci = air_->connectionInterval;
  if (slotStart_ + ci <= now) {  // a new interval begins at the next boundary after now
    slotStart_ = now;
    slotPackets_ = 0;
  }
  // In a burst with 6 packets per 7.5 ms, the 7th packet goes out 7.5 ms after the first and the
  // 13th after 15 ms, so slotStart_ may run ahead of now.
  if (slotPackets_ >= air_->packetsPerInterval) {
    slotStart_ += ci;
    slotPackets_ = 0;
  }
  ++slotPackets_;
  return slotStart_;
}

Future<bool> FileTransferLink::writeFrame(const Bytes& frame) {
  if (!connected_) return Future<bool>::ready(false);
  if (failWrites_ > 0) {
    --failWrites_;
    return Future<bool>::ready(false);
  }
  if (air_ && frame.size() > air_->packetCapacity()) return Future<bool>::ready(false);
  if (keepFrames_) written_.push_back(frame);
  writtenBytes_ += frame.size();
  EventLoop& loop = Runtime::current().loop();
  const TimePoint onAir = bookSlot();
  auto alive = alive_;
  auto deliver = [this, alive, frame] {
    if (!*alive || !connected_) return;
    receiver_.onPacket(frame);
  };
  if (onAir <= loop.now()) {
    loop.post(deliver);
    return Future<bool>::ready(true);
  }
  // done reports the packet leaving, so it gets true even if deliver found the link down.
  return CompleterExt::awaitFor<bool>([&](Completion<bool> done) {
    loop.schedule(onAir - loop.now(), [deliver, done] {
      deliver();
      done(true);
    });
  });
}

bool FileTransferLink::sendReply(std::vector<std::uint8_t> reply) {
  if (!connected_) return false;
  EventLoop& loop = Runtime::current().loop();
  const TimePoint onAir = bookSlot();
  auto alive = alive_;
  auto deliver = [this, alive, reply = std::move(reply)]() mutable {
    if (!*alive || !connected_) return;
    PelkoUploadNotice::instance().addTask(std::move(reply));
  };
  if (onAir <= loop.now()) {
    loop.post(std::move(deliver));
  } else {
    loop.schedule(onAir - loop.now(), std::move(deliver));
  }
  return true;
}

}  // namespace pelko::sim
