// Record locks held by one handle, as a transaction keeps them to its end: range(0) single-byte locks taken and
// then released, in record order and in reverse. The time per lock must stay flat as the count grows (no scan of
// every held range per lock). Measured on the range table alone and through the POSIX layer's handle (which adds
// the kernel's OFD lock for each byte).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "db/lib/os/file_locks.h"
#include "db/lib/os/posix_os.h"

namespace orvelle::db {
namespace {

constexpr uint64_t kRecordLockByte = (uint64_t{1} << 63) - 1;

// The lock byte of the i-th record taken (0-based): records 1, 2, ... in order, or n, n - 1, ... in reverse.
uint64_t RecordByte(int64_t i, int64_t n, bool reverse) {
  const int64_t record = reverse ? n - i : i + 1;
  return kRecordLockByte - static_cast<uint64_t>(record);
}

void BM_LockRangesRecordLocks(benchmark::State& state) {
  const int64_t n = state.range(0);
  const bool reverse = state.range(1) != 0;
  for (auto _ : state) {
    TZODAVELockRanges ranges;
    for (int64_t i = 0; i < n; ++i) {
      const uint64_t byte = RecordByte(i, n, reverse);
      if (ranges.Overlaps(byte, 1)) state.SkipWithError("overlap");
      ranges.Add(byte, 1);
    }
    for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(ranges.RemoveExact(RecordByte(i, n, reverse), 1));
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel(reverse ? "reverse" : "in order");
}
BENCHMARK(BM_LockRangesRecordLocks)
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_HandleRecordLocks(benchmark::State& state) {
  const int64_t n = state.range(0);
  const bool reverse = state.range(1) != 0;
  char path[] = "/tmp/orvelle-lock-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("mkstemp");
    return;
  }
  close(fd);
  TZODAVEPosixOSLayer layer;
  const TZODAVEFileHandle handle = layer.OpenDiskFile(path, false, false, false, false);
  for (auto _ : state) {
    for (int64_t i = 0; i < n; ++i) {
      if (!layer.LockFileRegion(handle, RecordByte(i, n, reverse), 1)) state.SkipWithError("lock refused");
    }
    for (int64_t i = 0; i < n; ++i) {
      if (!layer.UnlockFileRegion(handle, RecordByte(i, n, reverse), 1)) state.SkipWithError("unlock failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel(reverse ? "reverse" : "in order");
  layer.CloseDiskFile(handle);
  unlink(path);
}
BENCHMARK(BM_HandleRecordLocks)
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
