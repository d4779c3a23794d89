// GeneratedPluginRegistrant: registers the facade's six platform plugins with
// an engine, in this order, each under its class name as key:
//   PelkoBlueManagePlugin       the channel "pelko_blue_manage"
//   BleCentralPlugin            the Bluetooth LE central the host chose
//   AppDirectoriesPlugin        the application home
//   PermissionsPlugin           nothing (no part of the SDK asks for it)
//   KeyValuePreferencesPlugin   the protected key-value store in the home
//   SqlitePlugin                the SQLite layer's folder in the home
// Runs on the platform side during the facade's start-up, before the engine
// is released (services published later would be refused).
#pragma once

#include <memory>

#include "platform/app_home.h"
#include "platform/engine/plugin_registry.h"

namespace pelko {
class BleCentral;
}

namespace pelko::sdk {

// What the plugins publish.
struct PlatformPlugins {
  std::shared_ptr<BleCentral> central;
  AppHome home;
};

class BleCentralPlugin {
 public:
  static void registerWithRegistrar(engine::PluginRegistrar& registrar, std::shared_ptr<BleCentral> central);
};

class AppDirectoriesPlugin {
 public:
  static void registerWithRegistrar(engine::PluginRegistrar& registrar, const AppHome& home);
};

class PermissionsPlugin {
 public:
  static void registerWithRegistrar(engine::PluginRegistrar& registrar);
};

class KeyValuePreferencesPlugin {
 public:
  static void registerWithRegistrar(engine::PluginRegistrar& registrar, const AppHome& home);
};

class SqlitePlugin {
 public:
  static void registerWithRegistrar(engine::PluginRegistrar& registrar, const AppHome& home);
};

class GeneratedPluginRegistrant {
 public:
  static void registerWithRegistry(engine::PluginRegistry& registry, const PlatformPlugins& plugins);
};

}  // namespace pelko::sdk
