// Feeds arbitrary frames to the frame parser. The first input byte picks the
// command id so that every decoder is reached; the rest is the frame, whose
// head gets that id. The parser must either call back exactly once or report
// an error, and never read outside the input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "logic/link/blue_tool.h"
#include "logic/link/pelko_parsiong.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // No engine is bound: the day-log and console lines are dropped, while the
  // texts they would carry (redaction included) are still built.
  if (size == 0) return 0;
  const auto id = static_cast<pelko::CmdId>(data[0] % pelko::kCmdIdCount);
  // An exact-size copy, so that the sanitizer sees any read past the end.
  std::vector<std::uint8_t> frame(data + 1, data + size);
  if (frame.size() >= pelko::HeadModel::kSize) {
    const auto coding = pelko::BlueTool::cmdIdToCoding(id);
    frame[4] = coding[0];
    frame[5] = coding[1];
  }
  int calls = 0;
  const pelko::ParseOutcome out =
      pelko::parsingData(frame, [&calls](pelko::HeadModel, pelko::ParsedReply) { ++calls; });
  if (calls != (out.ok ? 1 : 0)) std::abort();
  if (frame.size() < pelko::HeadModel::kSize && out.ok) std::abort();
  return 0;
}
