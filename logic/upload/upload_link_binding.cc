#include "logic/upload/upload_link_binding.h"

namespace pelko {

void bindUploadNotice(PelkoFileListen*) {}
void unbindUploadNotice(PelkoFileListen*) {}
UploadLink* defaultUploadLink() { return nullptr; }

}  // namespace pelko
