// The base of the file-transfer reply queue, as the device manager's upload
// notice slot sees it: the notify routing hands it every notification whose
// first byte is 0xD1 to 0xD5 with addTask(), which queues and returns at once.
#pragma once

#include <cstdint>
#include <vector>

namespace pelko {

class PelkoFileListen {
 public:
  virtual ~PelkoFileListen() = default;
  virtual void addTask(std::vector<std::uint8_t> frame) = 0;
};

}  // namespace pelko
