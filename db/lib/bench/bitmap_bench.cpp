// Speed of the record-number sets: dense searches and counts, sparse membership updates, navigation and range
// operations over a filter-sized set.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "db/lib/base/bitmap.h"
#include "db/lib/base/sparse_bitmap.h"

namespace orvelle::db {
namespace {

void BM_DenseNextBitSet(benchmark::State& state) {
  TZODAVEBitmap bitmap(static_cast<int32_t>(state.range(0)));
  for (int32_t v = 1; v <= bitmap.BitCount(); v += 97) bitmap.SetBit(v);
  for (auto _ : state) {
    int32_t found = 0;
    for (int32_t v = 0; bitmap.NextBitSet(v);) ++found;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_DenseNextBitSet)->Arg(4096)->Arg(1 << 20);

void BM_DenseTotalBitsSet(benchmark::State& state) {
  TZODAVEBitmap bitmap(1 << 20);
  for (int32_t v = 1; v <= bitmap.BitCount(); v += 3) bitmap.SetBit(v);
  for (auto _ : state) benchmark::DoNotOptimize(bitmap.TotalBitsSet());
}
BENCHMARK(BM_DenseTotalBitsSet);

void BM_SparseSetAndClear(benchmark::State& state) {
  const bool minimal = state.range(0) != 0;
  TZODAVESparseBitmap set(minimal, true);
  set.SetBitCount(10'000'000);
  std::mt19937 rng(1);
  for (auto _ : state) {
    const int32_t v = 1 + static_cast<int32_t>(rng() % 10'000'000);
    set.SetBit(v);
    set.ClearBit(v);
  }
}
BENCHMARK(BM_SparseSetAndClear)->Arg(0)->Arg(1);

void BM_SparseWalk(benchmark::State& state) {
  TZODAVESparseBitmap set(false, true);
  set.SetBitCount(5'000'000);
  std::mt19937 rng(2);
  for (int i = 0; i < 5000; ++i) set.SetBit(1 + static_cast<int32_t>(rng() % 5'000'000));
  for (auto _ : state) {
    int32_t count = 0;
    for (int32_t v = 0; set.NextBitSet(v);) ++count;
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_SparseWalk);

void BM_SparseAndNot(benchmark::State& state) {
  TZODAVESparseBitmap a(false, true), b(false, true);
  a.SetBitCount(1'000'000);
  b.SetBitCount(1'000'000);
  std::mt19937 rng(3);
  for (int i = 0; i < 20'000; ++i) {
    a.SetBit(1 + static_cast<int32_t>(rng() % 1'000'000));
    b.SetBit(1 + static_cast<int32_t>(rng() % 1'000'000));
  }
  TZODAVESparseBitmap work(false, true);
  for (auto _ : state) {
    work.Assign(a);
    work.AndBits(b);
    work.NotBits();
    benchmark::DoNotOptimize(work.TotalBitsSet());
  }
}
BENCHMARK(BM_SparseAndNot);

// A filter scan over a million-slot table: every slot set, visited in order, nine of ten cleared (the records that
// fail), then counted; as a cursor judges records into its filter set.
void BM_SparseFilterScan(benchmark::State& state) {
  constexpr int32_t kSlots = 1'000'000;
  TZODAVESparseBitmap set(/*minimal=*/false, /*owns_objects=*/false);
  set.SetBitCount(kSlots);
  for (auto _ : state) {
    set.SetBits();
    for (int32_t v = 0; set.NextBitSet(v);) {
      if (v % 10 != 0) set.ClearBit(v);
    }
    benchmark::DoNotOptimize(set.TotalBitsSet());
  }
  state.SetItemsProcessed(state.iterations() * kSlots);
}
BENCHMARK(BM_SparseFilterScan)->Unit(benchmark::kMillisecond);

// An index range into a filter set: a tenth of a million slots set in random order (the keys' record numbers), then
// counted.
void BM_SparseRangeInto(benchmark::State& state) {
  constexpr int32_t kSlots = 1'000'000;
  std::vector<int32_t> numbers;
  std::mt19937 rng(4);
  for (int32_t i = 0; i < kSlots / 10; ++i) numbers.push_back(1 + static_cast<int32_t>(rng() % kSlots));
  TZODAVESparseBitmap set(/*minimal=*/false, /*owns_objects=*/false);
  set.SetBitCount(kSlots);
  for (auto _ : state) {
    set.ClearBits();
    for (const int32_t v : numbers) set.SetBit(v);
    benchmark::DoNotOptimize(set.TotalBitsSet());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(numbers.size()));
}
BENCHMARK(BM_SparseRangeInto)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
