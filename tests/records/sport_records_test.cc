// Workouts: the summary head, the eight series, the console line per record
// and the text form.
#include <gtest/gtest.h>

#include <climits>
#include <variant>

#include "logic/model/sport_data_model.h"
#include "platform/engine_env.h"
#include "tests/records/stream_builder.h"

namespace {

using namespace pelko;
using pelko::testing::Bytes;
using pelko::testing::pattern;
using pelko::testing::patternBytes;
using pelko::testing::patternValue;
using pelko::testing::StreamBuilder;

// The pattern holds i + 1 at byte i, so a one-byte field must equal its offset plus one:
// sportGoalType 15 sits at offset 14. Wider fields are little-endian, so durations at offset 10 is
// 0x0E0D0C0B. A field read one byte off gives another number and fails.
TEST(SportRecordsTest, HeadFieldsSitAtTheirOffsets) {
  Bytes value = pattern(110);  // decoded from its first 106 bytes
  auto model = SportDataModel::fromBuffer(StreamBuilder().record(1, value).bytes());
  ASSERT_EQ(model.data.size(), 1u);
  EXPECT_EQ(model.data[0].key, SyncSportKey::head);
  // h refers into model, so model must live until h is copied near the end of the test. std::get
  // throws if the record holds another alternative of the variant, such as raw bytes.
  const auto& h = std::get<SportHead>(model.data[0].data);
  EXPECT_EQ(h.type, 1);
  EXPECT_TRUE(h.isConnectApp == false);  // byte 1 holds 2
  EXPECT_EQ(h.sportStartType, 3);
  EXPECT_EQ(h.sportTime.year, patternValue(3, 2));
  EXPECT_EQ(h.sportTime.month, 6);
  EXPECT_EQ(h.sportTime.day, 7);
  EXPECT_EQ(h.sportTime.hour, 8);
  EXPECT_EQ(h.sportTime.minute, 9);
  EXPECT_EQ(h.sportTime.second, 10);
  EXPECT_EQ(h.durations, patternValue(10, 4));
  EXPECT_EQ(h.sportGoalType, 15);
  EXPECT_EQ(h.goalData, patternValue(15, 4));
  EXPECT_EQ(h.avgHrValue, 20);
  EXPECT_EQ(h.maxHrValue, 21);
  EXPECT_EQ(h.minHrValue, 22);
  // These eight u32 fields lie back to back from offset 22 to 53, so the array must list them in
  // byte order; the last one starts at 22 + 4 * 7 = 50.
  const std::uint32_t u32s[] = {h.warmUpTime, h.fatBurningTime, h.aerobicExerciseTime,
                                h.anaerobicExerciseTime, h.extremeExerciseTime, h.totalStep,
                                h.totalCalories, h.totalDistance};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(u32s[i], patternValue(22 + 4 * i, 4)) << i;
  EXPECT_EQ(h.avgKmPace, patternValue(54, 2));
  EXPECT_EQ(h.fastKmPace, patternValue(56, 2));
  EXPECT_EQ(h.avgSpeed, patternValue(58, 2));
  EXPECT_EQ(h.fastSpeed, patternValue(60, 2));
  EXPECT_EQ(h.avgStepFrequency, 63);
  EXPECT_EQ(h.maxStepFrequency, 64);
  EXPECT_EQ(h.avgStepStride, 65);
  EXPECT_EQ(h.maxStepStride, 66);
  EXPECT_EQ(h.trainingEffect, 67);
  EXPECT_EQ(h.vozMax, patternValue(67, 2));
  EXPECT_EQ(h.grade, 70);
  EXPECT_EQ(h.recoveryTime, patternValue(70, 2));
  EXPECT_EQ(h.hrItemCount, patternValue(72, 4));
  EXPECT_EQ(h.kmSpeedCount, patternValue(76, 4));
  EXPECT_EQ(h.paceCount, patternValue(80, 4));
  EXPECT_EQ(h.stepFrequencyCount, patternValue(84, 4));
  EXPECT_EQ(h.stepStrideCount, patternValue(88, 4));
  // buf takes offsets 96 to 105, the end of the 106 decoded bytes, so the four extra pattern bytes
  // must not show up in it.
  EXPECT_EQ(h.buf, patternBytes(96, 10));

  // Bytes 92 to 95 change nothing; byte 1 = 1 is true.
  value[1] = 1;
  for (int i = 92; i < 96; ++i) value[i] = 0xEE;
  auto again = SportDataModel::fromBuffer(StreamBuilder().record(1, value).bytes());
  // The copy differs from the first decode only in isConnectApp. Comparing the two texts checks
  // all printed fields at once, so a printed field that used bytes 92 to 95 would make them
  // differ.
  auto expected = h;
  expected.isConnectApp = true;
  std::string a, b;
  std::get<SportHead>(again.data[0].data).appendTo(a);
  expected.appendTo(b);
  EXPECT_EQ(a, b);
}

// Keys 1 to 9 appear once each in rising order, so entry i of the model must come from key i + 1.
TEST(SportRecordsTest, EverySeriesKindInStreamOrder) {
  const Bytes stream = StreamBuilder()
                           .record(1, Bytes(106, 0))
                           .record(2, {90, 91, 92})
                           .record(3, {0x10, 0x01, 0x20, 0x02})
                           .record(4, {1, 0})
                           .record(5, {2, 0})
                           .record(6, {3, 0})
                           .record(7, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80,
                                       0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F})
                           .record(8, {4, 0})
                           .record(9, {5, 0})
                           .bytes();
  auto parsed = SportDataModel::parse(stream);
  EXPECT_TRUE(parsed.complete);
  const auto& d = parsed.model.data;
  ASSERT_EQ(d.size(), 9u);
  const SyncSportKey keys[] = {SyncSportKey::head,   SyncSportKey::hr,         SyncSportKey::kmSpeed,
                               SyncSportKey::step,   SyncSportKey::kmPace,     SyncSportKey::stepStride,
                               SyncSportKey::trailData, SyncSportKey::imSpeed, SyncSportKey::imPace};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(d[i].key, keys[i]) << i;
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(d[1].data), (Bytes{90, 91, 92}));
  // Items are u16 with the low byte first: 0x10, 0x01 reads as 0x0110.
  EXPECT_EQ(std::get<std::vector<std::uint16_t>>(d[2].data), (std::vector<std::uint16_t>{0x110, 0x220}));
  // Sixteen value bytes make two points of eight bytes, latitude before longitude. Both are
  // signed: FF FF FF FF is -1 and 00 00 00 80 is INT32_MIN.
  const auto& track = std::get<std::vector<TrailData>>(d[6].data);
  ASSERT_EQ(track.size(), 2u);
  EXPECT_EQ(track[0].latitude, -1);
  EXPECT_EQ(track[0].longitude, INT32_MIN);
  EXPECT_EQ(track[1].latitude, 1);
  EXPECT_EQ(track[1].longitude, INT32_MAX);
  EXPECT_EQ(std::get<std::vector<std::uint16_t>>(d[8].data), (std::vector<std::uint16_t>{5}));
}

TEST(SportRecordsTest, OddSeriesAreLeftOutUnknownKeysKeptAndEveryRecordPrinted) {
  pelko::EngineEnv env;
  // The console lines checked at the end are read from env, so its runtime has to be bound before
  // the parse runs.
  pelko::Runtime::Bind bind(&env.runtime());
  const Bytes stream = StreamBuilder()
                           .record(3, {1, 2, 3, 4, 5})  // odd: left out
                           .record(7, Bytes(12, 0))     // not a multiple of 8: left out
                           .record(10, {1, 2, 3, 4}, 3)  // unknown key: a head of bytes
                           .record(2, {})
                           .bytes();
  auto parsed = SportDataModel::parse(stream);
  EXPECT_TRUE(parsed.complete);
  // Two of the four records remain: 5 bytes do not divide by 2, nor 12 by 8, while the empty hr
  // series is valid and kept. Leaving a series out does not make the parse incomplete.
  ASSERT_EQ(parsed.model.data.size(), 2u);
  EXPECT_EQ(parsed.model.data[0].key, SyncSportKey::head);
  // Key 10 is stored under SyncSportKey::head, yet its data is the byte vector. Code that meets a
  // head must therefore check which alternative it holds before asking for a SportHead.
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(parsed.model.data[0].data), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(parsed.model.toString(),
            "SportDataModel{data: [SportData{key: SyncSportKey.head, index: 3, length: 4, data: [1, 2, "
            "3, 4]}, SportData{key: SyncSportKey.hr, index: 0, length: 0, data: []}]}");
  // Each number is the stream offset after a record, six header bytes plus its value: 6 + 5 = 11,
  // 11 + 18 = 29, 29 + 10 = 39, 39 + 6 = 45. Records that are left out print a line too.
  EXPECT_EQ(env.memoryConsole()->lines(),
            (std::vector<std::string>{"len:长度11", "len:长度29", "len:长度39", "len:长度45"}));
}

// A head of 105 bytes is one short of the 106 it needs. Parsing ends there, so the hr record
// before it stays and the valid one behind it is not read.
TEST(SportRecordsTest, ShortHeadStopsTheParseAndKeepsWhatCameBefore) {
  const Bytes stream = StreamBuilder().record(2, {1}).record(1, Bytes(105, 0)).record(2, {2}).bytes();
  auto parsed = SportDataModel::parse(stream);
  EXPECT_EQ(parsed.end, RecordStreamEnd::headTooShort);
  EXPECT_EQ(parsed.model.data.size(), 1u);
}

TEST(SportRecordsTest, HeadTextForm) {
  // All bytes but one are zero, so isConnectApp is the one head field whose text is not a zero or
  // a list of zeros.
  Bytes value(106, 0);
  value[1] = 1;
  auto model = SportDataModel::fromBuffer(StreamBuilder().record(1, value).bytes());
  EXPECT_EQ(model.toString(),
            "SportDataModel{data: [SportData{key: SyncSportKey.head, index: 0, length: 106, data: "
            "SportHead{type: 0, isConnectApp: true, sportStartType: 0, sportTime: SportTime{year: 0, "
            "month: 0, day: 0, hour: 0, minute: 0, second: 0}, durations: 0, sportGoalType: 0, "
            "goalData: 0, avgHrValue: 0, maxHrValue: 0, minHrValue: 0, warmUpTime: 0, "
            "fatBurningTime: 0, aerobicExerciseTime: 0, anaerobicExerciseTime: 0, "
            "extremeExerciseTime: 0, totalStep: 0, totalCalories: 0, totalDistance: 0, avgKmPace: 0, "
            "fastKmPace: 0, avgSpeed: 0, fastSpeed: 0, avgStepFrequency: 0, maxStepFrequency: 0, "
            "avgStepStride: 0, maxStepStride: 0, trainingEffect: 0, vozMax: 0, grade: 0, "
            "recoveryTime: 0, hrItemCount: 0, kmSpeedCount: 0, paceCount: 0, stepFrequencyCount: 0, "
            "stepStrideCount: 0, buf: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}}]}");
}

}  // namespace
