/*
 * Reads process-wide time and memory figures from the system clocks and /proc/self, and adds two
 * small helpers for summarising runs and parsing flags; no state is kept between calls.
 */
#include "bench/support/bench_measure.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>

namespace pelko::bench {

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  // The colon makes the whole field name match, not just a prefix of it; stol then skips the
  // blanks and stops at the unit.
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return 0;
}

void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // For 4, 1, 3, 2 the sorted middle pair is 2 and 3, giving 2.5.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool takeFlag(const char* arg, const char* name, std::string* value) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0) return false;
  // (A new string moved in: assigning the text in place trips a false
  // -Wrestrict of GCC 12 in optimised builds.)
  if (arg[n] == '\0') {
    *value = std::string(1, '1');
    return true;
  }
  // Rejects a longer name that merely starts with this one, such as "--runsX" for "--runs"; value
  // is left untouched.
  if (arg[n] != '=') return false;
  *value = std::string(arg + n + 1);
  return true;
}

}  // namespace pelko::bench
