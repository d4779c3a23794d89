// Feeds arbitrary bytes to the readers of the device's file-transfer replies
// (head and reply), and checks the reader against the frame layout.
#include <cstddef>
#include <cstdint>
#include <span>

#include "logic/upload/pelko_crc.h"
#include "logic/upload/pelko_up_code.h"
#include "logic/upload/pelko_upload_models.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> frame(data, size);
  const pelko::PelkoUploadHead head = pelko::PelkoUploadHead::uint8ListToModel(frame);
  if (size > 0 && head.protocol != pelko::fileProtocolOf(data[0])) __builtin_trap();
  if (head.seq != (size > 1 ? data[1] : 0)) __builtin_trap();
  const pelko::PelkoReplyModel reply = pelko::PelkoReplyModel::uint8ListToModel(frame);
  if (size <= 2 && reply.status != 0) __builtin_trap();
  if (size <= 6 && reply.offset != 0) __builtin_trap();
  if (size <= 10 && reply.crc != 0) __builtin_trap();
  (void)pelko::PelkoUpCode::codeInfo(reply.status);
  // The reply's offset is checked against the frame itself as if it were the file.
  (void)pelko::crcMatchesPrefix(frame, reply.offset, reply.crc);
  return 0;
}
