/*
 * Answers the commands written to a simulated Bluetooth LE peripheral as a device would, with
 * switches that spoil the answers. onWrite feeds command packets to the assembler; a complete
 * frame goes to handleRequest, which records it, collects the matching faults, runs the registered
 * handler, builds the reply frame and notifies it in pieces. Other packets go to the raw handler
 * or the file receiver. A link generation, raised on connect and on disconnect, ties delayed
 * replies to the link their request came in on. Replies and unprompted frames both leave through
 * sendPacket, which logs what was sent.
 */
#include "sim/simulated_watch.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "sim/simulated_central.h"

namespace pelko::sim {
namespace {

PeripheralConfig watchConfig(const WatchOptions& o) {
  PeripheralConfig c;
  c.identifier = o.identifier;
  c.name = o.name;
  c.maxMtu = o.maxMtu;
  c.advertising.name = o.name;
  c.advertising.serviceUuids = {kCommandServiceUuid};
  c.advertising.manufacturerData = o.manufacturerData;
  c.advertising.rssi = o.rssi;
  return c;
}

}  // namespace

WatchFault WatchFault::late(Duration delay) {
  WatchFault f;
  f.kind = Kind::late;
  f.delay = delay;
  return f;
}

WatchFault WatchFault::duplicate(int copies) {
  WatchFault f;
  f.kind = Kind::duplicate;
  f.copies = copies;
  return f;
}

WatchFault WatchFault::result(std::uint8_t code) {
  WatchFault f;
  f.kind = Kind::resultCode;
  f.resultCode = code;
  return f;
}

WatchFault WatchFault::corrupt() {
  WatchFault f;
  f.kind = Kind::corruptPayload;
  return f;
}

WatchFault WatchFault::truncate(std::size_t keepBytes, bool headClaimsFullLength) {
  WatchFault f;
  f.kind = Kind::truncatePayload;
  f.keepBytes = keepBytes;
  f.headClaimsFullLength = headClaimsFullLength;
  return f;
}

WatchFault WatchFault::dropLink() {
  WatchFault f;
  f.kind = Kind::dropLink;
  return f;
}

WatchFault WatchFault::split(std::size_t pieceSize) {
  WatchFault f;
  f.kind = Kind::split;
  f.pieceSize = pieceSize;
  return f;
}

// The base class is initialised first, so watchConfig reads the options before they are moved into
// options_.
SimulatedWatch::SimulatedWatch(SimulatedCentral& central, WatchOptions options)
    : SimulatedPeripheral(central, watchConfig(options)), options_(std::move(options)) {
  BleCharacteristicProperties write;
  write.write = true;
  write.writeWithoutResponse = true;
  BleCharacteristicProperties notifying;
  notifying.notify = true;
  addService(GattServiceSpec{kCommandServiceUuid,
                             {GattCharacteristicSpec{kWriteCharacteristicUuid, write},
                              GattCharacteristicSpec{kNotifyCharacteristicUuid, notifying}}});
  if (options_.heartRateService) offerHeartRate(options_.heartRate);
  fileReceiver_.attach([this](BleBytes reply) { return sendPacket(std::move(reply)); }, [this] { dropLink(); });
}

SimulatedWatch::~SimulatedWatch() = default;

BleCharacteristic SimulatedWatch::writeCharacteristic() const {
  const auto* spec = findCharacteristic(kCommandServiceUuid, kWriteCharacteristicUuid);
  return BleCharacteristic{identifier(), kCommandServiceUuid, kWriteCharacteristicUuid, spec->properties};
}

BleCharacteristic SimulatedWatch::notifyCharacteristic() const {
  const auto* spec = findCharacteristic(kCommandServiceUuid, kNotifyCharacteristicUuid);
  return BleCharacteristic{identifier(), kCommandServiceUuid, kNotifyCharacteristicUuid, spec->properties};
}

// An empty function removes the entry, so the command gets options_.unsupportedResult again
// instead of a call to an empty std::function, which would throw.
void SimulatedWatch::setHandler(CommandKey key, CommandHandler handler) {
  if (handler) {
    handlers_[key] = std::move(handler);
  } else {
    handlers_.erase(key);
  }
}

SimulatedWatch::FaultId SimulatedWatch::addFault(WatchFault fault) {
  // An id is used up even when the fault has no replies left to spoil; such a fault is not stored,
  // and removing its id does nothing.
  const FaultId id = nextFault_++;
  if (fault.remaining != 0) faults_.emplace(id, std::move(fault));
  return id;
}

void SimulatedWatch::onConnected() {
  // The generation also goes up on disconnect: a reply scheduled in generation 1 finds 2 after the
  // link drops and 3 after a reconnect, and is discarded either way. The reset keeps half a frame
  // of the old link from joining the first packet of the new one.
  ++linkGeneration_;
  assembler_.reset();
}

void SimulatedWatch::onDisconnected() {
  ++linkGeneration_;
  assembler_.reset();
}

void SimulatedWatch::onWrite(const std::string& serviceUuid, const std::string& characteristicUuid,
                             const BleBytes& value) {
  if (serviceUuid != kCommandServiceUuid || characteristicUuid != kWriteCharacteristicUuid) return;
  if (keepPackets_) written_.push_back(value);
  if (!value.empty() && isCommandFrameByte(value[0])) {
    if (std::optional<Frame> frame = assembler_.feed(value)) handleRequest(std::move(*frame));
    return;
  }
  // The file receiver is asked only while no raw handler is set, so a raw handler takes over file
  // transfers as well.
  if (!rawHandler_ && fileReceiver_.onPacket(value)) return;  // file transfers
  if (rawHandler_) {
    auto handler = rawHandler_;  // a handler may replace itself
    handler(value);
  }
}

// Merges the matching faults in id order: delays and extra copies add up, while for a result code,
// truncation or split the last one wins. Duplicates of 2 and 1 give 3 extra copies, so the reply
// goes out 4 times. A match uses up one count of a limited fault, even when another fault silences
// the reply.
SimulatedWatch::Effects SimulatedWatch::takeEffects(CommandKey key) {
  Effects fx;
  for (auto it = faults_.begin(); it != faults_.end();) {
    WatchFault& f = it->second;
    if (f.command && *f.command != key) {
      ++it;
      continue;
    }
    switch (f.kind) {
      case WatchFault::Kind::silence: fx.silence = true; break;
      case WatchFault::Kind::late: fx.delay += f.delay; break;
      case WatchFault::Kind::duplicate: fx.copies += std::max(0, f.copies); break;
      case WatchFault::Kind::resultCode: fx.result = f.resultCode; break;
      case WatchFault::Kind::corruptPayload: fx.corrupt = true; break;
      case WatchFault::Kind::truncatePayload:
        fx.keepBytes = f.keepBytes;
        fx.headClaimsFullLength = f.headClaimsFullLength;
        break;
      case WatchFault::Kind::dropLink: fx.dropLink = true; break;
      case WatchFault::Kind::split: fx.pieceSize = f.pieceSize; break;
    }
    if (f.remaining > 0 && --f.remaining == 0) {
      it = faults_.erase(it);
    } else {
      ++it;
    }
  }
  return fx;
}

void SimulatedWatch::handleRequest(Frame frame) {
  requests_.push_back(CommandRequest{frame.head, std::move(frame.payload)});
  const CommandRequest& request = requests_.back();
  const CommandKey key = request.key();
  const Effects fx = takeEffects(key);
  // Dropping the link and silence both end the request before the handler runs, so the handler's
  // state does not change. For a late reply the handler runs now and only the sending waits.
  if (fx.dropLink) {
    dropLink();
    return;
  }
  if (fx.silence) return;

  std::optional<CommandReply> reply;
  auto it = handlers_.find(key);
  if (it == handlers_.end()) {
    reply = CommandReply{{}, options_.unsupportedResult, true};
  } else {
    CommandHandler handler = it->second;  // a handler may replace itself
    const CommandRequest copy = request;  // requests_ may grow meanwhile
    try {
      reply = handler(copy);
    } catch (const std::exception&) {
      reply = CommandReply{{}, 3, true};
    } catch (...) {
      reply = CommandReply{{}, 3, true};
    }
  }
  if (!reply) return;

  if (fx.result) reply->result = *fx.result;
  if (fx.corrupt) {
    for (std::uint8_t& b : reply->payload) b = static_cast<std::uint8_t>(~b);
  }
  WireHead head;
  head.type = kTypeStart;
  head.sequence = static_cast<std::uint8_t>(request.head.sequence | (options_.markReplySequence ? 0x80 : 0x00));
  head.id = key.id;
  head.subId = key.subId;
  head.result = reply->result;
  const BleBytes trailer = reply->trailer ? options_.trailer : BleBytes{};
  BleBytes bytes;
  // Truncation applies only when it shortens the payload. With 20 payload bytes, 5 kept and a head
  // of 11, the claiming head says 31 while 16 bytes and the trailer are sent. That frame is put
  // together by hand to keep the full length in the head.
  if (fx.keepBytes && *fx.keepBytes < reply->payload.size()) {
    const BleBytes shortPayload(reply->payload.begin(),
                                reply->payload.begin() + static_cast<std::ptrdiff_t>(*fx.keepBytes));
    if (fx.headClaimsFullLength) {
      head.length = static_cast<std::uint32_t>(reply->payload.size() + kHeadSize);
      head.appendTo(bytes);
      bytes.insert(bytes.end(), shortPayload.begin(), shortPayload.end());
      bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    } else {
      bytes = buildFrame(head, shortPayload, trailer);
    }
  } else {
    bytes = buildFrame(head, reply->payload, trailer);
  }
  std::size_t pieceSize = notificationSize();
  if (fx.pieceSize > 0) pieceSize = std::min(pieceSize, fx.pieceSize);
  std::vector<BleBytes> pieces = splitFrame(bytes, pieceSize);
  const int copies = 1 + fx.copies;
  if (fx.delay <= Duration::zero()) {
    for (int i = 0; i < copies; ++i) sendPieces(pieces);
    return;
  }
  const std::uint64_t generation = linkGeneration_;
  loop().schedule(fx.delay, life_.guard([this, generation, copies, pieces = std::move(pieces)]() {
    if (generation != linkGeneration_) return;
    for (int i = 0; i < copies; ++i) sendPieces(pieces);
  }));
}

void SimulatedWatch::sendPieces(const std::vector<BleBytes>& pieces) {
  bool all = true;
  // sendPacket stands before && so that the remaining pieces are still tried after one fails. A
  // copy counts in repliesSent_ only when all its pieces went out.
  for (const BleBytes& piece : pieces) all = sendPacket(piece) && all;
  if (all) ++repliesSent_;
}

// Unlike replies, these frames pass no faults and do not count in repliesSent_.
bool SimulatedWatch::sendFrame(CommandKey key, std::uint8_t sequence, const BleBytes& payload, FrameOptions options) {
  WireHead head;
  head.sequence = sequence;
  head.id = key.id;
  head.subId = key.subId;
  head.result = options.result;
  const BleBytes bytes = buildFrame(head, payload, options.trailer ? options_.trailer : BleBytes{});
  std::size_t pieceSize = notificationSize();
  if (options.pieceSize > 0) pieceSize = std::min(pieceSize, options.pieceSize);
  bool all = true;
  for (const BleBytes& piece : splitFrame(bytes, pieceSize)) all = sendPacket(piece) && all;
  return all;
}

bool SimulatedWatch::sendPacket(BleBytes packet) {
  if (!keepPackets_) return notify(kNotifyCharacteristicUuid, std::move(packet));
  // The copy is made before the packet is moved into notify, and logged only on success, so sent_
  // holds no refused packets.
  BleBytes copy = packet;
  const bool ok = notify(kNotifyCharacteristicUuid, std::move(packet));
  if (ok) sent_.push_back(std::move(copy));
  return ok;
}

}  // namespace pelko::sim
