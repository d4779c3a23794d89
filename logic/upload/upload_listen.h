// The base of the file-transfer reply queue, as the device manager's upload
// notice slot sees it: the notify routing hands it every notification whose
// first byte is 0xD1 to 0xD5 with addTask(), which queues and returns at once.
#pragma once

#include "logic/link/pelko_listen.h"

namespace pelko {

class PelkoFileListen : public PelkoListen {};

}  // namespace pelko
