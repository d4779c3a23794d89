/*
 * Checks how callback-style results turn into futures, and how the key-value store reports success
 * and failure through them. Continuations run as loop tasks, so a test has to run the loop before
 * it looks at what one has set.
 */
#include <gtest/gtest.h>

#include "logic/tools/completer_ext.h"
#include "logic/tools/pelko_shared_pref.h"
#include "tests/support/day_log_reader.h"

namespace {

class CompleterTest : public ::testing::Test {
 protected:
  pelko::EngineEnvOptions memoryStore() {
    pelko::EngineEnvOptions o;
    o.memoryKeyValueStore = true;
    return o;
  }
  pelko::EngineEnv env{memoryStore()};
  // Declared after env so that it is built once the runtime exists and released before the runtime
  // goes away.
  pelko::Runtime::Bind bind{&env.runtime()};
};

TEST_F(CompleterTest, SynchronousCompletionAndNeverCompleted) {
  auto now = pelko::CompleterExt::awaitFor<int>([](pelko::Completion<int> done) { done(7); });
  auto never = pelko::CompleterExt::awaitFor<int>([](pelko::Completion<int>) {});
  int got = 0;
  bool neverRan = false;
  now.then([&](const int& v) { got = v; });
  never.then([&](const int&) { neverRan = true; });
  EXPECT_EQ(got, 0);  // continuations run as later tasks
  env.loop().runUntilIdle();
  EXPECT_EQ(got, 7);
  EXPECT_FALSE(neverRan);
  EXPECT_FALSE(never.isCompleted());
}

TEST_F(CompleterTest, SecondCompletionIsIgnoredAndLogged) {
  std::optional<pelko::Completion<int>> keep;
  auto f = pelko::CompleterExt::awaitFor<int>([&](pelko::Completion<int> done) { keep = done; });
  EXPECT_TRUE((*keep)(1));
  EXPECT_FALSE((*keep)(2));
  // The value is there without a loop turn, and the refused second completion has not replaced it.
  EXPECT_EQ(*f.valueOrNull(), 1);
  auto texts = pelko::testing::dayLogTexts(env);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("second completion"), std::string::npos);
}

TEST_F(CompleterTest, SharedPrefSaveReportsTheStoresRealOutcome) {
  std::optional<bool> saved;
  // The value comes first and the key second: get("AA:BB") below returns "secret".
  pelko::PelkoSharedPref::save("secret", "AA:BB").then([&](const bool& ok) { saved = ok; });
  env.loop().runUntilIdle();
  // `saved` starts empty, so this also proves that the continuation ran.
  EXPECT_EQ(saved, true);
  std::optional<pelko::KeyValueRead> read;
  pelko::PelkoSharedPref::get("AA:BB").then([&](const pelko::KeyValueRead& r) { read = r; });
  // A key that was never saved is a good read without a value, unlike the failing read further
  // down, where ok itself is false.
  pelko::PelkoSharedPref::get("never").then([&](const pelko::KeyValueRead& r) {
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.value);
  });
  env.loop().runUntilIdle();
  EXPECT_EQ(read->value, "secret");

  env.memoryKeyValueStore()->failWrites = true;
  env.memoryKeyValueStore()->failReads = true;
  pelko::PelkoSharedPref::save("other", "AA:BB").then([&](const bool& ok) { saved = ok; });
  pelko::PelkoSharedPref::get("AA:BB").then([&](const pelko::KeyValueRead& r) { read = r; });
  env.loop().runUntilIdle();
  // `saved` was true from the first save, so false can only come from the second one.
  EXPECT_EQ(saved, false);
  EXPECT_FALSE(read->ok);
  // The secret never reached the day log.
  EXPECT_EQ(pelko::testing::dayLogContent(env).find("secret"), std::string::npos);
}

}  // namespace
