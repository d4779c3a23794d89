// A transfer against the simulated watch on virtual time, with the callbacks
// of each run recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "logic/link/link_globals.h"
#include "logic/upload/pelko_upload.h"
#include "tests/upload/watch_rig.h"

namespace pelko::testing {

// Filled in by the callbacks that startUpload installs. A run has ended once one success or one
// failure is recorded; progress values alone don't end it. Successes are counted, so a test can
// also catch a success reported twice.
struct UploadRun {
  std::vector<int> progress;
  int successes = 0;
  std::vector<std::pair<int, std::string>> failures;
  bool ended() const { return successes + failures.size() > 0; }
};

// The fixed default seed gives the same bytes for the same size on each run, so a failing transfer
// can be repeated exactly. Each byte is the low 8 bits of one generator draw.
inline Bytes patternFile(std::size_t size, std::uint32_t seed = 7) {
  Bytes data(size);
  std::mt19937 gen(seed);
  for (auto& b : data) b = static_cast<std::uint8_t>(gen());
  return data;
}

// The three callbacks each hold a copy of the shared pointer, so the record stays valid for a
// callback that comes after the caller has dropped its own copy.
inline std::shared_ptr<UploadRun> startUpload(Bytes data, std::string name = "dial.bin") {
  auto run = std::make_shared<UploadRun>();
  PelkoUpload::instance().upLoadFile(
      [run](int code, const std::string& text) { run->failures.emplace_back(code, text); }, std::move(data),
      std::move(name), [run](int percent) { run->progress.push_back(percent); }, [run] { ++run->successes; });
  return run;
}

class UploadFixture : public ::testing::Test {
 public:
  static constexpr std::int64_t kPayload = 100;

 protected:
  UploadFixture() { reset(); }

  // A new engine with the watch connected.
  void reset() {
    // Destroys the old rig before the new one is constructed. The assignment alone would build the
    // new rig first, with the old one's runtime binding still in place, and tear the old one down
    // afterwards.
    rig.reset();
    rig = std::make_unique<WatchRig>();
    // ASSERT_TRUE returns from the enclosing function, so it needs this void method and can't
    // stand in the constructor. On failure the payload size stays unset.
    ASSERT_TRUE(rig->connect());
    LinkGlobals::instance().setPayloadSize(kPayload);
  }

  std::shared_ptr<UploadRun> start(Bytes data, std::string name = "dial.bin") {
    return startUpload(std::move(data), std::move(name));
  }

  // The limit counts time on the rig's own loop, so thirty minutes here is not thirty minutes of
  // waiting.
  bool runUntilEnded(const UploadRun& run, Duration limit = std::chrono::minutes(30)) {
    return loop().runUntil([&] { return run.ended(); }, limit);
  }

  EventLoop& loop() { return rig->env.loop(); }
  sim::WatchFileReceiver& receiver() { return rig->watch.fileReceiver(); }
  const std::vector<BleBytes>& frames() const { return rig->watch.writtenPackets(); }
  // Frames the transfer wrote with this opcode.
  std::size_t written(std::uint8_t opcode) const {
    // Adds 0 or 1 per frame; the empty check has to come first because f[0] is read after it.
    std::size_t n = 0;
    for (const auto& f : frames()) n += !f.empty() && f[0] == opcode;
    return n;
  }

  std::unique_ptr<WatchRig> rig;
};

}  // namespace pelko::testing
