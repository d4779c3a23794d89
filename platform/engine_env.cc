/*
 * Builds the services of one engine in dependency order, from the home folder and clock to the
 * loop, file system, store and console, and finally the Runtime that receives pointers to them.
 * The options choose between virtual and real time, file and memory storage, and three kinds of
 * console. The destructor takes down the Runtime first, then the loop, and removes a temporary
 * home last.
 */
#include "platform/engine_env.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace pelko {

EngineEnv::EngineEnv(EngineEnvOptions options) : options_(std::move(options)) {
  if (options_.home.empty()) {
    // mkdtemp() replaces the six X characters in place, so `pattern` afterwards holds the path of
    // the new folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "pelko-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary home");
    home_.root = pattern;
    removeHome_ = !options_.keepHome;
  } else {
    // A home given by the caller is never removed. Trailing slashes are stripped, so "/data/app//"
    // becomes "/data/app", but a bare "/" is kept.
    home_.root = std::filesystem::absolute(options_.home).lexically_normal().string();
    while (home_.root.size() > 1 && home_.root.back() == '/') home_.root.pop_back();
  }
  posix_.createDirs(home_.documentsDir());
  posix_.createDirs(home_.databasesDir());

  if (options_.virtualTime) {
    clock_ = std::make_unique<VirtualClock>();
    auto wall = std::make_unique<VirtualWallClock>(*clock_, options_.startEpochMillis,
                                                   options_.utcOffsetMinutes);
    virtualWall_ = wall.get();
    wall_ = std::move(wall);
  } else {
    clock_ = std::make_unique<SteadyClock>();
    wall_ = std::make_unique<SystemWallClock>();
  }
  loop_ = std::make_unique<EventLoop>(*clock_);
  faulty_ = std::make_unique<FaultyFileSystem>(posix_);
  if (options_.memoryKeyValueStore) {
    auto kv = std::make_unique<MemoryKeyValueStore>();
    memoryKv_ = kv.get();
    kv_ = std::move(kv);
  } else {
    // The store uses the same file system object that files() hands out, not posix_ directly.
    kv_ = std::make_unique<FileKeyValueStore>(*faulty_, home_.keyValueFile());
  }
  if (options_.console) {
    // The host's console; console_ stays empty.
  } else if (options_.stdoutConsole) {
    console_ = std::make_unique<StdoutConsole>();
  } else {
    auto console = std::make_unique<MemoryConsole>();
    memoryConsole_ = console.get();
    console_ = std::move(console);
  }
  RuntimeServices services;
  services.loop = loop_.get();
  services.wallClock = wall_.get();
  services.fileSystem = faulty_.get();
  services.keyValueStore = kv_.get();
  services.console = options_.console ? options_.console : console_.get();
  services.home = home_;
  runtime_ = std::make_unique<Runtime>(std::move(services));
}

EngineEnv::~EngineEnv() {
  // Let the engine's instances go before the services they use; pending tasks
  // that still refer to them are dropped with the loop.
  runtime_.reset();
  loop_.reset();
  if (removeHome_) {
    std::error_code ec;
    // With `ec` a file system failure is reported instead of thrown, since an exception leaving a
    // destructor would end the program.
    std::filesystem::remove_all(home_.root, ec);
  }
}

}  // namespace pelko
