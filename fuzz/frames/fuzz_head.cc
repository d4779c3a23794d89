// Feeds arbitrary bytes to the head decoder: an 11-byte list always decodes,
// anything else never does, and a decoded head encodes and decodes back to
// the same fields.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "logic/link/blue_tool.h"
#include "logic/link/frame_log_text.h"
#include "logic/link/head_model.h"
#include "platform/engine_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The sequence counter lives in an engine; its temporary home goes away
  // at exit.
  static pelko::EngineEnv env;
  pelko::Runtime::Bind bind(&env.runtime());
  const std::span<const std::uint8_t> bytes(data, size);
  auto head = pelko::HeadModel::uint8ListToModel(bytes);
  if ((size == pelko::HeadModel::kSize) != head.has_value()) std::abort();
  if (head) {
    if (static_cast<int>(head->cmdId) >= pelko::kCmdIdCount) std::abort();
    (void)head->toString();
    pelko::Bytes again = head->modelToUint8List();
    if (again.size() != pelko::HeadModel::kSize) std::abort();
    auto back = pelko::HeadModel::uint8ListToModel(again);
    if (!back || back->cmdType != head->cmdType || back->cmdId != head->cmdId ||
        back->codeType != head->codeType || back->length != head->length ||
        back->version != head->version || back->prioflag != head->prioflag)
      std::abort();
  }
  (void)pelko::BlueTool::listTo4int(bytes);
  (void)pelko::frameLogText(bytes, size > 0 && data[0] == 0xC1);
  return 0;
}
