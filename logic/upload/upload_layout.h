// The arithmetic of a transfer's data phase: how many data frames and groups
// the data takes, which bytes a frame carries, and the progress percentage.
//
// Every division is guarded: an empty file gives no frames and no groups, a
// payload size of 0 gives no layout at all (nullopt; the caller decides what a
// transfer without a payload size does), and a phase of 0 groups or a file of
// 0 bytes gives progress 0. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace pelko {

struct UploadLayout {
  static constexpr std::uint64_t kGroupSize = 15;  // data frames per group

  // Data frames for `dataSize` bytes at `payloadSize` bytes each (the last may
  // be shorter); nullopt when payloadSize is 0.
  static std::optional<std::uint64_t> frameCount(std::uint64_t dataSize, std::uint64_t payloadSize);
  // Groups of kGroupSize frames for `frames` frames.
  static std::uint64_t groupCount(std::uint64_t frames);
  // The bytes of frame `packet` (0 to 14) of group `group` in `data`; empty
  // when the frame lies beyond the data or payloadSize is 0.
  static std::span<const std::uint8_t> frameData(std::span<const std::uint8_t> data,
                                                 std::uint64_t group, std::uint64_t packet,
                                                 std::uint64_t payloadSize);
  // The percentage at which a data phase starting at `offset` begins:
  // offset / fileSize × 100 (0 for an empty file, at most 100).
  static double progressBase(std::uint64_t offset, std::uint64_t fileSize);
  // After the matched reply to group `group` (from 0) of a phase of `groups`
  // groups: B + int((100 − B) / 100 × int(group / groups × 100)), B the integer
  // part of `base`; B when groups is 0.
  static int progressPercent(double base, std::uint64_t group, std::uint64_t groups);
};

}  // namespace pelko
