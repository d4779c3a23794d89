// The simulated watch's side of the health sync.
//
// WatchHealthSync registers the watch's answers to the sync's requests on a
// SimulatedWatch and keeps the health data the watch has recorded:
//   time 2/0          SET: the clock is taken (lastTime) and acknowledged;
//                     registered only when the watch has no time handler yet
//   health 14/0       INQUIRE: the supported kinds as twelve flags;
//                     SET (one item per kind): the total size, i.e. the bytes
//                     of every requested kind's data frame as it will arrive
//                     (head, payload, the two trailing bytes), error code 0
//   healthSync 14/1   START_SYNC for a kind: one data frame (two-byte length,
//                     protocol_health_sync_head_reply, the kind's record
//                     stream; see health_record_encoder.h), empty stream for
//                     a kind without data; END_SYNC: the watch deletes what it
//                     sent for the kind and counts it as delivered; a kind
//                     with nothing sent since its start is left alone
// Fault switches: a result code on one request (optionally of one kind), an
// error code in the size answer, silence instead of one answer, a data frame
// cut off after some bytes (the rest never comes), a kind forced empty. Each
// fault lasts until cleared.
//
// The object must outlive neither its watch nor be moved; destroying it
// removes the handlers it registered. Loop thread only, like the watch.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "sim/health_data_generator.h"
#include "sim/health_record_encoder.h"
#include "sim/simulated_watch.h"

namespace pelko::sim {

enum class SyncRequest { time, kinds, size, start, end };

struct WatchHealthSyncOptions {
  // The kinds the watch reports as supported (sync-type numbers).
  std::vector<int> supportedKinds = {sync_kind::kHeartRate, sync_kind::kStress,   sync_kind::kSpo2,
                                     sync_kind::kSleep,     sync_kind::kWorkout,  sync_kind::kActivity,
                                     sync_kind::kHrv,       sync_kind::kNoise};
};

struct SyncExchange {
  SyncRequest request = SyncRequest::time;
  int kind = -1;  // start and end only
};

class WatchHealthSync {
 public:
  WatchHealthSync(SimulatedWatch& watch, HealthDataSet data = {}, WatchHealthSyncOptions options = {});
  ~WatchHealthSync();
  WatchHealthSync(const WatchHealthSync&) = delete;
  WatchHealthSync& operator=(const WatchHealthSync&) = delete;

  // What the watch still holds; replacing it offers those days again.
  const HealthDataSet& data() const { return data_; }
  void setData(HealthDataSet data);
  void setSupportedKinds(std::vector<int> kinds) { options_.supportedKinds = std::move(kinds); }
  // Encodes the data frames of every supported kind now rather than at the
  // size request (a benchmark keeps the watch's own work out of a sync).
  void prepareFrames();

  // --- Faults ---------------------------------------------------------------
  // The answer to `request` (of `kind`, any kind when -1) carries this result
  // code and no payload.
  void failRequest(SyncRequest request, std::uint8_t resultCode, int kind = -1);
  // The size answer carries this error code.
  void setSizeErrorCode(std::uint32_t code) { sizeErrorCode_ = code; }
  // No answer to `request` (of `kind`, any kind when -1).
  void silence(SyncRequest request, int kind = -1);
  // Only the first `bytes` bytes of the kind's data frame are sent.
  void stallKind(int kind, std::size_t bytes) { stalls_[kind] = bytes; }
  // The kind's data frame carries no records (its data stays on the watch).
  void emptyKind(int kind) {
    emptyKinds_.insert(kind);
    payloads_.erase(kind);
  }
  // The start request of `requested` is answered with the data frame of
  // `named` (the head message names `named`).
  void answerKindAs(int requested, int named) { swaps_[requested] = named; }
  // The pieces of every data frame go out `gap` apart on `loop` (the
  // central's loop; zero: at once).
  void setFragmentGap(EventLoop& loop, Duration gap) {
    gapLoop_ = &loop;
    fragmentGap_ = gap;
  }
  // The size answer announces this total instead of the real one.
  void announceSize(std::uint32_t total) { announced_ = total; }
  void clearFaults();

  // --- Observation ------------------------------------------------------------
  const std::vector<SyncExchange>& exchanges() const { return exchanges_; }
  std::size_t count(SyncRequest request, int kind = -1) const;
  // Kinds whose data the watch deleted after an end request, in order.
  const std::vector<int>& deliveredKinds() const { return delivered_; }
  std::uint64_t lastTotalSize() const { return lastTotalSize_; }
  // The clock the phone set last (year, month, day, hour, minute, second).
  const std::optional<HealthMoment>& lastTime() const { return lastTime_; }

 private:
  struct FaultKey {
    SyncRequest request;
    int kind;
    friend auto operator<=>(const FaultKey&, const FaultKey&) = default;
  };

  std::optional<CommandReply> onTime(const CommandRequest& request);
  std::optional<CommandReply> onHealth(const CommandRequest& request);
  std::optional<CommandReply> onSync(const CommandRequest& request);
  // The fault for (request, kind), if any: a result code or silence.
  std::optional<std::optional<CommandReply>> fault(SyncRequest request, int kind) const;
  const RecordBytes& payloadOf(int kind);
  void clearData(int kind);

  SimulatedWatch& watch_;
  HealthDataSet data_;
  WatchHealthSyncOptions options_;
  bool ownsTime_ = false;

  std::map<FaultKey, std::uint8_t> results_;
  std::set<FaultKey> silent_;
  std::map<int, std::size_t> stalls_;
  std::set<int> emptyKinds_;
  std::uint32_t sizeErrorCode_ = 0;
  std::map<int, int> swaps_;
  std::optional<std::uint32_t> announced_;
  Duration fragmentGap_{};
  EventLoop* gapLoop_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::map<int, RecordBytes> payloads_;  // data frame payloads, built once per data
  std::set<int> sent_;                   // kinds started since their last end
  std::vector<SyncExchange> exchanges_;
  std::vector<int> delivered_;
  std::uint64_t lastTotalSize_ = 0;
  std::optional<HealthMoment> lastTime_;
};

}  // namespace pelko::sim
