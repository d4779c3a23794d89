// The facade's application home: which folder it is when the host names
// none, and the start-up's word on a home that cannot be used.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sdk/facade/application_home.h"
#include "tests/facade/scripted_facade.h"

namespace pelko::sdk {
namespace {

using testing::ScriptedFacade;
using testing::ScriptedLogic;
using testing::TempHome;

TEST(FacadeHome, WithoutAHomeSetTheUsersHomeIsUsedAndNoSharedFolder) {
  struct Case {
    const char* homeVariable;
    std::optional<std::string> passwordHome;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/home/ana", "/var/other", "/home/ana/.pelko"},
      {"/home/ana/", std::nullopt, "/home/ana/.pelko"},
      {nullptr, "/var/ana", "/var/ana/.pelko"},
      {"", "/var/ana", "/var/ana/.pelko"},
      {nullptr, "/", "/.pelko"},
      {nullptr, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("HOME ") + (c.homeVariable ? c.homeVariable : "unset") + ", password database " +
                 c.passwordHome.value_or("none"));
    EXPECT_EQ(defaultApplicationHome(c.homeVariable, [&c] { return c.passwordHome; }), c.expected);
  }
  // The real password database: the effective user's entry.
  const struct passwd* entry = ::getpwuid(::geteuid());
  if (entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir != '\0') {
    EXPECT_EQ(passwordDatabaseHome(), std::string(entry->pw_dir));
  }
}

// Without $HOME, as a user whose password entry names a home that does not
// exist and that the user cannot create (needs root to become one): the
// start-up names that home, so it is the one used, and nothing else.
[[noreturn]] void startUpAsUserChild(uid_t uid, gid_t gid) {
  ::unsetenv("HOME");
  if (::setgid(gid) != 0 || ::setuid(uid) != 0) std::_Exit(10);
  PelkoSDK::Options options;
  options.deterministic = true;
  options.entryPoint = ScriptedLogic::entryPoint(std::make_shared<ScriptedLogic>());
  options.console = [](std::string_view) {};
  { PelkoSDK sdk(std::move(options)); }
  std::_Exit(0);
}

TEST(FacadeHome, WithoutHomeThePasswordDatabasesHomeIsUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  const struct passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) GTEST_SKIP() << "no user nobody";
  const std::string home = nobody->pw_dir ? nobody->pw_dir : "";
  // Only a home that is not there (nothing is created in a real one) and
  // whose name needs no escape in the pattern.
  if (home.size() < 2 || std::filesystem::exists(home) ||
      home.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789/_-") != std::string::npos) {
    GTEST_SKIP() << "nobody's home " << home << " exists or has an unusual name";
  }
  EXPECT_EXIT(startUpAsUserChild(nobody->pw_uid, nobody->pw_gid), ::testing::ExitedWithCode(0),
              "^PelkoSDK: the application home cannot be used: " + home + "/[.]pelko: Permission denied; nothing can be kept\n$");
}

// A user with no entry in the password database (needs root to become one).
[[noreturn]] void startUpWithoutAnyHomeChild() {
  uid_t uid = 54321;
  while (::getpwuid(uid) != nullptr) ++uid;
  ::unsetenv("HOME");
  if (::setgid(uid) != 0 || ::setuid(uid) != 0) std::_Exit(10);
  auto logic = std::make_shared<ScriptedLogic>();
  PelkoSDK::Options options;
  options.deterministic = true;
  options.entryPoint = ScriptedLogic::entryPoint(logic);
  options.console = [](std::string_view) {};
  bool called = false;
  {
    PelkoSDK sdk(std::move(options));
    sdk.getAlarm([&called](const protocol_alarm_inquire_reply&) { called = true; },
                 [&called](std::int64_t, const std::string&) { called = true; });
    // The request keeps its callbacks, and nothing reaches the logic.
    if (PelkoSDKTesting::tableEntries(sdk) == 0 || logic->count() != 0) std::_Exit(11);
  }
  std::_Exit(called ? 12 : 0);
}

TEST(FacadeHome, WithoutAnyHomeTheStartUpRefusesWithOneLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming a user without a password entry needs root";
  // The child's whole standard error: the one line.
  EXPECT_EXIT(startUpWithoutAnyHomeChild(), ::testing::ExitedWithCode(0),
              "^PelkoSDK: no application home: [$]HOME is not set and the password database names no home for "
              "this user; requests are not sent\n$");
}

TEST(FacadeHome, AHomeThatCannotBeUsedIsNamedWithItsCauseAndWhatCannotBeDoneInOneLine) {
  struct Case {
    std::string label;
    std::function<std::string(const std::filesystem::path& base)> make;  // the home
    std::string told;  // after the line's beginning, % standing for the home; empty: no line
    bool needsNonRoot = false;
  };
  const auto file = [](const std::filesystem::path& path) { std::ofstream(path) << "x"; };
  // A home whose folders named here are files.
  const auto filesFor = [&file](std::vector<std::string> folders) {
    return [&file, folders](const std::filesystem::path& base) {
      std::filesystem::create_directories(base / "home");
      for (const std::string& folder : folders) file(base / "home" / folder);
      return (base / "home").string();
    };
  };
  const Case cases[] = {
      {"a file in the home's place",
       [&](const std::filesystem::path& base) {
         file(base / "home");
         return (base / "home").string();
       },
       "%: Not a directory; nothing can be kept"},
      {"a file in the documents folder's place", filesFor({"Documents"}),
       "%/Documents: Not a directory; the day log cannot be written"},
      {"a file in the databases folder's place", filesFor({"Databases"}),
       "%/Databases: Not a directory; the store cannot be opened"},
      {"a file in the protected store's folder's place", filesFor({"Library"}),
       "%/Library: Not a directory; the protected store cannot be written"},
      {"files in the places of two folders", filesFor({"Documents", "Library"}),
       "%/Documents: Not a directory; the day log cannot be written; "
       "%/Library: Not a directory; the protected store cannot be written"},
      {"a parent without the right to write",
       [](const std::filesystem::path& base) {
         std::filesystem::create_directories(base / "locked");
         ::chmod((base / "locked").c_str(), 0500);
         return (base / "locked" / "home").string();
       },
       "%: Permission denied; nothing can be kept", true},
      {"a home without the right to write whose folders can be used",
       [](const std::filesystem::path& base) {
         for (const char* folder : {"Documents", "Databases", "Library"}) {
           std::filesystem::create_directories(base / "locked" / folder);
         }
         ::chmod((base / "locked").c_str(), 0500);
         return (base / "locked").string();
       },
       "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needsNonRoot && ::geteuid() == 0) continue;  // root writes there anyway
    TempHome base;
    PelkoSDK::Options options;
    options.home = c.make(base.path());
    std::string told = c.told;
    for (std::size_t at = told.find('%'); at != std::string::npos; at = told.find('%', at)) {
      told.replace(at, 1, options.home);
      at += options.home.size();
    }
    ::testing::internal::CaptureStderr();
    std::optional<ScriptedFacade<>> facade(std::in_place, std::move(options));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, told.empty() ? "" : "PelkoSDK: the application home cannot be used: " + told + "\n");
    // The requests still reach the logic.
    facade->sdk().getSportRecord(std::nullopt, [](auto) {});
    EXPECT_EQ(facade->takeRequests().size(), 1u);
    facade.reset();
    ::chmod((std::filesystem::path(base.path()) / "locked").c_str(), 0700);
  }
}

}  // namespace
}  // namespace pelko::sdk
