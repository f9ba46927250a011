// What the dataset costs over the bare cursor, next to SQLite, one run of each phase on the same rows, at 10,000 and
// 100,000 rows, and 1,000,000 as well with ORVELLE_DATASET_BENCH_1M=1 (the benchmark's argument is the row count):
//   (a) a scan of every row reading three fields per row (ID, Name, Price), on a shared cursor (as tables
//       open by default) and on an exclusive one (no change detection per read, so the dataset's own share shows):
//       dataset  First, then AsInteger / AsString / AsFloat of three fields and Next until Eof;
//       cursor   SetToBegin, GetNextRecord into one record buffer and GetField of the three fields;
//       SQLite   stepping "SELECT id, name, price FROM t" and reading the three columns.
//       Each side scans three times: the first warms the caches, the faster of the other two counts, so that a
//       busy machine disturbs the ratios less. Each scan is timed by the clock and by the thread's CPU time: a
//       scan of 10,000 rows lasts a few milliseconds, and on a loaded machine its elapsed time is mostly the waits
//       for the processor; the CPU quotients ("..._cpu") are the ones to judge there.
//   (b) 100,000 Locate of random existing names (the unique index over Name lets the cursor find them), each
//       reading the located row's Qty; SQLite steps a prepared "SELECT id, name, qty, price FROM t WHERE name = ?".
//
// The table and its rows are those of the engine's record benchmark (db/engine/bench/rows_table.h): ID integer
// auto-increment (primary index), Name string of 24 (unique index), Qty integer (index), Price float; names are
// distinct random texts made before any clock starts. The dataset is a table component on the database component
// "Bench" (its primary index active); the bare cursor is opened on the same open database.
//
// Both sides cache their whole files, as in the SQL benchmarks: SQLite with a cache of 2 GB (rows_table.h's
// OpenSqlite), ours through the engine component's table buffer limits (MaxTableDataBufferSize and ...Count,
// MaxTableIndexBufferSize and ...Count), which a program sets before the engine starts; the defaults (32 KB of data
// and 64 KB of index blocks per table) would make every Locate read its index pages from the file.
//
// Counters: rows per second of each side, "scan_dataset_over_cursor" and "scan_exclusive_dataset_over_cursor"
// (goal: at most 1.5), "scan_dataset_over_sqlite" and "locate_over_sqlite", each our time over the other's, beside
// their goal "over_sqlite_goal" (at most 2); the same quotients of CPU times with the suffix "_cpu"; and
// "timed_scan_cache_misses", the block reads of the shared dataset's timed scans (0: its caches stayed whole
// between and during the scans, nobody emptied them).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/components/engine/engine_instance.h"
#include "db/components/session/database.h"
#include "db/components/table/table.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/bench/rows_table.h"
#include "db/engine/bench/scratch_dir.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/lib/base/little_endian.h"
#include "platform/data/field.h"
#include "platform/data/variant.h"
#include "platform/rtl/format_settings.h"
#include "platform/testing/bench_clock.h"

namespace orvelle::db {
namespace {

constexpr int32_t kLocates = 100'000;
constexpr int kTimedScans = 2;  // After one scan that warms the caches.

using bench::CheckSqlite;
using bench::kId;
using bench::kName;
using bench::kNameLength;
using bench::kPrice;
using bench::kQty;
using bench::PrepareSqlite;
using bench::ScratchDir;
using bench::SqliteDatabase;
using bench::SqliteStatement;

using test_support::Stopwatch;
using test_support::Timed;

struct Rows : bench::RowValues {
  std::vector<int32_t> lookups;  // Row indexes (0-based) in random order, kLocates of them.
};

// The row count of rows.
int32_t Count(const bench::RowValues& rows) { return static_cast<int32_t>(rows.qty.size()); }

Rows MakeRows(int32_t count) {
  Rows rows;
  std::mt19937_64 random(20261213);
  rows.names = bench::MakeNames(random, count);
  rows.qty.resize(static_cast<size_t>(count));
  rows.price.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    rows.qty[static_cast<size_t>(i)] = static_cast<int32_t>(random() % 100'000);
    rows.price[static_cast<size_t>(i)] = static_cast<double>(random() % 100'000'000) / 100.0;
  }
  rows.lookups.resize(kLocates);
  for (int32_t& i : rows.lookups) i = static_cast<int32_t>(random() % static_cast<uint64_t>(count));
  return rows;
}

// Runs `scan` once to warm the caches, then kTimedScans times; the fastest timed run's elapsed seconds and,
// separately, the least CPU seconds of a timed run.
template <class Scan>
Timed Fastest(const Scan& scan) {
  scan();
  Timed best = scan();
  for (int run = 1; run < kTimedScans; ++run) {
    const Timed next = scan();
    best.elapsed = std::min(best.elapsed, next.elapsed);
    best.cpu = std::min(best.cpu, next.cpu);
  }
  return best;
}

struct Times {
  Timed scan_dataset;
  Timed scan_cursor;
  Timed scan_exclusive_dataset;
  Timed scan_exclusive_cursor;
  Timed scan_sqlite;
  Timed locate_dataset;
  Timed locate_sqlite;
  int64_t timed_scan_cache_misses = 0;  // Of the shared dataset's timed scans, data and index files together.
};

// (a) through the dataset's fields.
Timed ScanDataSet(TZODAVETable& dataset, int32_t count) {
  data::TField& id = dataset.FieldByName("ID");
  data::TField& name = dataset.FieldByName("Name");
  data::TField& price = dataset.FieldByName("Price");
  int64_t sum = 0;
  int32_t scanned = 0;
  const Stopwatch watch;
  dataset.First();
  while (!dataset.Eof()) {
    sum += id.AsInteger();
    sum += static_cast<int64_t>(name.AsString().size());
    sum += static_cast<int64_t>(price.AsFloat());
    ++scanned;
    dataset.Next();
  }
  const Timed spent = watch.Stop();
  benchmark::DoNotOptimize(sum);
  if (scanned != count) throw std::runtime_error("the dataset's scan missed rows");
  return spent;
}

// (a) through the bare cursor: one record buffer, three GetField calls per row.
Timed ScanCursor(TZODAVECursor& cursor, int32_t count) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  uint8_t value[kNameLength + 8];
  bool blank = false;
  int64_t sum = 0;
  int32_t scanned = 0;
  const Stopwatch watch;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    cursor.GetField(kId, record.data(), blank, value);
    sum += GetLittleEndian<int32_t>(value);
    cursor.GetField(kName, record.data(), blank, value);
    sum += static_cast<int64_t>(strnlen(reinterpret_cast<const char*>(value), sizeof(value)));
    cursor.GetField(kPrice, record.data(), blank, value);
    sum += static_cast<int64_t>(GetLittleEndianDouble(value));
    ++scanned;
  }
  const Timed spent = watch.Stop();
  benchmark::DoNotOptimize(sum);
  if (scanned != count) throw std::runtime_error("the cursor's scan missed rows");
  return spent;
}

// (b) through the dataset.
Timed LocateDataSet(TZODAVETable& dataset, const Rows& rows) {
  data::TField& qty = dataset.FieldByName("Qty");
  std::vector<data::Variant> keys;
  keys.reserve(kLocates);
  for (const int32_t row : rows.lookups) keys.emplace_back(rows.names[static_cast<size_t>(row)]);
  int64_t sum = 0;
  const Stopwatch watch;
  for (const data::Variant& key : keys) {
    if (!dataset.Locate("Name", key, {})) throw std::runtime_error("the dataset did not locate a row");
    sum += qty.AsInteger();
  }
  const Timed spent = watch.Stop();
  benchmark::DoNotOptimize(sum);
  return spent;
}

// The engine component's buffer limits raised to hold the whole table (set while the engine is inactive).
void GiveComponentCachesRoom() {
  TZODAVEEngineInstance& engine = *GetEngineInstance();
  engine.SetMaxTableDataBufferCount(1u << 20);
  engine.SetMaxTableDataBufferSize(1u << 30);
  engine.SetMaxTableIndexBufferCount(1u << 20);
  engine.SetMaxTableIndexBufferSize(1u << 30);
}

Times RunEngine(const ScratchDir& dir, const Rows& rows) {
  Times times;
  TZODAVEDatabase database;
  database.SetDatabaseName("Bench");
  database.SetDirectory(dir.Path());
  database.SetConnected(true);
  TZODAVEDatabaseManager& manager = *database.Handle();
  bench::CreateRowsTable(manager, "rows");
  {
    bench::OpenCursor cursor(manager, "rows", /*exclusive=*/true);
    bench::AppendRows(*cursor, rows, Count(rows));
    cursor->FlushBuffers(/*force_flush=*/true, /*adjust_buffers=*/false, true, true, true);
  }
  for (const bool exclusive : {true, false}) {
    {
      bench::OpenCursor cursor(manager, "rows", exclusive);
      (exclusive ? times.scan_exclusive_cursor : times.scan_cursor) = Fastest([&] { return ScanCursor(*cursor, Count(rows)); });
    }
    TZODAVETable dataset("Rows");
    dataset.SetDatabaseName("Bench");
    dataset.SetTableName("rows");
    dataset.SetExclusive(exclusive);
    dataset.Open();
    const TZODAVETableManager& table = *dataset.Handle()->TableManager();
    const auto misses = [&] { return int64_t{table.DataCacheMisses()} + int64_t{table.IndexCacheMisses()}; };
    int64_t misses_before = 0;
    int scans = 0;
    (exclusive ? times.scan_exclusive_dataset : times.scan_dataset) = Fastest([&] {
      // The first scan warms the caches; the misses of the timed ones count.
      if (scans++ == 1) misses_before = misses();
      return ScanDataSet(dataset, Count(rows));
    });
    if (!exclusive) times.timed_scan_cache_misses = misses() - misses_before;
    if (!exclusive) times.locate_dataset = LocateDataSet(dataset, rows);
    dataset.Close();
  }
  database.SetConnected(false);
  return times;
}

void RunSqlite(const ScratchDir& dir, const Rows& rows, Times& times) {
  const SqliteDatabase db = bench::OpenSqlite(dir.File("rows.sqlite"), /*exclusive=*/true);
  CheckSqlite(sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr), db.get());
  bench::InsertSqliteRows(db.get(), rows, Count(rows));
  CheckSqlite(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), db.get());

  const SqliteStatement all = PrepareSqlite(db.get(), "SELECT id, name, price FROM t");
  times.scan_sqlite = Fastest([&] {
    int64_t sum = 0;
    int32_t scanned = 0;
    const Stopwatch watch;
    while (sqlite3_step(all.get()) == SQLITE_ROW) {
      sum += sqlite3_column_int(all.get(), 0);
      benchmark::DoNotOptimize(sqlite3_column_text(all.get(), 1));
      sum += sqlite3_column_bytes(all.get(), 1);
      sum += static_cast<int64_t>(sqlite3_column_double(all.get(), 2));
      ++scanned;
    }
    const Timed spent = watch.Stop();
    sqlite3_reset(all.get());
    benchmark::DoNotOptimize(sum);
    if (scanned != Count(rows)) throw std::runtime_error("SQLite's scan missed rows");
    return spent;
  });

  const SqliteStatement select = PrepareSqlite(db.get(), "SELECT id, name, qty, price FROM t WHERE name = ?");
  int64_t sum = 0;
  const Stopwatch watch;
  for (const int32_t row : rows.lookups) {
    sqlite3_bind_text(select.get(), 1, rows.names[static_cast<size_t>(row)].data(), kNameLength, SQLITE_STATIC);
    if (sqlite3_step(select.get()) != SQLITE_ROW) throw std::runtime_error("SQLite did not find a row");
    sum += sqlite3_column_int(select.get(), 2);
    sqlite3_reset(select.get());
  }
  times.locate_sqlite = watch.Stop();
  benchmark::DoNotOptimize(sum);
}

void BM_DataSetOverCursor(benchmark::State& state) {
  rtl::InitDefaultFormatSettings();
  InitializeDatabaseComponents();
  GiveComponentCachesRoom();
  const Rows rows = MakeRows(static_cast<int32_t>(state.range(0)));
  const double count = static_cast<double>(state.range(0));
  Times times;
  for (auto _ : state) {
    ScratchDir dir;
    times = RunEngine(dir, rows);
    RunSqlite(dir, rows, times);
  }
  FinalizeDatabaseComponents();
  state.counters["scan_dataset_rows_s"] = count / times.scan_dataset.elapsed;
  state.counters["scan_cursor_rows_s"] = count / times.scan_cursor.elapsed;
  state.counters["scan_sqlite_rows_s"] = count / times.scan_sqlite.elapsed;
  state.counters["scan_dataset_over_cursor"] = times.scan_dataset.elapsed / times.scan_cursor.elapsed;
  state.counters["scan_dataset_over_cursor_cpu"] = times.scan_dataset.cpu / times.scan_cursor.cpu;
  state.counters["scan_exclusive_dataset_rows_s"] = count / times.scan_exclusive_dataset.elapsed;
  state.counters["scan_exclusive_cursor_rows_s"] = count / times.scan_exclusive_cursor.elapsed;
  state.counters["scan_exclusive_dataset_over_cursor"] =
      times.scan_exclusive_dataset.elapsed / times.scan_exclusive_cursor.elapsed;
  state.counters["scan_exclusive_dataset_over_cursor_cpu"] =
      times.scan_exclusive_dataset.cpu / times.scan_exclusive_cursor.cpu;
  state.counters["scan_dataset_over_sqlite"] = times.scan_dataset.elapsed / times.scan_sqlite.elapsed;
  state.counters["scan_dataset_over_sqlite_cpu"] = times.scan_dataset.cpu / times.scan_sqlite.cpu;
  state.counters["locate_dataset_s"] = kLocates / times.locate_dataset.elapsed;
  state.counters["locate_sqlite_s"] = kLocates / times.locate_sqlite.elapsed;
  state.counters["locate_over_sqlite"] = times.locate_dataset.elapsed / times.locate_sqlite.elapsed;
  state.counters["locate_over_sqlite_cpu"] = times.locate_dataset.cpu / times.locate_sqlite.cpu;
  state.counters["timed_scan_cache_misses"] = static_cast<double>(times.timed_scan_cache_misses);
  state.counters["over_sqlite_goal"] = 2;
}

// 10,000 and 100,000 rows; 1,000,000 as well with ORVELLE_DATASET_BENCH_1M=1.
void TableSizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(10'000)->Arg(100'000);
  const char* big = std::getenv("ORVELLE_DATASET_BENCH_1M");
  if (big != nullptr && std::atoi(big) != 0) benchmark->Arg(1'000'000);
}
BENCHMARK(BM_DataSetOverCursor)->Apply(TableSizes)->ArgName("rows")->Iterations(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
