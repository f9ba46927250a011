// The table of the record path's and the filters' benchmarks, on both sides:
//   ours    ID integer auto-increment (primary index), Name string of 24 (unique index "ByName"), Qty integer
//           (non-unique index "ByQty"), Price float (no index); locale 0, 4,096-byte index pages.
//   SQLite  t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL), a unique index on name, an index on qty.
// Row values live in RowValues, made before any clock starts; the loaders put them into the record buffer
// (PutField) or bind them (sqlite3_bind_*) row by row, so callers may time them. Benchmarks run without the test
// library: failures raise std::runtime_error (SQLite's) or the engine's errors.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db::bench {

constexpr int32_t kNameLength = 24;
constexpr uint16_t kId = 1;
constexpr uint16_t kName = 2;
constexpr uint16_t kQty = 3;
constexpr uint16_t kPrice = 4;

// Row i's values at index i; rows get IDs (rowids) 1, 2, ... in this order.
struct RowValues {
  std::vector<std::string> names;  // Distinct, kNameLength ASCII bytes each.
  std::vector<int32_t> qty;
  std::vector<double> price;
};

// `count` distinct random names of [a-z0-9], drawn from `random`.
inline std::vector<std::string> MakeNames(std::mt19937_64& random, int32_t count) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  seen.reserve(static_cast<size_t>(count));
  while (static_cast<int32_t>(names.size()) < count) {
    std::string name(kNameLength, ' ');
    for (char& c : name) c = kAlphabet[random() % (sizeof(kAlphabet) - 1)];
    if (seen.insert(name).second) names.push_back(std::move(name));
  }
  return names;
}

// --- Ours ---

inline TZODAVEFieldDefinition Field(uint16_t num, const char* name, uint8_t type, uint16_t length = 0,
                                    uint8_t sub_type = kSubTypeNone) {
  TZODAVEFieldDefinition field;
  field.FieldNum = num;
  field.FieldName = name;
  field.DataType = type;
  field.SubType = sub_type;
  field.Length = length;
  return field;
}

// Room for the whole table in the engine's caches, as SQLite's cache holds its whole file. A closed table keeps its
// caches for its next open (KeepClosedTableCaches) unless ORVELLE_BENCH_FREE_CLOSED_CACHES is set to 1, which
// measures how each statement did when it read its tables anew.
inline void GiveCachesRoom(TZODAVEEngineManager& engine) {
  engine.Settings().MaxDataBufferCount = 1u << 20;
  engine.Settings().MaxDataBufferSize = 1u << 30;
  engine.Settings().MaxIndexBufferCount = 1u << 20;
  engine.Settings().MaxIndexBufferSize = 1u << 30;
  const char* free_closed = std::getenv("ORVELLE_BENCH_FREE_CLOSED_CACHES");
  engine.Settings().KeepClosedTableCaches = free_closed == nullptr || std::string_view(free_closed) != "1";
}

// Creates the table `name` in the database (empty).
inline void CreateRowsTable(TZODAVEDatabaseManager& database, const char* name) {
  std::vector<TZODAVEFieldDefinition> fields{Field(kId, "ID", kDataTypeInteger, 0, kSubTypeAutoInc),
                                             Field(kName, "Name", kDataTypeString, kNameLength),
                                             Field(kQty, "Qty", kDataTypeInteger),
                                             Field(kPrice, "Price", kDataTypeFloat)};
  TZODAVEIndexDefinitions indexes{};
  indexes[0].KeyUnique = true;
  indexes[0].KeyFields[0] = kId;
  indexes[1].IndexName = "ByName";
  indexes[1].KeyUnique = true;
  indexes[1].KeyFields[0] = kName;
  indexes[2].IndexName = "ByQty";
  indexes[2].KeyFields[0] = kQty;
  TZODAVECursor& creator = TZODAVECursor::Create(database);
  creator.SetTableName(name);
  creator.SetExclusive(true);
  creator.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields, 2, indexes, false);
  creator.Destroy();
}

// A cursor on `table` of the database, open; destroyed with the holder.
class OpenCursor {
 public:
  OpenCursor(TZODAVEDatabaseManager& database, const char* table, bool exclusive)
      : cursor_(TZODAVECursor::Create(database)) {
    cursor_.SetTableName(table);
    cursor_.SetExclusive(exclusive);
    cursor_.OpenCursor();
  }
  ~OpenCursor() { cursor_.Destroy(); }
  OpenCursor(const OpenCursor&) = delete;
  OpenCursor& operator=(const OpenCursor&) = delete;
  TZODAVECursor& operator*() const { return cursor_; }
  TZODAVECursor* operator->() const { return &cursor_; }

 private:
  TZODAVECursor& cursor_;
};

// Appends row `at` of `rows` through the cursor from `record` (RecordSize() bytes, initialised here; ID left null:
// auto-increment).
inline void AppendRow(TZODAVECursor& cursor, const RowValues& rows, size_t at, std::vector<uint8_t>& record) {
  uint8_t value[kNameLength + 8];
  cursor.InitRecord(record.data());
  std::memset(value, 0, sizeof(value));
  std::memcpy(value, rows.names[at].data(), kNameLength);
  cursor.PutField(kName, record.data(), value);
  PutLittleEndian<int32_t>(value, rows.qty[at]);
  cursor.PutField(kQty, record.data(), value);
  PutLittleEndianDouble(value, rows.price[at]);
  cursor.PutField(kPrice, record.data(), value);
  cursor.AppendRecord(record.data(), /*refresh_filter=*/false, /*set_record_hash=*/true,
                      /*skip_key_checks=*/false, /*skip_auto_inc=*/false, /*copy_record_no=*/false);
}

// Appends rows [0, count) through the cursor, each from a fresh record buffer (ID left null: auto-increment).
inline void AppendRows(TZODAVECursor& cursor, const RowValues& rows, int32_t count) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  for (int32_t i = 0; i < count; ++i) AppendRow(cursor, rows, static_cast<size_t>(i), record);
}

// --- SQLite ---

using SqliteDatabase = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

constexpr const char* kSqliteSchema =
    "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL); "
    "CREATE UNIQUE INDEX t_name ON t(name); CREATE INDEX t_qty ON t(qty);";

// Raises SQLite's message unless result is OK, DONE or ROW.
inline void CheckSqlite(int result, sqlite3* db) {
  if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
}

inline SqliteStatement PrepareSqlite(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  CheckSqlite(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db);
  return SqliteStatement(statement, sqlite3_finalize);
}

// A file database with `schema` (the table's, unless given), neither syncing nor limiting its cache below 2 GB;
// `exclusive`: the connection holds the file as our exclusive table does.
inline SqliteDatabase OpenSqlite(const std::string& path, bool exclusive, const char* schema = kSqliteSchema) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open a SQLite database");
  SqliteDatabase owner(db, sqlite3_close);
  const std::string pragmas = std::string("PRAGMA page_size=4096; PRAGMA synchronous=OFF; PRAGMA cache_size=-2000000;") +
                              (exclusive ? " PRAGMA locking_mode=EXCLUSIVE;" : "");
  CheckSqlite(sqlite3_exec(db, (pragmas + schema).c_str(), nullptr, nullptr, nullptr), db);
  return owner;
}

// Inserts rows [0, count) in the connection's current transaction (or autocommit).
inline void InsertSqliteRows(sqlite3* db, const RowValues& rows, int32_t count) {
  const SqliteStatement insert = PrepareSqlite(db, "INSERT INTO t(name, qty, price) VALUES (?, ?, ?)");
  for (int32_t i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(i);
    sqlite3_bind_text(insert.get(), 1, rows.names[at].data(), kNameLength, SQLITE_STATIC);
    sqlite3_bind_int(insert.get(), 2, rows.qty[at]);
    sqlite3_bind_double(insert.get(), 3, rows.price[at]);
    CheckSqlite(sqlite3_step(insert.get()), db);
    sqlite3_reset(insert.get());
  }
}

}  // namespace orvelle::db::bench
