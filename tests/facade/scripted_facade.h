// Test support: a facade whose engine runs a scripted logic side instead of
// the logic library. The script records every request that arrives on
// "com.vorlane.app/sdk" and sends the answers a test gives it. Deterministic
// mode by default: everything runs on the test's thread inside run().
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "platform/channel/method_channel.h"
#include "platform/console.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_binding.h"
#include "sdk/facade/pelko_inter_face.h"
#include "sdk/facade/pelko_sdk.h"

namespace pelko::sdk {

// Reaches into a facade for tests.
class PelkoSDKTesting {
 public:
  static engine::Engine* engine(PelkoSDK& sdk) { return sdk.engine.get(); }
  static bool hasChannel(PelkoSDK& sdk) { return sdk.methodChannel != nullptr; }
  // The facade as it is when its start-up could not open the channel.
  static void dropChannel(PelkoSDK& sdk) { sdk.methodChannel.reset(); }
  // The entries of the three callback tables together.
  static std::size_t tableEntries(PelkoSDK& sdk) {
    return sdk.successDic.size() + sdk.failureDic.size() + sdk.failureArgumentDic.size();
  }
};

namespace testing {

// The logic side of a scripted engine (engine side only).
// Requests are recorded under a lock: in production mode they arrive on the
// engine's thread.
struct ScriptedLogic {
  std::mutex mutex;
  std::vector<channel::MethodCall> requests;
  std::shared_ptr<channel::MethodChannel> channel;

  std::vector<channel::MethodCall> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(requests, {});
  }
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return requests.size();
  }
  // The script's channel once the entry point ran (null before).
  std::shared_ptr<channel::MethodChannel> channelNow() {
    std::lock_guard<std::mutex> lock(mutex);
    return channel;
  }

  // An entry point that installs the script.
  static std::function<void()> entryPoint(std::shared_ptr<ScriptedLogic> logic) {
    return [logic] {
      auto& binding = engine::EngineBinding::ensureInitialized();
      auto channel = std::make_shared<channel::MethodChannel>(binding.messenger(), "com.vorlane.app/sdk");
      {
        std::lock_guard<std::mutex> lock(logic->mutex);
        logic->channel = channel;
      }
      channel->setMethodCallHandler(
          [logic](const channel::MethodCall& call, std::unique_ptr<channel::MethodResult>) {
            std::lock_guard<std::mutex> lock(logic->mutex);
            logic->requests.push_back(call);
          });
    };
  }
};

class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelko-facade-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempHome() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

template <class Facade = PelkoSDK>
class ScriptedFacade {
 public:
  explicit ScriptedFacade(PelkoSDK::Options options = {}) : logic_(std::make_shared<ScriptedLogic>()) {
    options.deterministic = true;
    options.entryPoint = ScriptedLogic::entryPoint(logic_);
    if (!options.console) options.console = [console = console_](std::string_view line) { console->print(line); };
    if (options.home.empty()) options.home = home_.path();
    sdk_ = std::make_unique<Facade>(std::move(options));
    run();
  }

  Facade& sdk() { return *sdk_; }
  engine::Engine& engine() { return *PelkoSDKTesting::engine(*sdk_); }
  ScriptedLogic& logic() { return *logic_; }
  // The console lines printed since the last take.
  std::vector<std::string> takeConsole() {
    auto lines = console_->lines();
    std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(std::min(taken_, lines.size())),
                                   lines.end());
    taken_ = lines.size();
    return fresh;
  }

  void run() { engine().runUntilIdle(); }
  // The logic side sends one call; it arrives and is handled.
  void answer(const std::string& name, channel::Value argument = channel::Value()) {
    logic_->channel->invokeMethod(name, std::move(argument));
    run();
  }
  // The requests that arrived since the last take.
  std::vector<channel::MethodCall> takeRequests() {
    run();
    return logic_->take();
  }

 private:
  TempHome home_;
  std::shared_ptr<MemoryConsole> console_ = std::make_shared<MemoryConsole>();
  std::shared_ptr<ScriptedLogic> logic_;
  std::unique_ptr<Facade> sdk_;
  std::size_t taken_ = 0;
};

}  // namespace testing
}  // namespace pelko::sdk
