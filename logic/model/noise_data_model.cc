/*
 * Decodes the noise head and prints heads and samples, with the date fields read by the shared
 * day-head reader.
 */
#include "logic/model/noise_data_model.h"

#include "logic/model/day_series_model.h"

namespace pelko {

template struct HealthModel<NoiseKind>;

NoiseHead NoiseHead::decode(ByteSpan value) {
  const std::uint8_t* v = value.data();
  NoiseHead head;
  readDayHead(v, head);
  // Takes bytes 13 to 22, ten in all. The end offset equals kSize, so changing either one means
  // changing the other.
  head.data.assign(v + 13, v + 23);
  return head;
}

void NoiseHead::appendTo(std::string& out) const {
  TextFields(out, "NoiseHead")
      .field("year", year)
      .field("month", month)
      .field("day", day)
      .field("startTime", startTime)
      .field("temDataSize", temDataSize)
      .field("average", average)
      .field("data", data);
}

void NoiseItem::appendTo(std::string& out) const {
  TextFields(out, "NoiseItem").field("offset", offset).field("noiseValue", noiseValue);
}

}  // namespace pelko
