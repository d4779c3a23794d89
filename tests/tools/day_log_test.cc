/*
 * Checks the day log from the logging call to the bytes on disk. Lines are stamped when they are
 * logged, wait in a queue and are written to the day's file as the loop runs, so tests run the
 * loop before they read. Switches on the engine's files make appends or folders fail, and its
 * count of append calls shows how lines were gathered. The fixture's clock stands at 2026-12-21
 * 09:30:00 unless a test moves it, which is where the fixed stamps come from.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>

#include "logic/tools/pelko_file_manage2.h"
#include "logic/tools/pelko_logs.h"
#include "tests/support/day_log_reader.h"

using namespace std::chrono_literals;

namespace {

class DayLogTest : public ::testing::Test {
 protected:
  pelko::EngineEnv env;
  pelko::Runtime::Bind bind{&env.runtime()};
  std::string folder() { return env.home().documentsDir() + "/pelko"; }
  // The file must exist: the result of readFile is dereferenced without a check.
  std::string read(const std::string& name) {
    return *env.files().readFile(folder() + "/" + name);
  }
};

TEST_F(DayLogTest, FirstLineCreatesFolderAndDayFileWithStamp) {
  // The folder must be missing at first, or the test would not show that logging creates it.
  ASSERT_FALSE(std::filesystem::exists(folder()));
  pelko::PelkoLog::info("连接成功");
  env.loop().runUntilIdle();
  EXPECT_EQ(read("20261221_log.txt"), "2026-12-21 09:30:00连接成功\n");
}

TEST_F(DayLogTest, BuiltLinesAreStampedAndQueuedLikeTheirTexts) {
  pelko::PelkoLog::info("before");
  pelko::PelkoLog::infoBuilt([](std::string& out) {
    out += "built ";
    out.append(3u << 20, 'x');  // a large text
  });
  // A builder that adds nothing still makes a line, made of the stamp and the newline alone.
  pelko::PelkoLog::infoBuilt([](std::string&) {});
  pelko::PelkoLog::info("after");
  env.loop().runUntilIdle();
  EXPECT_EQ(read("20261221_log.txt"), "2026-12-21 09:30:00before\n2026-12-21 09:30:00built " +
                                          std::string(3u << 20, 'x') +
                                          "\n2026-12-21 09:30:00\n2026-12-21 09:30:00after\n");
}

TEST_F(DayLogTest, SharedTextsAreWrittenLikeCopiedOnesAloneAndInBatches) {
  auto big = std::make_shared<const std::string>("big " + std::string(1u << 20, 'y'));
  auto small = std::make_shared<const std::string>("small");
  pelko::PelkoLog::info("before");
  pelko::PelkoLog::infoShared(small);
  pelko::PelkoLog::infoShared(big);
  pelko::PelkoLog::info("between");
  pelko::PelkoLog::infoShared(big);  // the same text twice, held once
  // A null text is accepted and written as a line with only its stamp, so the lines around it keep
  // their places.
  pelko::PelkoLog::infoShared(nullptr);
  pelko::PelkoLog::infoShared(small);
  env.loop().runUntilIdle();
  const std::string s = "2026-12-21 09:30:00";
  EXPECT_EQ(read("20261221_log.txt"), s + "before\n" + s + "small\n" + s + *big + "\n" + s + "between\n" + s +
                                          *big + "\n" + s + "\n" + s + "small\n");
  // Only the test's own pointer is left: the log has let go of both queued references once the
  // text was written.
  EXPECT_EQ(big.use_count(), 1);
}

TEST_F(DayLogTest, SharedLineAfterFailedWritesIsWrittenOnceWhole) {
  auto big = std::make_shared<const std::string>(std::string(1u << 20, 'z'));
  pelko::PelkoLog::info("first");
  env.loop().runUntilIdle();
  env.files().failAppend = true;
  pelko::PelkoLog::infoShared(big);
  env.loop().advance(1s);
  env.files().failAppend = false;
  // Retries wait for a pause after a failure, so time has to pass before the line can reach the
  // file.
  env.loop().advance(10s);
  // One whole copy is expected, with no part or repeat left by the failed attempts.
  EXPECT_EQ(pelko::testing::dayLogTexts(env), (std::vector<std::string>{"first", *big}));
}

TEST(DayLogName, IsThePrintfForm) {
  // The values sit on both sides of each change in width, such as 99 and 100 or 9999 and 10000.
  // The width in %04d is a minimum that includes the sign: -1 becomes -001, and 10000 keeps its
  // five digits. The smallest int is written as a subtraction because 2147483648 does not fit an
  // int.
  const int values[] = {-2147483647 - 1, -100, -1, 0, 1, 9, 10, 12, 31, 99, 100, 999, 1000, 2026, 9999, 10000, 2147483647};
  for (int y : values) {
    for (int m : values) {
      for (int d : {-1, 0, 7, 31, 99, 100}) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d_log.txt", y, m, d);
        ASSERT_EQ(pelko::PelkoLog::fileNameFor(y, m, d), buf) << y << " " << m << " " << d;
      }
    }
  }
}

TEST_F(DayLogTest, BurstIsWrittenInOrderEachOnce) {
  for (int i = 0; i < 1000; ++i) pelko::PelkoLog::info("line " + std::to_string(i));
  auto texts = pelko::testing::dayLogTexts(env);
  ASSERT_EQ(texts.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(texts[i], "line " + std::to_string(i));
}

TEST_F(DayLogTest, BurstBeyondTheFailureBoundIsWrittenWhole) {
  // Only failing writes bound what is held; a long burst loses nothing.
  const std::size_t total = pelko::FileManage2::kMaxPendingLines * 2;
  for (std::size_t i = 0; i < total; ++i) pelko::PelkoLog::info("line " + std::to_string(i));
  auto texts = pelko::testing::dayLogTexts(env);
  ASSERT_EQ(texts.size(), total);
  EXPECT_EQ(texts.back(), "line " + std::to_string(total - 1));
  EXPECT_EQ(pelko::FileManage2::_getInstance().droppedLines(), 0u);
}

TEST_F(DayLogTest, LinesOfABusyLoopAreGatheredIntoFewAppends) {
  // One line per task, as a transfer logs a line per frame: the writer waits
  // until no task is waiting, or until a batch is full.
  const int before = env.files().appendCalls;
  for (int i = 0; i < 2000; ++i) {
    // Each line is logged from inside its own task, so at every line but the last other tasks are
    // still waiting; a writer that flushed after each task would need 2000 appends.
    env.loop().post([i] { pelko::PelkoLog::info("frame " + std::to_string(i) + " 写入成功"); });
  }
  env.loop().runUntilIdle();
  EXPECT_LE(env.files().appendCalls - before, 2);
  auto texts = pelko::testing::dayLogTexts(env);
  ASSERT_EQ(texts.size(), 2000u);
  EXPECT_EQ(texts[1999], "frame 1999 写入成功");

  // A full batch is written at once, however long the loop stays busy.
  const std::string big(100 * 1024, 'b');
  for (int i = 0; i < 3; ++i) pelko::PelkoLog::info(big);
  // The loop has not run since the three lines were logged, so the 300 KiB must have been written
  // inside the info calls.
  EXPECT_EQ(pelko::FileManage2::_getInstance().pendingLines(), 0u);
}

TEST(DayLogRealTime, LinesAreGatheredForAMomentOnTheRealClock) {
  // Between the events of a real link the loop sleeps: the writer waits a
  // moment for more lines instead of writing each event's on its own.
  pelko::EngineEnvOptions o;
  o.virtualTime = false;
  pelko::EngineEnv real(o);
  pelko::Runtime::Bind b(&real.runtime());
  for (int i = 0; i < 50; ++i) {
    // i / 10 is an integer division: the 50 events fall into five groups of ten, due at 0 to 4 ms.
    // Writing each group on its own would take about five appends, more than the two allowed
    // below.
    real.loop().schedule(std::chrono::milliseconds(i / 10), [i] { pelko::PelkoLog::info("event " + std::to_string(i)); });
  }
  const int before = real.files().appendCalls;
  real.loop().advance(pelko::FileManage2::kFlushDelay * 3);
  EXPECT_LE(real.files().appendCalls - before, 2);
  auto texts = pelko::testing::dayLogTexts(real);
  ASSERT_EQ(texts.size(), 50u);
  EXPECT_EQ(texts.back(), "event 49");
}

TEST_F(DayLogTest, QueuedLinesReachTheFileAtAnOrderlyStop) {
  pelko::EngineEnvOptions o;
  // Without this the log's folder would go away with the inner engine and there would be nothing
  // left to read.
  o.keepHome = true;
  std::string path;
  {
    pelko::EngineEnv local(o);
    pelko::Runtime::Bind b(&local.runtime());
    pelko::PelkoLog::info("written");
    local.loop().runUntilIdle();
    // The loop does not run again after this line, so only the engine's destruction can bring it
    // to the file.
    pelko::PelkoLog::info("queued at the stop");
    path = local.home().documentsDir() + "/pelko/20261221_log.txt";
  }
  EXPECT_EQ(*env.files().readFile(path),
            "2026-12-21 09:30:00written\n2026-12-21 09:30:00queued at the stop\n");
  // The kept home is the test's to remove. The three steps up from the file lead past the pelko
  // folder and the documents folder to the directory that holds them.
  std::filesystem::remove_all(std::filesystem::path(path).parent_path().parent_path().parent_path());
}

// A text written through TextChunks: `count` pieces of `size` bytes of
// `fill`, spilling after each.
pelko::TextProducer pieceText(int count, std::size_t size, char fill, std::function<void(int)> after = {}) {
  // Everything is captured by value because the producer runs later, when the log writes the line,
  // and may run again after a failed write.
  return [=](pelko::TextChunks& pieces) {
    for (int i = 0; i < count; ++i) {
      // Each piece has its own letter, 'a' to 'l' for twelve pieces, so a lost, repeated or
      // misplaced piece shows in the comparison.
      pieces.buffer().append(size, static_cast<char>(fill + i));
      pieces.spill();
      if (after) after(i);
    }
  };
}

TEST_F(DayLogTest, ProducedLinesAreWrittenInPiecesInTheirPlace) {
  pelko::PelkoLog::info("before");
  pelko::PelkoLog::infoProduced(pieceText(12, 100 * 1024, 'a'));
  pelko::PelkoLog::infoProduced([](pelko::TextChunks&) {});
  pelko::PelkoLog::info("after");
  const int before = env.files().appendCalls;
  env.loop().runUntilIdle();
  std::string text;
  for (int i = 0; i < 12; ++i) text.append(100 * 1024, static_cast<char>('a' + i));
  const std::string s = "2026-12-21 09:30:00";
  EXPECT_EQ(read("20261221_log.txt"), s + "before\n" + s + text + "\n" + s + "\n" + s + "after\n");
  // Written in pieces, never as one text.
  EXPECT_GE(env.files().appendCalls - before, 4);
}

TEST_F(DayLogTest, ProducedLineCutByAFailingWriteGoesOnWhereItStopped) {
  int runs = 0;
  // The second piece's write fails on the first run only.
  pelko::PelkoLog::infoProduced(pieceText(4, 300 * 1024, 'p', [&](int i) {
    // `runs` goes up only at piece 0 and so counts the producer's runs. The switch is set after
    // the first piece has been spilled, which leaves that piece unaffected.
    if (i == 0 && ++runs == 1) env.files().failAppend = true;
  }));
  pelko::PelkoLog::info("next");
  env.loop().runUntilIdle();
  env.files().failAppend = false;
  env.loop().advance(1s);
  std::string text;
  for (int i = 0; i < 4; ++i) text.append(300 * 1024, static_cast<char>('p' + i));
  // The producer starts again from its first piece after the failure. What is already in the file
  // must be skipped on that second run, or the text compared below would begin twice.
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(pelko::testing::dayLogTexts(env), (std::vector<std::string>{text, "next"}));
}

TEST_F(DayLogTest, MidnightSwitchesFileAndQueuedLinesGoToTheNewOne) {
  env.virtualWallClock()->setEpochMillis(1797868799000);  // 2026-12-21 23:59:59 at UTC+8
  pelko::PelkoLog::info("before");
  env.loop().runUntilIdle();
  pelko::PelkoLog::info("queued late");  // queued for the old day, not yet written
  env.virtualWallClock()->setEpochMillis(1797868800000);  // midnight
  pelko::PelkoLog::info("after");
  env.loop().runUntilIdle();
  EXPECT_EQ(read("20261221_log.txt"), "2026-12-21 23:59:59before\n");
  // The late line keeps the 23:59:59 stamp it got when it was logged but lands in the new day's
  // file, because it was still queued when the day changed. A line's date can therefore differ
  // from its file's.
  EXPECT_EQ(read("20261222_log.txt"),
            "2026-12-21 23:59:59queued late\n2026-12-22 00:00:00after\n");
}

TEST_F(DayLogTest, UnavailableFolderDropsLinesWithoutBlocking) {
  env.files().failDirs = true;
  pelko::PelkoLog::info("lost");
  // Lines are dropped at once when there is no folder, instead of being held for a retry as with
  // failing appends. The small bound on tasks shows that the loop is not kept busy.
  EXPECT_LE(env.loop().runUntilIdle(), 3u);
  EXPECT_EQ(pelko::FileManage2::_getInstance().pendingLines(), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(DayLogTest, FailingWritesBackOffBoundTheQueueAndReportDrops) {
  pelko::PelkoLog::info("first");
  // Writing one line first makes sure that the folder and file exist, so only the appends fail
  // from here on.
  env.loop().runUntilIdle();
  env.files().failAppend = true;
  // Five lines over the bound: x0 to x4 are dropped and x5 becomes the oldest one kept.
  const std::size_t total = pelko::FileManage2::kMaxPendingLines + 5;
  for (std::size_t i = 0; i < total; ++i) pelko::PelkoLog::info(std::string("x").append(std::to_string(i)));
  int before = env.files().appendCalls;
  env.loop().advance(60s);
  // Growing pauses: a minute of failure costs a handful of attempts, not a spin.
  EXPECT_LT(env.files().appendCalls - before, 30);
  EXPECT_EQ(pelko::FileManage2::_getInstance().pendingLines(), pelko::FileManage2::kMaxPendingLines);
  env.files().failAppend = false;
  auto texts = pelko::testing::dayLogTexts(env);
  // The pause after the last failure may still be running when writing works again; ten more
  // seconds let the waiting retry come due.
  env.loop().advance(10s);
  texts = pelko::testing::dayLogTexts(env);
  // The line from before the failure, the full queue of kept lines, and one report of the drops,
  // which comes after the lines that were kept.
  ASSERT_EQ(texts.size(), 1 + pelko::FileManage2::kMaxPendingLines + 1);
  EXPECT_EQ(texts[0], "first");
  EXPECT_EQ(texts[1], "x5");  // the five oldest were dropped
  EXPECT_EQ(texts.back(), "day log: 5 lines dropped while the log could not be written");
}

}  // namespace
