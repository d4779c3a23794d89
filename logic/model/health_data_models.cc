#include "logic/model/health_data_models.h"

#include <algorithm>

#include "logic/model/health_text.h"

namespace pelko {

namespace {

template <class Model>
HealthRecordParse wrap(RecordParse<Model>&& parse) {
  return HealthRecordParse{HealthDataModel(std::move(parse.model)), parse.complete, parse.end,
                           parse.consumed, parse.size, nullptr};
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

std::string healthModelText(const HealthDataModel& model, std::uint64_t streamBytes) {
  // A 2-byte sample becomes some 40 bytes of text; a reservation beyond the
  // text is only address space, never written. Capped so that a hostile
  // length asks for no more than the text can need.
  constexpr std::uint64_t kTextPerStreamByte = 22;
  constexpr std::uint64_t kMaxReserve = std::uint64_t{1} << 30;
  std::string out;
  out.reserve(static_cast<std::size_t>(std::min(streamBytes, kMaxReserve / kTextPerStreamByte) * kTextPerStreamByte));
  appendText(out, model);
  return out;
}

}  // namespace pelko
