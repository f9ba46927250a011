// A structure change that rewrites every record, next to SQLite's rebuild of the same table, in the same run:
//   table   200,000 rows of an ID (integer, primary), a Value (integer) and a Note (a memo of 60 to 180 bytes of
//           text, every row one); the values are made before any clock starts.
//   ours    AlterTable widening Value from INTEGER to LARGEINT: a full restructure (every record and memo copied into
//           a work table in the session's private folder, which then replaces the table's files, the old ones kept
//           as backups), BLOB blocks of 256 bytes, 4,096-byte index pages.
//   SQLite  t(id INTEGER PRIMARY KEY, value INTEGER, note TEXT), 4,096-byte pages; the rebuild is one transaction of
//           CREATE TABLE t_new(id INTEGER PRIMARY KEY, value BIGINT, note TEXT), INSERT INTO t_new SELECT ...,
//           DROP TABLE t, ALTER TABLE t_new RENAME TO t.
// Durability: the same on both sides. Our restructure syncs the new files and the folder when they replace the old
// ones; SQLite runs with synchronous=FULL in its default rollback-journal mode, so its commit syncs too.
//
// Then a verify of the altered table (RepairTable with VerifyOnly: headers, every record, its BLOB chains and every
// index path, nothing written), in MB/s of the table's three files, next to SQLite's PRAGMA integrity_check over
// its file.
//
// Counters: seconds of each side's rebuild and "alter_time_ratio" (ours over SQLite's); "engine_verify_MB_s",
// "sqlite_integrity_check_MB_s" and the table sizes in MB (10^6 bytes). Our caches hold the whole table unless
// ORVELLE_ALTER_BENCH_DEFAULT_CACHES=1 (then the engine's default cache limits hold).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/bench/rows_table.h"
#include "db/engine/bench/scratch_dir.h"
#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "platform/testing/bench_clock.h"

namespace orvelle::db {
namespace {

using bench::CheckSqlite;
using bench::OpenCursor;
using bench::PrepareSqlite;
using bench::ScratchDir;
using bench::SqliteDatabase;
using bench::SqliteStatement;

constexpr int32_t kRows = 200'000;
constexpr uint16_t kID = 1;
constexpr uint16_t kValue = 2;
constexpr uint16_t kNote = 3;
constexpr const char* kTable = "wide";

using test_support::SecondsSince;

struct Rows {
  std::vector<int32_t> values;
  std::vector<std::string> notes;
};

Rows MakeRows() {
  std::mt19937_64 random(20261213);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
  Rows rows;
  rows.values.reserve(kRows);
  rows.notes.reserve(kRows);
  for (int32_t i = 0; i < kRows; ++i) {
    rows.values.push_back(static_cast<int32_t>(random() % 2'000'000'000));
    std::string note;
    const std::size_t length = 60 + random() % 121;
    while (note.size() < length) {
      const std::size_t word = 2 + random() % 8;
      for (std::size_t k = 0; k < word && note.size() < length; ++k) note += kLetters[random() % 26];
      if (note.size() < length) note += ' ';
    }
    rows.notes.push_back(std::move(note));
  }
  return rows;
}

// --- Ours ---

std::vector<TZODAVEFieldDefinition> Fields(uint8_t value_type) {
  return {bench::Field(kID, "ID", kDataTypeInteger), bench::Field(kValue, "Value", value_type),
          bench::Field(kNote, "Note", kDataTypeBlob, 0, kSubTypeMemo)};
}

TZODAVEIndexDefinitions Indexes() {
  TZODAVEIndexDefinitions indexes{};
  indexes[0].KeyUnique = true;
  indexes[0].KeyFields[0] = kID;
  return indexes;
}

void FillOurs(TZODAVEDatabaseManager& database, const Rows& rows) {
  {
    TZODAVECursor& creator = TZODAVECursor::Create(database);
    creator.SetTableName(kTable);
    creator.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields = Fields(kDataTypeInteger);
    TZODAVEIndexDefinitions indexes = Indexes();
    creator.CreateTable(0, 1, 0, false, "", "", 4096, 256, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
    creator.Destroy();
  }
  OpenCursor cursor(database, kTable, /*exclusive=*/true);
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor->RecordSize()));
  uint8_t value[8];
  for (int32_t i = 0; i < kRows; ++i) {
    const auto at = static_cast<std::size_t>(i);
    cursor->InitRecord(record.data());
    PutLittleEndian<int32_t>(value, i + 1);
    cursor->PutField(kID, record.data(), value);
    PutLittleEndian<int32_t>(value, rows.values[at]);
    cursor->PutField(kValue, record.data(), value);
    cursor->OpenBlob(kNote, record.data(), kBlobOpenReadWrite, false, false);
    cursor->PutBlob(kNote, record.data(), 0, reinterpret_cast<const uint8_t*>(rows.notes[at].data()),
                    static_cast<int32_t>(rows.notes[at].size()), false);
    cursor->AppendRecord(record.data(), /*refresh_filter=*/false, /*set_record_hash=*/true,
                         /*skip_key_checks=*/false, /*skip_auto_inc=*/false, /*copy_record_no=*/false);
    cursor->FreeBlob(kNote, record.data(), false, false);
  }
}

// The altered table holds every row with Value widened.
void CheckOurs(TZODAVEDatabaseManager& database, const Rows& rows) {
  OpenCursor cursor(database, kTable, /*exclusive=*/true);
  if (cursor->GetFieldDefinitionByPos(kValue).DataType != kDataTypeLargeInt || cursor->TotalRecordCount() != kRows) {
    throw std::runtime_error("the engine's alter did not widen the table");
  }
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor->RecordSize()));
  uint8_t value[8];
  bool blank = false;
  cursor->SetToEnd();
  cursor->GetPriorRecord(record.data());
  cursor->GetField(kValue, record.data(), blank, value);
  if (blank || GetLittleEndian<int64_t>(value) != rows.values.back()) {
    throw std::runtime_error("the engine's altered value differs");
  }
}

int64_t TableBytes(const ScratchDir& dir) {
  int64_t bytes = 0;
  for (const char* extension : {".dat", ".idx", ".blb"}) {
    bytes += static_cast<int64_t>(std::filesystem::file_size(dir.File((std::string(kTable) + extension).c_str())));
  }
  return bytes;
}

struct Figures {
  double alter = 0;
  double verify = 0;
  int64_t bytes = 0;
};

Figures RunOurs(const ScratchDir& dir, const Rows& rows) {
  TZODAVEEngineManager engine;
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  // The whole table fits the caches, as SQLite's cache holds its whole file; ORVELLE_ALTER_BENCH_DEFAULT_CACHES=1
  // keeps the engine's default limits instead (the filling and the copy then outgrow them).
  if (std::getenv("ORVELLE_ALTER_BENCH_DEFAULT_CACHES") == nullptr) {
    bench::GiveCachesRoom(engine);
    engine.Settings().MaxBlobBufferCount = 1u << 20;
    engine.Settings().MaxBlobBufferSize = 1u << 30;
  }
  TZODAVESessionManager& session = engine.StartSession();
  std::filesystem::create_directory(dir.File("private"));
  session.SetPrivateDirectory(dir.File("private"));
  TZODAVEDatabaseManager& database = session.OpenDatabase("bench", dir.Path(), false);
  FillOurs(database, rows);
  Figures figures;
  {
    TZODAVECursor& cursor = TZODAVECursor::Create(database);
    cursor.SetTableName(kTable);
    cursor.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields = Fields(kDataTypeLargeInt);
    TZODAVEIndexDefinitions indexes = Indexes();
    const auto start = std::chrono::steady_clock::now();
    cursor.AlterTable(0, 1, 0, false, "", "", 4096, 256, -1, nullptr, {}, {}, fields, 0, indexes,
                      /*suppress_backups=*/false, /*send_progress=*/false, /*send_data_lost=*/false);
    figures.alter = SecondsSince(start);
    cursor.Destroy();
  }
  CheckOurs(database, rows);
  figures.bytes = TableBytes(dir);
  {
    TZODAVECursor& cursor = TZODAVECursor::Create(database);
    cursor.SetTableName(kTable);
    cursor.SetExclusive(true);
    const auto start = std::chrono::steady_clock::now();
    const bool valid = cursor.RepairTable(/*verify_only=*/true, /*fix_blob_signatures=*/false,
                                          /*send_progress=*/false, /*send_log=*/false,
                                          /*force_index_rebuild=*/false, /*recover_deleted_records=*/false);
    figures.verify = SecondsSince(start);
    cursor.Destroy();
    if (!valid) throw std::runtime_error("the altered table does not verify");
  }
  session.CloseDatabase(database);
  return figures;
}

// --- SQLite ---

Figures RunSqlite(const ScratchDir& dir, const Rows& rows) {
  const std::string path = dir.File("wide.sqlite");
  sqlite3* raw = nullptr;
  if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) throw std::runtime_error("cannot open a SQLite database");
  const SqliteDatabase db(raw, sqlite3_close);
  CheckSqlite(sqlite3_exec(db.get(),
                           "PRAGMA page_size=4096; PRAGMA synchronous=FULL; PRAGMA cache_size=-2000000; "
                           "CREATE TABLE t(id INTEGER PRIMARY KEY, value INTEGER, note TEXT);",
                           nullptr, nullptr, nullptr),
              db.get());
  CheckSqlite(sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr), db.get());
  {
    const SqliteStatement insert = PrepareSqlite(db.get(), "INSERT INTO t(id, value, note) VALUES (?, ?, ?)");
    for (int32_t i = 0; i < kRows; ++i) {
      const auto at = static_cast<std::size_t>(i);
      sqlite3_bind_int(insert.get(), 1, i + 1);
      sqlite3_bind_int(insert.get(), 2, rows.values[at]);
      sqlite3_bind_text(insert.get(), 3, rows.notes[at].data(), static_cast<int>(rows.notes[at].size()),
                        SQLITE_STATIC);
      CheckSqlite(sqlite3_step(insert.get()), db.get());
      sqlite3_reset(insert.get());
    }
  }
  CheckSqlite(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), db.get());
  Figures figures;
  auto start = std::chrono::steady_clock::now();
  CheckSqlite(sqlite3_exec(db.get(),
                           "BEGIN; CREATE TABLE t_new(id INTEGER PRIMARY KEY, value BIGINT, note TEXT); "
                           "INSERT INTO t_new SELECT id, value, note FROM t; DROP TABLE t; "
                           "ALTER TABLE t_new RENAME TO t; COMMIT;",
                           nullptr, nullptr, nullptr),
              db.get());
  figures.alter = SecondsSince(start);
  {
    const SqliteStatement count = PrepareSqlite(db.get(), "SELECT count(*), max(value) FROM t");
    CheckSqlite(sqlite3_step(count.get()), db.get());
    if (sqlite3_column_int(count.get(), 0) != kRows) throw std::runtime_error("SQLite's rebuild lost rows");
  }
  figures.bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  start = std::chrono::steady_clock::now();
  {
    const SqliteStatement check = PrepareSqlite(db.get(), "PRAGMA integrity_check");
    CheckSqlite(sqlite3_step(check.get()), db.get());
    const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    if (verdict == nullptr || std::string(verdict) != "ok") throw std::runtime_error("SQLite's table is damaged");
  }
  figures.verify = SecondsSince(start);
  return figures;
}

void BM_AlterWidenInteger(benchmark::State& state) {
  Figures ours;
  Figures theirs;
  for (auto _ : state) {
    state.PauseTiming();
    const Rows rows = MakeRows();
    ScratchDir dir;
    state.ResumeTiming();
    ours = RunOurs(dir, rows);
    theirs = RunSqlite(dir, rows);
  }
  state.counters["engine_alter_s"] = ours.alter;
  state.counters["sqlite_rebuild_s"] = theirs.alter;
  state.counters["alter_time_ratio"] = ours.alter / theirs.alter;
  state.counters["engine_table_MB"] = static_cast<double>(ours.bytes) / 1e6;
  state.counters["sqlite_file_MB"] = static_cast<double>(theirs.bytes) / 1e6;
  state.counters["engine_verify_MB_s"] = static_cast<double>(ours.bytes) / 1e6 / ours.verify;
  state.counters["sqlite_integrity_check_MB_s"] = static_cast<double>(theirs.bytes) / 1e6 / theirs.verify;
  std::printf("alter: ours %.3f s, SQLite %.3f s, ratio %.2f; verify: ours %.1f MB/s, SQLite integrity_check %.1f MB/s\n",
              ours.alter, theirs.alter, ours.alter / theirs.alter, static_cast<double>(ours.bytes) / 1e6 / ours.verify,
              static_cast<double>(theirs.bytes) / 1e6 / theirs.verify);
}
BENCHMARK(BM_AlterWidenInteger)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
