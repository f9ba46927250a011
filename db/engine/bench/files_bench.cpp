// Throughput of in-memory files (appending, reading back) and of the registry's open and close, the paths every
// in-memory table and every table open go through.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "db/engine/root/engine_manager.h"

namespace orvelle::db {
namespace {

constexpr TZODAVEFileStore kMemory = TZODAVEFileStore::kMemory;

// Appends range(0) bytes in writes of 4 KiB to a new in-memory file.
void BM_MemoryFileAppend(benchmark::State& state) {
  TZODAVEEngineManager engine;
  const std::vector<char> page(4096, 'x');
  const int64_t total = state.range(0);
  for (auto _ : state) {
    TZODAVEFile* file = nullptr;
    const int32_t handle = engine.CreateFile("/bench/append.dat", kMemory, {}, file);
    for (int64_t done = 0; done < total; done += static_cast<int64_t>(page.size())) {
      benchmark::DoNotOptimize(file->Write(handle, page.data(), static_cast<int32_t>(page.size())));
    }
    engine.CloseFile(file, kMemory, handle);
  }
  state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_MemoryFileAppend)->Arg(1 << 20)->Arg(64 << 20);

// Reads 4 KiB pages at scattered positions of a 16 MiB in-memory file.
void BM_MemoryFileRead(benchmark::State& state) {
  TZODAVEEngineManager engine;
  constexpr int64_t kSize = 16 << 20;
  std::vector<char> page(4096, 'y');
  TZODAVEFile* file = nullptr;
  const int32_t handle = engine.CreateFile("/bench/read.dat", kMemory, {}, file);
  for (int64_t done = 0; done < kSize; done += 4096) file->Write(handle, page.data(), 4096);
  int64_t position = 0;
  for (auto _ : state) {
    position = (position + 7 * 4096 + 123) % (kSize - 4096);
    file->Seek(handle, position, kSeekFromBeginning);
    benchmark::DoNotOptimize(file->Read(handle, page.data(), 4096));
  }
  state.SetBytesProcessed(state.iterations() * 4096);
  engine.CloseFile(file, kMemory, handle);
}
BENCHMARK(BM_MemoryFileRead);

// Opens and closes one of range(0) registered in-memory files: a binary search under the registry's write lock.
void BM_RegistryOpenClose(benchmark::State& state) {
  TZODAVEEngineManager engine;
  const int count = static_cast<int>(state.range(0));
  for (int i = 0; i < count; ++i) {
    TZODAVEFile* file = nullptr;
    const int32_t handle = engine.CreateFile("/bench/t" + std::to_string(i) + ".dat", kMemory, {}, file);
    engine.CloseFile(file, kMemory, handle);
  }
  const std::string name = "/bench/t" + std::to_string(count / 2) + ".dat";
  for (auto _ : state) {
    TZODAVEOpenedFile opened;
    const int32_t handle = engine.OpenFile(name, kMemory, {}, opened);
    engine.CloseFile(opened.file, kMemory, handle);
  }
}
BENCHMARK(BM_RegistryOpenClose)->Arg(16)->Arg(4096);

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
