/*
 * Registers a handler on the "pelko_blue_manage" method channel that answers each call with "iOS "
 * followed by the platform's OS version. The method name and arguments are not looked at, so every
 * call gets the same successful reply.
 */
#include "plugin/pelko_blue_manage_plugin.h"

#include <string>
#include <utility>

namespace pelko::plugin {

void PelkoBlueManagePlugin::registerWithRegistrar(engine::PluginRegistrar& registrar) { registerWith(registrar); }

void PelkoBlueManagePlugin::registerWith(engine::PluginRegistrar& registrar) {
  auto channel = std::make_shared<channel::MethodChannel>(registrar.messenger(), "pelko_blue_manage");
  auto plugin = std::make_shared<PelkoBlueManagePlugin>(registrar.platformInfo());
  // The lambda holds the plugin by shared_ptr, so the plugin lives as long as the registered
  // delegate does.
  registrar.addMethodCallDelegate(std::move(channel),
                                  [plugin](const channel::MethodCall& call,
                                           std::unique_ptr<channel::MethodResult> result) {
                                    plugin->handle(call, std::move(result));
                                  });
}

PelkoBlueManagePlugin::PelkoBlueManagePlugin(const PlatformInfo& platform) : platform_(platform) {}

void PelkoBlueManagePlugin::handle(const channel::MethodCall&, std::unique_ptr<channel::MethodResult> result) {
  result->success(channel::Value("iOS " + platform_.osVersion));
}

}  // namespace pelko::plugin
