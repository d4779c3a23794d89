// Workout records of a health sync: a summary head per workout and up to
// eight series (heart rate, speed and pace per kilometre, step frequency,
// stride, the track, and the second speed and pace series).
//
// SportDataModel::parse decodes a record stream (see record_stream.h) into a
// new model that the caller owns; fromBuffer is the same without the parse
// outcome. A head value needs at least 106 bytes (bytes after the 106th are
// ignored). Series of u16 values with an odd length, and tracks whose length is
// not a multiple of 8, are left out. No key stops the parse: a key byte outside
// 1 to 9 enters as a `head` record holding its value bytes. After every record
// the console (not the day log) receives "len:长度" and the position of the
// next record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "logic/model/health_record_model.h"

namespace pelko {

enum class SyncSportKey : std::uint8_t {
  head = 1,
  hr = 2,
  kmSpeed = 3,
  step = 4,
  kmPace = 5,
  stepStride = 6,
  trailData = 7,
  imSpeed = 8,
  imPace = 9,
};
std::string_view enumText(SyncSportKey key);

struct SportKind;
using SportTime = RecordTime<SportKind>;

struct SportHead {
  static constexpr std::size_t kSize = 106;
  std::uint8_t type = 0;
  bool isConnectApp = false;  // head byte 1 equals 1
  std::uint8_t sportStartType = 0;
  SportTime sportTime;
  std::uint32_t durations = 0;  // seconds
  std::uint8_t sportGoalType = 0;
  std::uint32_t goalData = 0;
  std::uint8_t avgHrValue = 0;
  std::uint8_t maxHrValue = 0;
  std::uint8_t minHrValue = 0;
  std::uint32_t warmUpTime = 0;
  std::uint32_t fatBurningTime = 0;
  std::uint32_t aerobicExerciseTime = 0;
  std::uint32_t anaerobicExerciseTime = 0;
  std::uint32_t extremeExerciseTime = 0;
  std::uint32_t totalStep = 0;
  std::uint32_t totalCalories = 0;
  std::uint32_t totalDistance = 0;
  std::uint16_t avgKmPace = 0;
  std::uint16_t fastKmPace = 0;
  std::uint16_t avgSpeed = 0;
  std::uint16_t fastSpeed = 0;
  std::uint8_t avgStepFrequency = 0;
  std::uint8_t maxStepFrequency = 0;
  std::uint8_t avgStepStride = 0;
  std::uint8_t maxStepStride = 0;
  std::uint8_t trainingEffect = 0;
  std::uint16_t vozMax = 0;
  std::uint8_t grade = 0;
  std::uint16_t recoveryTime = 0;
  std::uint32_t hrItemCount = 0;
  std::uint32_t kmSpeedCount = 0;
  std::uint32_t paceCount = 0;
  std::uint32_t stepFrequencyCount = 0;
  std::uint32_t stepStrideCount = 0;
  std::vector<std::uint8_t> buf;  // head bytes 96 to 105, as sent
  static SportHead decode(ByteSpan value);  // value holds at least kSize bytes
  void appendTo(std::string& out) const;
};

// A track point; signed coordinates.
struct TrailData {
  std::int32_t latitude = 0;
  std::int32_t longitude = 0;
  void appendTo(std::string& out) const;
};

// No key stops the parse; every record is followed by a console line.
struct SportKind {
  static constexpr std::string_view kModelName = "SportDataModel";
  static constexpr std::string_view kRecordName = "SportData";
  static constexpr std::string_view kTimeName = "SportTime";
  static constexpr std::string_view kUnknownKeyText = "";  // never written
  using Key = SyncSportKey;
  // SportHead for key 1; the value bytes for key 2 and unknown keys; u16
  // values for keys 3 to 6, 8 and 9; track points for key 7.
  using Value = std::variant<SportHead, std::vector<std::uint8_t>, std::vector<std::uint16_t>,
                             std::vector<TrailData>>;
  static RecordOutcome decode(const StreamRecord& r, HealthRecord<SportKind>& record);
};

using SportData = HealthRecord<SportKind>;
using SportDataModel = HealthModel<SportKind>;
extern template struct HealthModel<SportKind>;

}  // namespace pelko
