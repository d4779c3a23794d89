// PelkoBlueManagePlugin: the platform plugin of the library pelko_blue_manage.
//
// Registered with an engine, it owns that engine's channel "pelko_blue_manage"
// and answers every call on it, whatever its name or argument, at once and
// once, with "iOS " followed by the platform's operating-system version (the
// engine's platform information). One plugin object and one channel exist per
// engine it is registered with; they live as long as that engine. Calls are
// answered on the platform side's thread, where the engine delivers them.
#pragma once

#include <memory>

#include "platform/channel/method_channel.h"
#include "platform/engine/plugin_registry.h"

namespace pelko::plugin {

class PelkoBlueManagePlugin {
 public:
  // The entry point the facade's plugin registrant calls with the registrar
  // it obtained under the key "PelkoBlueManagePlugin".
  static void registerWithRegistrar(engine::PluginRegistrar& registrar);
  // Creates the channel and a plugin object that handles its calls.
  static void registerWith(engine::PluginRegistrar& registrar);

  explicit PelkoBlueManagePlugin(const PlatformInfo& platform);

  // Answers `call` through `result` (the call's name and argument are ignored).
  void handle(const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result);

 private:
  const PlatformInfo& platform_;  // the engine's, read at every call
};

}  // namespace pelko::plugin
