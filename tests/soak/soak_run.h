// The soak test: the whole road against the simulated watch on virtual time,
// round after round, under fault schedules drawn from a seed.
//
// Per seed: a fresh engine, a watch that answers every command from its own
// state, holds a few days of seeded health data and receives files. The host
// connects (the link set-up: discovery, notifications, device information,
// MTU) and binds. Each round runs settings commands, a health sync and a file
// upload through the task queue (sometimes the upload arrives during the sync
// and waits), with faults drawn from the seed: lost, late, duplicated, split, truncated or corrupted replies, result
// codes, silence and stalled data frames on the sync's requests; dropped,
// corrupted and refused replies, lost data frames and a link drop in the
// middle of the file transfer; the link lost at any moment of a step; the
// adapter off and on again. In one seed of eight the watch forgets its
// binding after a faulted round and drops the link: the reconnection's
// verification must end the binding (no bound-device row, no ready link, no
// reconnection to one) until the host connects and binds again. A last round
// without faults must succeed.
//
// Afterwards the link must come back by the device manager's own
// reconnection (with the binding verification); where the verification ended
// the binding on purpose, a new connect and bind restore it.
//
// Invariants checked on every round: every sync and every upload ends
// exactly once (and nothing of it arrives later), within bounded virtual
// time; every command ends once, or fails with "超时" and is answered late
// once; every kind the watch counts as delivered is in the store, one row per
// day, sleep period and workout however often it was sent (every day here
// replaces: start time 0); the file the watch accepted is the file sent; the
// link comes back after every fault; a clean round succeeds throughout and a
// setting reads back as it was set.
//
// runSoak() runs the seeds in a world of the caller's making (RoadWorld: the
// simulated central directly, or another central in front of it). The
// seeds' count comes from the named environment variable (PELKO_SOAK_SEEDS
// for the soak test); PELKO_SOAK_SEED runs one seed alone. A failing seed is
// a test failure with the line that reproduces it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "tests/soak/road_world.h"

namespace pelko::testing {

// What the seeds did, for the summary line.
struct SoakTally {
  int syncSuccesses = 0, syncFailures = 0, uploadSuccesses = 0, uploadFailures = 0, reconnects = 0;
  int commandSuccesses = 0, commandFailures = 0, lateReplies = 0, rebinds = 0, linkLosses = 0;
};

using SoakWorldMaker = std::function<std::unique_ptr<RoadWorld>()>;

// Runs the seeds, each in a fresh world from `make`; prints "<what>: ..." with
// the tally at the end.
void runSoak(const char* what, const char* seedsVariable, std::uint64_t defaultSeeds, const SoakWorldMaker& make);

}  // namespace pelko::testing
