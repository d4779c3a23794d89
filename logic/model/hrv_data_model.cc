/*
 * Unpacks the fixed 11-byte front of a heart-rate-variability head by offset and provides the
 * model instantiation that the header declares extern.
 */
#include "logic/model/hrv_data_model.h"

namespace pelko {

template struct HealthModel<HrvKind>;

HrvHead HrvHead::decode(ByteSpan value) {
  const std::uint8_t* v = value.data();
  HrvHead head;
  head.year = readU16(v);
  head.month = v[2];
  head.day = v[3];
  head.startTime = readU32(v + 4);
  head.average = v[8];
  head.sleepHrvMax = v[9];
  head.sleepHrvMin = v[10];
  // The unsigned subtraction would wrap for a value shorter than kSize; 11 bytes give an empty
  // list, 15 bytes give four.
  head.data = bytesOf(value, kSize, value.size() - kSize);
  return head;
}

void HrvHead::appendTo(std::string& out) const {
  TextFields(out, "HrvHead")
      .field("year", year)
      .field("month", month)
      .field("day", day)
      .field("startTime", startTime)
      .field("average", average)
      .field("sleepHrvMax", sleepHrvMax)
      .field("sleepHrvMin", sleepHrvMin)
      .field("data", data);
}

}  // namespace pelko
