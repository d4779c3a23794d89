// Small helpers the settings and device models share when they read a reply
// and write their JSON form.
//
// parseReply fills a protobuf message from outside bytes; false when the
// bytes are no message of that type or too many for the protobuf reader
// (more than INT_MAX). jsonOf gives an unset value as JSON null.
// Header-only; no state.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

namespace pelko {

template <class Message>
bool parseReply(Message& message, std::span<const std::uint8_t> bytes) {
  return bytes.size() <= static_cast<std::size_t>(INT_MAX) &&
         message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
}

template <class T>
nlohmann::ordered_json jsonOf(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace pelko
