// The plugin registry of an engine and the registrar it hands each plugin.
//
// A plugin asks the registry for its registrar under its key (the plugin's
// class name); the same key always gives the same registrar. Through the
// registrar a plugin gets the platform side's messenger, installs call
// delegates on named channels, and publishes the platform services the logic
// finds in its Runtime (the BLE central, the application home, the protected
// key-value store, the SQLite settings, the platform information).
//
// Services must be published during the platform side's start-up, before the
// engine is released (Engine::release()); a later publication is refused
// (false, with a diagnostic) because the logic may already have used the old
// one. Published objects are kept alive by the engine for its whole life.
// Registrars are used on the platform side.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/app_home.h"
#include "platform/channel/binary_messenger.h"
#include "platform/channel/method_channel.h"
#include "platform/runtime.h"

namespace pelko {
class BleCentral;
class KeyValueStore;
class FileSystem;
}  // namespace pelko

namespace pelko::engine {

class Engine;

class PluginRegistrar {
 public:
  PluginRegistrar(Engine& engine, std::string key);
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  const std::string& key() const { return key_; }
  // The platform side's end of the engine's messenger.
  channel::BinaryMessenger& messenger();
  // Installs `delegate` as the call handler of `channel`; the registrar keeps
  // the channel alive as long as the engine.
  void addMethodCallDelegate(std::shared_ptr<channel::MethodChannel> channel,
                             channel::MethodCallHandler delegate);

  // Platform services for the logic (false when the start-up has ended).
  bool publishBleCentral(std::shared_ptr<BleCentral> central);
  bool publishHome(AppHome home);
  bool publishKeyValueStore(std::shared_ptr<KeyValueStore> store);
  bool publishSqlite(SqliteSettings settings);
  bool publishPlatformInfo(PlatformInfo info);

  // What the platform side may use to build its services.
  const PlatformInfo& platformInfo() const;
  FileSystem& fileSystem();

 private:
  Engine& engine_;
  std::string key_;
  std::vector<std::shared_ptr<channel::MethodChannel>> channels_;
};

class PluginRegistry {
 public:
  virtual ~PluginRegistry() = default;
  virtual PluginRegistrar& registrarForPlugin(const std::string& pluginKey) = 0;
  virtual bool hasPlugin(const std::string& pluginKey) const = 0;
};

}  // namespace pelko::engine
