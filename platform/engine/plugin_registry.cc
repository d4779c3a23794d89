/*
 * Carries a plugin's requests to its engine: call delegates go onto method channels, and platform
 * services go into the engine's published_ set. Each publish method holds the engine's mutex while
 * it asks publishable() and stores the service, so the answer still holds when the store happens.
 * Services passed as shared pointers also go into keepAlive_, because published_ gets only a raw
 * pointer.
 */
#include "platform/engine/plugin_registry.h"

#include <utility>

#include "platform/engine/engine.h"

namespace pelko::engine {

PluginRegistrar::PluginRegistrar(Engine& engine, std::string key) : engine_(engine), key_(std::move(key)) {}

channel::BinaryMessenger& PluginRegistrar::messenger() { return engine_.messenger(); }

void PluginRegistrar::addMethodCallDelegate(std::shared_ptr<channel::MethodChannel> channel,
                                            channel::MethodCallHandler delegate) {
  // A null channel is ignored and its delegate dropped.
  if (!channel) return;
  channel->setMethodCallHandler(std::move(delegate));
  channels_.push_back(std::move(channel));
}

bool PluginRegistrar::publishBleCentral(std::shared_ptr<BleCentral> central) {
  std::lock_guard lock(engine_.mutex_);
  if (!engine_.publishable("a BLE central")) return false;
  // The raw pointer must be read before the move below empties `central`. A second publication
  // replaces this pointer, while the earlier object stays in keepAlive_.
  engine_.published_.bleCentral = central.get();
  engine_.keepAlive_.push_back(std::move(central));
  return true;
}

bool PluginRegistrar::publishHome(AppHome home) {
  std::lock_guard lock(engine_.mutex_);
  if (!engine_.publishable("an application home")) return false;
  engine_.published_.home = std::move(home);
  return true;
}

bool PluginRegistrar::publishKeyValueStore(std::shared_ptr<KeyValueStore> store) {
  std::lock_guard lock(engine_.mutex_);
  if (!engine_.publishable("a key-value store")) return false;
  engine_.published_.keyValueStore = store.get();
  engine_.keepAlive_.push_back(std::move(store));
  return true;
}

bool PluginRegistrar::publishSqlite(SqliteSettings settings) {
  std::lock_guard lock(engine_.mutex_);
  if (!engine_.publishable("SQLite settings")) return false;
  engine_.published_.sqlite = std::move(settings);
  return true;
}

bool PluginRegistrar::publishPlatformInfo(PlatformInfo info) {
  std::lock_guard lock(engine_.mutex_);
  if (!engine_.publishable("platform information")) return false;
  engine_.published_.platform = std::move(info);
  return true;
}

const PlatformInfo& PluginRegistrar::platformInfo() const { return engine_.platformInfo(); }

FileSystem& PluginRegistrar::fileSystem() { return engine_.fileSystem(); }

}  // namespace pelko::engine
