/*
 * Decodes the 35-byte sleep head, two times followed by totals, counts and four raw bytes, and
 * prints heads and stage items. Multi-byte numbers are little-endian and sit at fixed offsets.
 */
#include "logic/model/sleep_data_model.h"

namespace pelko {

template struct HealthModel<SleepKind>;

SleepHead SleepHead::decode(ByteSpan value) {
  const std::uint8_t* v = value.data();
  SleepHead head;
  // Both times lie inside the 35 bytes the caller has proven.
  head.fallAsleepTime = *SleepTime::fromBuffer(value.subspan(0, SleepTime::kSize));
  // The second time begins at byte 7 and the totals at byte 14, leaving seven bytes for each time.
  head.getUpTime = *SleepTime::fromBuffer(value.subspan(7, SleepTime::kSize));
  // Low byte first: 0x2C, 0x01 at bytes 14 and 15 read as 300.
  head.totalSleepTimeMin = readU16(v + 14);
  head.wakeMin = readU16(v + 16);
  head.lightSleepMin = readU16(v + 18);
  head.deepSleepMin = readU16(v + 20);
  head.remMin = readU16(v + 22);
  head.wakeCount = v[24];
  head.lightSleepCount = v[25];
  head.deepSleepCount = v[26];
  head.remCount = v[27];
  head.sleepScore = v[28];
  // Offset 29 is odd, which is fine because readU16 assembles the number from single bytes.
  head.itemCount = readU16(v + 29);
  // Copies bytes 31 to 34; the end offset matches kSize, so the two must change together.
  head.list.assign(v + 31, v + 35);
  return head;
}

void SleepHead::appendTo(std::string& out) const {
  TextFields(out, "SleepHead")
      .field("fallAsleepTime", fallAsleepTime)
      .field("getUpTime", getUpTime)
      .field("totalSleepTimeMin", totalSleepTimeMin)
      .field("wakeMin", wakeMin)
      .field("lightSleepMin", lightSleepMin)
      .field("deepSleepMin", deepSleepMin)
      .field("remMin", remMin)
      .field("wakeCount", wakeCount)
      .field("lightSleepCount", lightSleepCount)
      .field("deepSleepCount", deepSleepCount)
      .field("remCount", remCount)
      .field("sleepScore", sleepScore)
      .field("itemCount", itemCount)
      .field("list", list);
}

void SleepItem::appendTo(std::string& out) const {
  TextFields(out, "SleepItem").field("stage", stage).field("duration", duration);
}

}  // namespace pelko
