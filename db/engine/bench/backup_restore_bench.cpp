// Backup and restore of one table of about 100 MB (its data file; the index file is small) at compression levels 1
// and 6, next to zlib's own deflate and inflate called directly on the same bytes in 64 KiB blocks at the same
// level in the same run. Counters: backup_MBps and restore_MBps (megabytes of table files per second of CPU time),
// zlib_deflate_MBps and zlib_inflate_MBps, ratio_backup and ratio_restore (the engine's time over zlib's; the goal
// is at most 1.3). Each time is the best of the runs in the thread's CPU time; the files lie in the temporary
// folder. The time of syncing the files is the device's, not counted in CPU time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/engine/bench/zlib_reference.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/root/engine_access.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/lib/base/data_type_codes.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/bench_clock.h"

namespace orvelle::db {
namespace {

constexpr int64_t kTableBytes = 100'000'000;
constexpr uint16_t kTextBytes = 200;  // One string field per record.

using test_support::ThreadCpuSeconds;

// The table: one string field of kTextBytes, filled from the benchmark's source bytes, record after record.
void CreateTable(TZODAVEEngineManager& engine, const std::string& folder, const std::vector<uint8_t>& bytes) {
  engine_testing::TFakeDatabaseOwner owner(engine, folder);
  TZODAVETableManager table(owner, "big");
  table.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields(1);
  fields[0].FieldName = "Text";
  fields[0].DataType = kDataTypeString;
  fields[0].Length = kTextBytes;
  fields[0].FieldNum = 1;
  SetFieldDataSize(fields[0]);
  fields[0].Offset = 25;
  std::vector<TZODAVEIndexDefinition> indexes(kIndexPositions);
  indexes[kPrimaryIndexPos] = AutomaticPrimaryIndex();
  indexes[kTextIndexPos] = EmptyTextIndex();
  table.CreateTable({}, fields, 0, indexes, /*use_temporary_flag=*/false, /*is_result_set=*/false);
  size_t at = 0;
  for (int32_t id = 1; at + kTextBytes <= bytes.size(); ++id, at += kTextBytes) {
    const int32_t number = table.GetNextFreeRecordNumber();
    TZODAVERecord* record = nullptr;
    table.GetRecord(nullptr, number, false, kReadDirectionNone, record);
    record->SetOriginalNumber(number);
    record->SetID(id);
    uint8_t* field = record->Buffer() + fields[0].Offset;
    field[0] = 1;  // Has a value.
    std::memcpy(field + 1, bytes.data() + at, kTextBytes - 1);
    record->SetIsDirty(true);
    table.PutRecord(record);
    table.IncRecordCount();
  }
  table.CloseTable(false, false);
}

void BM_BackupRestore(benchmark::State& state) {
  const auto level = static_cast<uint8_t>(state.range(0));
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = std::string(tmp ? tmp : "/tmp") + "/orvelle_backup_bench_" +
                             std::to_string(::getpid()) + "/";
  std::filesystem::create_directories(folder);
  TZODAVEEngineManager engine;
  TZODAVEEngineManagerHandOver hand_over(engine);
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  const std::vector<uint8_t> bytes = bench::SourceBytes(kTableBytes);
  CreateTable(engine, folder, bytes);
  const int64_t table_bytes = static_cast<int64_t>(std::filesystem::file_size(folder + "big.dat") +
                                                   std::filesystem::file_size(folder + "big.idx"));

  engine_testing::TFakeSessionOwner session(engine);
  double backup_seconds = 1e9, restore_seconds = 1e9, deflate_seconds = 1e9, inflate_seconds = 1e9;
  // The reference works on the data file's own bytes (whole blocks of them).
  std::ifstream data_file(folder + "big.dat", std::ios::binary);
  std::vector<uint8_t> reference((std::istreambuf_iterator<char>(data_file)), std::istreambuf_iterator<char>());
  const int64_t reference_bytes = static_cast<int64_t>(reference.size()) / bench::kBlockBytes * bench::kBlockBytes;
  reference.resize(static_cast<size_t>(reference_bytes));
  std::vector<uint8_t> inflated(static_cast<size_t>(reference_bytes), 0);
  bench::PackedBlocks packed = bench::MakePackedBlocks(reference_bytes);
  rtl::StringList tables;
  tables.Add("big");
  {
    TZODAVEDatabaseManager database(session, folder, "bench");
    std::string last_line;
    database.OnLog = [&last_line](std::string_view line) { last_line = line; };
    for (auto _ : state) {
      double start = ThreadCpuSeconds();
      if (!database.Backup(folder + "big.bak", "", level, tables, false, false)) {
        state.SkipWithError(last_line.c_str());
        break;
      }
      backup_seconds = std::min(backup_seconds, ThreadCpuSeconds() - start);
      start = ThreadCpuSeconds();
      if (!database.Restore(folder + "big.bak", tables, false, false)) {
        state.SkipWithError(last_line.c_str());
        break;
      }
      restore_seconds = std::min(restore_seconds, ThreadCpuSeconds() - start);

      start = ThreadCpuSeconds();
      bench::ZlibDeflateBlocks(reference, level, packed);
      deflate_seconds = std::min(deflate_seconds, ThreadCpuSeconds() - start);
      start = ThreadCpuSeconds();
      bench::ZlibInflateBlocks(packed, inflated);
      inflate_seconds = std::min(inflate_seconds, ThreadCpuSeconds() - start);
      benchmark::DoNotOptimize(inflated.data());
    }
  }
  engine.Reset();
  std::filesystem::remove_all(folder);

  const double table_megabytes = static_cast<double>(table_bytes) / 1e6;
  const double reference_megabytes = static_cast<double>(reference_bytes) / 1e6;
  state.SetLabel("level " + std::to_string(level) + ", " + std::to_string(table_bytes) + " bytes");
  state.counters["backup_MBps"] = table_megabytes / backup_seconds;
  state.counters["restore_MBps"] = table_megabytes / restore_seconds;
  state.counters["zlib_deflate_MBps"] = reference_megabytes / deflate_seconds;
  state.counters["zlib_inflate_MBps"] = reference_megabytes / inflate_seconds;
  state.counters["ratio_backup"] = state.counters["zlib_deflate_MBps"] / state.counters["backup_MBps"];
  state.counters["ratio_restore"] = state.counters["zlib_inflate_MBps"] / state.counters["restore_MBps"];
}
BENCHMARK(BM_BackupRestore)->Arg(1)->Arg(6)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
