// Feeds the link a sequence of notifications drawn from the input: the
// simulated watch notifies them on the notify characteristic, the device
// manager's routing sorts them by first byte and the reply dispatcher
// reassembles them, with reply callbacks registered (under sequence numbers
// and under command ids), countdowns running out, a progress listener and
// callbacks that register again from inside their call.
//
// Each input runs on a fresh engine, so a finding reproduces from its input
// alone. Checks: a delivered frame starts with its head and is exactly as
// long as the head says (+2, or either way for healthSync); a reply callback
// under a sequence number is called at most once, and so is its failure
// path; the progress listener is never told more bytes than were notified.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "logic/link/blue_tool.h"
#include "logic/link/head_model.h"
#include "logic/link/pelko_global_notice.h"
#include "tests/link/connected_link.h"

namespace {

using pelko::Bytes;
using pelko::CmdId;
using pelko::PelkoGlobalNotice;

constexpr CmdId kIdKeyed[] = {CmdId::binding, CmdId::healthSync, CmdId::log, CmdId::sensor};
constexpr CmdId kCommon[] = {CmdId::device, CmdId::time, CmdId::alarm, CmdId::mtu,
                             CmdId::health, CmdId::update, CmdId::event, CmdId::sportGps};

void check(bool ok) {
  if (!ok) std::abort();
}

struct Registration {
  bool bySequence = false;
  int replies = 0;
  int failures = 0;
};

struct Run {
  pelko::testing::LinkEngine engine;
  std::vector<std::shared_ptr<Registration>> registrations;
  std::int64_t notified = 0;
  std::int64_t progressed = 0;
};

void checkFrame(const Bytes& frame) {
  check(frame.size() >= pelko::HeadModel::kSize);
  auto head = pelko::HeadModel::uint8ListToModel(std::span<const std::uint8_t>(frame).first(11));
  check(head.has_value());
  const auto size = static_cast<std::int64_t>(frame.size());
  if (head->cmdId == CmdId::healthSync) {
    check(size == head->length || size == head->length + 2);
  } else {
    check(size == head->length + 2);
  }
  check(size <= PelkoGlobalNotice::kMaxFrameBytes + 2);
}

void registerOne(Run& run, FuzzedDataProvider& in, CmdId id, int sequence, int depth) {
  auto reg = std::make_shared<Registration>();
  reg->bySequence = PelkoGlobalNotice::replyKey(id, sequence) == std::to_string(sequence & 0x7F);
  run.registrations.push_back(reg);
  const int outTime = in.ConsumeIntegralInRange<int>(0, 30);
  const bool fail = in.ConsumeBool();
  const bool again = depth == 0 && in.ConsumeBool();
  const int againSequence = in.ConsumeIntegralInRange<int>(0, 255);
  Run* r = &run;
  FuzzedDataProvider* provider = &in;
  PelkoGlobalNotice::instance().setCallBack(
      id, sequence,
      [reg, fail, again, againSequence, id, r, provider](const Bytes& frame, int code) {
        check(code == 0);
        ++reg->replies;
        if (reg->bySequence) check(reg->replies == 1);
        checkFrame(frame);
        // A callback that registers the next command from inside its call.
        if (again) registerOne(*r, *provider, id, againSequence, 1);
        return fail ? pelko::ReplyOutcome::failed() : pelko::ReplyOutcome::handled();
      },
      [] {}, outTime,
      [reg](const std::string& text) {
        check(!text.empty());
        ++reg->failures;
        if (reg->bySequence) check(reg->failures == 1);
      });
}

Bytes frameFor(FuzzedDataProvider& in, CmdId id, std::uint8_t sequenceByte) {
  const auto coding = pelko::BlueTool::cmdIdToCoding(id);
  const std::size_t payload = in.ConsumeIntegralInRange<std::size_t>(0, 300);
  const int lengthSkew = in.ConsumeIntegralInRange<int>(-3, 3);
  const std::int64_t length = static_cast<std::int64_t>(payload) + 11 + (in.ConsumeBool() ? 0 : lengthSkew);
  Bytes frame = {0xC1, sequenceByte, 0x01, 0x01, coding[0], coding[1]};
  for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<std::uint8_t>(length >> shift));
  frame.push_back(in.ConsumeIntegral<std::uint8_t>());
  for (std::size_t i = 0; i < payload; ++i) frame.push_back(static_cast<std::uint8_t>(i * 7));
  if (in.ConsumeBool()) {
    frame.push_back(0);
    frame.push_back(0);
  }
  return frame;
}

void notify(Run& run, Bytes value) {
  if (value.size() > 244) value.resize(244);  // the notification size of the link
  run.notified += static_cast<std::int64_t>(value.size());
  run.engine.watch.send(std::move(value));
}

// A whole frame in pieces as the watch sends them: the first piece with the
// head, every later one behind a two-byte prefix (c2, or c3 for the last).
void sendPieces(Run& run, FuzzedDataProvider& in, const Bytes& frame) {
  const std::size_t pieceSize = in.ConsumeIntegralInRange<std::size_t>(3, 244);
  const std::uint8_t sequenceByte = frame[1];
  std::size_t at = std::min(pieceSize, frame.size());
  notify(run, Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(at)));
  while (at < frame.size()) {
    const std::size_t n = std::min(pieceSize - 2, frame.size() - at);
    Bytes piece = {static_cast<std::uint8_t>(at + n == frame.size() ? 0xC3 : 0xC2), sequenceByte};
    piece.insert(piece.end(), frame.begin() + static_cast<std::ptrdiff_t>(at),
                 frame.begin() + static_cast<std::ptrdiff_t>(at + n));
    notify(run, std::move(piece));
    at += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Run run;
  if (!run.engine.connect()) std::abort();
  auto& notice = PelkoGlobalNotice::instance();
  auto& env = run.engine.env;

  for (int steps = 0; steps < 64 && in.remaining_bytes() > 0; ++steps) {
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
      case 0: {  // one raw notification
        Bytes value = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 244));
        notify(run, std::move(value));
        break;
      }
      case 1:  // a reply waited for under a sequence number
        registerOne(run, in, in.PickValueInArray(kCommon), in.ConsumeIntegralInRange<int>(0, 255), 0);
        break;
      case 2:  // a reply waited for under a command id
        registerOne(run, in, in.PickValueInArray(kIdKeyed), in.ConsumeIntegralInRange<int>(0, 127), 0);
        break;
      case 3:
        env.loop().advance(std::chrono::seconds(in.ConsumeIntegralInRange<int>(0, 30)));
        break;
      case 4:
        notice.progressCallBack = [&run](std::int64_t added) {
          check(added >= 0);
          run.progressed += added;
          check(run.progressed <= run.notified);
        };
        break;
      case 5: {  // a whole frame, maybe with a wrong length, in pieces
        const bool idKeyed = in.ConsumeBool();
        const CmdId id = idKeyed ? in.PickValueInArray(kIdKeyed) : in.PickValueInArray(kCommon);
        sendPieces(run, in, frameFor(in, id, in.ConsumeIntegral<std::uint8_t>()));
        break;
      }
      case 6:  // several notifications queued before the dispatcher runs
        for (int i = in.ConsumeIntegralInRange<int>(1, 4); i > 0; --i) {
          notify(run, in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 40)));
        }
        break;
    }
    if (in.ConsumeBool()) run.engine.settle();
  }
  run.engine.settle();
  env.loop().advance(std::chrono::seconds(31));
  check(notice.taskState() == pelko::TaskState::start);
  check(notice.queuedNotices() == 0);
  return 0;
}
