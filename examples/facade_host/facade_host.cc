// A host that links the facade alone (pkg-config pelko-sdk, or the CMake
// target Pelko::PelkoSDK) and no watch: it starts the shared facade, hears the
// start-up status, asks for a stored-data range and for the alarms, and exits
// 0 once the logic library has answered all three (an empty store answers
// with an empty list; without a watch the alarms fail with "超时").
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <memory>
#include <system_error>

#include "../private_home.h"
#include "sdk/facade/pelko_sdk.h"

namespace {

using pelko::sdk::PelkoSDK;

// What the callbacks saw, read by main() once all three have come. Shared
// with the callbacks: the facade outlives main() and may still call them.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  bool status = false;
  bool range = false;
  bool alarm = false;
  std::string problems;

  void mark(bool Answers::*which, const std::string& problem) {
    std::lock_guard<std::mutex> lock(mutex);
    this->*which = true;
    problems += problem;
    changed.notify_all();
  }
};

}  // namespace

int main() {
  const auto home = pelko::examples::makePrivateHome("pelko-facade-host");
  if (!home) {
    std::fprintf(stderr, "facade_host: cannot make a home folder\n");
    return 1;
  }
  PelkoSDK::Options options;
  options.home = *home;
  options.console = [](std::string_view) {};  // the logic's console lines are not this host's output
  PelkoSDK::configure(std::move(options));

  auto answers = std::make_shared<Answers>();
  PelkoSDK& sdk = PelkoSDK::instance();
  // Stored right after the first instance(): the start-up status reaches it.
  // Without an adapter the logic reports unconnected, then none (no watch is bound).
  sdk.listenDeviceState([answers](pelko::sdk::connectionStatus, const std::string&) {
    answers->mark(&Answers::status, "");
  });
  sdk.getActivityNewTimeData("2026-01-01", "2026-12-31", [answers](auto answer) {
    const bool empty = answer && answer->code == 0 && answer->data && answer->data->empty();
    answers->mark(&Answers::range, empty ? "" : "the range answer is not an empty list; ");
  });
  sdk.getAlarm([answers](const pelko::sdk::protocol_alarm_inquire_reply&) {
    answers->mark(&Answers::alarm, "alarms answered without a watch; ");
  },
               [answers](std::int64_t code, const std::string& message) {
                 answers->mark(&Answers::alarm, code == -1 && message == "超时" ? "" : "unexpected alarm failure; ");
               });

  std::unique_lock<std::mutex> lock(answers->mutex);
  const bool all = answers->changed.wait_for(
      lock, std::chrono::seconds(60), [&answers] { return answers->status && answers->range && answers->alarm; });
  const std::string problems = answers->problems;
  lock.unlock();
  std::error_code error;
  std::filesystem::remove_all(*home, error);
  if (!all) {
    std::fprintf(stderr, "facade_host: no answer from the logic library within a minute\n");
    return 1;
  }
  if (!problems.empty()) {
    std::fprintf(stderr, "facade_host: %s\n", problems.c_str());
    return 1;
  }
  std::printf("facade_host: start-up status, a stored range and a getter answered\n");
  return 0;
}
