/*
 * Checks the demo on two levels: its argument parser and path check are called in process, and the
 * built program is run as a child whose exit status, stdout and stderr are compared. For the
 * second kind runDemo() forks, gives up root and collects both streams. Those tests share a
 * temporary folder of unreadable, empty and read-only paths, which the fixture builds and removes.
 * A refused argument ends with status 2, a failure after the arguments were accepted with status
 * 1.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "examples/demo_args.h"
#include "examples/private_home.h"

namespace pelko::demo {
namespace {

// The program name goes in front, as main() gets it. argv only borrows the characters of args, so
// args must not change after the pointers are taken.
std::variant<DemoOptions, DemoExit> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "pelko_demo");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return parseDemoArgs(static_cast<int>(argv.size()), argv.data());
}

TEST(DemoArgsTest, DefaultsAndEveryOption) {
  auto none = parse({});
  ASSERT_TRUE(std::holds_alternative<DemoOptions>(none));
  const auto& d = std::get<DemoOptions>(none);
  EXPECT_EQ(d.home, "");
  EXPECT_EQ(d.days, 7);
  EXPECT_EQ(d.seed, 1u);
  EXPECT_EQ(d.file, "");
  EXPECT_FALSE(d.trace);
  EXPECT_EQ(d.central, "sim");

  // The upper end of each range is still accepted: 366 days, and 2^64 - 1 as the seed.
  auto all = parse({"--home", "h", "--days", "366", "--seed", "18446744073709551615", "--file", "f", "--trace"});
  ASSERT_TRUE(std::holds_alternative<DemoOptions>(all));
  const auto& o = std::get<DemoOptions>(all);
  EXPECT_EQ(o.home, "h");
  EXPECT_EQ(o.days, 366);
  EXPECT_EQ(o.seed, 18446744073709551615ull);
  EXPECT_EQ(o.file, "f");
  EXPECT_TRUE(o.trace);
  auto bluez = parse({"--central", "bluez"});
  ASSERT_TRUE(std::holds_alternative<DemoOptions>(bluez));
  EXPECT_EQ(std::get<DemoOptions>(bluez).central, "bluez");

  auto low = parse({"--days", "1", "--seed", "0"});
  ASSERT_TRUE(std::holds_alternative<DemoOptions>(low));
  EXPECT_EQ(std::get<DemoOptions>(low).days, 1);
  EXPECT_EQ(std::get<DemoOptions>(low).seed, 0u);
}

TEST(DemoArgsTest, NumbersOutsideTheirRangeOrNotWholeAreRefused) {
  // 0, 367 and 2^64 lie just outside; 99999999999 does not fit a 32-bit int. A leading blank or
  // plus sign, a tail such as the x of 7x, a fraction and hex are refused too, although strtol()
  // and its kin would take at least part of them.
  for (const auto& [option, value] : std::vector<std::pair<std::string, std::string>>{
           {"--days", "0"}, {"--days", "367"}, {"--days", "-1"}, {"--days", "7x"}, {"--days", " 7"},
           {"--days", "+7"}, {"--days", "99999999999"}, {"--seed", "-1"}, {"--seed", "18446744073709551616"},
           {"--seed", "1.5"}, {"--seed", "0x10"}}) {
    auto r = parse({option, value});
    ASSERT_TRUE(std::holds_alternative<DemoExit>(r)) << option << " " << value;
    EXPECT_EQ(std::get<DemoExit>(r).status, 2);
    EXPECT_NE(std::get<DemoExit>(r).text.find(option + " takes a whole number"), std::string::npos);
  }
}

TEST(DemoArgsTest, ControlCharactersOfAnArgumentDoNotBreakTheLine) {
  // The newline comes out as a question mark, which keeps the message on one line.
  auto r = parse({"--bad\nname"});
  ASSERT_TRUE(std::holds_alternative<DemoExit>(r));
  EXPECT_EQ(std::get<DemoExit>(r).text, "pelko_demo: unknown option --bad?name (see --help)");
}

TEST(DemoArgsTest, AMissingHomeIsCreatedAndAnExistingOneKept) {
  const auto made = pelko::examples::makePrivateHome("pelko-demo-test");
  ASSERT_TRUE(made.has_value());
  const std::string dir = *made;
  const auto mode = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
  };
  DemoOptions o;
  o.home = dir + "/a/b";
  // Under umask 022 a folder made with the default mode would get 0755, so 0700 shows that the
  // mode is set explicitly. The umask belongs to the whole process and goes back right after the
  // call.
  const mode_t previous = ::umask(022);
  EXPECT_FALSE(checkDemoPaths(o).has_value());
  ::umask(previous);
  EXPECT_TRUE(std::filesystem::is_directory(o.home));
  EXPECT_TRUE(std::filesystem::is_empty(o.home));  // the probe file is gone
  // Created owner-only, whatever the umask; an existing one keeps its mode.
  EXPECT_EQ(mode(dir + "/a"), 0700u);
  EXPECT_EQ(mode(o.home), 0700u);
  ::chmod(o.home.c_str(), 0750);
  EXPECT_FALSE(checkDemoPaths(o).has_value());
  EXPECT_EQ(mode(o.home), 0750u);
  std::filesystem::remove_all(dir);
}

// The demo program run with one set of arguments.
struct DemoRun {
  // Stays -1 when no pipe could be made, a value no exit status can have.
  int status = -1;
  std::string out, err;
};

// Reads to the end of the stream and closes fd. The end comes only once every copy of the write
// end is closed, so runDemo() closes its own two before it reads.
std::string readAll(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// As root every check passes a permission test; the program then runs as
// nobody so that unreadable and read-only paths are what they are for a user.
DemoRun runDemo(const std::vector<std::string>& args) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    // The group goes first, since after setuid() the process may no longer change it. _exit()
    // leaves without flushing the stdio buffers copied from the test process, and 126 and 127 tell
    // a failed change of user or a failed exec from the statuses the tests expect.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(PELKO_DEMO_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(PELKO_DEMO_PATH, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  DemoRun r;
  // Both streams are read to their end before waitpid(): a child blocked on a full pipe would
  // never exit.
  r.out = readAll(out[0]);
  r.err = readAll(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gets 128 plus its number, as in a shell: SIGSEGV, 11, gives 139.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

class DemoProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto made = pelko::examples::makePrivateHome("pelko-demo-args");
    ASSERT_TRUE(made.has_value());
    dir = *made;
    ::chmod(dir.c_str(), 0755);  // reachable by nobody
    std::filesystem::create_directory(dir + "/folder");
    std::ofstream(dir + "/dial.bin") << "dial";
    // Written first and closed at the end of the statement, then stripped of all permissions; the
    // other order would keep a plain user from writing it.
    std::ofstream(dir + "/secret.bin") << "secret";
    ::chmod((dir + "/secret.bin").c_str(), 0);
    std::ofstream(dir + "/empty.bin");
    std::filesystem::create_directory(dir + "/readonly");
    ::chmod((dir + "/readonly").c_str(), 0555);
    std::ofstream(dir + "/plain") << "not a folder";
    // A home the demo can use whose databases folder it cannot write in.
    std::filesystem::create_directories(dir + "/rodb/Databases");
    // When the test runs as root the child runs as user 65534, which has to own this home to use
    // it; otherwise the demo would stop at the home and not at the databases folder.
    if (::geteuid() == 0) {
      for (const char* p : {"/rodb", "/rodb/Databases"}) ASSERT_EQ(::chown((dir + p).c_str(), 65534, 65534), 0);
    }
    ::chmod((dir + "/rodb/Databases").c_str(), 0555);
  }
  // Entries of a folder without write permission can't be deleted by a plain user, so the modes
  // are given back before remove_all().
  void TearDown() override {
    ::chmod((dir + "/readonly").c_str(), 0755);
    ::chmod((dir + "/rodb/Databases").c_str(), 0755);
    std::filesystem::remove_all(dir);
  }
  std::string dir;
};

TEST_F(DemoProgramTest, EveryBadArgumentOrHomeEndsWithItsStatusAndOneLine) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string line;  // the one line on stderr
    bool road = false;  // the road starts (its lines on stdout) before it fails
    std::string sdkLine{};  // the SDK's own line at its start-up, before the demo's
  };
  const std::string d = dir;
  const std::string seedRange = "--seed takes a whole number from 0 to 18446744073709551615, not ";
  const std::vector<Case> cases = {
      {"a directory as the file", {"--file", d + "/folder"}, 2, "--file " + d + "/folder: Is a directory"},
      {"a missing file", {"--file", d + "/none.bin"}, 2, "--file " + d + "/none.bin: No such file or directory"},
      {"an unreadable file", {"--file", d + "/secret.bin"}, 2, "--file " + d + "/secret.bin: Permission denied"},
      {"an empty file", {"--file", d + "/empty.bin"}, 2, "--file " + d + "/empty.bin: The file is empty"},
      {"a device as the file", {"--file", "/dev/null"}, 2, "--file /dev/null: Not a regular file"},
      {"a read-only home", {"--home", d + "/readonly"}, 2, "--home " + d + "/readonly: Permission denied"},
      {"a home under a read-only folder", {"--home", d + "/readonly/home"}, 2,
       "--home " + d + "/readonly/home: Permission denied"},
      {"a home that is a regular file", {"--home", d + "/plain"}, 2, "--home " + d + "/plain: Not a directory"},
      {"a home below a regular file", {"--home", d + "/plain/home"}, 2, "--home " + d + "/plain/home: Not a directory"},
      {"an empty home", {"--home", ""}, 2, "--home needs a value, not an empty one"},
      {"an empty file name", {"--file", ""}, 2, "--file needs a value, not an empty one"},
      {"a missing value", {"--days"}, 2, "--days needs a value"},
      {"a seed past its range", {"--seed", "18446744073709551616"}, 2, seedRange + "18446744073709551616"},
      {"a negative seed", {"--seed", "-1"}, 2, seedRange + "-1"},
      {"days past their range", {"--days", "400"}, 2, "--days takes a whole number from 1 to 366, not 400"},
      {"an unknown option", {"--fast"}, 2, "unknown option --fast (see --help)"},
      {"an unknown central", {"--central", "radio"}, 2, "--central takes sim or bluez, not radio"},
      {"a stray argument", {"fast"}, 2, "unexpected argument fast (see --help)"},
      {"the file is checked even with a good home", {"--home", d + "/h", "--file", d + "/folder"}, 2,
       "--file " + d + "/folder: Is a directory"},
      // The SDK names the folder at its start-up; the binding's failure has
      // no cause of its own, so the demo names what it found in the home.
      {"a read-only database folder", {"--home", d + "/rodb"}, 1,
       "binding failed: " + d + "/rodb/Databases: Permission denied", true,
       "PelkoSDK: the application home cannot be used: " + d + "/rodb/Databases: Permission denied; the store cannot be opened\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DemoRun r = runDemo(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.sdkLine + "pelko_demo: " + c.line + "\n");
    if (c.road) {
      // For a case with road set the home has to be the last argument, as the first line expected
      // on stdout is built from args.back().
      EXPECT_EQ(r.out.rfind("home: " + c.args.back() + "\n", 0), 0u) << r.out;
    } else {
      EXPECT_EQ(r.out, "");
    }
  }
}

// No adapter to be had (here: no system bus at all): one line, status 1,
// nothing else.
TEST_F(DemoProgramTest, BluezWithoutAnAdapterSaysSoInOneLine) {
  const char* before = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // Copied, as setenv() may invalidate the text getenv() pointed to; before itself then serves
  // only to tell unset from empty. The child inherits the changed variable, and it is restored
  // ahead of the checks.
  const std::string saved = before ? before : "";
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir + "/no-bus").c_str(), 1);
  const DemoRun r = runDemo({"--central", "bluez"});
  if (before) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("pelko_demo: no Bluetooth adapter found (", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(DemoProgramTest, HelpPrintsTheOptionsAndExitsZero) {
  // --help wins over the valid option before it, and its text goes to stdout, so nothing is on
  // stderr.
  const DemoRun r = runDemo({"--days", "3", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("usage: pelko_demo [--home DIR]", 0), 0u) << r.out;
  for (const char* option : {"--home DIR", "--days N", "--seed S", "--file PATH", "--central", "--trace", "--help"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace pelko::demo
