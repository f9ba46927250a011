// What the dataset costs over the bare cursor, next to SQLite, one run of each phase on the same rows, at 10,000 and
// 100,000 rows, and 1,000,000 as well with ORVELLE_DATASET_BENCH_1M=1 (the benchmark's argument is the row count):
//   (a) a scan of every row reading three fields per row (ID, Name, Price), on a shared cursor (as tables
//       open by default) and on an exclusive one (no change detection per read, so the dataset's own share shows):
//       dataset  First, then AsInteger / AsString / AsFloat of three fields and Next until Eof;
//       cursor   SetToBegin, GetNextRecord into one record buffer and GetField of the three fields;
//       SQLite   stepping "SELECT id, name, price FROM t" and reading the three columns.
//       Each side scans three times: the first warms the caches, the faster of the other two counts, so that a
//       busy machine disturbs the ratios less.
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
// their goal "over_sqlite_goal" (at most 2).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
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
#include "db/lib/base/little_endian.h"
#include "platform/data/field.h"
#include "platform/data/variant.h"
#include "platform/rtl/format_settings.h"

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

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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

// Runs `scan` once to warm the caches, then kTimedScans times; the fastest timed run's seconds.
template <class Scan>
double Fastest(const Scan& scan) {
  scan();
  double best = scan();
  for (int run = 1; run < kTimedScans; ++run) best = std::min(best, scan());
  return best;
}

struct Times {
  double scan_dataset = 0;
  double scan_cursor = 0;
  double scan_exclusive_dataset = 0;
  double scan_exclusive_cursor = 0;
  double scan_sqlite = 0;
  double locate_dataset = 0;
  double locate_sqlite = 0;
};

// (a) through the dataset's fields.
double ScanDataSet(TZODAVETable& dataset, int32_t count) {
  data::TField& id = dataset.FieldByName("ID");
  data::TField& name = dataset.FieldByName("Name");
  data::TField& price = dataset.FieldByName("Price");
  int64_t sum = 0;
  int32_t scanned = 0;
  const auto start = std::chrono::steady_clock::now();
  dataset.First();
  while (!dataset.Eof()) {
    sum += id.AsInteger();
    sum += static_cast<int64_t>(name.AsString().size());
    sum += static_cast<int64_t>(price.AsFloat());
    ++scanned;
    dataset.Next();
  }
  const double seconds = Seconds(start);
  benchmark::DoNotOptimize(sum);
  if (scanned != count) throw std::runtime_error("the dataset's scan missed rows");
  return seconds;
}

// (a) through the bare cursor: one record buffer, three GetField calls per row.
double ScanCursor(TZODAVECursor& cursor, int32_t count) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  uint8_t value[kNameLength + 8];
  bool blank = false;
  int64_t sum = 0;
  int32_t scanned = 0;
  const auto start = std::chrono::steady_clock::now();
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
  const double seconds = Seconds(start);
  benchmark::DoNotOptimize(sum);
  if (scanned != count) throw std::runtime_error("the cursor's scan missed rows");
  return seconds;
}

// (b) through the dataset.
double LocateDataSet(TZODAVETable& dataset, const Rows& rows) {
  data::TField& qty = dataset.FieldByName("Qty");
  std::vector<data::Variant> keys;
  keys.reserve(kLocates);
  for (const int32_t row : rows.lookups) keys.emplace_back(rows.names[static_cast<size_t>(row)]);
  int64_t sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const data::Variant& key : keys) {
    if (!dataset.Locate("Name", key, {})) throw std::runtime_error("the dataset did not locate a row");
    sum += qty.AsInteger();
  }
  const double seconds = Seconds(start);
  benchmark::DoNotOptimize(sum);
  return seconds;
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
    (exclusive ? times.scan_exclusive_dataset : times.scan_dataset) = Fastest([&] { return ScanDataSet(dataset, Count(rows)); });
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
    const auto start = std::chrono::steady_clock::now();
    while (sqlite3_step(all.get()) == SQLITE_ROW) {
      sum += sqlite3_column_int(all.get(), 0);
      benchmark::DoNotOptimize(sqlite3_column_text(all.get(), 1));
      sum += sqlite3_column_bytes(all.get(), 1);
      sum += static_cast<int64_t>(sqlite3_column_double(all.get(), 2));
      ++scanned;
    }
    const double seconds = Seconds(start);
    sqlite3_reset(all.get());
    benchmark::DoNotOptimize(sum);
    if (scanned != Count(rows)) throw std::runtime_error("SQLite's scan missed rows");
    return seconds;
  });

  const SqliteStatement select = PrepareSqlite(db.get(), "SELECT id, name, qty, price FROM t WHERE name = ?");
  int64_t sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const int32_t row : rows.lookups) {
    sqlite3_bind_text(select.get(), 1, rows.names[static_cast<size_t>(row)].data(), kNameLength, SQLITE_STATIC);
    if (sqlite3_step(select.get()) != SQLITE_ROW) throw std::runtime_error("SQLite did not find a row");
    sum += sqlite3_column_int(select.get(), 2);
    sqlite3_reset(select.get());
  }
  times.locate_sqlite = Seconds(start);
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
  state.counters["scan_dataset_rows_s"] = count / times.scan_dataset;
  state.counters["scan_cursor_rows_s"] = count / times.scan_cursor;
  state.counters["scan_sqlite_rows_s"] = count / times.scan_sqlite;
  state.counters["scan_dataset_over_cursor"] = times.scan_dataset / times.scan_cursor;
  state.counters["scan_exclusive_dataset_rows_s"] = count / times.scan_exclusive_dataset;
  state.counters["scan_exclusive_cursor_rows_s"] = count / times.scan_exclusive_cursor;
  state.counters["scan_exclusive_dataset_over_cursor"] = times.scan_exclusive_dataset / times.scan_exclusive_cursor;
  state.counters["scan_dataset_over_sqlite"] = times.scan_dataset / times.scan_sqlite;
  state.counters["locate_dataset_s"] = kLocates / times.locate_dataset;
  state.counters["locate_sqlite_s"] = kLocates / times.locate_sqlite;
  state.counters["locate_over_sqlite"] = times.locate_dataset / times.locate_sqlite;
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
