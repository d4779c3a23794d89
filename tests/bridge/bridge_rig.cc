/*
 * Runs the application on a deterministic engine against a simulated watch and plays the host's
 * side of the method channel. Messages from the application collect in answers, while the replies
 * to the host's own calls collect in results. Tests send a request, let simulated time pass and
 * then read or take what has gathered. The engine comes first in construction and is stopped first
 * in destruction, because the simulated devices and the channel hang on it.
 */
#include "tests/bridge/bridge_rig.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/engine/engine_binding.h"

namespace pelko::testing {

nlohmann::ordered_json Answer::json() const {
  // Text that is no JSON gives a discarded value instead of an exception.
  return nlohmann::ordered_json::parse(text(), nullptr, /*allow_exceptions=*/false);
}

namespace {

std::string newHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pelko-bridge-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the writable buffer; on failure the
  // home is empty.
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

}  // namespace

// Called from the constructor's first initializer, so the members it uses must be declared before
// enginePtr.
std::unique_ptr<engine::Engine> BridgeRig::makeEngine(BridgeRig& rig, const BridgeRigOptions& options) {
  rig.home = options.home.empty() ? newHome() : options.home;
  // Only a folder made here is deleted at the end; a home given by the test stays, with its
  // contents.
  rig.removeHome = options.home.empty();
  // The application's folders exist, as the platform's directories give them.
  std::error_code ec;
  std::filesystem::create_directories(rig.home + "/Documents", ec);
  std::filesystem::create_directories(rig.home + "/Databases", ec);
  engine::EngineOptions o;
  o.name = "bridge-test";
  o.deterministic = true;
  o.console = rig.console;
  o.keyValueStore = rig.keyValueStore;
  o.home = AppHome{rig.home};
  return std::make_unique<engine::Engine>(std::move(o));
}

BridgeRig::BridgeRig(BridgeRigOptions options)
    : enginePtr(makeEngine(*this, options)),
      engine(*enginePtr),
      central(engine.loop(), options.central),
      watch(central, options.watch),
      commands(watch, options.commands),
      health(watch, options.health),
      host(engine.messenger(), "com.vorlane.app/sdk") {
  // The empty deleter leaves ownership with the rig, whose member the central is.
  engine.registrarForPlugin("BridgeRig").publishBleCentral(
      std::shared_ptr<BleCentral>(&central, [](BleCentral*) {}));
  // Set before start(), so that the application's first messages are recorded too.
  host.setMethodCallHandler([this](const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result) {
    answers.push_back(Answer{call.method, call.arguments});
    result->success();
  });
  if (options.start) start();
}

BridgeRig::~BridgeRig() {
  // Tasks on the engine use the rig's members and files, so it must stop before the folder and the
  // members go.
  engine.stopAndJoin();
  if (removeHome && !home.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
}

void BridgeRig::start() {
  engine.run(&pelko_app_main);
  engine.release();
  settle();
}

void BridgeRig::request(const std::string& method, Value argument) {
  host.invokeMethod(method, std::move(argument), [this](channel::MethodReply reply) { results.push_back(reply); });
  settle();
}

std::vector<Answer> BridgeRig::take() {
  std::vector<Answer> out;
  out.swap(answers);
  return out;
}

std::vector<std::string> BridgeRig::answerNames() const {
  std::vector<std::string> out;
  for (const auto& a : answers) out.push_back(a.name);
  return out;
}

std::vector<Answer> BridgeRig::named(const std::string& name) const {
  std::vector<Answer> out;
  for (const auto& a : answers) {
    if (a.name == name) out.push_back(a);
  }
  return out;
}

std::vector<std::string> BridgeRig::takeConsole() {
  const auto lines = console->lines();
  // Returns only lines added since the last call: with 5 seen and 8 present, the last three. The
  // minimum keeps the start inside the list should it be shorter than before.
  std::vector<std::string> out(lines.begin() + static_cast<std::ptrdiff_t>(std::min(consoleSeen_, lines.size())),
                               lines.end());
  consoleSeen_ = lines.size();
  return out;
}

std::vector<std::string> BridgeRig::dayLog() {
  settle();
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // A missing folder sets ec and yields no files. Directory order is unspecified, hence the sort.
  for (auto& e : std::filesystem::directory_iterator(home + "/Documents/pelko", ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
  }
  return out;
}

bool BridgeRig::awaitAnswer(const std::string& name, std::chrono::seconds limit) {
  return runUntil([&] { return !named(name).empty(); }, limit);
}

void BridgeRig::onEngine(const std::function<void()>& task) {
  bool done = false;
  engine.postToEngine([&] {
    task();
    done = true;
  });
  runUntil([&] { return done; }, std::chrono::seconds(5));
}

double seconds(engine::Engine& engine) {
  return std::chrono::duration<double>(engine.clock().now().time_since_epoch()).count();
}

double BridgeRig::seconds() { return testing::seconds(engine); }

// Needs answers free of older "connect" entries, as awaitAnswer would accept one of those at once.
bool BridgeRig::connectWatch() {
  request("scan", Value(std::int32_t{3}));
  runUntil([&] {
    for (const auto& a : named("devices")) {
      if (a.text().find(watch.identifier()) != std::string::npos) return true;
    }
    return false;
  }, std::chrono::seconds(10));
  request("connect", Value(watch.identifier()));
  if (!awaitAnswer("connect")) return false;
  const auto connects = named("connect");
  advance(std::chrono::milliseconds(500));
  return connects.back().argument == Value(true);
}

bool BridgeRig::bindWatch() {
  // Earlier answers stay in place and are skipped by index, so an old success cannot pass for this
  // bind.
  const std::size_t before = answers.size();
  request("bindDevice", Value(R"({"bindType":1})"));
  runUntil([&] {
    for (std::size_t i = before; i < answers.size(); ++i) {
      if (answers[i].name == "success" || answers[i].name == "failure") return true;
    }
    return false;
  }, std::chrono::seconds(30));
  advance(std::chrono::milliseconds(500));
  for (std::size_t i = before; i < answers.size(); ++i) {
    if (answers[i].name == "success" && answers[i].text() == "bindingDevice") return true;
  }
  return false;
}

}  // namespace pelko::testing
