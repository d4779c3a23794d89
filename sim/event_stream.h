// The simulation's names for the stream and life-token helpers of the
// platform layer (platform/event_stream.h).
#pragma once

#include "platform/event_stream.h"

namespace pelko::sim {

using pelko::EventStream;
using pelko::LifeToken;

}  // namespace pelko::sim
