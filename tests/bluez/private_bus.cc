/*
 * Starts a dbus-daemon child process for the tests and ends it again. The constructor makes a
 * temporary folder, writes the configuration there, forks, and reads the daemon's address from a
 * pipe. Each failure leaves a text in error_ and no address, so ok() stays false.
 */
#include "tests/bluez/private_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pelko::testing {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

PrivateBus::PrivateBus() {
  char tmpl[] = "/tmp/pelko-bus-XXXXXX";  // socket paths are short
  if (::mkdtemp(tmpl) == nullptr) {
    error_ = std::string("cannot make a folder for the private bus: ") + std::strerror(errno);
    return;
  }
  dir_ = tmpl;
  const std::string config = dir_ + "/bus.conf";
  {
    std::ofstream out(config);
    out << "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir="
        << dir_
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
  }
  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the daemon; just the copy made as fd 3
  // in the child survives the exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error_ = std::string("cannot make a pipe for dbus-daemon: ") + std::strerror(errno);
    return;
  }
  const std::string log = dir_ + "/daemon.log";
  const pid_t pid = ::fork();
  if (pid < 0) {
    error_ = std::string("cannot fork for dbus-daemon: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  if (pid == 0) {
    ::dup2(fds[1], 3);  // dup2 clears close-on-exec on fd 3
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) ::dup2(err, 2);
    const std::string configArg = "--config-file=" + config;
    ::execlp("dbus-daemon", "dbus-daemon", configArg.c_str(), "--nofork", "--print-address=3",
             static_cast<char*>(nullptr));
    const char msg[] = "exec dbus-daemon failed\n";
    [[maybe_unused]] ssize_t n = ::write(2, msg, sizeof msg - 1);
    ::_exit(127);
  }
  ::close(fds[1]);
  // Stored before the address is read, so that stop() can end the child if no address comes.
  pid_ = pid;
  std::string line;
  pollfd p{fds[0], POLLIN, 0};
  for (;;) {
    // Waits up to 20 seconds for each byte. Because the parent has closed its write end, a child
    // that exits early shows up as end of file (n == 0) and not as a full wait.
    if (::poll(&p, 1, 20000) <= 0) break;
    char c;
    const ssize_t n = ::read(fds[0], &c, 1);
    if (n <= 0 || c == '\n') break;
    line.push_back(c);
  }
  ::close(fds[0]);
  // The daemon's stderr went to the log, so its own words become the reason; it is read before the
  // destructor removes the folder.
  if (line.empty()) {
    std::string why = readFile(log);
    error_ = "dbus-daemon could not be started for the private bus (package dbus-daemon): " +
             (why.empty() ? std::string("no address printed") : why);
    stop();
    return;
  }
  address_ = line;
}

PrivateBus::~PrivateBus() {
  stop();
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

// Waits for the child to exit, so no zombie stays behind. Setting pid_ to -1 makes a second call,
// such as the destructor's, do nothing.
void PrivateBus::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace pelko::testing
