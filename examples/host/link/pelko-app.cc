// Links with `pkg-config --cflags --libs pelko-app` alone: the logic library
// together with the platform layer a host uses beside it.
#include "logic/commands/foundation_command.h"
#include "logic/tools/pelko_logs.h"
#include "platform/engine_env.h"

int main() {
  pelko::EngineEnv env;
  pelko::Runtime::Bind bind(&env.runtime());
  pelko::PelkoLog::info("one-file host");
  env.loop().runUntilIdle();
  return &pelko::FoundationCommand::instance() != nullptr ? 0 : 1;
}
