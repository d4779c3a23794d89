/*
 * Each plugin turns its share of PlatformPlugins into a service published on the registrar it is
 * given. registerWithRegistry() drives them in turn and fetches a registrar per key. The same
 * AppHome goes to three of them, so the key-value file and the databases folder belong to the home
 * that is published.
 */
#include "sdk/facade/generated_plugin_registrant.h"

#include <utility>

#include "platform/ble_central.h"
#include "platform/key_value_store.h"
#include "plugin/pelko_blue_manage_plugin.h"

namespace pelko::sdk {

void BleCentralPlugin::registerWithRegistrar(engine::PluginRegistrar& registrar,
                                             std::shared_ptr<BleCentral> central) {
  registrar.publishBleCentral(std::move(central));
}

void AppDirectoriesPlugin::registerWithRegistrar(engine::PluginRegistrar& registrar, const AppHome& home) {
  registrar.publishHome(home);
}

// Publishes nothing, yet a registrar is still requested under its key.
void PermissionsPlugin::registerWithRegistrar(engine::PluginRegistrar&) {}

void KeyValuePreferencesPlugin::registerWithRegistrar(engine::PluginRegistrar& registrar, const AppHome& home) {
  // The store reaches its file through the registrar's file system, at the path the home derives.
  registrar.publishKeyValueStore(std::make_shared<FileKeyValueStore>(registrar.fileSystem(), home.keyValueFile()));
}

void SqlitePlugin::registerWithRegistrar(engine::PluginRegistrar& registrar, const AppHome& home) {
  SqliteSettings settings;
  // Only the folder is set; anything else in the settings keeps its default.
  settings.databasesDir = home.databasesDir();
  registrar.publishSqlite(std::move(settings));
}

void GeneratedPluginRegistrant::registerWithRegistry(engine::PluginRegistry& registry,
                                                     const PlatformPlugins& plugins) {
  plugin::PelkoBlueManagePlugin::registerWithRegistrar(registry.registrarForPlugin("PelkoBlueManagePlugin"));
  // `plugins` is const, so the shared pointer is copied here and the caller keeps its own
  // reference to the central.
  BleCentralPlugin::registerWithRegistrar(registry.registrarForPlugin("BleCentralPlugin"), plugins.central);
  AppDirectoriesPlugin::registerWithRegistrar(registry.registrarForPlugin("AppDirectoriesPlugin"), plugins.home);
  PermissionsPlugin::registerWithRegistrar(registry.registrarForPlugin("PermissionsPlugin"));
  KeyValuePreferencesPlugin::registerWithRegistrar(registry.registrarForPlugin("KeyValuePreferencesPlugin"),
                                                   plugins.home);
  SqlitePlugin::registerWithRegistrar(registry.registrarForPlugin("SqlitePlugin"), plugins.home);
}

}  // namespace pelko::sdk
