#include "platform/key_value_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <vector>

#include "platform/file_system.h"

namespace {

struct TempDir {
  TempDir() {
    std::string p = (std::filesystem::temp_directory_path() / "pelko-kv-XXXXXX").string();
    path = ::mkdtemp(p.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string path;
};

}  // namespace

TEST(FileKeyValueStore, StoresReadsBackAndIsOwnerOnly) {
  TempDir dir;
  pelko::PosixFileSystem fs;
  const std::string file = dir.path + "/Library/keychain.json";
  {
    pelko::FileKeyValueStore kv(fs, file);
    EXPECT_TRUE(kv.get("pairingCode").ok);
    EXPECT_FALSE(kv.get("pairingCode").value);
    ASSERT_TRUE(kv.set("AA:BB", "code-1"));
    ASSERT_TRUE(kv.set("AA:BB", "code-2"));
  }
  pelko::FileKeyValueStore reopened(fs, file);
  EXPECT_EQ(reopened.get("AA:BB").value, "code-2");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileKeyValueStore, CorruptFileIsAnErrorNotAnAbsentKey) {
  TempDir dir;
  pelko::PosixFileSystem fs;
  const std::string file = dir.path + "/kv.json";
  ASSERT_TRUE(fs.replaceFile(file, "{\"k\": ", 0600));
  pelko::FileKeyValueStore kv(fs, file);
  EXPECT_FALSE(kv.get("k").ok);
  EXPECT_FALSE(kv.set("k", "v"));  // never overwrites what it could not read
}

// Processes replacing one file at the same time all succeed, and the file
// then holds one of their contents whole.
TEST(PosixFileSystem, ProcessesReplacingOneFileAtOnceAllSucceed) {
  TempDir dir;
  pelko::PosixFileSystem fs;
  const std::string file = dir.path + "/keychain.json";
  constexpr int kWriters = 4;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string data(4000, static_cast<char>('a' + w));
      for (int i = 0; i < 200; ++i) {
        if (!fs.replaceFile(file, data, 0600)) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a replace failed";
  }
  const auto content = fs.readFile(file);
  ASSERT_TRUE(content);
  ASSERT_EQ(content->size(), 4000u);
  EXPECT_EQ(content->find_first_not_of(content->front()), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << "a temporary file was left";
}

// A writer process killed at random moments leaves the old or the new value,
// never a torn file.
// Bytes that are not UTF-8 cannot be stored as given: storing them replaced
// would report success for another value and could overwrite another key
// ("\xff" and "\xfe" both became U+FFFD, the same key as "\uFFFD").
TEST(FileKeyValueStore, RefusesKeysAndValuesThatAreNotUtf8) {
  TempDir dir;
  pelko::PosixFileSystem fs;
  const std::string file = dir.path + "/keychain.json";
  pelko::FileKeyValueStore kv(fs, file);
  ASSERT_TRUE(kv.set("\xEF\xBF\xBD", "kept"));
  EXPECT_FALSE(kv.set("\xff", "other"));
  EXPECT_FALSE(kv.set("key", "\xfe"));
  EXPECT_FALSE(kv.get("\xff").value);
  EXPECT_FALSE(kv.get("key").value);
  pelko::FileKeyValueStore reopened(fs, file);
  EXPECT_EQ(reopened.get("\xEF\xBF\xBD").value, "kept");
  EXPECT_FALSE(reopened.get("key").value);
}

TEST(FileKeyValueStore, KillDuringWritesLeavesOldOrNewValue) {
  TempDir dir;
  pelko::PosixFileSystem fs;
  const std::string file = dir.path + "/kv.json";
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      pelko::FileKeyValueStore kv(fs, file);
      for (int i = 0;; ++i) kv.set("key", std::string(2000 + i % 7, static_cast<char>('a' + i % 26)));
    }
    ::usleep(200 + rng() % 3000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    pelko::FileKeyValueStore kv(fs, file);
    auto read = kv.get("key");
    ASSERT_TRUE(read.ok) << "round " << round;
    if (read.value) {
      ASSERT_GE(read.value->size(), 2000u);
      EXPECT_EQ(read.value->find_first_not_of(read.value->front()), std::string::npos);
    }
  }
}
