#include "logic/model/health_data_models.h"

#include "logic/model/health_text.h"

namespace pelko {

namespace {

template <class Model>
HealthRecordParse wrap(RecordParse<Model>&& parse) {
  return HealthRecordParse{HealthDataModel(std::move(parse.model)), parse.complete, parse.end,
                           parse.consumed, parse.size};
}

}  // namespace

std::optional<HealthRecordParse> parseHealthRecords(std::int64_t syncType, ByteSpan stream) {
  namespace t = health_sync_type;
  switch (syncType) {
    case t::kHeartRate: return wrap(HeartRateDataModel::parse(stream));
    case t::kStress: return wrap(StressDataModel::parse(stream));
    case t::kSpo2: return wrap(SpoDataModel::parse(stream));
    case t::kSleep: return wrap(SleepDataModel::parse(stream));
    case t::kWorkout: return wrap(SportDataModel::parse(stream));
    case t::kActivity: return wrap(ActivityDataModel::parse(stream));
    case t::kHrv: return wrap(HrvDataModel::parse(stream));
    case t::kNoise: return wrap(NoiseDataModel::parse(stream));
    default: return std::nullopt;
  }
}

std::string healthModelText(const HealthDataModel& model) {
  std::string out;
  appendText(out, model);
  return out;
}

}  // namespace pelko
