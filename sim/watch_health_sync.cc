/*
 * Answers the watch's time, health and sync commands from a set of generated health records. A
 * phone asks which kinds exist, asks for the total size, then starts and ends each kind; the end
 * of a delivered kind deletes its records. Encoded payloads are cached per kind and shared by the
 * size and start answers, so whatever changes the data or empties a kind must also drop the cache.
 * Handled requests are logged as exchanges, and configured faults can replace an answer or
 * suppress it.
 */
#include "sim/watch_health_sync.h"

#include <algorithm>

#include "proto/health.pb.h"
#include "proto/healthhead.pb.h"
#include "proto/time.pb.h"

namespace pelko::sim {

namespace {

constexpr CommandKey kTimeKey{2, 0};
constexpr CommandKey kHealthKey{14, 0};
constexpr CommandKey kSyncKey{14, 1};
constexpr std::uint8_t kInternalError = 3;

template <class M>
bool parse(M& message, const BleBytes& payload) {
  return message.ParseFromArray(payload.data(), static_cast<int>(payload.size()));
}

CommandReply replyWith(const google::protobuf::Message& message) {
  const std::string bytes = message.SerializeAsString();
  return CommandReply{BleBytes(bytes.begin(), bytes.end()), 0, true};
}

}  // namespace

WatchHealthSync::WatchHealthSync(SimulatedWatch& watch, HealthDataSet data, WatchHealthSyncOptions options)
    : watch_(watch), data_(std::move(data)), options_(std::move(options)) {
  // A time handler installed earlier keeps the command; onTime() then never runs, so time
  // exchanges and the last time are not recorded here. The flag also keeps the destructor from
  // removing that other handler.
  if (!watch_.hasHandler(kTimeKey)) {
    ownsTime_ = true;
    watch_.setHandler(kTimeKey, [this](const CommandRequest& r) { return onTime(r); });
  }
  watch_.setHandler(kHealthKey, [this](const CommandRequest& r) { return onHealth(r); });
  watch_.setHandler(kSyncKey, [this](const CommandRequest& r) { return onSync(r); });
}

// The installed handlers capture this object, so they have to go before it does.
WatchHealthSync::~WatchHealthSync() {
  *alive_ = false;
  if (ownsTime_) watch_.removeHandler(kTimeKey);
  watch_.removeHandler(kHealthKey);
  watch_.removeHandler(kSyncKey);
}

void WatchHealthSync::setData(HealthDataSet data) {
  data_ = std::move(data);
  // Cached payloads were encoded from the old records. Forgetting what was sent keeps a late end
  // request from deleting new records that were never delivered.
  payloads_.clear();
  sent_.clear();
}

void WatchHealthSync::failRequest(SyncRequest request, std::uint8_t resultCode, int kind) {
  // Kind -1 covers every kind of the request. A second code for the same request and kind replaces
  // the first, and matching does not use it up.
  results_[FaultKey{request, kind}] = resultCode;
}

void WatchHealthSync::silence(SyncRequest request, int kind) { silent_.insert(FaultKey{request, kind}); }

void WatchHealthSync::clearFaults() {
  results_.clear();
  silent_.clear();
  stalls_.clear();
  emptyKinds_.clear();
  // An emptied kind leaves its empty payload in the cache, so the cache has to be rebuilt from the
  // real data.
  payloads_.clear();
  swaps_.clear();
  announced_.reset();
  sizeErrorCode_ = 0;
}

// A negative kind counts the request for all kinds.
std::size_t WatchHealthSync::count(SyncRequest request, int kind) const {
  return static_cast<std::size_t>(std::count_if(exchanges_.begin(), exchanges_.end(), [&](const SyncExchange& e) {
    return e.request == request && (kind < 0 || e.kind == kind);
  }));
}

// The outer optional says whether a fault applies, the inner one whether there is a reply: set but
// empty means silence. The exact kind is tried before -1, and silence before a result code. With
// silence on -1 and a code on kind 3, kind 3 still gets its code.
std::optional<std::optional<CommandReply>> WatchHealthSync::fault(SyncRequest request, int kind) const {
  for (const FaultKey key : {FaultKey{request, kind}, FaultKey{request, -1}}) {
    if (silent_.count(key)) return std::optional<CommandReply>{};
    if (auto it = results_.find(key); it != results_.end()) {
      return std::optional<CommandReply>(CommandReply{{}, it->second, true});
    }
  }
  return std::nullopt;
}

std::optional<CommandReply> WatchHealthSync::onTime(const CommandRequest& request) {
  // Logged before decoding, so an unreadable time request counts too; the health and sync handlers
  // must decode first to know what to log.
  exchanges_.push_back({SyncRequest::time, -1});
  if (auto f = fault(SyncRequest::time, -1)) return *f;
  pelko::pb::time::protocol_device_time_operate op;
  if (!parse(op, request.payload)) return CommandReply{{}, kInternalError, true};
  if (op.operate() == pelko::pb::time::SET && op.has_time()) {
    const auto& t = op.time();
    lastTime_ = HealthMoment{static_cast<int>(t.year()), static_cast<int>(t.month()), static_cast<int>(t.day()),
                             static_cast<int>(t.hour()), static_cast<int>(t.minute()), static_cast<int>(t.second())};
  }
  return CommandReply{};
}

std::optional<CommandReply> WatchHealthSync::onHealth(const CommandRequest& request) {
  namespace hp = pelko::pb::health;
  hp::protocol_health_get_data_size_operate op;
  if (!parse(op, request.payload)) return CommandReply{{}, kInternalError, true};
  const bool inquire = op.operate() == pelko::pb::time::INQUIRE;
  // Any operation other than INQUIRE is treated as a size request.
  const SyncRequest kind = inquire ? SyncRequest::kinds : SyncRequest::size;
  exchanges_.push_back({kind, -1});
  if (auto f = fault(kind, -1)) return *f;

  if (inquire) {
    hp::protocol_health_get_data_size_inquire_reply reply;
    reply.set_operate(pelko::pb::time::INQUIRE);
    // Indexed by kind number; unknown kinds in the options are skipped. The reads below go up to
    // index 11, so kCount must be at least 12.
    std::vector<bool> flags(sync_kind::kCount, false);
    for (int k : options_.supportedKinds) {
      if (k >= 0 && k < sync_kind::kCount) flags[static_cast<std::size_t>(k)] = true;
    }
    reply.set_hear_rate_support(flags[0]);
    reply.set_stress_support(flags[1]);
    reply.set_spo2_support(flags[2]);
    reply.set_sleep_support(flags[3]);
    reply.set_exercise_support(flags[4]);
    reply.set_activity_support(flags[5]);
    reply.set_swim_support(flags[6]);
    reply.set_hrv_support(flags[7]);
    reply.set_noise_support(flags[8]);
    reply.set_body_energy_support(flags[9]);
    reply.set_respiratory_rate_support(flags[10]);
    reply.set_skin_temperature_support(flags[11]);
    return replyWith(reply);
  }

  std::uint64_t total = 0;
  // A kind listed twice is counted twice. Swapped payloads are not considered: the size is that of
  // the kind asked for.
  for (const auto& item : op.item()) {
    // Head, payload and the two bytes that end the watch's frames.
    total += kHeadSize + payloadOf(item.type()).size() + watch_.options().trailer.size();
  }
  // Keeps the computed total even when an announced size replaces it in the reply. Without a
  // replacement, the reply is capped at the largest 32-bit value.
  lastTotalSize_ = total;
  hp::protocol_health_get_data_size_set_reply reply;
  reply.set_operate(pelko::pb::time::SET);
  reply.set_total_size(announced_ ? *announced_
                                  : static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu)));
  reply.set_error_code(sizeErrorCode_);
  return replyWith(reply);
}

std::optional<CommandReply> WatchHealthSync::onSync(const CommandRequest& request) {
  namespace hh = pelko::pb::healthhead;
  hh::protocol_health_sync_head head;
  if (!parse(head, request.payload)) return CommandReply{{}, kInternalError, true};
  const int kind = head.sync_type();
  const bool start = head.sync_operate() == hh::START_SYNC;
  const SyncRequest what = start ? SyncRequest::start : SyncRequest::end;
  exchanges_.push_back({what, kind});
  // Comes before any state changes: a faulted start does not mark the kind as sent, and a faulted
  // end deletes nothing.
  if (auto f = fault(what, kind)) return *f;

  if (!start) {
    // Only a kind marked as sent loses its records. An end without a start, or a second end, is
    // answered the same way but deletes nothing.
    if (sent_.erase(kind)) {
      clearData(kind);
      delivered_.push_back(kind);
    }
    return CommandReply{};
  }

  const auto swap = swaps_.find(kind);
  const RecordBytes& payload = payloadOf(swap == swaps_.end() ? kind : swap->second);
  // Emptied or swapped kinds are not marked, because their own records were not what went out; the
  // end request then leaves those records in place.
  if (!emptyKinds_.count(kind) && swap == swaps_.end()) sent_.insert(kind);
  auto stall = stalls_.find(kind);
  // The usual case leaves framing to the watch. Only a stall or a gap between fragments needs the
  // frame built and split here, with the request's sequence number copied into its head.
  if (stall == stalls_.end() && (fragmentGap_ == Duration{} || !gapLoop_)) return CommandReply{payload, 0, true};

  // Part of the frame (then nothing more), or the pieces spread out in time.
  const std::size_t limit = stall == stalls_.end() ? SIZE_MAX : stall->second;
  WireHead wire;
  wire.sequence = request.head.sequence;
  wire.id = kSyncKey.id;
  wire.subId = kSyncKey.subId;
  const BleBytes frame = buildFrame(wire, payload, watch_.options().trailer);
  std::size_t sentBytes = 0;
  Duration at{};
  for (BleBytes& piece : splitFrame(frame, watch_.notificationSize())) {
    // Only whole pieces go out: with pieces of 20 bytes and a limit of 50, two are sent, since a
    // third would make 60.
    if (sentBytes + piece.size() > limit) break;
    sentBytes += piece.size();
    if (fragmentGap_ == Duration{} || !gapLoop_) {
      watch_.sendPacket(std::move(piece));
      continue;
    }
    // A scheduled piece may come due after this object is destroyed. The weak pointer has expired
    // by then, and the check must come before any use of the captured object.
    std::weak_ptr<bool> alive = alive_;
    gapLoop_->schedule(at, [this, alive, piece = std::move(piece)]() mutable {
      if (alive.lock()) watch_.sendPacket(std::move(piece));
    });
    // Pieces are spaced evenly: a gap of 20 ms schedules them at 0, 20, 40 ms and so on.
    at += fragmentGap_;
  }
  // No reply for the watch to send, as the pieces sent or scheduled above are the answer.
  return std::nullopt;
}

// Fills the cache ahead of time, so the first size or start request does not have to wait for the
// encoding.
void WatchHealthSync::prepareFrames() {
  for (int kind : options_.supportedKinds) payloadOf(kind);
}

// Encodes on first use. The returned reference is good only until the cache entry is dropped, so
// use it before clearing data or faults.
const RecordBytes& WatchHealthSync::payloadOf(int kind) {
  auto it = payloads_.find(kind);
  if (it == payloads_.end()) {
    const RecordBytes stream = emptyKinds_.count(kind) ? RecordBytes{} : encodeKind(data_, kind);
    it = payloads_.emplace(kind, dataFramePayload(kind, stream)).first;
  }
  return it->second;
}

void WatchHealthSync::clearData(int kind) {
  switch (kind) {
    case sync_kind::kHeartRate: data_.heartRate.clear(); break;
    case sync_kind::kStress: data_.stress.clear(); break;
    case sync_kind::kSpo2: data_.spo2.clear(); break;
    case sync_kind::kSleep: data_.sleep.clear(); break;
    case sync_kind::kWorkout: data_.workouts.clear(); break;
    case sync_kind::kActivity: data_.activity.clear(); break;
    case sync_kind::kHrv: data_.hrv.clear(); break;
    case sync_kind::kNoise: data_.noise.clear(); break;
    default: break;
  }
  // Without this, the next start would send the deleted records again from the cache.
  payloads_.erase(kind);
}

}  // namespace pelko::sim
