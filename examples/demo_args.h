// The demo host program's command line: its options, their parsing and the
// checks of the paths they name, all done before the demo starts anything.
//
// parseDemoArgs is pure: it reads argv into DemoOptions, or into a DemoExit
// that says what to print and with which status to end (0 after --help, 2 for
// a bad argument). checkDemoPaths then looks at the file system: --file must
// name a readable regular file, --home a folder the demo can create and write
// in (it is created when missing). Every message is one line that starts with
// "pelko_demo: " and names the option, and for a path the path and the reason;
// the usage text of --help is the exception.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace pelko::demo {

struct DemoOptions {
  std::string home;   // empty: a new folder pelko-XXXXXX in the temporary directory, kept
  int days = 7;       // days of recorded data on the simulated watch, 1 to 366
  std::uint64_t seed = 1;
  std::string file;   // empty: a generated 96 KiB watch-dial file
  bool trace = false;
  std::string central = "sim";  // --central: "sim" (the simulated watch) or "bluez" (this host's adapter)
};

struct DemoExit {
  int status = 2;
  std::string text;   // printed to stdout with status 0, to stderr otherwise
};

constexpr int kDemoMinDays = 1;
constexpr int kDemoMaxDays = 366;

// The text --help prints.
std::string demoUsage();

std::variant<DemoOptions, DemoExit> parseDemoArgs(int argc, const char* const* argv);

// nullopt when every path can be used.
std::optional<DemoExit> checkDemoPaths(const DemoOptions& options);

}  // namespace pelko::demo
