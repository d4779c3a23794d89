// Heart rate, HRV, noise, SpO2 and stress: record layouts, item records and
// text forms.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "logic/model/heart_rate_data_model.h"
#include "logic/model/hrv_data_model.h"
#include "logic/model/noise_data_model.h"
#include "logic/model/spo_data_model.h"
#include "logic/model/stress_data_model.h"
#include "tests/records/stream_builder.h"

namespace {

using namespace pelko;
using pelko::testing::Bytes;
using pelko::testing::pattern;
using pelko::testing::patternBytes;
using pelko::testing::patternValue;
using pelko::testing::StreamBuilder;

TEST(HeartRateRecordsTest, HeadFieldsSitAtTheirOffsets) {
  // 45 bytes: the head is read from the first 40.
  const Bytes stream = StreamBuilder().record(1, pattern(45), 7).bytes();
  // The record keeps the index and the full length from its header, 7 and 45, although the head
  // uses only 40 of those bytes.
  auto parsed = HeartRateDataModel::parse(stream);
  ASSERT_TRUE(parsed.complete);
  ASSERT_EQ(parsed.model.data.size(), 1u);
  const HeartRateData& record = parsed.model.data[0];
  EXPECT_EQ(record.key, HeartRateKey::head);
  EXPECT_EQ(record.index, 7);
  EXPECT_EQ(record.length, 45);
  const auto& h = std::get<HeartRateHead>(record.data);
  EXPECT_EQ(h.year, patternValue(0, 2));
  EXPECT_EQ(h.month, 3);
  EXPECT_EQ(h.day, 4);
  EXPECT_EQ(h.startTime, patternValue(4, 4));
  EXPECT_EQ(h.silentHr, 9);
  ASSERT_EQ(h.hrInterval.size(), 5u);
  // The five zones lie back to back from offset 9, three bytes each: one for the threshold and two
  // for the minutes. Zone 4 has its threshold at 21 and its minutes at 22 and 23, so dataSize
  // starts at 24.
  for (std::size_t zone = 0; zone < 5; ++zone) {
    EXPECT_EQ(h.hrInterval[zone].threshold, patternValue(9 + 3 * zone, 1));
    EXPECT_EQ(h.hrInterval[zone].minute, patternValue(10 + 3 * zone, 2));
  }
  EXPECT_EQ(h.dataSize, patternValue(24, 4));
  EXPECT_EQ(h.average, 29);
  EXPECT_EQ(h.raisedHr, 30);
  // No bytes of the head belong to dataCount, so it stays without a value and prints as null in
  // the text form.
  EXPECT_FALSE(h.dataCount.has_value());
  EXPECT_EQ(h.data, patternBytes(30, 10));
}

TEST(HeartRateRecordsTest, LengthAndYearBytesDecodeLittleEndian) {
  Bytes head(40, 0);
  head[0] = 0xE8;
  head[1] = 0x07;
  const Bytes stream = StreamBuilder().record(1, head).bytes();
  // The length starts at byte 2 of the record and takes four bytes, low byte first: 0x28 is 40.
  ASSERT_EQ(stream[2], 0x28);  // 28 00 00 00
  auto model = HeartRateDataModel::fromBuffer(stream);
  ASSERT_EQ(model.data.size(), 1u);
  EXPECT_EQ(model.data[0].length, 40);
  // 0xE8 + 0x07 * 256 = 232 + 1792 = 2024. Read the other way round, the same bytes would give
  // 59399.
  EXPECT_EQ(std::get<HeartRateHead>(model.data[0].data).year, 2024);
}

TEST(HeartRateRecordsTest, ItemRecordsOfWrongLengthAreLeftOutAndTheRestKept) {
  const Bytes stream = StreamBuilder()
                           .record(1, Bytes(40, 0))
                           .record(2, {1, 60, 2, 61})      // two samples
                           .record(2, {})                  // empty sample record
                           .record(2, {1, 2, 3, 4, 5})     // odd: left out
                           .record(3, {8, 30, 1, 40, 9, 15, 2, 38})  // two low-rate events
                           .record(3, {1, 2, 3, 4, 5, 6})  // not a multiple of 4: left out
                           .record(1, Bytes(40, 0))        // a second day
                           .bytes();
  auto parsed = HeartRateDataModel::parse(stream);
  // Leaving out item records of wrong length does not make the parse incomplete: their headers are
  // sound, so the parser can step over them to the next record.
  EXPECT_TRUE(parsed.complete);
  // Seven records less the odd one and the six-byte one leave five, in stream order. The places
  // move up, so the low-rate events, fifth in the stream, are at index 3.
  ASSERT_EQ(parsed.model.data.size(), 5u);
  const auto& d = parsed.model.data;
  EXPECT_EQ(d[0].key, HeartRateKey::head);
  EXPECT_EQ(d[1].key, HeartRateKey::data);
  const auto& samples = std::get<std::vector<HeartRateItem>>(d[1].data);
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[1].offset, 2);
  EXPECT_EQ(samples[1].hrValue, 61);
  // A length of 0 is an even number of bytes, so the record is kept with no samples and not left
  // out.
  EXPECT_TRUE(std::get<std::vector<HeartRateItem>>(d[2].data).empty());
  EXPECT_EQ(d[3].key, HeartRateKey::lowData);
  // Key 3 holds items of four bytes: hour, minute, type and heart rate. Eight bytes therefore make
  // two events, the second at 9:15 with a rate of 38.
  const auto& low = std::get<std::vector<LowHeartRateItem>>(d[3].data);
  ASSERT_EQ(low.size(), 2u);
  EXPECT_EQ(low[0].hour, 8);
  EXPECT_EQ(low[0].minute, 30);
  EXPECT_EQ(low[0].type, 1);
  EXPECT_EQ(low[0].heartRate, 40);
  EXPECT_EQ(low[1].hour, 9);
  EXPECT_EQ(low[1].heartRate, 38);
  // A second head is a record of its own and does not replace or merge with the first.
  EXPECT_EQ(d[4].key, HeartRateKey::head);
}

TEST(HeartRateRecordsTest, TextForm) {
  Bytes head(40, 0);
  head[0] = 0xE8;
  head[1] = 0x07;
  head[2] = 3;
  head[3] = 15;
  // Byte 8 is the silent heart rate. Bytes 9 to 11 are the first zone, with threshold 120 and 5
  // minutes, so the other four zones print as zeros.
  head[8] = 58;
  head[9] = 120;
  head[10] = 5;
  const Bytes stream = StreamBuilder()
                           .record(1, head)
                           .record(2, {1, 72}, 1)
                           .record(3, {8, 30, 1, 40}, 2)
                           .bytes();
  EXPECT_EQ(HeartRateDataModel::fromBuffer(stream).toString(),
            "HeartRateDataModel{data: [HeartRateData{key: HeartRateKey.head, index: 0, length: 40, "
            "data: HeartRateHead{year: 2024, month: 3, day: 15, startTime: 0, silentHr: 58, "
            "hrInterval: [RateHeadInterval{threshold: 120, minute: 5}, RateHeadInterval{threshold: 0, "
            "minute: 0}, RateHeadInterval{threshold: 0, minute: 0}, RateHeadInterval{threshold: 0, "
            "minute: 0}, RateHeadInterval{threshold: 0, minute: 0}], dataSize: 0, average: 0, "
            "raisedHr: 0, dataCount: null, data: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}}, "
            "HeartRateData{key: HeartRateKey.data, index: 1, length: 2, data: [HeartRateItem{offset: "
            "1, hrValue: 72}]}, HeartRateData{key: HeartRateKey.lowData, index: 2, length: 4, data: "
            "[LowHeartRateItem{hour: 8, minute: 30, type: 1, heartRate: 40}]}]}");
  EXPECT_EQ(HeartRateDataModel().toString(), "HeartRateDataModel{data: []}");
}

// Eleven bytes are fixed and whatever follows becomes data, unlike the heart rate head, which
// takes a set ten bytes and drops the rest. With 14 bytes the last three, 12, 13 and 14, are kept;
// with 11 data is empty; with 10 the head is too short and the model has no records.
TEST(HrvRecordsTest, HeadKeepsEveryByteAfterTheEleventh) {
  const Bytes stream = StreamBuilder().record(1, pattern(11)).record(1, pattern(14)).bytes();
  auto model = HrvDataModel::fromBuffer(stream);
  ASSERT_EQ(model.data.size(), 2u);
  const auto& h = std::get<HrvHead>(model.data[0].data);
  EXPECT_EQ(h.year, patternValue(0, 2));
  EXPECT_EQ(h.month, 3);
  EXPECT_EQ(h.day, 4);
  EXPECT_EQ(h.startTime, patternValue(4, 4));
  EXPECT_EQ(h.average, 9);
  EXPECT_EQ(h.sleepHrvMax, 10);
  EXPECT_EQ(h.sleepHrvMin, 11);
  EXPECT_TRUE(h.data.empty());
  EXPECT_EQ(std::get<HrvHead>(model.data[1].data).data, (Bytes{12, 13, 14}));
  EXPECT_EQ(HrvDataModel::fromBuffer(StreamBuilder().record(1, pattern(10)).bytes()).data.size(), 0u);
}

TEST(HrvRecordsTest, TextForm) {
  // The pattern bytes explain the large numbers in the text: the year is 1 + 2 * 256 = 513, and
  // the start time is bytes 5, 6, 7, 8 read low byte first, 0x08070605, or 134678021.
  const Bytes stream = StreamBuilder().record(1, pattern(12)).record(2, {0, 45}).bytes();
  EXPECT_EQ(HrvDataModel::fromBuffer(stream).toString(),
            "HrvDataModel{data: [HrvData{key: SyncHrvKey.head, index: 0, length: 12, data: "
            "HrvHead{year: 513, month: 3, day: 4, startTime: 134678021, average: 9, sleepHrvMax: 10, "
            "sleepHrvMin: 11, data: [12]}}, HrvData{key: SyncHrvKey.data, index: 0, length: 2, data: "
            "[HrvItem{offset: 0, hrValue: 45}]}]}");
}

TEST(NoiseRecordsTest, HeadLayoutAndTextForm) {
  // The first item record has three bytes, which is not a whole number of pairs, and is dropped.
  // The head is given 25 bytes but needs 23.
  const Bytes stream = StreamBuilder().record(1, pattern(25)).record(2, {3, 55, 1}).record(2, {3, 55}).bytes();
  auto model = NoiseDataModel::fromBuffer(stream);
  ASSERT_EQ(model.data.size(), 2u);  // the odd item record is left out
  const auto& h = std::get<NoiseHead>(model.data[0].data);
  // Bytes 9 to 12 read low byte first make 0x0C0B0A09, the 202050057 seen in the text below.
  EXPECT_EQ(h.temDataSize, patternValue(8, 4));
  EXPECT_EQ(h.average, 13);
  // The raw bytes are the ten at offsets 13 to 22, holding 14 to 23. The last two pattern bytes,
  // 24 and 25, appear nowhere.
  EXPECT_EQ(h.data, patternBytes(13, 10));
  EXPECT_EQ(model.toString(),
            "NoiseDataModel{data: [NoiseData{key: SyncNoiseKey.head, index: 0, length: 25, data: "
            "NoiseHead{year: 513, month: 3, day: 4, startTime: 134678021, temDataSize: 202050057, "
            "average: 13, data: [14, 15, 16, 17, 18, 19, 20, 21, 22, 23]}}, NoiseData{key: "
            "SyncNoiseKey.data, index: 0, length: 2, data: [NoiseItem{offset: 3, noiseValue: 55}]}]}");
}

TEST(SpoStressRecordsTest, SharedLayoutTextFormLeavesAverageOut) {
  // One stream serves both parsers, since the two kinds have the same head size, offsets and
  // two-byte items; only the names in the text differ.
  const Bytes stream = StreamBuilder().record(1, pattern(23)).record(2, {1, 97, 2, 98}).bytes();
  auto spo = SpoDataModel::fromBuffer(stream);
  ASSERT_EQ(spo.data.size(), 2u);
  // The average is read from offset 12, where the pattern holds 13, so it is in the model even
  // though the text form does not show it. Adding it to the text would break the comparison below.
  EXPECT_EQ(std::get<SpoHead>(spo.data[0].data).average, 13);
  EXPECT_EQ(std::get<SpoHead>(spo.data[0].data).temDataSize, patternValue(8, 4));
  EXPECT_EQ(spo.toString(),
            "SpoDataModel{data: [SpoData{key: SyncSpoKey.head, index: 0, length: 23, data: "
            "SpoHead{year: 513, month: 3, day: 4, startTime: 134678021, temDataSize: 202050057}}, "
            "SpoData{key: SyncSpoKey.data, index: 0, length: 4, data: [SpoItem{offset: 1, hrValue: "
            "97}, SpoItem{offset: 2, hrValue: 98}]}]}");
  auto stress = StressDataModel::fromBuffer(stream);
  ASSERT_EQ(stress.data.size(), 2u);
  EXPECT_EQ(std::get<StressHead>(stress.data[0].data).average, 13);
  EXPECT_EQ(stress.toString(),
            "StressDataModel{data: [StressData{key: SyncStressKey.head, index: 0, length: 23, data: "
            "StressHead{year: 513, month: 3, day: 4, startTime: 134678021, temDataSize: "
            "202050057}}, StressData{key: SyncStressKey.data, index: 0, length: 4, data: "
            "[StressItem{offset: 1, hrValue: 97}, StressItem{offset: 2, hrValue: 98}]}]}");
}

}  // namespace
