/*
 * Picks a record parser by sync type, puts its typed result into one shared variant, and writes
 * that variant as text, either whole or in pieces. The two text functions have to give the same
 * characters, so a change to the form of a model must reach both.
 */
#include "logic/model/health_data_models.h"

#include <algorithm>

#include "logic/model/health_text.h"

namespace pelko {

namespace {

template <class Model>
HealthRecordParse wrap(RecordParse<Model>&& parse) {
  // Only the model is moved from; the outcome fields read after it are still intact. The model's
  // type selects the variant alternative.
  return HealthRecordParse{std::make_shared<const HealthDataModel>(std::move(parse.model)), parse.complete,
                           parse.end, parse.consumed, parse.size};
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

void writeHealthModelText(const HealthDataModel& model, TextChunks& pieces) {
  std::visit(
      [&pieces](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        // As TextFields writes it: "Class{data: [" records ", " "]}".
        std::string& out = pieces.buffer();
        // An empty model gives, for example, "HeartRateDataModel{data: []}".
        out += M::Traits::kModelName;
        out += "{data: [";
        bool first = true;
        for (const auto& record : m.data) {
          if (!first) out += ", ";
          first = false;
          // The record's text is complete in the buffer when this returns, so the spill never cuts
          // a record's fields short. The same reference is used again after each spill.
          record.appendTo(out);
          pieces.spill();
        }
        out += "]}";
      },
      model);
}

}  // namespace pelko
