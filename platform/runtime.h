// The per-engine runtime: the platform services one engine runs on, and the
// engine's own singletons.
//
// Everything the logic would otherwise keep process-wide (the device manager,
// the dispatcher, the queues, the sequence counter, the payload size...) lives
// in the runtime as an instance created on first use, so each engine (and each
// test) starts from fresh state. Code finds its runtime with current(): the
// loop binds its runtime while it runs a task, and a Bind scope binds one for
// code that runs outside the loop (construction, tests).
//
// An engine builds its runtime from the services its plugins published
// (platform/engine/); the runtime then offers them to the logic: the BLE
// central, the application home, the protected key-value store, where SQLite
// keeps its databases, and what the platform reports about itself.
//
// A runtime is used from its loop's thread only. Instances are destroyed in the
// reverse order of their creation, before the services they use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/app_home.h"

namespace pelko {

class EventLoop;
class WallClock;
class FileSystem;
class KeyValueStore;
class Console;
class BleCentral;

// What the platform reports about itself: the operating-system version text
// (such as 17.2) and which platform we report as.
struct PlatformInfo {
  std::string osVersion = "17.0";
  bool isIOS = true;  // the platform we report as

  std::string platformName() const { return isIOS ? "iOS" : "Android"; }
};

// Where the SQLite layer keeps its databases.
struct SqliteSettings {
  std::string databasesDir;  // empty: the application home's databases folder
};

struct RuntimeServices {
  EventLoop* loop = nullptr;
  WallClock* wallClock = nullptr;
  FileSystem* fileSystem = nullptr;
  KeyValueStore* keyValueStore = nullptr;
  Console* console = nullptr;
  AppHome home;
  PlatformInfo platform;
  BleCentral* bleCentral = nullptr;  // the central the host chose; not owned
  SqliteSettings sqlite;
};

class Runtime {
 public:
  // Binds itself as the constructing thread's current runtime for its life
  // (tests and single-threaded set-ups rely on that).
  explicit Runtime(RuntimeServices services);
  // Binds to no thread: only its loop (while it runs a task) and Bind scopes
  // make it current. Engines use this form.
  struct Unbound {};
  Runtime(RuntimeServices services, Unbound);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  // The runtime bound to this thread; aborts when there is none.
  static Runtime& current();
  static Runtime* currentOrNull();

  // Binds `runtime` as current for the scope's lifetime (null is allowed and
  // leaves the current binding as it is).
  class Bind {
   public:
    explicit Bind(Runtime* runtime);
    ~Bind();
    Bind(const Bind&) = delete;
    Bind& operator=(const Bind&) = delete;

   private:
    Runtime* previous_;
    bool active_;
  };

  EventLoop& loop() const { return *services_.loop; }
  WallClock& wallClock() const { return *services_.wallClock; }
  FileSystem& fileSystem() const { return *services_.fileSystem; }
  KeyValueStore& keyValueStore() const { return *services_.keyValueStore; }
  Console& console() const { return *services_.console; }
  const AppHome& home() const { return services_.home; }
  const PlatformInfo& platform() const { return services_.platform; }
  // The BLE central published for this engine; null when none was.
  BleCentral* bleCentral() const { return services_.bleCentral; }
  const SqliteSettings& sqlite() const { return services_.sqlite; }
  // The folder of the databases: the SQLite settings' folder, else the home's.
  std::string databasesDir() const {
    return services_.sqlite.databasesDir.empty() ? services_.home.databasesDir()
                                                 : services_.sqlite.databasesDir;
  }

  // The engine's single instance of T, created on first use with `new T()`
  // (classes with private constructors befriend Runtime).
  template <class T>
  T& instance() {
    if (T* found = find<T>()) return *found;
    T* made = new T();
    instances_.push_back(Holder{std::type_index(typeid(T)), made,
                                [](void* p) { delete static_cast<T*>(p); }});
    index_[std::type_index(typeid(T))] = made;
    return *made;
  }

  // Installs `made` as the engine's single instance of T (when there is none
  // yet; otherwise `made` is dropped and the existing one returned).
  template <class T>
  T& adopt(std::unique_ptr<T> made) {
    if (T* found = find<T>()) return *found;
    T* raw = made.release();
    instances_.push_back(Holder{std::type_index(typeid(T)), raw,
                                [](void* p) { delete static_cast<T*>(p); }});
    index_[std::type_index(typeid(T))] = raw;
    return *raw;
  }

  template <class T>
  T* find() const {
    auto it = index_.find(std::type_index(typeid(T)));
    return it == index_.end() ? nullptr : static_cast<T*>(it->second);
  }

 private:
  struct Holder {
    std::type_index type;
    void* object;
    void (*destroy)(void*);
  };

  RuntimeServices services_;
  std::vector<Holder> instances_;
  std::unordered_map<std::type_index, void*> index_;
  std::optional<Bind> bind_;
};

}  // namespace pelko
