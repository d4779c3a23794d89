// The soak's seeded fault schedule, shared by the soak of the logic library
// and the soak through the facade: what one round does wrong on the
// simulated watch (command replies, the health sync, the file transfer,
// replies in small pieces) and when the link drops or the adapter goes off
// and on. Every draw comes from the seed's random engine, in a fixed order,
// so a seed is the same run wherever it is used.
//
// Test thread (the thread that runs the loop); header-only.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <string>

#include "logic/link/blue_tool.h"
#include "logic/upload/pelko_upload_models.h"
#include "platform/event_loop.h"
#include "sim/simulated_central.h"
#include "sim/simulated_watch.h"
#include "sim/watch_health_sync.h"

namespace pelko::testing {

inline sim::CommandKey commandKeyOf(CmdId id) {
  const auto coding = BlueTool::cmdIdToCoding(id);
  return sim::CommandKey{coding[1], coding[0]};
}

// One seed in eight: the faulted round (1 to `rounds`) after which the watch
// forgets its binding; 0: it keeps it. Drawn apart from the seed's other
// draws, so they stay as they are.
inline int drawForgetRound(std::uint64_t seed, int rounds) {
  std::mt19937_64 apart(seed ^ 0x5eedb1d0u);
  if (std::uniform_int_distribution<int>(1, 8)(apart) != 1) return 0;
  return std::uniform_int_distribution<int>(1, rounds)(apart);
}

class FaultSchedule {
 public:
  explicit FaultSchedule(std::mt19937_64& random) : random_(random) {}

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }

  // Faults of one round on the watch; `schedule` gets their short names.
  // `healthKinds` are the sync kinds a health fault may hit.
  void drawFaults(sim::SimulatedWatch& watch, sim::WatchHealthSync& health, const int (&healthKinds)[8],
                  std::string& schedule) {
    sim::WatchFileReceiver& receiver = watch.fileReceiver();
    const sim::CommandKey keys[] = {commandKeyOf(CmdId::time), commandKeyOf(CmdId::health),
                                    commandKeyOf(CmdId::healthSync), commandKeyOf(CmdId::call),
                                    commandKeyOf(CmdId::device), commandKeyOf(CmdId::alarm)};
    const int commandFaults = pick(0, 3);
    for (int i = 0; i < commandFaults; ++i) {
      const sim::CommandKey key = keys[pick(0, 5)];
      sim::WatchFault f;
      switch (pick(0, 7)) {
        case 0: f = sim::WatchFault::silence(); break;
        case 1: f = sim::WatchFault::late(std::chrono::seconds(pick(1, 30))); break;
        case 2: f = sim::WatchFault::duplicate(pick(1, 2)); break;
        case 3: f = sim::WatchFault::result(static_cast<std::uint8_t>(pick(1, 6))); break;
        case 4: f = sim::WatchFault::corrupt(); break;
        case 5: f = sim::WatchFault::truncate(static_cast<std::size_t>(pick(0, 8)), chance(50)); break;
        case 6: f = sim::WatchFault::dropLink(); break;
        default: f = sim::WatchFault::split(static_cast<std::size_t>(pick(3, 40))); break;
      }
      f.only(key).times(pick(1, 3));
      watch.addFault(f);
      schedule += " cmd" + std::to_string(key.id) + "/" + std::to_string(key.subId) + ":" +
                  std::to_string(static_cast<int>(f.kind));
    }
    if (chance(25)) {
      const int kind = healthKinds[pick(0, 7)];
      switch (pick(0, 3)) {
        case 0:
          health.failRequest(static_cast<sim::SyncRequest>(pick(0, 4)), static_cast<std::uint8_t>(pick(1, 6)), kind);
          break;
        case 1: health.silence(static_cast<sim::SyncRequest>(pick(0, 4)), kind); break;
        case 2: health.stallKind(kind, static_cast<std::size_t>(pick(1, 400))); break;
        default: health.setSizeErrorCode(1); break;
      }
      schedule += " health-fault";
    }
    if (chance(40)) {
      const FileProtocol ops[] = {FileProtocol::start, FileProtocol::middle, FileProtocol::queryIndex,
                                  FileProtocol::end};
      switch (pick(0, 5)) {
        case 0: receiver.dropReplies(ops[pick(0, 3)], pick(1, 2)); break;
        case 1: receiver.corruptCrc(ops[pick(1, 2)], pick(1, 2)); break;
        case 2: receiver.answerStatus(ops[pick(0, 3)], static_cast<std::uint8_t>(pick(1, 11)), 1); break;
        case 3: receiver.forgetLastFrameOfGroup(pick(1, 2)); break;
        case 4: receiver.loseDataFrame(static_cast<std::uint64_t>(pick(0, 40))); break;
        default: receiver.dropLinkAt(static_cast<std::uint64_t>(pick(1, 2000))); break;
      }
      schedule += " file-fault";
    }
    if (chance(50)) {
      // Every reply of the watch in small pieces.
      watch.addFault(sim::WatchFault::split(static_cast<std::size_t>(pick(3, 30))));
      schedule += " split";
    }
  }

  // The link lost, or the adapter off and on, at a moment of the step.
  void scheduleLinkFaults(EventLoop& loop, sim::SimulatedWatch& watch, sim::SimulatedCentral& central,
                          std::string& schedule) {
    if (chance(30)) {
      const auto at = std::chrono::milliseconds(pick(0, 20000));
      loop.schedule(at, [&watch] { watch.dropLink(); });
      schedule += " drop@" + std::to_string(at.count()) + "ms";
    }
    if (chance(15)) {
      const auto at = std::chrono::milliseconds(pick(0, 20000));
      loop.schedule(at, [&central] { central.setAdapterState(BleAdapterState::off); });
      loop.schedule(at + std::chrono::seconds(pick(1, 5)), [&central] { central.setAdapterState(BleAdapterState::on); });
      schedule += " adapter-off@" + std::to_string(at.count()) + "ms";
    }
  }

  static void clearFaults(sim::SimulatedWatch& watch, sim::WatchHealthSync& health) {
    watch.clearFaults();
    health.clearFaults();
    health.setSizeErrorCode(0);
    watch.fileReceiver().clearFaults();
  }

 private:
  std::mt19937_64& random_;
};

}  // namespace pelko::testing
