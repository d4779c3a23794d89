// Internal to the facade: the one-line form of a channel argument in the
// channel trace. Typed data as lower-case hex bytes separated by blanks, a
// text as it is (a JSON text so verbatim), integers in decimal, booleans as
// true/false, null as `null`, lists (and maps) as compact JSON.
#pragma once

#include <string>

#include "platform/channel/value.h"

namespace pelko::sdk {

std::string traceArgument(const channel::Value& value);

}  // namespace pelko::sdk
