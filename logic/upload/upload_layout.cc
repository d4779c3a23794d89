/*
 * Splits a transfer's data into frames and groups and works out its percentage, without stored
 * state. groupCount and frameData use the same group size, so they agree on where a group ends.
 */
#include "logic/upload/upload_layout.h"

#include <algorithm>
#include <cmath>

namespace pelko {

std::optional<std::uint64_t> UploadLayout::frameCount(std::uint64_t dataSize,
                                                      std::uint64_t payloadSize) {
  if (payloadSize == 0) return std::nullopt;
  // Adding one for a remainder rounds up without the overflow that adding payloadSize - 1 first
  // could cause: 3050 bytes at 100 give 31 frames, hence 3 groups.
  return dataSize / payloadSize + (dataSize % payloadSize != 0 ? 1 : 0);
}

std::uint64_t UploadLayout::groupCount(std::uint64_t frames) {
  return frames / kGroupSize + (frames % kGroupSize != 0 ? 1 : 0);
}

std::span<const std::uint8_t> UploadLayout::frameData(std::span<const std::uint8_t> data,
                                                      std::uint64_t group, std::uint64_t packet,
                                                      std::uint64_t payloadSize) {
  if (payloadSize == 0 || packet >= kGroupSize) return {};
  const std::uint64_t size = data.size();
  // index × payloadSize without overflow: compare by division first.
  const std::uint64_t index = group * kGroupSize + packet;
  // An index equal to the quotient passes because it may be the short last frame; when the size
  // divides evenly, the test of `from` rejects it.
  if (group > (UINT64_MAX - packet) / kGroupSize || index > size / payloadSize) return {};
  const std::uint64_t from = index * payloadSize;
  if (from >= size) return {};
  const std::uint64_t count = std::min(payloadSize, size - from);
  return data.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
}

double UploadLayout::progressBase(std::uint64_t offset, std::uint64_t fileSize) {
  if (fileSize == 0) return 0.0;
  const double base = static_cast<double>(offset) / static_cast<double>(fileSize) * 100.0;
  return std::min(base, 100.0);
}

int UploadLayout::progressPercent(double base, std::uint64_t group, std::uint64_t groups) {
  const double b = std::floor(std::clamp(base, 0.0, 100.0));
  if (groups == 0) return static_cast<int>(b);
  const double q = std::floor(static_cast<double>(group) / static_cast<double>(groups) * 100.0);
  // With base 40.5 and group 1 of 3, b is 40, q is 33, and 0.6 × 33 cut to 19 gives 59.
  return static_cast<int>(b + std::floor((100.0 - b) / 100.0 * q));
}

}  // namespace pelko
