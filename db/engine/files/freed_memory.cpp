#include "db/engine/files/freed_memory.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvelle::db {
namespace {

std::atomic<uint64_t> freed_memory_returns{0};

}  // namespace

void ReturnFreedMemory() noexcept {
  freed_memory_returns.fetch_add(1, std::memory_order_relaxed);
#if defined(__GLIBC__)
  // 0: keep no free room at the heap's end beyond what the allocator keeps anyway.
  malloc_trim(0);
#endif
}

uint64_t FreedMemoryReturns() noexcept { return freed_memory_returns.load(std::memory_order_relaxed); }

}  // namespace orvelle::db
