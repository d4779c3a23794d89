// What a file transfer needs of the link: whether the watch is connected, and
// a raw write of one frame to the command service's write characteristic,
// past the command send queue.
//
// PelkoUpload writes through the link it is given (setLink); without one it
// uses the device manager's (deviceState, writeCharacteristic and
// characteristicToWriteValue). The replies come back separately, through the
// notify routing into PelkoUploadNotice. Loop thread only.
#pragma once

#include "logic/link/head_model.h"
#include "logic/tools/completer_ext.h"

namespace pelko {

class UploadLink {
 public:
  virtual ~UploadLink() = default;

  // True while the platform reports the watch connected.
  virtual bool isWatchConnected() const = 0;
  // Writes one frame without response. The Future completes exactly once:
  // true when the BLE central accepted the write, false on any error
  // (including a missing write characteristic).
  virtual Future<bool> writeFrame(const Bytes& frame) = 0;
};

}  // namespace pelko
