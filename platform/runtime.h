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
// A runtime is used from its loop's thread only. Instances are destroyed in the
// reverse order of their creation, before the services they use.
#pragma once

#include <cstdint>
#include <memory>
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

// What the platform reports about itself.
struct PlatformInfo {
  std::string osVersion = "17.0";
  bool isIOS = true;  // the platform we report as
};

struct RuntimeServices {
  EventLoop* loop = nullptr;
  WallClock* wallClock = nullptr;
  FileSystem* fileSystem = nullptr;
  KeyValueStore* keyValueStore = nullptr;
  Console* console = nullptr;
  AppHome home;
  PlatformInfo platform;
};

class Runtime {
 public:
  explicit Runtime(RuntimeServices services);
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
  Bind bind_{this};
};

}  // namespace pelko
