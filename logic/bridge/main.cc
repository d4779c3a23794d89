// The logic library's entry point: the engine runs it on its loop once the
// platform side has started. It binds the engine and creates the channel
// object, which sets up everything else; it returns at once.
#include "logic/bridge/pelko_channel.h"
#include "platform/engine/engine_binding.h"

namespace pelko::bridge {

void main() {
  engine::EngineBinding::ensureInitialized();
  PelkoChannel::_getInstance();
}

}  // namespace pelko::bridge

extern "C" __attribute__((visibility("default"))) void pelko_app_main() { pelko::bridge::main(); }
