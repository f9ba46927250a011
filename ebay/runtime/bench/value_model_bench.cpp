// Cost of building schema object trees.
//
// Builds 200 objects of a deep test class of 2,001 element objects each (as a response page of 200 transactions
// would) and frees them, and in the same run allocates and frees the same number of bare 32-byte blocks. Prints
// objects per second and heap bytes per object for both, and the ratio of their times, which should stay under 4.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "ebay/runtime/tests/test_schema.h"

namespace {

std::atomic<std::size_t> g_allocated_bytes{0};

}  // namespace

// Heap accounting for the run: every allocation of the program counts its requested size.
void* operator new(std::size_t size) {
  g_allocated_bytes.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using orvelle::ebay::test::TTestT_DeepType;

constexpr int kObjects = 200;
constexpr int kRounds = 15;

struct Result {
  double seconds = 1e300;     // best round
  std::size_t bytes = 0;      // heap bytes requested in one round
};

// One timed round of `work`, folded into `r`.
template <class F>
void Round(Result& r, F&& work) {
  const std::size_t before = g_allocated_bytes.load();
  const auto start = std::chrono::steady_clock::now();
  work();
  const auto end = std::chrono::steady_clock::now();
  r.bytes = g_allocated_bytes.load() - before;
  r.seconds = std::min(r.seconds, std::chrono::duration<double>(end - start).count());
}

}  // namespace

int main() {
  // Warm the property-list cache and count the objects of one tree.
  const std::size_t per_tree = orvelle::ebay::test::CountObjects(TTestT_DeepType());
  const std::size_t total = per_tree * kObjects;

  std::vector<std::unique_ptr<TTestT_DeepType>> trees;
  trees.reserve(kObjects);
  std::vector<void*> blocks(total);
  // The two kinds of round alternate, so that both meet the same load of the machine; the best round counts.
  Result build;
  Result bare;
  for (int i = 0; i < kRounds; ++i) {
    Round(build, [&] {
      for (int j = 0; j < kObjects; ++j) trees.push_back(std::make_unique<TTestT_DeepType>());
      benchmark::DoNotOptimize(trees.data());
      trees.clear();
    });
    Round(bare, [&] {
      for (std::size_t j = 0; j < total; ++j) blocks[j] = ::operator new(32);
      benchmark::DoNotOptimize(blocks.data());
      for (std::size_t j = 0; j < total; ++j) ::operator delete(blocks[j]);
    });
  }

  std::printf("schema trees: %d trees of %zu objects (%zu objects)\n", kObjects, per_tree, total);
  std::printf("  build and free:    %12.0f objects/s  %6.1f bytes/object\n", total / build.seconds,
              static_cast<double>(build.bytes) / static_cast<double>(total));
  std::printf("  bare 32-byte heap: %12.0f blocks/s   %6.1f bytes/block\n", total / bare.seconds,
              static_cast<double>(bare.bytes) / static_cast<double>(total));
  std::printf("  time ratio (trees / bare blocks): %.2f (should stay under 4)\n", build.seconds / bare.seconds);
  return 0;
}
