// A complete set of platform services for one engine, owned in one object:
// the clock and loop, wall clock, file system, application home, protected
// key-value store and console, and the Runtime over them.
//
// Tests use it on virtual time with a fresh temporary home; the demo uses it
// on the real clock. The temporary home is removed again unless kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/event_loop.h"
#include "platform/faulty_file_system.h"
#include "platform/file_system.h"
#include "platform/key_value_store.h"
#include "platform/runtime.h"
#include "platform/wall_clock.h"

namespace pelko {

struct EngineEnvOptions {
  bool virtualTime = true;
  std::string home;  // empty: a new temporary folder
  bool keepHome = false;
  // Virtual wall clock start (2026-12-21 09:30:00 at UTC+8) and zone.
  std::int64_t startEpochMillis = 1797816600000;
  int utcOffsetMinutes = 480;
  bool memoryKeyValueStore = false;  // MemoryKeyValueStore instead of the file
  bool stdoutConsole = false;        // print to stdout instead of recording
  Console* console = nullptr;        // the host's own console (not owned): used when set
};

class EngineEnv {
 public:
  explicit EngineEnv(EngineEnvOptions options = {});
  ~EngineEnv();
  EngineEnv(const EngineEnv&) = delete;
  EngineEnv& operator=(const EngineEnv&) = delete;

  Runtime& runtime() { return *runtime_; }
  EventLoop& loop() { return *loop_; }
  Clock& clock() { return *clock_; }
  WallClock& wallClock() { return *wall_; }
  // Non-null only on virtual time.
  VirtualWallClock* virtualWallClock() { return virtualWall_; }
  FaultyFileSystem& files() { return *faulty_; }
  KeyValueStore& keyValueStore() { return *kv_; }
  MemoryKeyValueStore* memoryKeyValueStore() { return memoryKv_; }
  // Non-null unless the console prints to stdout or is the host's own.
  MemoryConsole* memoryConsole() { return memoryConsole_; }
  const AppHome& home() const { return home_; }

 private:
  EngineEnvOptions options_;
  AppHome home_;
  bool removeHome_ = false;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<EventLoop> loop_;
  std::unique_ptr<WallClock> wall_;
  VirtualWallClock* virtualWall_ = nullptr;
  PosixFileSystem posix_;
  std::unique_ptr<FaultyFileSystem> faulty_;
  std::unique_ptr<KeyValueStore> kv_;
  MemoryKeyValueStore* memoryKv_ = nullptr;
  std::unique_ptr<Console> console_;
  MemoryConsole* memoryConsole_ = nullptr;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace pelko
