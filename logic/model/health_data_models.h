// The eight health models behind one call: picks the record parser by the
// sync type of a health-sync data frame's head message and parses the record
// stream with it.
//
// parseHealthRecords gives nullopt for a sync type without a parser (6, 9 and
// above, negatives); otherwise the model of the kind, whether the stream was
// read whole, and where it stopped. It never fails and keeps no state; the
// caller owns the result. The rule that a stream under 11 bytes gives no model
// at all belongs to the frame parser, not here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "logic/model/activity_data_model.h"
#include "logic/tools/text_chunks.h"
#include "logic/model/heart_rate_data_model.h"
#include "logic/model/hrv_data_model.h"
#include "logic/model/noise_data_model.h"
#include "logic/model/record_stream.h"
#include "logic/model/sleep_data_model.h"
#include "logic/model/spo_data_model.h"
#include "logic/model/sport_data_model.h"
#include "logic/model/stress_data_model.h"

namespace pelko {

// The sync types that have a record parser (values of the head's syncType).
namespace health_sync_type {
inline constexpr std::int64_t kHeartRate = 0;
inline constexpr std::int64_t kStress = 1;
inline constexpr std::int64_t kSpo2 = 2;
inline constexpr std::int64_t kSleep = 3;
inline constexpr std::int64_t kWorkout = 4;
inline constexpr std::int64_t kActivity = 5;
inline constexpr std::int64_t kHrv = 7;
inline constexpr std::int64_t kNoise = 8;
}  // namespace health_sync_type

using HealthDataModel =
    std::variant<HeartRateDataModel, StressDataModel, SpoDataModel, SleepDataModel,
                 SportDataModel, ActivityDataModel, HrvDataModel, NoiseDataModel>;

// The model is shared: the day-log lines that write its text form later hold
// it until then, next to whoever stores it.
struct HealthRecordParse {
  std::shared_ptr<const HealthDataModel> model;
  bool complete = true;
  RecordStreamEnd end = RecordStreamEnd::complete;
  std::uint64_t consumed = 0;
  std::uint64_t size = 0;
};

std::optional<HealthRecordParse> parseHealthRecords(std::int64_t syncType, ByteSpan stream);

// The model's text form, as the day log receives it.
std::string healthModelText(const HealthDataModel& model);
// The same text written through `pieces`, spilling after every record: held
// at most one piece and one record's text at a time.
void writeHealthModelText(const HealthDataModel& model, TextChunks& pieces);

}  // namespace pelko
