// The C++ heap a program uses, counted by replacing the global operator new and delete: the bytes held now and the
// most held since the last ResetHeapPeak. Each block counts its usable size (what malloc really set aside).
//
// Include in exactly one source file of a program (it defines the replacement operators). Single-threaded use:
// the counters are relaxed atomics, exact as long as one thread allocates.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace orvelle::bench {

inline std::atomic<std::size_t> heap_now{0};   // Bytes held by live blocks.
inline std::atomic<std::size_t> heap_peak{0};  // Most bytes held since the last ResetHeapPeak.

// Starts a new peak from what is held now.
inline void ResetHeapPeak() { heap_peak.store(heap_now.load(std::memory_order_relaxed), std::memory_order_relaxed); }
inline std::size_t HeapNow() { return heap_now.load(std::memory_order_relaxed); }
inline std::size_t HeapPeak() { return heap_peak.load(std::memory_order_relaxed); }

inline void* CountedAllocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  const std::size_t now = heap_now.fetch_add(::malloc_usable_size(block), std::memory_order_relaxed) +
                          ::malloc_usable_size(block);
  if (now > heap_peak.load(std::memory_order_relaxed)) heap_peak.store(now, std::memory_order_relaxed);
  return block;
}

inline void CountedFree(void* block) {
  if (block == nullptr) return;
  heap_now.fetch_sub(::malloc_usable_size(block), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace orvelle::bench

void* operator new(std::size_t size) { return orvelle::bench::CountedAllocate(size); }
void* operator new[](std::size_t size) { return orvelle::bench::CountedAllocate(size); }
void operator delete(void* block) noexcept { orvelle::bench::CountedFree(block); }
void operator delete[](void* block) noexcept { orvelle::bench::CountedFree(block); }
void operator delete(void* block, std::size_t) noexcept { orvelle::bench::CountedFree(block); }
void operator delete[](void* block, std::size_t) noexcept { orvelle::bench::CountedFree(block); }
