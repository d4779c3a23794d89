// The watch's side of the health record stream: what it sends as the raw
// part of a health-sync data frame.
//
// A stream is a run of records: key (1 byte), index (1 byte), value length
// (u32 little-endian), value. Every integer is unsigned little-endian except
// the signed track coordinates. Per kind the watch writes, in order:
//   heart rate  per day: head (key 1, 40 bytes), samples (key 2, 2 bytes
//               each: offset, value), low-rate events if any (key 3, 4 bytes)
//   HRV         per day: head (key 1, 11 bytes), samples (key 2)
//   noise, SpO2, stress per day: head (key 1, 23 bytes), samples (key 2)
//   activity    per day: head (key 1, 62 bytes), hourly items (key 2, 9 bytes)
//   sleep       per period: head (key 1, 35 bytes), stages (key 2, 2 bytes)
//   workouts    per workout: summary (key 1, 106 bytes), then hr (2), km
//               speed (3), step frequency (4), km pace (5), stride (6), track
//               (7, 8 bytes a point), second speed (8) and pace (9) series
// The index byte is the day's (or period's, workout's) position in the set,
// modulo 256.
//
// dataFramePayload() is the whole payload of the data frame the watch answers
// a start request with: a two-byte length, the head message
// protocol_health_sync_head_reply of that length (START_SYNC, the kind, the
// stream's size, no further data), then the stream.
//
// Plain functions, no state.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/health_data_generator.h"

namespace pelko::sim {

using RecordBytes = std::vector<std::uint8_t>;

// The sync-type numbers the watch knows.
namespace sync_kind {
inline constexpr int kHeartRate = 0;
inline constexpr int kStress = 1;
inline constexpr int kSpo2 = 2;
inline constexpr int kSleep = 3;
inline constexpr int kWorkout = 4;
inline constexpr int kActivity = 5;
inline constexpr int kSwimming = 6;
inline constexpr int kHrv = 7;
inline constexpr int kNoise = 8;
inline constexpr int kBodyEnergy = 9;
inline constexpr int kRespiratoryRate = 10;
inline constexpr int kSkinTemperature = 11;
inline constexpr int kCount = 12;
}  // namespace sync_kind

RecordBytes encodeHeartRate(const std::vector<HeartRateDay>& days);
RecordBytes encodeHrv(const std::vector<HrvDay>& days);
// Noise, SpO2 and stress share one layout.
RecordBytes encodeLevelDays(const std::vector<LevelDay>& days);
RecordBytes encodeActivity(const std::vector<ActivityDay>& days);
RecordBytes encodeSleep(const std::vector<SleepPeriod>& periods);
RecordBytes encodeWorkouts(const std::vector<Workout>& workouts);

// The stream of one kind of `data`; empty for kinds the set has no data of
// (swimming and 9 to 11 always).
RecordBytes encodeKind(const HealthDataSet& data, int kind);

// The payload of the data frame for `kind` carrying `stream`.
RecordBytes dataFramePayload(int kind, const RecordBytes& stream);

}  // namespace pelko::sim
