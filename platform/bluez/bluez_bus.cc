/*
 * Runs a D-Bus connection on one thread that alternates between queued jobs, bus traffic and
 * sleep. Other threads only append jobs under the mutex and signal an eventfd; the jobs then send
 * or cancel calls on the bus thread, which keeps the proxies and pending calls without a lock.
 * Once the connection fails, the loop stays alive to answer later calls with an error until the
 * destructor stops it.
 */
#include "platform/bluez/bluez_bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace pelko::bluez {

std::unique_ptr<BluezBus> BluezBus::open(const std::string& address, const std::vector<std::string>& matchRules,
                                         Handlers handlers, std::string& error) {
  // Opening and subscribing happen before the thread starts, so this thread can use the connection
  // without breaking the one-thread rule.
  std::unique_ptr<sdbus::IConnection> connection;
  try {
    connection = address.empty() ? sdbus::createSystemBusConnection()
                                 : sdbus::createSessionBusConnectionWithAddress(address);
  } catch (const sdbus::Error& e) {
    error = e.getMessage().empty() ? e.getName() : e.getMessage();
    return nullptr;
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
  std::unique_ptr<BluezBus> bus(new BluezBus(std::move(connection), std::move(handlers)));
  // Without the descriptor a sleeping bus thread could not be told about jobs or the stop.
  if (bus->wakeFd_ < 0) {
    error = "no wake-up descriptor for the bus thread";
    return nullptr;
  }
  try {
    for (const std::string& rule : matchRules) {
      // The raw pointer stays valid when the unique_ptr is moved to the caller, and the destructor
      // drops the matches before the object goes.
      bus->matches_.push_back(bus->connection_->addMatch(rule, [b = bus.get()](sdbus::Message& m) {
        try {
          if (b->handlers_.signal) b->handlers_.signal(m);
        } catch (...) {
          // A malformed signal is dropped; nothing reaches sdbus-c++.
        }
      }));
    }
  } catch (const sdbus::Error& e) {
    error = "cannot subscribe to BlueZ's signals: " + e.getMessage();
    return nullptr;
  }
  bus->thread_ = std::thread([b = bus.get()] { b->run(); });
  return bus;
}

BluezBus::BluezBus(std::unique_ptr<sdbus::IConnection> connection, Handlers handlers)
    : connection_(std::move(connection)), handlers_(std::move(handlers)) {
  // Non-blocking, so neither wake() nor the loop's read can stall on the descriptor.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

BluezBus::~BluezBus() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // The thread may be asleep in poll without a time limit, so it must be woken before the join.
  // After the join this thread may touch the bus objects; proxies and matches go before the
  // connection they were made on.
  wake();
  if (thread_.joinable()) thread_.join();
  for (auto& [id, call] : pending_) call.cancel();
  pending_.clear();
  proxies_.clear();
  matches_.clear();
  connection_.reset();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void BluezBus::wake() {
  if (wakeFd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void BluezBus::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake();
}

std::uint64_t BluezBus::call(BusCall call) {
  // The id is taken before queueing so that the caller can cancel a call that has not been sent
  // yet. The reply may arrive on the bus thread before call() returns.
  const std::uint64_t id = nextId_++;
  submit([this, id, call = std::move(call)]() mutable { start(id, std::move(call)); });
  return id;
}

void BluezBus::cancel(std::uint64_t id) {
  // Jobs run in order, so a cancel queued after its call finds that call already started. An
  // unknown or finished id is ignored.
  submit([this, id] {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    it->second.cancel();
    pending_.erase(it);
  });
}

sdbus::IProxy& BluezBus::proxy(const std::string& destination, const std::string& path) {
  auto& slot = proxies_[{destination, path}];
  // Proxies are reused per destination and path for the life of the bus. If creation throws, the
  // slot stays null and the next call tries again.
  if (!slot) slot = sdbus::createProxy(*connection_, destination, path);
  return *slot;
}

void BluezBus::fail(BusCall& call, const char* name, const std::string& message) {
  if (!call.done) return;
  // The error lives only for this callback, so done must copy what it wants to keep.
  const sdbus::Error error(name, message);
  try {
    call.done(nullptr, &error);
  } catch (...) {
  }
}

void BluezBus::start(std::uint64_t id, BusCall call) {
  if (lost_) {
    fail(call, kDisconnectedError, "the bus connection is gone");
    return;
  }
  try {
    sdbus::IProxy& p = proxy(call.destination, call.path);
    sdbus::MethodCall message = p.createMethodCall(call.interface, call.member);
    if (call.arguments) call.arguments(message);
    auto done = std::move(call.done);
    // At least 1, because zero would select the library's default timeout and a negative count
    // would turn into a huge unsigned one.
    const auto timeout = static_cast<std::uint64_t>(std::max<Duration::rep>(call.timeout.count(), 1));
    pending_[id] = p.callMethod(
        message,
        [this, id, done = std::move(done)](sdbus::MethodReply& reply, const sdbus::Error* error) {
          pending_.erase(id);
          if (!done) return;
          try {
            done(error ? nullptr : &reply, error);
          } catch (...) {
          }
        },
        timeout);
  } catch (const sdbus::Error& e) {
    fail(call, e.getName().c_str(), e.getMessage());
  } catch (const std::exception& e) {
    fail(call, "org.freedesktop.DBus.Error.Failed", e.what());
  }
}

void BluezBus::run() {
  for (;;) {
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      // Taking the whole queue lets jobs run without the mutex, so a callback may submit another
      // call without deadlock; that one runs in the next round.
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) job();
    if (lost_) {
      // Nothing to process any more: wait for jobs (which fail at once) or
      // the stop.
      pollfd wakePoll{wakeFd_, POLLIN, 0};
      ::poll(&wakePoll, 1, -1);
      std::uint64_t n;
      [[maybe_unused]] ssize_t r = ::read(wakeFd_, &n, sizeof n);
      continue;
    }
    int timeoutMs = -1;
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
    try {
      // Drains messages the library has already read, since those no longer make the descriptor
      // readable and poll could sleep past them.
      while (connection_->processPendingRequest()) {
      }
      const auto data = connection_->getEventLoopPollData();
      fds[1] = pollfd{data.fd, data.events, 0};
      timeoutMs = data.getPollTimeout();
    } catch (const std::exception& e) {
      lost_ = true;
      for (auto& [id, call] : pending_) call.cancel();
      pending_.clear();
      if (handlers_.lost) {
        try {
          handlers_.lost(e.what());
        } catch (...) {
        }
      }
      continue;
    }
    if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) timeoutMs = 0;
    // One read resets the counter: three submits leave it at 3 and a single wake-up serves them
    // all. A submit made after the queue was taken keeps the descriptor readable, so poll returns
    // at once.
    if (fds[0].revents & POLLIN) {
      std::uint64_t n;
      [[maybe_unused]] ssize_t r = ::read(wakeFd_, &n, sizeof n);
    }
  }
}

}  // namespace pelko::bluez
