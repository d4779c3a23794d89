// A transfer against the simulated file receiver on virtual time, with the
// callbacks of each run recorded.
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
#include "platform/engine_env.h"
#include "sim/file_transfer_link.h"

namespace pelko::testing {

struct UploadRun {
  std::vector<int> progress;
  int successes = 0;
  std::vector<std::pair<int, std::string>> failures;
  bool ended() const { return successes + failures.size() > 0; }
};

inline Bytes patternFile(std::size_t size, std::uint32_t seed = 7) {
  Bytes data(size);
  std::mt19937 gen(seed);
  for (auto& b : data) b = static_cast<std::uint8_t>(gen());
  return data;
}

class UploadFixture : public ::testing::Test {
 public:
  static constexpr std::int64_t kPayload = 100;

 protected:

  UploadFixture() {
    LinkGlobals::instance().setPayloadSize(kPayload);
    PelkoUpload::instance().setLink(&link);
  }
  ~UploadFixture() override { PelkoUpload::instance().setLink(nullptr); }

  std::shared_ptr<UploadRun> start(Bytes data, std::string name = "dial.bin") {
    auto run = std::make_shared<UploadRun>();
    PelkoUpload::instance().upLoadFile(
        [run](int code, const std::string& text) { run->failures.emplace_back(code, text); }, std::move(data),
        std::move(name), [run](int percent) { run->progress.push_back(percent); },
        [run] { ++run->successes; });
    return run;
  }

  bool runUntilEnded(const UploadRun& run, Duration limit = std::chrono::minutes(30)) {
    return env.loop().runUntil([&] { return run.ended(); }, limit);
  }

  // Frames the transfer wrote with this opcode.
  std::size_t written(std::uint8_t opcode) const {
    std::size_t n = 0;
    for (const auto& f : link.writtenFrames()) n += !f.empty() && f[0] == opcode;
    return n;
  }

  EngineEnv env;
  Runtime::Bind bind{&env.runtime()};
  sim::FileTransferLink link;
};

}  // namespace pelko::testing
