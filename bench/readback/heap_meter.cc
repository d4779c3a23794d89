/*
 * Counts heap use by defining the allocation functions themselves and passing the work on to the C
 * library's __libc_ entry points. The wrappers report blocks to added() and released(), which
 * adjust net and raise peak while counting is set; HeapMeter resets, switches and reads these
 * three atomics. Without PELKO_HEAP_METER no wrapper is compiled in.
 */
#include "bench/readback/heap_meter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(PELKO_HEAP_METER)
#include <malloc.h>
#endif

namespace pelko::bench {

namespace {

std::atomic<bool> counting{false};
std::atomic<std::int64_t> net{0};
std::atomic<std::int64_t> peak{0};

[[maybe_unused]] void added(void* block) {
#if defined(PELKO_HEAP_METER)
  if (block == nullptr || !counting.load(std::memory_order_relaxed)) return;
  const auto size = static_cast<std::int64_t>(malloc_usable_size(block));
  // fetch_add returns the value before the addition, so size is added again: with net at 100 and a
  // block of 50, now is 150.
  const std::int64_t now = net.fetch_add(size, std::memory_order_relaxed) + size;
  std::int64_t seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once another thread has stored a peak of at
  // least now; a higher peak is not overwritten.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
#else
  (void)block;
#endif
}

[[maybe_unused]] void released(void* block) {
#if defined(PELKO_HEAP_METER)
  if (block == nullptr || !counting.load(std::memory_order_relaxed)) return;
  net.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
#else
  (void)block;
#endif
}

}  // namespace

bool HeapMeter::available() {
#if defined(PELKO_HEAP_METER)
  return true;
#else
  return false;
#endif
}

void HeapMeter::start() {
  counting.store(false);
  net.store(0);
  peak.store(0);
  counting.store(true);
}

std::int64_t HeapMeter::stop() {
  counting.store(false);
  return available() ? peak.load() : -1;
}

}  // namespace pelko::bench

#if defined(PELKO_HEAP_METER)
// The replacements. The C library's own entry points stay reachable under
// their internal names.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);

void* malloc(std::size_t size) noexcept {
  void* block = __libc_malloc(size);
  pelko::bench::added(block);
  return block;
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  void* block = __libc_calloc(count, size);
  pelko::bench::added(block);
  return block;
}

void* realloc(void* block, std::size_t size) noexcept {
  if (block == nullptr) return malloc(size);
  // The old block's size is read while it is still ours; it counts as
  // released only when realloc gave it up (a failed realloc keeps it).
  const std::size_t before = malloc_usable_size(block);
  void* moved = __libc_realloc(block, size);
  // A null result with size 0 is not treated as a failure: the old size is still subtracted, and
  // added() ignores the null.
  if (moved == nullptr && size != 0) return nullptr;
  if (pelko::bench::counting.load(std::memory_order_relaxed)) {
    pelko::bench::net.fetch_sub(static_cast<std::int64_t>(before), std::memory_order_relaxed);
  }
  pelko::bench::added(moved);
  return moved;
}

void free(void* block) noexcept {
  // The usable size can only be read while the block is still allocated, so this comes before the
  // free.
  pelko::bench::released(block);
  __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  void* block = __libc_memalign(alignment, size);
  pelko::bench::added(block);
  return block;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  // Where pointers take 8 bytes, an alignment of 24 passes the first test, but 24 & 23 is 16, so
  // it is refused as no power of two.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}

void* valloc(std::size_t size) noexcept {
  void* block = __libc_valloc(size);
  pelko::bench::added(block);
  return block;
}

void* pvalloc(std::size_t size) noexcept {
  void* block = __libc_pvalloc(size);
  pelko::bench::added(block);
  return block;
}
}
#endif
