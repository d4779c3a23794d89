#include "logic/model/time_model.h"

#include <climits>

#include "proto/time.pb.h"

namespace pelko {

std::optional<TimeModel> TimeModel::fromBuffer(std::span<const std::uint8_t> bytes) {
  pb::time::protocol_device_time_operate message;
  if (bytes.size() > static_cast<std::size_t>(INT_MAX) ||
      !message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return std::nullopt;
  }
  return TimeModel{};
}

}  // namespace pelko
