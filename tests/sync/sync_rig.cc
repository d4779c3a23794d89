/*
 * Drives whole health syncs for the tests: it wires a simulated watch to the engine, connects it,
 * starts syncs and reads back what they stored and logged. A sync needs a successful connect
 * first. startSync hooks counters into the sync's callbacks, and runSync turns the loop until one
 * of the two ends has been counted. Times are read from the engine's clock, so they are loop time.
 */
#include "tests/sync/sync_rig.h"

#include <algorithm>

#include "logic/db/db_manager.h"
#include "logic/link/bluetooth_central.h"
#include "logic/link/link_globals.h"
#include "logic/link/pelko_global_notice.h"
#include "tests/link/connected_link.h"
#include "tests/support/day_log_reader.h"

namespace pelko::testing {

// Members are built in the header's order, not this list's: central needs env, watch needs central
// and health needs watch, so the declarations there must keep that order.
SyncRig::SyncRig(sim::HealthDataSet data, sim::CentralOptions options)
    : central(env.loop(), std::move(options)), watch(central), health(watch, std::move(data)) {
  BleManger::instance().setPlatformCentral(&central);
}

SyncRig::~SyncRig() = default;

bool SyncRig::connect() {
  PelkoDeviceManger& m = PelkoDeviceManger::instance();
  m.setConnectionStatusNotify(&recorder);
  const BleDevice device = watch.device();
  if (!connectCommandLinkByHand(env, central, device)) return false;
  m.deviceState = BleConnectionState::connected;
  LinkGlobals::instance().setPayloadSize(watch.notificationSize());
  // Anything the set-up still has queued runs before the recorder is cleared, so the first status
  // a test sees belongs to its sync.
  env.loop().runUntilIdle();
  recorder.statuses.clear();
  return m.isWatchConnected();
}

void SyncRig::startSync(SyncOutcome& outcome) {
  SyncOutcome* out = &outcome;
  auto ended = [this, out] {
    if (out->endedAtSecond < 0) out->endedAtSecond = seconds();
  };
  PelkoSync::instance().sync(
      nullptr,
      [out, ended] {
        ++out->failures;
        ended();
      },
      [out](int percent) { out->progress.push_back(percent); },
      [out, ended] {
        ++out->successes;
        ended();
      });
}

SyncOutcome SyncRig::runSync(std::chrono::seconds limit) {
  SyncOutcome outcome;
  startSync(outcome);
  env.loop().runUntil([&] { return outcome.successes + outcome.failures > 0; }, limit);
  env.loop().runUntilIdle();
  return outcome;
}

std::int64_t SyncRig::rows(const std::string& table) {
  auto db = DBManager::instance().db();
  // -1 keeps a store that cannot be read apart from an empty table, so a check for 0 rows cannot
  // pass by accident.
  if (!db.ok) return -1;
  auto r = db.value->rawQuery("SELECT COUNT(*) AS n FROM " + sqlIdent(table));
  if (!r.ok || r.value.empty()) return -1;
  return r.value.front().get("n").asInt().value_or(-1);
}

bool SyncRig::execute(const std::string& sql) {
  auto db = DBManager::instance().db();
  return db.ok && db.value->execute(sql).ok;
}

std::vector<std::string> SyncRig::log() { return dayLogTexts(env); }

int SyncRig::logged(const std::string& part) {
  const auto lines = log();
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

long SyncRig::seconds() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(env.clock().now().time_since_epoch()).count());
}

sim::HealthDataSet daysOfData(int days, std::uint64_t seed) {
  sim::GeneratorOptions o;
  o.days = days;
  o.seed = seed;
  return sim::generateHealthData(o);
}

}  // namespace pelko::testing
