// What a year's sync leaves behind, byte for byte: the rows of the store and
// the whole day log of the sync, as digests of a fixed seed. Speed work on
// the sync, the store and the day log must leave both exactly as they are.
//
// The log's digest changed once, on purpose: the appender used to drop the
// oldest of more than 20000 waiting lines even while writing worked, and this
// sync lost 20185 lines of the heart-rate frame's notifications that way
// (with a line claiming the log could not be written). It now drops lines
// only while writes fail; the log is the earlier one with those lines back in
// their place and without that claim, every other byte the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "logic/db/db_manager.h"
#include "tests/support/day_log_reader.h"
#include "tests/support/store_dump.h"
#include "tests/sync/sync_rig.h"

namespace pelko::testing {
namespace {

TEST(SyncIdentity, YearOfEveryKindStoresAndLogsTheSameBytes) {
  sim::GeneratorOptions o;
  o.days = 365;
  o.seed = 2026;
  SyncRig rig(sim::generateHealthData(o));
  ASSERT_TRUE(rig.connect());
  const SyncOutcome out = rig.runSync(std::chrono::seconds(3600));
  ASSERT_EQ(out.successes, 1);

  const std::string path = DBManager::instance().db().value->path();
  EXPECT_EQ(sizeAndDigest(storeDumpText(path)), "19700289:678378deda22b111");
  const std::string log = dayLogContent(rig.env);
  // PELKO_IDENTITY_LOG=path keeps the log there, to compare by hand.
  if (const char* keep = std::getenv("PELKO_IDENTITY_LOG")) std::ofstream(keep, std::ios::binary) << log;
  EXPECT_EQ(sizeAndDigest(log), "78729083:f93c0099edd3f3b5");
}

}  // namespace
}  // namespace pelko::testing
