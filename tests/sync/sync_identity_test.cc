// What a year's sync leaves behind, byte for byte: the rows of the store and
// the whole day log of the sync, as digests of a fixed seed. Speed work on
// the sync, the store and the day log must leave both exactly as they are.
#include <gtest/gtest.h>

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
  EXPECT_EQ(sizeAndDigest(dayLogContent(rig.env)), "77798617:21d7828cb59525d9");
}

}  // namespace
}  // namespace pelko::testing
