#include "logic/tools/pelko_logs.h"

#include <cstdio>

#include "logic/tools/pelko_file_manage2.h"
#include "platform/runtime.h"
#include "platform/wall_clock.h"

namespace pelko {

std::string PelkoLog::fileNameFor(int year, int month, int day) {
  if (year >= 0 && year <= 9999 && month >= 0 && month <= 99 && day >= 0 && day <= 99) {
    // The printf form below for the usual dates (asked for every line).
    std::string out = "YYYYMMDD_log.txt";
    const int parts[] = {year / 100, year % 100, month, day};
    for (int i = 0; i < 4; ++i) {
      out[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + parts[i] / 10);
      out[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + parts[i] % 10);
    }
    return out;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d_log.txt", year, month, day);
  return buf;
}

namespace {
// "YYYY-MM-DD HH:MM:SS" for the years 0 to 9999.
constexpr std::size_t kStampSize = 19;
}  // namespace

namespace {

// The appender and the stamp of this moment.
std::pair<FileManage2*, const FileManage2::Stamp*> now(Runtime& runtime) {
  FileManage2& files = FileManage2::_getInstance();
  const WallClock& clock = runtime.wallClock();
  return {&files, &files.stampAt(clock.epochMillis(), clock.utcOffsetMinutes())};
}

}  // namespace

void PelkoLog::info(std::string_view text) {
  Runtime* runtime = Runtime::currentOrNull();
  if (!runtime) return;
  auto [files, stamp] = now(*runtime);
  files->writeLine(stamp->fileName, stamp->text, text);
}

void PelkoLog::infoShared(std::shared_ptr<const std::string> text) {
  Runtime* runtime = Runtime::currentOrNull();
  if (!runtime) return;
  auto [files, stamp] = now(*runtime);
  files->writeReceivedData(stamp->fileName, stamp->text, std::move(text));
}

void PelkoLog::infoProduced(TextProducer producer) {
  Runtime* runtime = Runtime::currentOrNull();
  if (!runtime) return;
  auto [files, stamp] = now(*runtime);
  files->writeReceivedData(stamp->fileName, stamp->text, std::move(producer));
}

void PelkoLog::infoBuilt(const std::function<void(std::string& out)>& write) {
  Runtime* runtime = Runtime::currentOrNull();
  if (!runtime) return;
  // Room for the stamp first, then the text after it; the stamp is filled in
  // once the text is there.
  std::string line(kStampSize, ' ');
  write(line);
  auto [files, stamp] = now(*runtime);
  // In place; a year past 9999 gives a wider stamp, which moves the text.
  line.replace(0, kStampSize, stamp->text);
  files->writeReceivedData(stamp->fileName, std::move(line));
}

}  // namespace pelko
