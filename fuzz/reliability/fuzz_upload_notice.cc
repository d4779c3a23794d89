// Runs a file transfer against a watch whose every reply comes from the
// input: the simulated watch notifies file-transfer frames (first byte 0xD1
// to 0xD5, also the bytes around them), the device manager's routing hands
// them to the transfer's reply queue (PelkoUploadNotice), and the transfer
// acts on them; between replies time passes, the transfer is cancelled or a
// new one is asked for.
//
// Each input runs on a fresh engine. Checks: every transfer that was
// accepted ends exactly once (success or failure) unless it was cancelled,
// within a bounded virtual time after the replies stop; a refused request
// gets one failure at once; progress stays within 0 to 99; the reply queue
// is idle at the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "logic/upload/pelko_crc.h"
#include "logic/upload/pelko_upload.h"
#include "logic/upload/pelko_upload_notice.h"
#include "tests/link/connected_link.h"

namespace {

using pelko::Bytes;

void check(bool ok) {
  if (!ok) std::abort();
}

struct Transfer {
  int ends = 0;
  bool cancelled = false;
};

void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  pelko::testing::LinkEngine engine;
  if (!engine.connect()) std::abort();
  engine.env.files().failDirs = true;  // the day log is formatted, not written
  auto& upload = pelko::PelkoUpload::instance();
  auto& env = engine.env;

  std::vector<std::shared_ptr<Transfer>> transfers;
  Bytes file;
  auto start = [&] {
    auto t = std::make_shared<Transfer>();
    transfers.push_back(t);
    Bytes bytes(in.ConsumeIntegralInRange<std::size_t>(0, 700));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    const bool running = upload.state() == pelko::UploadState::uploading;
    upload.upLoadFile([t](int, const std::string&) { ++t->ends; }, bytes,
                      "dial.bin", [](int percent) { check(percent >= 0 && percent <= 99); },
                      [t] { ++t->ends; });
    if (running) check(t->ends == 1);  // refused: "有文件在上传"
    else file = bytes;
  };
  start();

  for (int steps = 0; steps < 80 && in.remaining_bytes() > 0; ++steps) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: {  // a raw frame around the file-transfer opcodes
        Bytes value = {static_cast<std::uint8_t>(0xD0 + in.ConsumeIntegralInRange<int>(0, 6))};
        Bytes rest = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 24));
        value.insert(value.end(), rest.begin(), rest.end());
        engine.watch.send(std::move(value));
        break;
      }
      case 1: {  // a well-formed reply with a plausible or wrong offset and CRC
        Bytes value = {static_cast<std::uint8_t>(0xD1 + in.ConsumeIntegralInRange<int>(0, 4)),
                       in.ConsumeIntegral<std::uint8_t>(), in.ConsumeBool() ? std::uint8_t{0} : in.ConsumeIntegral<std::uint8_t>()};
        std::uint64_t offset = 0;
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
          case 0: offset = file.size(); break;
          case 1: offset = in.ConsumeIntegralInRange<std::uint64_t>(0, file.size()); break;
          case 2: offset = in.ConsumeIntegral<std::uint32_t>(); break;
          default: offset = file.size() + 1; break;
        }
        put32(value, static_cast<std::uint32_t>(offset));
        const std::uint16_t crc =
            offset <= file.size() ? pelko::crc16Xmodem(std::span<const std::uint8_t>(file).first(offset)) : 0;
        put32(value, in.ConsumeBool() ? crc : in.ConsumeIntegral<std::uint32_t>());
        if (in.ConsumeBool()) value.resize(in.ConsumeIntegralInRange<std::size_t>(1, value.size()));
        engine.watch.send(std::move(value));
        break;
      }
      case 2:
        env.loop().advance(std::chrono::milliseconds(in.ConsumeIntegralInRange<int>(0, 25000)));
        break;
      case 3:
        if (!transfers.empty() && in.ConsumeBool()) {
          upload.cancelUp();
          for (auto& t : transfers) {
            if (t->ends == 0) t->cancelled = true;
          }
        }
        break;
      case 4:
        start();
        break;
      case 5:  // a command notification in between
        engine.watch.send(in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 20)));
        break;
    }
    if (in.ConsumeBool()) engine.settle();
  }
  // Without further replies every step times out, and the retries are few.
  env.loop().advance(std::chrono::minutes(30));
  for (const auto& t : transfers) {
    check(t->ends <= 1);
    if (!t->cancelled) check(t->ends == 1);
  }
  check(upload.state() == pelko::UploadState::noStart);
  check(pelko::PelkoUploadNotice::instance().queue().empty());
  return 0;
}
