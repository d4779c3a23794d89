/*
 * Decodes the fixed-layout head of a heart-rate day and gives the heart-rate types their text
 * forms. The shared record parser calls the head decoder for key 1, and the text functions run
 * later, when a model is written out.
 */
#include "logic/model/heart_rate_data_model.h"

namespace pelko {

// The header's extern declaration keeps other sources from instantiating this template, so they
// link against the parse built here.
template struct HealthModel<HeartRateKind>;

std::string_view enumText(HeartRateKey key) {
  switch (key) {
    case HeartRateKey::head: return "HeartRateKey.head";
    case HeartRateKey::data: return "HeartRateKey.data";
    case HeartRateKey::lowData: return "HeartRateKey.lowData";
  }
  return "HeartRateKey.unknown";
}

void RateHeadInterval::appendTo(std::string& out) const {
  TextFields(out, "RateHeadInterval").field("threshold", threshold).field("minute", minute);
}

HeartRateHead HeartRateHead::decode(ByteSpan value) {
  // No length check here: HeadOrItems::decode turns away values under kSize first, and any other
  // caller must do the same.
  const std::uint8_t* v = value.data();
  HeartRateHead head;
  head.year = readU16(v);
  head.month = v[2];
  head.day = v[3];
  head.startTime = readU32(v + 4);
  head.silentHr = v[8];
  head.hrInterval.reserve(5);
  for (int zone = 0; zone < 5; ++zone) {
    // Each zone takes 3 bytes, a threshold and a two-byte minute count. The last one starts at 9 +
    // 4 * 3 = 21 and ends at byte 23, just before dataSize.
    const std::uint8_t* z = v + 9 + zone * 3;
    head.hrInterval.push_back(RateHeadInterval{z[0], readU16(z + 1)});
  }
  head.dataSize = readU32(v + 24);
  head.average = v[28];
  head.raisedHr = v[29];
  // The end is exclusive: bytes 30 to 39, the last ten of the 40.
  head.data.assign(v + 30, v + 40);
  return head;
}

void HeartRateHead::appendTo(std::string& out) const {
  TextFields(out, "HeartRateHead")
      .field("year", year)
      .field("month", month)
      .field("day", day)
      .field("startTime", startTime)
      .field("silentHr", silentHr)
      .field("hrInterval", hrInterval)
      .field("dataSize", dataSize)
      .field("average", average)
      .field("raisedHr", raisedHr)
      .field("dataCount", dataCount)
      .field("data", data);
}

void LowHeartRateItem::appendTo(std::string& out) const {
  TextFields(out, "LowHeartRateItem")
      .field("hour", hour)
      .field("minute", minute)
      .field("type", type)
      .field("heartRate", heartRate);
}

}  // namespace pelko
