#include "examples/demo_args.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>

#include "platform/file_system.h"

namespace pelko::demo {

namespace {

constexpr std::string_view kPrefix = "pelko_demo: ";

DemoExit bad(const std::string& what) { return DemoExit{2, std::string(kPrefix) + what}; }

// An argument as it is shown in a message: control characters become '?', so
// the message stays one line.
std::string shown(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The cast keeps UTF-8 text intact: where char is signed, bytes from 0x80 up are negative and
    // would otherwise count as below 0x20.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

std::string reason(int error) { return std::strerror(error); }

// A whole number in [min, max], written in decimal digits only.
template <class T>
std::optional<T> number(std::string_view text, T min, T max) {
  // from_chars skips no spaces and takes no plus sign. "7x" fails because parsing stops before the
  // end, "99999999999" overflows an int and sets ec, and "-3" parses as an int but falls below the
  // minimum of 1 day.
  T value{};
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || at != end || value < min || value > max) return std::nullopt;
  return value;
}

// What keeps `path` from being the file to transfer, or nullopt.
std::optional<std::string> fileProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return reason(errno);
  if (S_ISDIR(st.st_mode)) return reason(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::string("Not a regular file");
  if (st.st_size == 0) return std::string("The file is empty");
  // The transfer's start frame carries the size in 32 bits.
  if (static_cast<std::uint64_t>(st.st_size) > std::numeric_limits<std::uint32_t>::max()) {
    return std::string("The file is larger than 4 GiB");
  }
  // Opening tests the read permission for this process, which the mode bits alone don't settle. It
  // comes after the type check because opening a FIFO for reading would block until a writer
  // appears.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return reason(errno);
  ::close(fd);
  return std::nullopt;
}

// What keeps `home` from being the application home, or nullopt. Creates the
// folder (owner-only) when it is missing and checks that a file can be
// created in it.
std::optional<std::string> homeProblem(const std::string& home) {
  struct stat st {};
  if (::stat(home.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return reason(ENOTDIR);
  } else if (errno != ENOENT) {
    return reason(errno);
  } else if (!PosixFileSystem().createDirs(home)) {
    // Owner-only, as the facade creates its folders: the home holds the
    // health store.
    return reason(errno);
  }
  std::string probe = home + "/.pelko-probe-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return reason(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return std::nullopt;
}

}  // namespace

// Limits and defaults are spelled out in the text, so a change to the constants or to DemoOptions
// must be repeated here.
std::string demoUsage() {
  return "usage: pelko_demo [--home DIR] [--days N] [--seed S] [--file PATH] [--central sim|bluez] [--trace]\n"
         "                  [--help]\n"
         "\n"
         "Runs the SDK against a simulated watch: scan, connect, bind, settings, health sync,\n"
         "the stored days read back, and a file transfer to the watch.\n"
         "\n"
         "  --home DIR    the application home (day logs in Documents/, the database in\n"
         "                Databases/, the protected store in Library/); created when missing.\n"
         "                Default: a new folder pelko-XXXXXX in $TMPDIR (or /tmp), kept\n"
         "  --days N      days of health data on the watch, 1 to 366 (default 7)\n"
         "  --seed S      seed of the watch's health data and codes, 0 to 18446744073709551615\n"
         "                (default 1)\n"
         "  --file PATH   the file to transfer (default: 96 KiB of bytes drawn from the seed)\n"
         "  --central C   the BLE central: sim (the simulated watch; default) or bluez (this host's\n"
         "                Bluetooth adapter through BlueZ on the system bus, and the watch found nearby)\n"
         "  --trace       also print every call on the channel between the facade and the logic\n"
         "                (\"=> \" a request, \"<= \" an answer), the console lines of both sides, and\n"
         "                every piece written to the watch (\"> \") and notified by it (\"< \") in hex;\n"
         "                binding codes as \"**\"; progress is printed as whole lines\n"
         "  --help        print this text\n"
         "\n"
         "Exit status: 0 when every step succeeded, 1 when a step failed, 2 for a bad argument.\n";
}

std::variant<DemoOptions, DemoExit> parseDemoArgs(int argc, const char* const* argv) {
  DemoOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i] ? argv[i] : "";
    // Help wins over whatever follows it, but an earlier bad argument has already ended the parse.
    if (option == "--help" || option == "-h") return DemoExit{0, demoUsage()};
    if (option == "--trace") {
      options.trace = true;
      continue;
    }
    const bool takesValue = option == "--home" || option == "--days" || option == "--seed" || option == "--file" ||
                            option == "--central";
    if (!takesValue) {
      // The "--days=7" form lands here too, since a value must be a separate argument.
      if (option.rfind("-", 0) == 0) return bad("unknown option " + shown(option) + " (see --help)");
      return bad("unexpected argument " + shown(option) + " (see --help)");
    }
    if (i + 1 >= argc || !argv[i + 1]) return bad(option + " needs a value");
    // The next argument is taken whatever it looks like: "--home --trace" sets the home to
    // "--trace" and leaves tracing off. A repeated option overwrites the earlier value.
    const std::string value = argv[++i];
    if (value.empty()) return bad(option + " needs a value, not an empty one");
    if (option == "--home") {
      options.home = value;
    } else if (option == "--file") {
      options.file = value;
    } else if (option == "--central") {
      if (value != "sim" && value != "bluez") return bad("--central takes sim or bluez, not " + shown(value));
      options.central = value;
    } else if (option == "--days") {
      auto days = number<int>(value, kDemoMinDays, kDemoMaxDays);
      if (!days) return bad("--days takes a whole number from 1 to 366, not " + shown(value));
      options.days = *days;
    } else {
      // Only --seed can reach this branch; another option added to takesValue needs its own branch
      // above.
      auto seed = number<std::uint64_t>(value, 0, std::numeric_limits<std::uint64_t>::max());
      if (!seed) return bad("--seed takes a whole number from 0 to 18446744073709551615, not " + shown(value));
      options.seed = *seed;
    }
  }
  return options;
}

std::optional<DemoExit> checkDemoPaths(const DemoOptions& options) {
  // The file is checked first, so a bad --file ends the run before a home folder is created.
  if (!options.file.empty()) {
    if (auto problem = fileProblem(options.file)) return bad("--file " + shown(options.file) + ": " + *problem);
  }
  if (!options.home.empty()) {
    if (auto problem = homeProblem(options.home)) return bad("--home " + shown(options.home) + ": " + *problem);
  }
  return std::nullopt;
}

}  // namespace pelko::demo
