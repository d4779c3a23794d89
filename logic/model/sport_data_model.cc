/*
 * Decodes the records of a workout sync and writes them as log text. SportKind::decode turns one
 * stream record into a typed one, with the key choosing between a summary, read by
 * SportHead::decode, a u16 series, track points and plain bytes. It returns the outcome and prints
 * the next stream position to the console. The appendTo methods and enumText serve the text form
 * and change nothing in the records.
 */
#include "logic/model/sport_data_model.h"

#include "platform/console.h"
#include "platform/runtime.h"

namespace pelko {

template struct HealthModel<SportKind>;

std::string_view enumText(SyncSportKey key) {
  switch (key) {
    case SyncSportKey::head: return "SyncSportKey.head";
    case SyncSportKey::hr: return "SyncSportKey.hr";
    case SyncSportKey::kmSpeed: return "SyncSportKey.kmSpeed";
    case SyncSportKey::step: return "SyncSportKey.step";
    case SyncSportKey::kmPace: return "SyncSportKey.kmPace";
    case SyncSportKey::stepStride: return "SyncSportKey.stepStride";
    case SyncSportKey::trailData: return "SyncSportKey.trailData";
    case SyncSportKey::imSpeed: return "SyncSportKey.imSpeed";
    case SyncSportKey::imPace: return "SyncSportKey.imPace";
  }
  // Reached by a value that is none of the enumerators, which a cast from a byte can produce.
  return "SyncSportKey.unknown";
}

void SportHead::appendTo(std::string& out) const {
  TextFields(out, "SportHead")
      .field("type", type)
      .field("isConnectApp", isConnectApp)
      .field("sportStartType", sportStartType)
      .field("sportTime", sportTime)
      .field("durations", durations)
      .field("sportGoalType", sportGoalType)
      .field("goalData", goalData)
      .field("avgHrValue", avgHrValue)
      .field("maxHrValue", maxHrValue)
      .field("minHrValue", minHrValue)
      .field("warmUpTime", warmUpTime)
      .field("fatBurningTime", fatBurningTime)
      .field("aerobicExerciseTime", aerobicExerciseTime)
      .field("anaerobicExerciseTime", anaerobicExerciseTime)
      .field("extremeExerciseTime", extremeExerciseTime)
      .field("totalStep", totalStep)
      .field("totalCalories", totalCalories)
      .field("totalDistance", totalDistance)
      .field("avgKmPace", avgKmPace)
      .field("fastKmPace", fastKmPace)
      .field("avgSpeed", avgSpeed)
      .field("fastSpeed", fastSpeed)
      .field("avgStepFrequency", avgStepFrequency)
      .field("maxStepFrequency", maxStepFrequency)
      .field("avgStepStride", avgStepStride)
      .field("maxStepStride", maxStepStride)
      .field("trainingEffect", trainingEffect)
      .field("vozMax", vozMax)
      .field("grade", grade)
      .field("recoveryTime", recoveryTime)
      .field("hrItemCount", hrItemCount)
      .field("kmSpeedCount", kmSpeedCount)
      .field("paceCount", paceCount)
      .field("stepFrequencyCount", stepFrequencyCount)
      .field("stepStrideCount", stepStrideCount)
      .field("buf", buf);
}

void TrailData::appendTo(std::string& out) const {
  TextFields(out, "TrailData").field("latitude", latitude).field("longitude", longitude);
}

SportHead SportHead::decode(ByteSpan value) {
  // No length check here: the caller has made sure of kSize bytes. The layout has no padding, so
  // multi-byte fields can start at odd offsets such as 3 and are read through helpers on byte
  // pointers.
  const std::uint8_t* v = value.data();
  SportHead h;
  h.type = v[0];
  h.isConnectApp = v[1] == 1;
  h.sportStartType = v[2];
  // Seven bytes: a two-byte value at 3 and 4, then single bytes at 5 to 9, so the next field
  // starts at 10.
  h.sportTime = SportTime{readU16(v + 3), v[5], v[6], v[7], v[8], v[9]};
  h.durations = readU32(v + 10);
  h.sportGoalType = v[14];
  h.goalData = readU32(v + 15);
  h.avgHrValue = v[19];
  h.maxHrValue = v[20];
  h.minHrValue = v[21];
  h.warmUpTime = readU32(v + 22);
  h.fatBurningTime = readU32(v + 26);
  h.aerobicExerciseTime = readU32(v + 30);
  h.anaerobicExerciseTime = readU32(v + 34);
  h.extremeExerciseTime = readU32(v + 38);
  h.totalStep = readU32(v + 42);
  h.totalCalories = readU32(v + 46);
  h.totalDistance = readU32(v + 50);
  h.avgKmPace = readU16(v + 54);
  h.fastKmPace = readU16(v + 56);
  h.avgSpeed = readU16(v + 58);
  h.fastSpeed = readU16(v + 60);
  h.avgStepFrequency = v[62];
  h.maxStepFrequency = v[63];
  h.avgStepStride = v[64];
  h.maxStepStride = v[65];
  h.trainingEffect = v[66];
  h.vozMax = readU16(v + 67);
  h.grade = v[69];
  h.recoveryTime = readU16(v + 70);
  // Five four-byte counts fill bytes 72 to 91. They are copied as sent and not compared with any
  // series here.
  h.hrItemCount = readU32(v + 72);
  h.kmSpeedCount = readU32(v + 76);
  h.paceCount = readU32(v + 80);
  h.stepFrequencyCount = readU32(v + 84);
  h.stepStrideCount = readU32(v + 88);
  // Bytes 92 to 95 are not kept.
  h.buf.assign(v + 96, v + 106);
  return h;
}

namespace {

void printNextPosition(std::uint64_t next) {
  // Decoding also works with no Runtime in place; the line is then not printed.
  if (Runtime* runtime = Runtime::currentOrNull()) {
    runtime->console().print("len:长度" + std::to_string(next));
  }
}

}  // namespace

RecordOutcome SportKind::decode(const StreamRecord& r, HealthRecord<SportKind>& record) {
  bool taken = true;
  switch (r.key) {
    case 1:
      // Must come before SportHead::decode, which reads up to byte 105. A shorter value returns at
      // once, with the record untouched and no console line.
      if (r.value.size() < SportHead::kSize) return RecordOutcome::headTooShort;
      record.key = SyncSportKey::head;
      record.data = SportHead::decode(r.value);
      break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
    case 9: {
      std::vector<std::uint16_t> values;
      // Two bytes per item: 6 bytes give three values, while 7 bytes make taken false.
      taken = decodeItems(r.value, 2, values, [](const std::uint8_t* p) { return readU16(p); });
      // The case labels above are all enumerators, so the cast gives a named key. These six series
      // share one value type, and only the key tells them apart.
      record.key = static_cast<SyncSportKey>(r.key);
      record.data = std::move(values);
      break;
    }
    case 7: {
      std::vector<TrailData> points;
      taken = decodeItems(r.value, 8, points, [](const std::uint8_t* p) {
        // Latitude comes first, then longitude, four bytes each, so a 24-byte track holds three
        // points.
        return TrailData{readI32(p), readI32(p + 4)};
      });
      record.key = SyncSportKey::trailData;
      record.data = std::move(points);
      break;
    }
    default:  // 2, and any key byte outside 1 to 9
      // An unknown key is stored as head while data holds bytes, not a SportHead. Code that wants
      // the summary must check which alternative the variant holds, not the key alone.
      record.key = r.key == 2 ? SyncSportKey::hr : SyncSportKey::head;
      record.data = bytesOf(r.value, 0, r.value.size());
      break;
  }
  // Printed for a left-out series too, so the console still shows where the next record starts.
  printNextPosition(r.next);
  return taken ? RecordOutcome::appended : RecordOutcome::leftOut;
}

}  // namespace pelko
