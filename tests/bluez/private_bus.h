// A private D-Bus bus daemon for one test: dbus-daemon with a session
// configuration in a temporary folder, listening on a socket there.
//
// The constructor starts it and waits for the address it prints; ok() tells
// whether that worked and error() says why not (the test then fails with
// that text: a machine that cannot start dbus-daemon never skips the test).
// stop() ends the daemon (the bus "goes away" for everyone on it); the
// destructor stops it and removes the folder.
#pragma once

#include <sys/types.h>

#include <string>

namespace pelko::testing {

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool ok() const { return pid_ > 0 && !address_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& address() const { return address_; }
  void stop();

 private:
  std::string dir_;
  std::string address_;
  std::string error_;
  pid_t pid_ = -1;
};

}  // namespace pelko::testing
