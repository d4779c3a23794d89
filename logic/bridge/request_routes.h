// The bridge's request table: names and handlers (internal to the bridge).
//
// Each group of handlers offers its routes; the dispatcher orders them by the
// channel protocol's list of names. Immutable tables; any thread.
#pragma once

#include <span>
#include <string_view>

#include "logic/bridge/pelko_channel.h"

namespace pelko::bridge {

using Handler = PelkoChannel::HandlerResult (*)(PelkoChannel& channel, const channel::Value& argument);

struct Route {
  std::string_view name;
  Handler handler;
};

// The link, binding and task requests (and the two inline ones).
std::span<const Route> linkRoutes();
// The 52 device-setting requests.
std::span<const Route> settingRoutes();
// The stored-data requests.
std::span<const Route> storeRoutes();

// The error result of a request whose argument could not be read.
PelkoChannel::HandlerError argumentError(std::string message);

}  // namespace pelko::bridge
