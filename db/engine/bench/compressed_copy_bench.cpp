// Compressed copies of a 64 MiB file at levels 1 and 6 (CopyToFile) and back (CopyFromFile), next to zlib's own
// deflate and inflate called directly on the same 64 KiB blocks at the same level in the same run. Counters:
// copy_MBps and back_MBps (source megabytes per second of CPU time), zlib_deflate_MBps and zlib_inflate_MBps,
// ratio_copy and ratio_back (the copy's time over zlib's; the goal is at most 1.2), and size_ratio (source bytes
// over copy bytes). Each time is the best of the runs in the thread's CPU time. The second argument selects the
// files: 0 in memory, 1 on disk (in the temporary folder).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/engine/bench/zlib_reference.h"
#include "db/engine/codec/compressed_copy.h"
#include "db/engine/root/engine_manager.h"
#include "platform/testing/bench_clock.h"

namespace orvelle::db {
namespace {

constexpr int64_t kSourceBytes = 64 << 20;

using test_support::ThreadCpuSeconds;
using bench::kBlockBytes;

void BM_CompressedCopy(benchmark::State& state) {
  const auto level = static_cast<uint8_t>(state.range(0));
  const TZODAVEFileStore store = state.range(1) == 0 ? TZODAVEFileStore::kMemory : TZODAVEFileStore::kDisk;
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = store == TZODAVEFileStore::kMemory ? std::string("/bench") : std::string(tmp ? tmp : "/tmp");
  const std::string stem = folder + "/orvelle_copy_bench_" + std::to_string(::getpid()) + "_";
  TZODAVEEngineManager engine;
  const std::vector<uint8_t> bytes = bench::SourceBytes(kSourceBytes);
  TZODAVEFile* source = nullptr;
  const int32_t source_handle = engine.CreateFile(stem + "source.dat", store, {}, source);
  if (source_handle < 0) {
    state.SkipWithError("cannot create the source");
    return;
  }
  for (int64_t at = 0; at < kSourceBytes; at += kBlockBytes) source->Write(source_handle, bytes.data() + at, kBlockBytes);

  double copy_seconds = 1e9, back_seconds = 1e9, deflate_seconds = 1e9, inflate_seconds = 1e9;
  int64_t copy_bytes = 0;
  std::vector<uint8_t> inflated(kSourceBytes, 0);
  bench::PackedBlocks packed = bench::MakePackedBlocks(kSourceBytes);
  for (auto _ : state) {
    double start = ThreadCpuSeconds();
    if (CopyToFile(engine, *source, source_handle, store, stem + "copy.cpy", level, {}, 10) != 0) std::abort();
    copy_seconds = std::min(copy_seconds, ThreadCpuSeconds() - start);

    TZODAVEFile* target = nullptr;
    const int32_t target_handle = engine.CreateFile(stem + "target.dat", store, {}, target);
    start = ThreadCpuSeconds();
    if (CopyFromFile(engine, *target, target_handle, store, stem + "copy.cpy", {}, 10) != 0) std::abort();
    back_seconds = std::min(back_seconds, ThreadCpuSeconds() - start);
    if (target->GetFileSize() != kSourceBytes) std::abort();
    engine.CloseFile(target, store, target_handle);

    start = ThreadCpuSeconds();
    bench::ZlibDeflateBlocks(bytes, level, packed);
    deflate_seconds = std::min(deflate_seconds, ThreadCpuSeconds() - start);
    start = ThreadCpuSeconds();
    bench::ZlibInflateBlocks(packed, inflated);
    inflate_seconds = std::min(inflate_seconds, ThreadCpuSeconds() - start);
    benchmark::DoNotOptimize(inflated.data());

    copy_bytes = packed.CopyBytes();
  }
  engine.CloseFile(source, store, source_handle);
  for (const char* name : {"source.dat", "copy.cpy", "target.dat"}) engine.DeleteFile(stem + name, store);

  const double megabytes = static_cast<double>(kSourceBytes) / 1e6;
  state.SetLabel(std::string(store == TZODAVEFileStore::kMemory ? "in memory" : "on disk") + ", level " +
                 std::to_string(level));
  state.counters["copy_MBps"] = megabytes / copy_seconds;
  state.counters["back_MBps"] = megabytes / back_seconds;
  state.counters["zlib_deflate_MBps"] = megabytes / deflate_seconds;
  state.counters["zlib_inflate_MBps"] = megabytes / inflate_seconds;
  state.counters["ratio_copy"] = copy_seconds / deflate_seconds;
  state.counters["ratio_back"] = back_seconds / inflate_seconds;
  state.counters["size_ratio"] = static_cast<double>(kSourceBytes) / static_cast<double>(copy_bytes);
}
BENCHMARK(BM_CompressedCopy)
    ->Args({1, 0})
    ->Args({6, 0})
    ->Args({1, 1})
    ->Args({6, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
