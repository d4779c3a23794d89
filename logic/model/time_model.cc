/*
 * Checks a time reply by parsing it into a temporary message; only success or failure gets out.
 */
#include "logic/model/time_model.h"

#include "logic/model/model_bytes.h"

#include "proto/time.pb.h"

namespace pelko {

std::optional<TimeModel> TimeModel::fromBuffer(std::span<const std::uint8_t> bytes) {
  pb::time::protocol_device_time_operate message;
  if (!parseReply(message, bytes)) {
    return std::nullopt;
  }
  return TimeModel{};
}

}  // namespace pelko
