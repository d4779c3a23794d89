// The central's D-Bus connection, driven by a thread of its own.
//
// The bus thread owns the sdbus-c++ connection and every proxy made on it:
// it runs the submitted calls, processes the connection and sleeps in
// poll(2) on the connection's descriptor and a wake-up descriptor of its
// own. No other thread touches an sdbus-c++ object, so the library's
// threading rules (its objects are not thread-safe) hold by construction.
// Replies and signals are handed to the given handlers on the bus thread;
// the handlers turn them into plain values and post them on (BluezCentral
// posts them to the logic's event loop). Handlers must not block.
//
// A failure of the connection (the bus daemon gone) is reported once
// through `lost`; calls made afterwards fail at once with
// "org.freedesktop.DBus.Error.Disconnected". Destroying the bus stops and
// joins the thread first, then drops proxies, subscriptions and the
// connection; no handler runs after the destructor has returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/clock.h"

namespace pelko::bluez {

inline constexpr char kDisconnectedError[] = "org.freedesktop.DBus.Error.Disconnected";

struct BusCall {
  std::string destination;
  std::string path;
  std::string interface;
  std::string member;
  // Appends the arguments (bus thread).
  std::function<void(sdbus::MethodCall&)> arguments;
  // The reply (null on error) or the error (null on success), bus thread.
  std::function<void(sdbus::MethodReply*, const sdbus::Error*)> done;
  Duration timeout = std::chrono::seconds(25);
};

class BluezBus {
 public:
  struct Handlers {
    std::function<void(sdbus::Message&)> signal;
    std::function<void(const std::string& why)> lost;
  };

  // Opens the connection (`address` empty: the system bus, which
  // DBUS_SYSTEM_BUS_ADDRESS may point elsewhere), subscribes to `matchRules`
  // and starts the bus thread. Null, with the reason in `error`, when the
  // bus cannot be reached. Never throws.
  static std::unique_ptr<BluezBus> open(const std::string& address, const std::vector<std::string>& matchRules,
                                        Handlers handlers, std::string& error);
  ~BluezBus();
  BluezBus(const BluezBus&) = delete;
  BluezBus& operator=(const BluezBus&) = delete;

  // Any thread. Sends the call from the bus thread; its `done` runs exactly
  // once unless the call is cancelled first. Returns the call's id.
  std::uint64_t call(BusCall call);
  // Any thread. The call's `done` will not run (unless it already has).
  void cancel(std::uint64_t id);

 private:
  BluezBus(std::unique_ptr<sdbus::IConnection> connection, Handlers handlers);
  void run();
  void submit(std::function<void()> job);
  void wake();
  void start(std::uint64_t id, BusCall call);
  void fail(BusCall& call, const char* name, const std::string& message);
  sdbus::IProxy& proxy(const std::string& destination, const std::string& path);

  // Bus thread only (and the destructor once the thread has ended).
  std::unique_ptr<sdbus::IConnection> connection_;
  Handlers handlers_;
  std::vector<sdbus::Slot> matches_;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<sdbus::IProxy>> proxies_;
  std::map<std::uint64_t, sdbus::PendingAsyncCall> pending_;
  bool lost_ = false;

  // Shared with the submitting threads.
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::atomic<std::uint64_t> nextId_{1};
  int wakeFd_ = -1;
  std::thread thread_;
};

}  // namespace pelko::bluez
