// The link's status and the listener interfaces of the host bridge.
//
// ConnectionStatus is what the device manager reports to its status
// listeners; the member's position is the number the host receives.
// PelkoBlueConnectionStatusListen is implemented by whoever wants every report
// (the host bridge's channel object, the task queue); the device manager calls
// it synchronously, on the loop's thread, in registration order. A listener
// must not register another listener from inside the call. Listeners are not
// owned by the manager: a registered listener must outlive its engine's
// manager (or never be called again).
//
// PelkoSyncTypeListen is a second interface that the host bridge implements;
// nothing in the logic library calls it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

enum class ConnectionStatus {
  none,          // 0
  connect,       // 1
  connecting,    // 2
  sync,          // 3
  syncComplete,  // 4
  unconnected,   // 5
  inTransition,  // 6
};

// "ConnectionStatus." + the member's name.
std::string toString(ConnectionStatus status);

class PelkoBlueConnectionStatusListen {
 public:
  virtual ~PelkoBlueConnectionStatusListen() = default;
  // `deviceName` is absent when the link has no device.
  virtual void pelkoBlueConnectionStatusListen(ConnectionStatus status,
                                               const std::optional<std::string>& deviceName) = 0;
};

// The base of the notification dispatchers (the reply dispatcher and the
// file-transfer dispatcher): the notify routing hands each its notifications
// with addTask(), which queues and returns at once.
class PelkoListen {
 public:
  virtual ~PelkoListen() = default;
  virtual void addTask(std::vector<std::uint8_t> notification) = 0;
};

class PelkoSyncTypeListen {
 public:
  virtual ~PelkoSyncTypeListen() = default;
};

}  // namespace pelko
