// Table streams next to SQLite copying the same rows between two in-memory databases, in the same run:
//   table   200,000 rows of an ID (integer, primary), a Name (string of 24), a Qty (integer) and a Note (a memo of 60
//           to 180 bytes of text, every row one); the values are made before any clock starts.
//   ours    in the in-memory database: SaveToStream in mode 0 of the whole table (primary-index order), then
//           LoadFromStream in mode 0 of that stream into an empty table of the same structure.
//   SQLite  ":memory:" with a second ":memory:" database attached, t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER,
//           note TEXT) in both; the copy is one "INSERT INTO copy.t SELECT * FROM main.t".
//
// Counters, in MB (10^6 bytes) of the stream per second: "engine_save_MB_s", "engine_load_MB_s",
// "sqlite_copy_MB_s" (SQLite's copy of the same rows, measured by the same byte count), and "stream_time_ratio" =
// our save and load together over SQLite's copy.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/bench/rows_table.h"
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
using bench::SqliteDatabase;
using bench::SqliteStatement;

constexpr int32_t kRows = 200'000;
constexpr int32_t kNameLength = 24;
constexpr uint16_t kID = 1;
constexpr uint16_t kName = 2;
constexpr uint16_t kQty = 3;
constexpr uint16_t kNote = 4;

using test_support::SecondsSince;

struct Rows {
  std::vector<std::string> names;
  std::vector<int32_t> qty;
  std::vector<std::string> notes;
};

Rows MakeRows() {
  std::mt19937_64 random(20261213);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
  Rows rows;
  for (int32_t i = 0; i < kRows; ++i) {
    std::string name(kNameLength, ' ');
    for (char& c : name) c = kLetters[random() % 26];
    rows.names.push_back(std::move(name));
    rows.qty.push_back(static_cast<int32_t>(random() % 1000));
    std::string note;
    const std::size_t length = 60 + random() % 121;
    while (note.size() < length) note += kLetters[random() % 26];
    rows.notes.push_back(std::move(note));
  }
  return rows;
}

void CreateTable(TZODAVEDatabaseManager& database, const char* name) {
  std::vector<TZODAVEFieldDefinition> fields{
      bench::Field(kID, "ID", kDataTypeInteger), bench::Field(kName, "Name", kDataTypeString, kNameLength),
      bench::Field(kQty, "Qty", kDataTypeInteger), bench::Field(kNote, "Note", kDataTypeBlob, 0, kSubTypeMemo)};
  TZODAVEIndexDefinitions indexes{};
  indexes[0].KeyUnique = true;
  indexes[0].KeyFields[0] = kID;
  TZODAVECursor& creator = TZODAVECursor::Create(database);
  creator.SetTableName(name);
  creator.SetExclusive(true);
  creator.CreateTable(0, 1, 0, false, "", "", 4096, 256, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
  creator.Destroy();
}

void Fill(TZODAVECursor& cursor, const Rows& rows) {
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()));
  uint8_t value[kNameLength + 8];
  for (int32_t i = 0; i < kRows; ++i) {
    const auto at = static_cast<std::size_t>(i);
    cursor.InitRecord(record.data());
    PutLittleEndian<int32_t>(value, i + 1);
    cursor.PutField(kID, record.data(), value);
    std::memset(value, 0, sizeof(value));
    std::memcpy(value, rows.names[at].data(), kNameLength);
    cursor.PutField(kName, record.data(), value);
    PutLittleEndian<int32_t>(value, rows.qty[at]);
    cursor.PutField(kQty, record.data(), value);
    cursor.OpenBlob(kNote, record.data(), kBlobOpenReadWrite, false, false);
    cursor.PutBlob(kNote, record.data(), 0, reinterpret_cast<const uint8_t*>(rows.notes[at].data()),
                   static_cast<int32_t>(rows.notes[at].size()), false);
    cursor.AppendRecord(record.data(), /*refresh_filter=*/false);
    cursor.FreeBlob(kNote, record.data(), false, false);
  }
}

struct Figures {
  double save = 0;
  double load = 0;
  double copy = 0;
  int64_t stream_bytes = 0;
};

void RunOurs(const Rows& rows, Figures& figures) {
  TZODAVEEngineManager engine;
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  bench::GiveCachesRoom(engine);
  engine.Settings().MaxBlobBufferCount = 1u << 20;
  engine.Settings().MaxBlobBufferSize = 1u << 30;
  TZODAVESessionManager& session = engine.StartSession();
  TZODAVEDatabaseManager& database = session.OpenDatabase("Memory", "Bench", false);
  CreateTable(database, "source");
  CreateTable(database, "target");
  std::vector<uint8_t> stream;
  {
    OpenCursor source(database, "source", /*exclusive=*/true);
    Fill(*source, rows);
    source->ForceRefresh();
    const auto start = std::chrono::steady_clock::now();
    source->SaveToStream(stream, TZODAVECursor::kStreamValues, false);
    figures.save = SecondsSince(start);
  }
  figures.stream_bytes = static_cast<int64_t>(stream.size());
  {
    OpenCursor target(database, "target", /*exclusive=*/true);
    const auto start = std::chrono::steady_clock::now();
    target->LoadFromStream(stream.data(), static_cast<int32_t>(stream.size()), TZODAVECursor::kStreamValues, false,
                           false);
    figures.load = SecondsSince(start);
    if (target->TotalRecordCount() != kRows) throw std::runtime_error("the engine's load lost rows");
  }
  session.CloseDatabase(database);
}

void RunSqlite(const Rows& rows, Figures& figures) {
  sqlite3* raw = nullptr;
  if (sqlite3_open(":memory:", &raw) != SQLITE_OK) throw std::runtime_error("cannot open a SQLite database");
  const SqliteDatabase db(raw, sqlite3_close);
  CheckSqlite(sqlite3_exec(db.get(),
                           "ATTACH DATABASE ':memory:' AS copy; "
                           "CREATE TABLE main.t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, note TEXT); "
                           "CREATE TABLE copy.t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, note TEXT);",
                           nullptr, nullptr, nullptr),
              db.get());
  CheckSqlite(sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr), db.get());
  {
    const SqliteStatement insert = PrepareSqlite(db.get(), "INSERT INTO main.t VALUES (?, ?, ?, ?)");
    for (int32_t i = 0; i < kRows; ++i) {
      const auto at = static_cast<std::size_t>(i);
      sqlite3_bind_int(insert.get(), 1, i + 1);
      sqlite3_bind_text(insert.get(), 2, rows.names[at].data(), kNameLength, SQLITE_STATIC);
      sqlite3_bind_int(insert.get(), 3, rows.qty[at]);
      sqlite3_bind_text(insert.get(), 4, rows.notes[at].data(), static_cast<int>(rows.notes[at].size()),
                        SQLITE_STATIC);
      CheckSqlite(sqlite3_step(insert.get()), db.get());
      sqlite3_reset(insert.get());
    }
  }
  CheckSqlite(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), db.get());
  const auto start = std::chrono::steady_clock::now();
  CheckSqlite(sqlite3_exec(db.get(), "INSERT INTO copy.t SELECT * FROM main.t", nullptr, nullptr, nullptr),
              db.get());
  figures.copy = SecondsSince(start);
  const SqliteStatement count = PrepareSqlite(db.get(), "SELECT count(*) FROM copy.t");
  CheckSqlite(sqlite3_step(count.get()), db.get());
  if (sqlite3_column_int(count.get(), 0) != kRows) throw std::runtime_error("SQLite's copy lost rows");
}

void BM_TableStreamMode0(benchmark::State& state) {
  const Rows rows = MakeRows();
  Figures figures;
  for (auto _ : state) {
    RunOurs(rows, figures);
    RunSqlite(rows, figures);
  }
  const double megabytes = static_cast<double>(figures.stream_bytes) / 1e6;
  state.counters["stream_MB"] = megabytes;
  state.counters["engine_save_MB_s"] = megabytes / figures.save;
  state.counters["engine_load_MB_s"] = megabytes / figures.load;
  state.counters["sqlite_copy_MB_s"] = megabytes / figures.copy;
  state.counters["stream_time_ratio"] = (figures.save + figures.load) / figures.copy;
}

}  // namespace
}  // namespace orvelle::db

BENCHMARK(orvelle::db::BM_TableStreamMode0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
