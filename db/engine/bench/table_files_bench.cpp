// One million 64-byte records appended through an exclusive data file's block cache and flushed, then one million
// reads by record number in a random order with a cache of a tenth of the table, next to SQLite inserting the same
// rows into a rowid table (a 64-byte BLOB each, one transaction, journal and synchronous off) and selecting them by
// rowid in the same order, in the same run, on the same disk. Counters: rows per second of each step and
// "write_ratio" / "read_ratio", SQLite's time over ours (1 or more: not slower than SQLite).
//
// Then one million single-record reads of a shared table under strict change detection, each under its own table
// read lock, next to SQLite's one-row statements in autocommit (see BM_StrictChangeDetectionReads).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/bench/scratch_dir.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tables/data_file.h"
#include "db/engine/tables/data_record.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/lib/base/data_type_codes.h"
#include "platform/testing/bench_clock.h"

namespace orvelle::db {
namespace {

constexpr int32_t kRows = 1'000'000;
constexpr int32_t kRecordLength = 64;

class BenchTable final : public TZODAVEBufferedFileOwner {
 public:
  std::string TableName() const override { return "bench"; }
  std::string ProperDatabaseName() const override { return "bench"; }
  void Encrypt(uint8_t*, int32_t) override {}
  void Decrypt(uint8_t*, int32_t) override {}
  void VerifyDigest(const TMD5Digest&) override {}
  bool WrittenTo() const override { return written_to_; }
  void SetWrittenTo(bool value) override { written_to_ = value; }
  bool InTransaction() const override { return false; }
  bool ForceBufferFlush() const override { return false; }
  bool StrictChangeDetection() const override { return true; }

 private:
  bool written_to_ = false;
};

using bench::ScratchDir;

int64_t ExpectedSum(const std::vector<int32_t>& order) { return std::accumulate(order.begin(), order.end(), int64_t{0}); }

using test_support::SecondsSince;

std::vector<int32_t> RandomOrder() {
  std::vector<int32_t> order(kRows);
  std::iota(order.begin(), order.end(), 1);
  std::shuffle(order.begin(), order.end(), std::mt19937(20261212));
  return order;
}

struct Times {
  double write = 0;
  double read = 0;
};

// The one field of the tables: 25 header bytes and one BYTES(38) field with its indicator make 64-byte records.
TZODAVEFieldDefinition PayloadField() {
  TZODAVEFieldDefinition field;
  field.FieldNum = 1;
  field.FieldName = "Payload";
  field.DataType = kDataTypeBytes;
  field.Length = kRecordLength - 26;
  field.Offset = 25;
  SetFieldDataSize(field);
  return field;
}

// 25 header bytes and one BYTES(38) field with its indicator: 64 bytes a record.
Times RunEngine(const std::string& path, const std::vector<int32_t>& order) {
  TZODAVEEngineManager engine;
  engine.Settings().MaxDataBufferCount = kRows;
  engine.Settings().MaxDataBufferSize = kRows / 10 * kRecordLength;
  BenchTable table;
  const TZODAVEFieldDefinition field = PayloadField();
  {
    TZODAVEDataFile file(engine, table);
    file.SetFileName(path);
    file.CreateFile();
    file.SetFieldDefinitions({&field, 1});
    file.UpdateHeader(0, 0, 0, false, {}, "", 4096, 512, 0);
    file.WriteHeader(true);
    file.WriteFieldDefinitions();
  }
  TZODAVEDataFile file(engine, table);
  file.SetFileName(path);
  file.SetExclusive(true);
  file.OpenFile();
  if (file.IOBlockSize() != kRecordLength) throw std::runtime_error("unexpected record length");

  Times times;
  auto start = std::chrono::steady_clock::now();
  for (int32_t n = 1; n <= kRows; ++n) {
    TZODAVEBuffer* buffer = nullptr;
    file.GetBuffer(nullptr, 0, n, false, kReadDirectionNone, buffer);
    auto* record = static_cast<TZODAVERecord*>(buffer);
    record->SetOriginalNumber(n);
    record->SetID(n);
    std::fill(record->Buffer() + 25, record->Buffer() + kRecordLength, static_cast<uint8_t>(n));
    file.PutBuffer(buffer);
  }
  file.FlushBuffers();
  file.WriteHeader(true);
  times.write = SecondsSince(start);

  file.FreeBuffers();
  file.AdjustBuffers();
  int64_t sum = 0;
  start = std::chrono::steady_clock::now();
  for (const int32_t n : order) {
    TZODAVEBuffer* buffer = nullptr;
    file.GetBuffer(nullptr, 0, n, false, kReadDirectionNone, buffer);
    sum += static_cast<TZODAVERecord*>(buffer)->ID();
    file.PutBuffer(buffer);
  }
  times.read = SecondsSince(start);
  benchmark::DoNotOptimize(sum);
  if (sum != int64_t{kRows} * (kRows + 1) / 2) throw std::runtime_error("engine read wrong records");
  return times;
}

void Check(int result, sqlite3* db) {
  if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
}

// Inserts rows 1 .. rows of 64-byte BLOBs into t in one transaction.
void InsertSqliteRows(sqlite3* db, int32_t rows) {
  std::vector<uint8_t> blob(kRecordLength);
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO t(rowid, b) VALUES (?, ?)", -1, &insert, nullptr), db);
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  for (int32_t n = 1; n <= rows; ++n) {
    std::fill(blob.begin(), blob.end(), static_cast<uint8_t>(n));
    sqlite3_bind_int(insert, 1, n);
    sqlite3_bind_blob(insert, 2, blob.data(), kRecordLength, SQLITE_STATIC);
    Check(sqlite3_step(insert), db);
    sqlite3_reset(insert);
  }
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_finalize(insert);
}

// Selects the rows of `order` by rowid, one statement each (in autocommit each ends its read transaction at its
// reset): the sum of the rowids read.
int64_t SelectSqliteRows(sqlite3* db, const std::vector<int32_t>& order) {
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT rowid, b FROM t WHERE rowid = ?", -1, &select, nullptr), db);
  int64_t sum = 0;
  for (const int32_t n : order) {
    sqlite3_bind_int(select, 1, n);
    Check(sqlite3_step(select), db);
    sum += sqlite3_column_int(select, 0);
    benchmark::DoNotOptimize(sqlite3_column_blob(select, 1));
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  return sum;
}

Times RunSqlite(const std::string& path, const std::vector<int32_t>& order) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open sqlite database");
  Check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE t(b BLOB)", nullptr,
                     nullptr, nullptr),
        db);
  Times times;
  auto start = std::chrono::steady_clock::now();
  InsertSqliteRows(db, kRows);
  times.write = SecondsSince(start);
  start = std::chrono::steady_clock::now();
  const int64_t sum = SelectSqliteRows(db, order);
  times.read = SecondsSince(start);
  sqlite3_close(db);
  if (sum != int64_t{kRows} * (kRows + 1) / 2) throw std::runtime_error("sqlite read wrong rows");
  return times;
}

void BM_DataFileAppendAndRandomRead(benchmark::State& state) {
  const std::vector<int32_t> order = RandomOrder();
  Times best_engine{1e9, 1e9};
  Times best_sqlite{1e9, 1e9};
  for (auto _ : state) {
    ScratchDir dir;
    const Times engine = RunEngine(dir.File("bench.dat"), order);
    const Times sqlite = RunSqlite(dir.File("bench.sqlite"), order);
    best_engine = {std::min(best_engine.write, engine.write), std::min(best_engine.read, engine.read)};
    best_sqlite = {std::min(best_sqlite.write, sqlite.write), std::min(best_sqlite.read, sqlite.read)};
  }
  state.counters["engine_write_rows_s"] = kRows / best_engine.write;
  state.counters["engine_read_rows_s"] = kRows / best_engine.read;
  state.counters["sqlite_write_rows_s"] = kRows / best_sqlite.write;
  state.counters["sqlite_read_rows_s"] = kRows / best_sqlite.read;
  state.counters["write_ratio"] = best_sqlite.write / best_engine.write;
  state.counters["read_ratio"] = best_sqlite.read / best_engine.read;
}
BENCHMARK(BM_DataFileAppendAndRandomRead)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Reads under strict change detection ---

constexpr int32_t kStrictRows = 10'000;
constexpr int32_t kStrictReads = 1'000'000;

// The record numbers of kStrictReads reads: the rows in a random order, over and over.
std::vector<int32_t> StrictReadOrder() {
  std::vector<int32_t> rows(kStrictRows);
  std::iota(rows.begin(), rows.end(), 1);
  std::shuffle(rows.begin(), rows.end(), std::mt19937(7));
  std::vector<int32_t> order(kStrictReads);
  for (int32_t i = 0; i < kStrictReads; ++i) order[static_cast<size_t>(i)] = rows[static_cast<size_t>(i % kStrictRows)];
  return order;
}

// A shared table of kStrictRows records (a BYTES payload) in `folder`, its lock file on the same disk, read one
// record at a time as a cursor reads under strict change detection: the table's read lock (a slot of its lock-file
// region, then the data header's update stamp compared), the record through the block cache, the read unlock.
double RunEngineStrictReads(const std::string& folder, const std::vector<int32_t>& order) {
  TZODAVEEngineManager engine;
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  engine_testing::TFakeDatabaseOwner database(engine, folder + "/");
  database.FakeSession().strict_change_detection = true;
  TZODAVEDatabaseLockManager locks(database);
  database.lock_manager = &locks;
  locks.Open();
  {
    TZODAVETableManager table(database, "strict");
    const TZODAVEFieldDefinition field = PayloadField();
    std::vector<TZODAVEIndexDefinition> indexes(kIndexPositions);
    indexes[kPrimaryIndexPos] = AutomaticPrimaryIndex();
    indexes[kTextIndexPos] = EmptyTextIndex();
    table.CreateTable({}, {&field, 1}, 0, indexes, false, false);
    table.WriteLockTable();
    for (int32_t n = 1; n <= kStrictRows; ++n) {
      TZODAVERecord* record = nullptr;
      table.GetRecord(nullptr, n, false, kReadDirectionNone, record);
      record->SetOriginalNumber(n);
      record->SetID(n);
      std::fill(record->Buffer() + 25, record->Buffer() + kRecordLength, static_cast<uint8_t>(n));
      record->SetIsDirty(true);
      table.PutRecord(record);
      table.IncRecordCount();
    }
    table.FlushBuffers(false, false, false, false, false);
    table.WriteUnlockTable();
    table.CloseTable(false, false);
  }
  TZODAVETableManager table(database, "strict");
  table.OpenTable(false, true);
  int64_t sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const int32_t n : order) {
    table.ReadLockTable();
    TZODAVERecord* record = nullptr;
    table.GetRecord(nullptr, n, false, kReadDirectionNone, record);
    sum += record->ID();
    table.PutRecord(record);
    table.ReadUnlockTable();
  }
  const double seconds = SecondsSince(start);
  table.CloseTable(false, false);
  if (sum != ExpectedSum(order)) throw std::runtime_error("engine read wrong records");
  return seconds;
}

// SQLite reading one row by rowid per statement, in autocommit and the rollback journal (journal_mode DELETE, its
// default): each statement takes the database file's shared lock, checks the file's change counter and drops the
// lock again.
double RunSqliteStatementReads(const std::string& path, const std::vector<int32_t>& order) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open sqlite database");
  Check(sqlite3_exec(db, "PRAGMA journal_mode=DELETE; CREATE TABLE t(b BLOB)", nullptr, nullptr, nullptr), db);
  InsertSqliteRows(db, kStrictRows);
  const auto start = std::chrono::steady_clock::now();
  const int64_t sum = SelectSqliteRows(db, order);
  const double seconds = SecondsSince(start);
  sqlite3_close(db);
  if (sum != ExpectedSum(order)) throw std::runtime_error("sqlite read wrong rows");
  return seconds;
}

// Counters: reads per second of each and "strict_read_ratio", our time over SQLite's (the goal: at most 1.5).
void BM_StrictChangeDetectionReads(benchmark::State& state) {
  const std::vector<int32_t> order = StrictReadOrder();
  double best_engine = 1e9;
  double best_sqlite = 1e9;
  for (auto _ : state) {
    ScratchDir dir;
    best_engine = std::min(best_engine, RunEngineStrictReads(dir.Path(), order));
    best_sqlite = std::min(best_sqlite, RunSqliteStatementReads(dir.File("strict.sqlite"), order));
  }
  state.counters["engine_reads_s"] = kStrictReads / best_engine;
  state.counters["sqlite_reads_s"] = kStrictReads / best_sqlite;
  state.counters["strict_read_ratio"] = best_engine / best_sqlite;
}
BENCHMARK(BM_StrictChangeDetectionReads)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
