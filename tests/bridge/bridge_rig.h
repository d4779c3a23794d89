// End-to-end fixture of the host bridge: an engine in its deterministic
// (one-clock) mode running the logic library's entry point, the simulated
// watch behind the simulated central (published as the engine's BLE
// central), and the host's end of "com.vorlane.app/sdk", which records every
// answer (name and decoded argument) and the result of every request call.
//
// A rig may keep its application home for a second rig (a restart of the
// app): give the second one the first one's home.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/channel/method_channel.h"
#include "platform/console.h"
#include "platform/engine/engine.h"
#include "platform/key_value_store.h"
#include "sim/simulated_central.h"
#include "sim/simulated_watch.h"
#include "sim/simulated_watch_commands.h"
#include "sim/watch_health_sync.h"

namespace pelko::testing {

using channel::Value;

struct Answer {
  std::string name;
  Value argument;

  // The argument as text (a JSON answer, a key); empty for another kind.
  std::string text() const { return argument.asText() ? *argument.asText() : std::string(); }
  nlohmann::ordered_json json() const;
};

struct BridgeRigOptions {
  std::string home;  // empty: a new temporary home, removed at the end
  sim::WatchOptions watch = defaultWatch();
  sim::WatchCommandOptions commands;
  sim::HealthDataSet health;
  sim::CentralOptions central;
  bool start = true;  // run the entry point and settle in the constructor

  static sim::WatchOptions defaultWatch() {
    sim::WatchOptions w;
    w.identifier = "5F1C2A4E-0000-4000-8000-00000000A001";
    w.name = "Pelko W1";
    return w;
  }
};

class BridgeRig {
 public:
  explicit BridgeRig(BridgeRigOptions options = {});
  ~BridgeRig();
  BridgeRig(const BridgeRig&) = delete;
  BridgeRig& operator=(const BridgeRig&) = delete;

  // Runs the entry point and lets the start-up finish.
  void start();

  // Sends a request as the facade does (argument: the empty text by default).
  void request(const std::string& method, Value argument = Value(""));
  // Answers received so far; take() also forgets them.
  std::vector<Answer> take();
  std::vector<std::string> answerNames() const;
  // The answers named `name`.
  std::vector<Answer> named(const std::string& name) const;
  // Console lines since the last takeConsole().
  std::vector<std::string> takeConsole();
  std::vector<std::string> dayLog();

  void settle() { engine.runUntilIdle(); }
  void advance(std::chrono::milliseconds d) { engine.advance(d); }
  bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return engine.runUntil(done, limit);
  }
  // Runs until an answer named `name` (after those already taken) arrived.
  bool awaitAnswer(const std::string& name, std::chrono::seconds limit = std::chrono::seconds(60));
  // Runs `task` on the engine's loop (with its Runtime) and waits for it.
  void onEngine(const std::function<void()>& task);
  // Virtual seconds since the rig started.
  double seconds();

  // Scans, connects the watch through the channel; true on "connect" true.
  bool connectWatch();
  // Binds the connected watch (type 1) through the channel.
  bool bindWatch();

  std::string home;
  bool removeHome = false;
  std::shared_ptr<MemoryConsole> console = std::make_shared<MemoryConsole>();
  std::shared_ptr<MemoryKeyValueStore> keyValueStore = std::make_shared<MemoryKeyValueStore>();
  std::unique_ptr<engine::Engine> enginePtr;
  engine::Engine& engine;
  sim::SimulatedCentral central;
  sim::SimulatedWatch watch;
  sim::SimulatedWatchCommands commands;
  sim::WatchHealthSync health;
  channel::MethodChannel host;
  std::vector<Answer> answers;
  std::vector<channel::MethodReply> results;

 private:
  static std::unique_ptr<engine::Engine> makeEngine(BridgeRig& rig, const BridgeRigOptions& options);
  std::size_t consoleSeen_ = 0;
};

}  // namespace pelko::testing
