#include "logic/tools/pelko_logs.h"

#include <cstdio>

#include "logic/tools/pelko_file_manage2.h"
#include "platform/runtime.h"
#include "platform/wall_clock.h"

namespace pelko {

std::string PelkoLog::fileNameFor(int year, int month, int day) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d_log.txt", year, month, day);
  return buf;
}

void PelkoLog::info(std::string_view text) {
  Runtime* runtime = Runtime::currentOrNull();
  if (!runtime) return;
  const LocalDateTime now = runtime->wallClock().local();
  std::string line = formatDateTime(now);
  line.append(text);
  FileManage2::_getInstance().writeReceivedData(fileNameFor(now.year, now.month, now.day),
                                                std::move(line));
}

}  // namespace pelko
