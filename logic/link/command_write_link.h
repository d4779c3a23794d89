// The write path of the command send queue: what the queue needs of the
// device manager, which implements this interface and registers itself with
// PelkoSendQueue::instance().setWriteLink(this) (and detaches with nullptr
// before it goes away).
//
// All calls come from the engine's loop thread, one piece at a time: the queue
// never calls characteristicToWriteValue again before the previous Future has
// completed.
#pragma once

#include "logic/link/head_model.h"
#include "logic/tools/completer_ext.h"

namespace pelko {

class CommandWriteLink {
 public:
  virtual ~CommandWriteLink() = default;

  // True when the command service's write characteristic is known and the
  // platform reports the watch connected. False makes the queue skip a piece
  // without writing it.
  virtual bool canWriteCommand() const = 0;

  // Writes one piece, without response, to the command service's write
  // characteristic. The Future completes exactly once: true when the BLE
  // central accepted the write, false on any error (no exception). It may
  // complete at once or later; the call itself never blocks. A Future that
  // never completes stalls the queue, so an implementation must always
  // complete it (for example with false when the link is lost).
  virtual Future<bool> characteristicToWriteValue(const Bytes& piece) = 0;

  // Called after a piece failed its fifth write: when the watch is still
  // connected and a current device is set, ask the BLE central to disconnect
  // that device; otherwise do nothing.
  virtual void disconnectAfterWriteFailure() = 0;
};

}  // namespace pelko
