// Activity and sleep: record layouts, item records, failures and text forms.
#include <gtest/gtest.h>

#include <variant>

#include "logic/model/activity_data_model.h"
#include "logic/model/health_text.h"
#include "logic/model/sleep_data_model.h"
#include "tests/records/stream_builder.h"

namespace {

using namespace pelko;
using pelko::testing::Bytes;
using pelko::testing::pattern;
using pelko::testing::patternBytes;
using pelko::testing::patternValue;
using pelko::testing::StreamBuilder;

// Byte i of the pattern holds i + 1, so a field read from the wrong offset gives a wrong number:
// month, at offset 2, must be 3. The head takes 62 bytes, ending with the ten of list at 52; the
// two further bytes given here are accepted and not read.
TEST(ActivityRecordsTest, HeadFieldsSitAtTheirOffsets) {
  auto model = ActivityDataModel::fromBuffer(StreamBuilder().record(1, pattern(64)).bytes());
  ASSERT_EQ(model.data.size(), 1u);
  const auto& h = std::get<ActivityHead>(model.data[0].data);
  EXPECT_EQ(h.year, patternValue(0, 2));
  EXPECT_EQ(h.month, 3);
  EXPECT_EQ(h.day, 4);
  // Bytes 4 and 5 hold 5 and 6, which read low byte first give 0x0605, or 1541. totalStep follows
  // straight after at offset 6, so reading four bytes here would run into it.
  EXPECT_EQ(h.startTime, patternValue(4, 2));  // two bytes only
  EXPECT_EQ(h.totalStep, patternValue(6, 4));
  EXPECT_EQ(h.totalExerciseMin, patternValue(10, 4));
  EXPECT_EQ(h.totalActivityCalories, patternValue(14, 4));
  EXPECT_EQ(h.totalRestCalories, patternValue(18, 4));
  EXPECT_EQ(h.totalDistances, patternValue(22, 4));
  EXPECT_EQ(h.totalStandTime, patternBytes(26, 24));
  EXPECT_EQ(h.activityItemCount, patternValue(50, 2));
  EXPECT_EQ(h.list, patternBytes(52, 10));
}

TEST(ActivityRecordsTest, ItemsAndStrayBytes) {
  // One item is nine bytes: steps in two, exercise minutes, activity calories and rest calories in
  // one each, distance in two, then stand and wear time. 0x10 0x27 reads as 0x2710, or 10000
  // steps, and 0xE8 0x03 as 1000.
  const Bytes item1 = {0x10, 0x27, 5, 30, 20, 0xE8, 0x03, 1, 60};
  Bytes items = item1;
  const Bytes item2 = pattern(9);
  items.insert(items.end(), item2.begin(), item2.end());
  const Bytes stream = StreamBuilder()
                           .record(1, Bytes(62, 0))
                           .record(2, items)
                           .record(2, Bytes(10, 0))  // not a multiple of 9: left out
                           .record(2, {})            // no items
                           .raw({0xAA, 0xBB})
                           .bytes();
  auto parsed = ActivityDataModel::parse(stream);
  // The item record of ten bytes does not make the stream incomplete; the two bytes at the end do,
  // being too few for a six-byte record header.
  EXPECT_FALSE(parsed.complete);
  EXPECT_EQ(parsed.end, RecordStreamEnd::strayBytes);
  // Four records went in and the ten-byte one is missing, so the empty item record moves up to
  // index 2. It is kept with an empty list, since a length of 0 is a multiple of 9.
  ASSERT_EQ(parsed.model.data.size(), 3u);
  const auto& list = std::get<std::vector<ActivityItem>>(parsed.model.data[1].data);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].stepCount, 10000);
  EXPECT_EQ(list[0].exerciseMin, 5);
  EXPECT_EQ(list[0].activityCalories, 30);
  EXPECT_EQ(list[0].restCalories, 20);
  EXPECT_EQ(list[0].distance, 1000);
  EXPECT_EQ(list[0].standTime, 1);
  EXPECT_EQ(list[0].wearTime, 60);
  EXPECT_EQ(list[1].stepCount, patternValue(0, 2));
  EXPECT_EQ(list[1].distance, patternValue(5, 2));
  // The last byte of a nine-byte pattern is 9, which shows that the second item was read from its
  // own start and up to its end.
  EXPECT_EQ(list[1].wearTime, 9);
  EXPECT_TRUE(std::get<std::vector<ActivityItem>>(parsed.model.data[2].data).empty());
}

TEST(ActivityRecordsTest, ShortHeadKeepsTheRecordsBefore) {
  // The last head has 61 bytes, one fewer than it needs. Unlike an item record of wrong length,
  // which is skipped, a short head ends the parse, but the head and the item before it stay in the
  // model.
  const Bytes stream =
      StreamBuilder().record(1, Bytes(62, 0)).record(2, Bytes(9, 0)).record(1, Bytes(61, 0)).bytes();
  auto parsed = ActivityDataModel::parse(stream);
  EXPECT_EQ(parsed.end, RecordStreamEnd::headTooShort);
  EXPECT_EQ(parsed.model.data.size(), 2u);
}

TEST(ActivityRecordsTest, TextForm) {
  // The item bytes read as steps 1 (1, 0), then 2, 3 and 4, distance 5 (5, 0), then 6 and 7, so
  // the text shows the seven fields counting up.
  const Bytes stream = StreamBuilder().record(1, Bytes(62, 0)).record(2, {1, 0, 2, 3, 4, 5, 0, 6, 7}).bytes();
  EXPECT_EQ(ActivityDataModel::fromBuffer(stream).toString(),
            "ActivityDataModel{data: [ActivityData{key: SyncActivityKey.head, index: 0, length: 62, "
            "data: ActivityHead{year: 0, month: 0, day: 0, startTime: 0, totalStep: 0, "
            "totalExerciseMin: 0, totalActivityCalories: 0, totalRestCalories: 0, totalDistances: 0, "
            "totalStandTime: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
            "0], activityItemCount: 0, list: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}}, "
            "ActivityData{key: SyncActivityKey.data, index: 0, length: 9, data: "
            "[ActivityItem{stepCount: 1, exerciseMin: 2, activityCalories: 3, restCalories: 4, "
            "distance: 5, standTime: 6, wearTime: 7}]}]}");
}

// The head takes 35 bytes: two times of seven bytes each, five two-byte minute totals, five single
// bytes, a two-byte item count and four raw bytes. The pattern here is one byte longer, and the
// extra byte is not read.
TEST(SleepRecordsTest, HeadFieldsSitAtTheirOffsets) {
  auto model = SleepDataModel::fromBuffer(StreamBuilder().record(1, pattern(36)).bytes());
  ASSERT_EQ(model.data.size(), 1u);
  const auto& h = std::get<SleepHead>(model.data[0].data);
  EXPECT_EQ(h.fallAsleepTime.year, patternValue(0, 2));
  EXPECT_EQ(h.fallAsleepTime.second, 7);
  EXPECT_EQ(h.getUpTime.year, patternValue(7, 2));
  // The second time starts at offset 7, so its month is at 9 and its second at 13, holding 10 and
  // 14.
  EXPECT_EQ(h.getUpTime.month, 10);
  EXPECT_EQ(h.getUpTime.second, 14);
  EXPECT_EQ(h.totalSleepTimeMin, patternValue(14, 2));
  EXPECT_EQ(h.wakeMin, patternValue(16, 2));
  EXPECT_EQ(h.lightSleepMin, patternValue(18, 2));
  EXPECT_EQ(h.deepSleepMin, patternValue(20, 2));
  EXPECT_EQ(h.remMin, patternValue(22, 2));
  EXPECT_EQ(h.wakeCount, 25);
  EXPECT_EQ(h.lightSleepCount, 26);
  EXPECT_EQ(h.deepSleepCount, 27);
  EXPECT_EQ(h.remCount, 28);
  EXPECT_EQ(h.sleepScore, 29);
  EXPECT_EQ(h.itemCount, patternValue(29, 2));
  EXPECT_EQ(h.list, patternBytes(31, 4));
}

TEST(SleepRecordsTest, SleepTimeNeedsSevenBytes) {
  EXPECT_FALSE(SleepTime::fromBuffer(Bytes(6, 0)).has_value());
  // 0xE8 0x07 is 0x07E8, or 2024; then come 3, 15, 23 and 30 in hexadecimal. The eighth byte,
  // 0x99, lies past the seven that are read and changes nothing.
  auto t = SleepTime::fromBuffer(Bytes{0xE8, 0x07, 0x03, 0x0F, 0x17, 0x1E, 0x00, 0x99});
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(textOf(*t), "SleepTime{year: 2024, month: 3, day: 15, hour: 23, minute: 30, second: 0}");
}

TEST(SleepRecordsTest, StrayBytesAfterTheItemsKeepTheSleep) {
  // Only the first seven bytes are filled in, so the time of falling asleep is real and the time
  // of getting up prints as zeros.
  Bytes head(35, 0);
  const Bytes asleep = {0xE8, 0x07, 0x03, 0x0F, 0x17, 0x1E, 0x00};
  std::copy(asleep.begin(), asleep.end(), head.begin());
  const Bytes stream = StreamBuilder()
                           .record(1, head)
                           .record(2, {1, 2, 3})  // odd: left out
                           .record(2, {2, 30, 3, 45})
                           .raw({0, 0})
                           .bytes();
  auto parsed = SleepDataModel::parse(stream);
  EXPECT_EQ(parsed.end, RecordStreamEnd::strayBytes);
  // The three-byte item record is left out because items are pairs of stage and duration. The head
  // and the four-byte record with its two items remain, even though the stream ends in stray
  // bytes.
  ASSERT_EQ(parsed.model.data.size(), 2u);
  EXPECT_EQ(textOf(std::get<SleepHead>(parsed.model.data[0].data).fallAsleepTime),
            "SleepTime{year: 2024, month: 3, day: 15, hour: 23, minute: 30, second: 0}");
  EXPECT_EQ(parsed.model.toString(),
            "SleepDataModel{data: [SleepData{key: SyncSleepKey.head, index: 0, length: 35, data: "
            "SleepHead{fallAsleepTime: SleepTime{year: 2024, month: 3, day: 15, hour: 23, minute: 30, "
            "second: 0}, getUpTime: SleepTime{year: 0, month: 0, day: 0, hour: 0, minute: 0, second: "
            "0}, totalSleepTimeMin: 0, wakeMin: 0, lightSleepMin: 0, deepSleepMin: 0, remMin: 0, "
            "wakeCount: 0, lightSleepCount: 0, deepSleepCount: 0, remCount: 0, sleepScore: 0, "
            "itemCount: 0, list: [0, 0, 0, 0]}}, SleepData{key: SyncSleepKey.data, index: 0, length: "
            "4, data: [SleepItem{stage: 2, duration: 30}, SleepItem{stage: 3, duration: 45}]}]}");
}

}  // namespace
