// The heap a stretch of the process adds at its peak.
//
// The benchmark program replaces the C library's allocation functions
// (malloc, calloc, realloc, free, and the aligned ones) with thin wrappers
// around the C library's own: every block of every thread and library is
// counted (C++ new allocates through malloc; so do SQLite, protobuf and the
// JSON libraries), at the usable size of its block. Counting is on only
// between start() and stop(): outside, the wrappers cost one relaxed load.
// The net figure follows every allocation and release in between, also the
// release of blocks made before start(); stop() gives the largest net value
// seen, that is, the peak heap above what was in use at start(), 0 when it
// never rose.
//
// The counters are the process's own (an allocator's state is); one
// measurement at a time. Under a sanitizer, which owns the allocation
// functions, the meter is left out: available() is false and stop() gives -1.
#pragma once

#include <cstdint>

namespace pelko::bench {

class HeapMeter {
 public:
  static bool available();
  static void start();
  static std::int64_t stop();
};

}  // namespace pelko::bench
