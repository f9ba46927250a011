// Compressed copies of a 64 MiB file at levels 1 and 6 (CopyToFile) and back (CopyFromFile), next to zlib's own
// deflate and inflate called directly on the same 64 KiB blocks at the same level in the same run. Counters:
// copy_MBps and back_MBps (source megabytes per second of CPU time), zlib_deflate_MBps and zlib_inflate_MBps,
// ratio_copy and ratio_back (the copy's time over zlib's; the goal is at most 1.2), and size_ratio (source bytes
// over copy bytes). Each time is the best of the runs in the thread's CPU time. The second argument selects the
// files: 0 in memory, 1 on disk (in the temporary folder).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/engine/codec/compressed_copy.h"
#include "db/engine/root/engine_manager.h"

namespace orvelle::db {
namespace {

constexpr int64_t kSourceBytes = 64 << 20;
constexpr int32_t kBlockBytes = 65536;

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Record-like text with numbers and some noise: compresses to about a third at level 6.
std::vector<uint8_t> SourceBytes() {
  std::vector<uint8_t> bytes;
  bytes.reserve(kSourceBytes);
  uint32_t state = 2463534242u;
  for (int record = 0; static_cast<int64_t>(bytes.size()) < kSourceBytes; ++record) {
    const std::string line = "Rechnung " + std::to_string(record) + ";Kunde " + std::to_string(record * 7 % 5003) +
                             ";Artikel " + std::to_string(record % 977) + ";";
    bytes.insert(bytes.end(), line.begin(), line.end());
    for (int i = 0; i < 8; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      bytes.push_back(static_cast<uint8_t>('0' + state % 10));
    }
  }
  bytes.resize(kSourceBytes);
  return bytes;
}

// zlib directly: every 64 KiB block deflated as one stream (window 15, memory level 8, default strategy) into one
// buffer made beforehand, so that the reference pays for no allocation of its own output.
struct PackedBlocks {
  std::vector<uint8_t> bytes;           // Room for every block at its bound.
  std::vector<size_t> offsets;          // Where each block starts.
  std::vector<size_t> sizes;            // Its compressed size.
};

PackedBlocks MakePackedBlocks() {
  PackedBlocks packed;
  const size_t bound = compressBound(kBlockBytes);
  packed.bytes.assign(bound * static_cast<size_t>(kSourceBytes / kBlockBytes), 0);
  for (size_t at = 0; at < packed.bytes.size(); at += bound) packed.offsets.push_back(at);
  packed.sizes.assign(packed.offsets.size(), 0);
  return packed;
}

void ZlibDeflateBlocks(const std::vector<uint8_t>& source, int level, PackedBlocks& packed) {
  const size_t bound = compressBound(kBlockBytes);
  for (size_t i = 0; i < packed.offsets.size(); ++i) {
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = const_cast<Bytef*>(source.data() + i * kBlockBytes);
    stream.avail_in = kBlockBytes;
    stream.next_out = packed.bytes.data() + packed.offsets[i];
    stream.avail_out = static_cast<uInt>(bound);
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
    packed.sizes[i] = stream.total_out;
    deflateEnd(&stream);
  }
}

void ZlibInflateBlocks(const PackedBlocks& packed, std::vector<uint8_t>& target) {
  for (size_t i = 0; i < packed.offsets.size(); ++i) {
    z_stream stream{};
    inflateInit2(&stream, 15);
    stream.next_in = const_cast<Bytef*>(packed.bytes.data() + packed.offsets[i]);
    stream.avail_in = static_cast<uInt>(packed.sizes[i]);
    stream.next_out = target.data() + i * kBlockBytes;
    stream.avail_out = kBlockBytes;
    if (inflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
    inflateEnd(&stream);
  }
}

void BM_CompressedCopy(benchmark::State& state) {
  const auto level = static_cast<uint8_t>(state.range(0));
  const TZODAVEFileStore store = state.range(1) == 0 ? TZODAVEFileStore::kMemory : TZODAVEFileStore::kDisk;
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = store == TZODAVEFileStore::kMemory ? std::string("/bench") : std::string(tmp ? tmp : "/tmp");
  const std::string stem = folder + "/orvelle_copy_bench_" + std::to_string(::getpid()) + "_";
  TZODAVEEngineManager engine;
  const std::vector<uint8_t> bytes = SourceBytes();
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
  PackedBlocks packed = MakePackedBlocks();
  for (auto _ : state) {
    double start = CpuSeconds();
    if (CopyToFile(engine, *source, source_handle, store, stem + "copy.cpy", level, {}, 10) != 0) std::abort();
    copy_seconds = std::min(copy_seconds, CpuSeconds() - start);

    TZODAVEFile* target = nullptr;
    const int32_t target_handle = engine.CreateFile(stem + "target.dat", store, {}, target);
    start = CpuSeconds();
    if (CopyFromFile(engine, *target, target_handle, store, stem + "copy.cpy", {}, 10) != 0) std::abort();
    back_seconds = std::min(back_seconds, CpuSeconds() - start);
    if (target->GetFileSize() != kSourceBytes) std::abort();
    engine.CloseFile(target, store, target_handle);

    start = CpuSeconds();
    ZlibDeflateBlocks(bytes, level, packed);
    deflate_seconds = std::min(deflate_seconds, CpuSeconds() - start);
    start = CpuSeconds();
    ZlibInflateBlocks(packed, inflated);
    inflate_seconds = std::min(inflate_seconds, CpuSeconds() - start);
    benchmark::DoNotOptimize(inflated.data());

    copy_bytes = 17;
    for (const size_t size : packed.sizes) copy_bytes += 4 + static_cast<int64_t>(size);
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
