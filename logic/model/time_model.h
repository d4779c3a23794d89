// The reply model of the time command: it carries nothing. fromBuffer checks
// that the bytes decode as a time operation (nullopt otherwise) and keeps none
// of the values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pelko {

struct TimeModel {
  static std::optional<TimeModel> fromBuffer(std::span<const std::uint8_t> bytes);
  std::string toString() const { return "TimeModel{}"; }
};

}  // namespace pelko
