// Test helpers: the day-log lines an engine wrote, with the 19-character
// stamp cut off, after the writer has drained its queue.
#pragma once

#include <string>
#include <vector>

#include "platform/engine_env.h"

namespace pelko::testing {

// Runs the loop until the day log's queue is empty, then reads every day file.
std::vector<std::string> dayLogTexts(EngineEnv& env);
// The whole content of every day file, in name order, stamps included.
std::string dayLogContent(EngineEnv& env);

}  // namespace pelko::testing
