// A host that returns from main() while a sync is under way exits with
// status 0 and writes nothing on standard error, run after run, whichever
// moment of the sync it leaves at: with the shared facade (still running as
// the process ends) and with a facade of its own (destroyed as main()
// returns, its engine mid-sync).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Child {
  pid_t pid = -1;
  std::string home;
  std::string errPath;
};

Child start(const std::string& dir, int run, int steps, const char* facade) {
  Child c;
  c.home = dir + "/home" + std::to_string(run);
  c.errPath = dir + "/stderr" + std::to_string(run);
  c.pid = ::fork();
  if (c.pid == 0) {
    const int err = ::open(c.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_WRONLY);
    if (err < 0 || null < 0) ::_exit(126);
    ::dup2(null, 1);
    ::dup2(err, 2);
    const std::string stepsText = std::to_string(steps);
    std::vector<char*> argv{const_cast<char*>(PELKO_EXIT_HOST_PATH), c.home.data(),
                            const_cast<char*>(stepsText.c_str()), const_cast<char*>(facade), nullptr};
    ::execv(PELKO_EXIT_HOST_PATH, argv.data());
    ::_exit(127);
  }
  return c;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ExitDuringSync : public ::testing::TestWithParam<const char*> {};

TEST_P(ExitDuringSync, AHostReturningFromMainMidSyncExitsCleanlyAndSilentlyRunAfterRun) {
  std::string pattern = (std::filesystem::temp_directory_path() / "pelko-exit-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  constexpr int kRuns = 60;
  constexpr int kSideBySide = 4;
  int failures = 0;
  for (int first = 0; first < kRuns && failures < 3; first += kSideBySide) {
    std::vector<Child> children;
    for (int run = first; run < first + kSideBySide && run < kRuns; ++run) {
      // Left at a different step of the sync each run: right after the
      // request, or after one to four progress reports.
      children.push_back(start(dir, run, run % 5, GetParam()));
    }
    for (const Child& c : children) {
      ASSERT_GT(c.pid, 0);
      int status = 0;
      ::waitpid(c.pid, &status, 0);
      const std::string err = readFile(c.errPath);
      const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      EXPECT_TRUE(exited) << c.home << ": "
                          << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                : "signal " + std::to_string(WTERMSIG(status)));
      EXPECT_EQ(err.substr(0, 300), "") << c.home;
      if (!exited || !err.empty()) ++failures;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

INSTANTIATE_TEST_SUITE_P(Facades, ExitDuringSync, ::testing::Values("shared", "own"));

}  // namespace
