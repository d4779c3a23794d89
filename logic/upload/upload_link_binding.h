// Where the file transfer meets the device manager: the reply queue stores
// itself as the manager's upload notice, and the transfer's default link
// writes through the manager. Loop thread only.
#pragma once

#include "logic/upload/upload_link.h"
#include "logic/upload/upload_listen.h"

namespace pelko {

// Makes `notice` the device manager's upload notice (and undoes it).
void bindUploadNotice(PelkoFileListen* notice);
void unbindUploadNotice(PelkoFileListen* notice);

// The engine's link over the device manager; null when there is none.
UploadLink* defaultUploadLink();

}  // namespace pelko
