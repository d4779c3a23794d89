/*
 * Serialises recorded health data into length-prefixed records and wraps such a stream into a
 * frame payload. The per-kind encoders build a fresh byte vector through a Writer: begin() leaves
 * room for a length, the fields follow, and end() fills the length in once it is known.
 * encodeKind() picks the encoder for a kind number, and its result is what dataFramePayload()
 * takes as the stream. The order of the write calls is the wire layout, so moving, adding or
 * dropping one changes the format. Nothing is kept between calls.
 */
#include "sim/health_record_encoder.h"

#include <stdexcept>

#include "proto/healthhead.pb.h"

namespace pelko::sim {

namespace {

// Appends little-endian fields to a vector it borrows, so the vector must outlive the writer.
// Values are cut to the field's width without a check: 300 written with u8() is stored as 44.
class Writer {
 public:
  explicit Writer(RecordBytes& out) : out_(out) {}
  void u8(unsigned v) { out_.push_back(static_cast<std::uint8_t>(v)); }
  // Low byte first: the year 2026 is 0x07EA and goes out as EA 07.
  void u16(unsigned v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
  }
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  // The cast keeps the two's complement bit pattern, so -1 becomes FF FF FF FF.
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }

  // Starts a record; returns the position of its length field.
  std::size_t begin(unsigned key, std::size_t index) {
    u8(key);
    u8(index & 0xFF);
    // A position rather than a pointer, because later appends may reallocate the vector. The four
    // zero bytes hold the place until end() runs; without it the record would claim to be empty.
    const std::size_t at = out_.size();
    u32(0);
    return at;
  }
  // The length leaves out its own four bytes: with the field at position 2 and the vector grown to
  // 46 bytes it is 46 - 2 - 4 = 40, stored as 28 00 00 00. Call this before the next record
  // begins, or that record's bytes are counted here too.
  void end(std::size_t lengthAt) {
    const std::uint64_t length = out_.size() - lengthAt - 4;
    if (length > 0xFFFFFFFFull) throw std::length_error("record too long");
    for (int i = 0; i < 4; ++i) out_[lengthAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
  }

 private:
  RecordBytes& out_;
};

void date(Writer& w, const HealthDate& d) {
  w.u16(static_cast<unsigned>(d.year));
  w.u8(static_cast<unsigned>(d.month));
  w.u8(static_cast<unsigned>(d.day));
}

void moment(Writer& w, const HealthMoment& m) {
  w.u16(static_cast<unsigned>(m.year));
  w.u8(static_cast<unsigned>(m.month));
  w.u8(static_cast<unsigned>(m.day));
  w.u8(static_cast<unsigned>(m.hour));
  w.u8(static_cast<unsigned>(m.minute));
  w.u8(static_cast<unsigned>(m.second));
}

// An empty list still produces a record, of length 0, so a day's head is followed by a samples
// record in any case.
void samples(Writer& w, std::size_t index, const std::vector<SeriesSample>& list) {
  const std::size_t at = w.begin(2, index);
  for (const SeriesSample& s : list) {
    w.u8(s.offset);
    w.u8(s.value);
  }
  w.end(at);
}

void u16Series(Writer& w, unsigned key, std::size_t index, const std::vector<std::uint16_t>& list) {
  const std::size_t at = w.begin(key, index);
  for (std::uint16_t v : list) w.u16(v);
  w.end(at);
}

}  // namespace

RecordBytes encodeHeartRate(const std::vector<HeartRateDay>& days) {
  RecordBytes out;
  // A day takes a 6-byte record header plus 40 head bytes, another 6-byte header, and two bytes
  // for each of 1440 samples: 2932 in total. Low-rate events are not counted and may make the
  // vector grow.
  out.reserve(days.size() * (46 + 6 + 2 * 1440));
  Writer w(out);
  for (std::size_t i = 0; i < days.size(); ++i) {
    const HeartRateDay& d = days[i];
    const std::size_t at = w.begin(1, i);
    date(w, d.date);
    w.u32(d.startTime);
    w.u8(d.silentHr);
    for (const HeartRateZone& z : d.zones) {
      w.u8(z.threshold);
      w.u16(z.minute);
    }
    // Size of the samples record in bytes, not the number of samples: 1440 samples give 2880. It
    // has to agree with what samples() writes below.
    w.u32(static_cast<std::uint32_t>(d.samples.size() * 2));
    w.u8(d.average);
    w.u8(d.raisedHr);
    w.zeros(10);
    w.end(at);
    samples(w, i, d.samples);
    // Unlike the samples record, this one is left out when the list is empty.
    if (!d.lowEvents.empty()) {
      const std::size_t low = w.begin(3, i);
      for (const LowHeartRateEvent& e : d.lowEvents) {
        w.u8(e.hour);
        w.u8(e.minute);
        w.u8(e.type);
        w.u8(e.heartRate);
      }
      w.end(low);
    }
  }
  return out;
}

// This head has neither a byte count nor zero padding, so the size of the samples shows in their
// record header alone.
RecordBytes encodeHrv(const std::vector<HrvDay>& days) {
  RecordBytes out;
  Writer w(out);
  for (std::size_t i = 0; i < days.size(); ++i) {
    const HrvDay& d = days[i];
    const std::size_t at = w.begin(1, i);
    date(w, d.date);
    w.u32(d.startTime);
    w.u8(d.average);
    w.u8(d.sleepMax);
    w.u8(d.sleepMin);
    w.end(at);
    samples(w, i, d.samples);
  }
  return out;
}

RecordBytes encodeLevelDays(const std::vector<LevelDay>& days) {
  RecordBytes out;
  Writer w(out);
  for (std::size_t i = 0; i < days.size(); ++i) {
    const LevelDay& d = days[i];
    const std::size_t at = w.begin(1, i);
    date(w, d.date);
    w.u32(d.startTime);
    w.u32(static_cast<std::uint32_t>(d.samples.size() * 2));
    w.u8(d.average);
    w.zeros(10);
    w.end(at);
    samples(w, i, d.samples);
  }
  return out;
}

RecordBytes encodeActivity(const std::vector<ActivityDay>& days) {
  RecordBytes out;
  Writer w(out);
  for (std::size_t i = 0; i < days.size(); ++i) {
    const ActivityDay& d = days[i];
    const std::size_t at = w.begin(1, i);
    date(w, d.date);
    w.u16(d.startTime);
    w.u32(d.totalStep);
    w.u32(d.totalExerciseMin);
    w.u32(d.totalActivityCalories);
    w.u32(d.totalRestCalories);
    w.u32(d.totalDistances);
    for (std::uint8_t b : d.standHours) w.u8(b);
    // A count of items, not of bytes as in the heart rate and level heads: 24 hours are stored as
    // 24, while the record that follows is 24 * 9 = 216 bytes long.
    w.u16(static_cast<unsigned>(d.items.size()));
    w.zeros(10);
    w.end(at);
    const std::size_t items = w.begin(2, i);
    for (const ActivityHour& h : d.items) {
      w.u16(h.stepCount);
      w.u8(h.exerciseMin);
      w.u8(h.activityCalories);
      w.u8(h.restCalories);
      w.u16(h.distance);
      w.u8(h.standTime);
      w.u8(h.wearTime);
    }
    w.end(items);
  }
  return out;
}

RecordBytes encodeSleep(const std::vector<SleepPeriod>& periods) {
  RecordBytes out;
  Writer w(out);
  for (std::size_t i = 0; i < periods.size(); ++i) {
    const SleepPeriod& s = periods[i];
    const std::size_t at = w.begin(1, i);
    moment(w, s.fallAsleep);
    moment(w, s.getUp);
    w.u16(s.totalMin);
    w.u16(s.wakeMin);
    w.u16(s.lightMin);
    w.u16(s.deepMin);
    w.u16(s.remMin);
    w.u8(s.wakeCount);
    w.u8(s.lightCount);
    w.u8(s.deepCount);
    w.u8(s.remCount);
    w.u8(s.score);
    // Number of stages; 20 stages make a key 2 record of 40 bytes.
    w.u16(static_cast<unsigned>(s.stages.size()));
    w.zeros(4);
    w.end(at);
    const std::size_t stages = w.begin(2, i);
    for (const SleepStage& st : s.stages) {
      w.u8(st.stage);
      w.u8(st.duration);
    }
    w.end(stages);
  }
  return out;
}

RecordBytes encodeWorkouts(const std::vector<Workout>& workouts) {
  RecordBytes out;
  Writer w(out);
  for (std::size_t i = 0; i < workouts.size(); ++i) {
    const Workout& s = workouts[i];
    const std::size_t at = w.begin(1, i);
    w.u8(s.type);
    w.u8(s.connectedApp ? 1 : 0);
    w.u8(s.startType);
    moment(w, s.start);
    w.u32(s.durations);
    w.u8(s.goalType);
    w.u32(s.goalData);
    w.u8(s.avgHr);
    w.u8(s.maxHr);
    w.u8(s.minHr);
    for (std::uint32_t z : s.zoneSeconds) w.u32(z);
    w.u32(s.totalStep);
    w.u32(s.totalCalories);
    w.u32(s.totalDistance);
    w.u16(s.avgKmPace);
    w.u16(s.fastKmPace);
    w.u16(s.avgSpeed);
    w.u16(s.fastSpeed);
    w.u8(s.avgStepFrequency);
    w.u8(s.maxStepFrequency);
    w.u8(s.avgStepStride);
    w.u8(s.maxStepStride);
    w.u8(s.trainingEffect);
    w.u16(s.vo2Max);
    w.u8(s.grade);
    w.u16(s.recoveryTime);
    // Element counts, in a different order from the records below: pace comes before step
    // frequency here, while frequency has key 4 and pace key 5. imSpeed and imPace have no count
    // here, so their sizes show in their record lengths alone.
    w.u32(static_cast<std::uint32_t>(s.hr.size()));
    w.u32(static_cast<std::uint32_t>(s.kmSpeed.size()));
    w.u32(static_cast<std::uint32_t>(s.kmPace.size()));
    w.u32(static_cast<std::uint32_t>(s.stepFrequency.size()));
    w.u32(static_cast<std::uint32_t>(s.stepStride.size()));
    w.u32(static_cast<std::uint32_t>(s.track.size()));
    w.zeros(10);
    w.end(at);

    // All eight series records are written for every workout, with length 0 where a series is
    // empty.
    const std::size_t hr = w.begin(2, i);
    for (std::uint8_t v : s.hr) w.u8(v);
    w.end(hr);
    u16Series(w, 3, i, s.kmSpeed);
    u16Series(w, 4, i, s.stepFrequency);
    u16Series(w, 5, i, s.kmPace);
    u16Series(w, 6, i, s.stepStride);
    const std::size_t track = w.begin(7, i);
    for (const TrackPoint& p : s.track) {
      w.i32(p.latitude);
      w.i32(p.longitude);
    }
    w.end(track);
    u16Series(w, 8, i, s.imSpeed);
    u16Series(w, 9, i, s.imPace);
  }
  return out;
}

// An unhandled number gives the same empty stream as a known kind whose list is empty, so the
// result alone does not tell the two apart.
RecordBytes encodeKind(const HealthDataSet& data, int kind) {
  switch (kind) {
    case sync_kind::kHeartRate: return encodeHeartRate(data.heartRate);
    case sync_kind::kStress: return encodeLevelDays(data.stress);
    case sync_kind::kSpo2: return encodeLevelDays(data.spo2);
    case sync_kind::kSleep: return encodeSleep(data.sleep);
    case sync_kind::kWorkout: return encodeWorkouts(data.workouts);
    case sync_kind::kActivity: return encodeActivity(data.activity);
    case sync_kind::kHrv: return encodeHrv(data.hrv);
    case sync_kind::kNoise: return encodeLevelDays(data.noise);
    default: return {};
  }
}

RecordBytes dataFramePayload(int kind, const RecordBytes& stream) {
  pelko::pb::healthhead::protocol_health_sync_head_reply head;
  head.set_sync_operate(pelko::pb::healthhead::START_SYNC);
  // A number the protobuf enum does not define leaves the field unset instead of being cast into
  // it.
  if (pelko::pb::healthhead::sync_type_IsValid(kind)) {
    head.set_sync_type(static_cast<pelko::pb::healthhead::sync_type>(kind));
  }
  head.set_data_offsetr(0);
  // Size of the stream alone, without the head or the two length bytes in front of it.
  head.set_data_size(static_cast<std::uint32_t>(stream.size()));
  head.set_have_next_data(false);
  const std::string encoded = head.SerializeAsString();
  RecordBytes out;
  out.reserve(2 + encoded.size() + stream.size());
  // Length of the head, low byte first: a head of 12 bytes is announced as 0C 00.
  out.push_back(static_cast<std::uint8_t>(encoded.size() & 0xFF));
  out.push_back(static_cast<std::uint8_t>((encoded.size() >> 8) & 0xFF));
  out.insert(out.end(), encoded.begin(), encoded.end());
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace pelko::sim
