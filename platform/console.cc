/*
 * Prints each line to standard output and flushes it at once, or collects lines in memory under a
 * mutex and returns copies.
 */
#include "platform/console.h"

#include <cstdio>

namespace pelko {

void StdoutConsole::print(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void MemoryConsole::print(std::string_view line) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(line);
}

std::vector<std::string> MemoryConsole::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

}  // namespace pelko
