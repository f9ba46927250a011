// The table big of the statement benchmarks, loaded alike into both engines: big (k INTEGER primary key, i INTEGER
// indexed, s VARCHAR(20), f FLOAT) with rows k = 0 .. rows - 1, i = k * 7 mod rows (so every i is unique), s =
// "row <k>", f = k mod 1000; beside it, empty tables of the same columns and indexes. Both databases live in files
// of one temporary folder; sqlite keeps its rollback journal in memory and does not sync (synchronous=OFF), ours
// commits without FLUSH. Benchmarks run without the test library: failures raise std::runtime_error or the engine's
// errors.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/bench/rows_table.h"
#include "db/engine/bench/scratch_dir.h"
#include "db/sql/bench/statement_bench.h"
#include "db/sql/statement/statement_host.h"

namespace orvelle::db::bench {

constexpr const char* kBigColumns =
    "(k INTEGER NOT NULL, i INTEGER NOT NULL, s VARCHAR(20), f FLOAT, PRIMARY KEY (k))";

inline std::string BigText(int64_t k) { return "row " + std::to_string(k); }
inline int32_t BigIValue(int64_t k, int64_t rows) { return static_cast<int32_t>(k * 7 % rows); }
inline double BigFValue(int64_t k) { return static_cast<double>(k % 1000); }

// Both databases. Declared in this order so that sqlite closes first and the folder goes last.
struct BigTables {
  explicit BigTables(int64_t table_rows) : rows(table_rows) {}
  ScratchDir folder;
  std::unique_ptr<TStatementHost> ours;
  SqliteDatabase sqlite{nullptr, sqlite3_close};
  int64_t rows;
};

// Binds row k of a table of `rows` rows to sqlite's INSERT of the four columns and steps it.
inline void InsertSqliteBigRow(sqlite3_stmt* insert, int64_t k, int64_t rows) {
  sqlite3_bind_int64(insert, 1, k);
  sqlite3_bind_int64(insert, 2, BigIValue(k, rows));
  const std::string text = BigText(k);
  sqlite3_bind_text(insert, 3, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  sqlite3_bind_double(insert, 4, BigFValue(k));
  SqliteRows(insert);
}

// Row k of a table of `rows` rows as our INSERT's four parameters.
inline const TZODAVEParamSet& OurBigRow(TParams& params, int64_t k, int64_t rows) {
  params.Clear();
  return params.Integer(static_cast<int32_t>(k)).Integer(BigIValue(k, rows)).String(BigText(k)).Float(BigFValue(k))
      .Set();
}

// Creates the tables (big and the others named) with their index on i in our database.
inline void CreateOurBigTables(TStatementHost& host, const std::vector<std::string>& tables) {
  for (const std::string& table : tables) {
    TOurStatement(host.Database(), "CREATE TABLE " + table + " " + kBigColumns).Execute({});
    TOurStatement(host.Database(), "CREATE INDEX " + table + "_i ON " + table + " (i)").Execute({});
  }
}

// sqlite's schema of the same tables, after its journal setting.
inline std::string SqliteBigSchema(const std::vector<std::string>& tables) {
  std::string schema = "PRAGMA journal_mode=MEMORY;";
  for (const std::string& table : tables) {
    schema += "CREATE TABLE " + table + " " + kBigColumns + "; CREATE INDEX " + table + "_i ON " + table + " (i);";
  }
  return schema;
}

// Fills our empty big with `rows` rows in one transaction.
inline void LoadOurBig(TStatementHost& host, int64_t rows) {
  TOurStatement insert(host.Database(), "INSERT INTO big VALUES (?, ?, ?, ?)");
  TOurStatement(host.Database(), "START TRANSACTION").Execute({});
  TParams params;
  for (int64_t k = 0; k < rows; ++k) insert.Execute(OurBigRow(params, k, rows));
  TOurStatement(host.Database(), "COMMIT").Execute({});
}

// Fills sqlite's empty big with `rows` rows in one transaction.
inline void LoadSqliteBig(sqlite3* db, int64_t rows) {
  const SqliteStatement insert = PrepareSqlite(db, "INSERT INTO big VALUES (?, ?, ?, ?)");
  ExecSqlite(db, "BEGIN");
  for (int64_t k = 0; k < rows; ++k) InsertSqliteBigRow(insert.get(), k, rows);
  ExecSqlite(db, "COMMIT");
}

// Both databases with big of `rows` rows (loaded in one transaction on each side) and the empty tables `empty`.
inline std::unique_ptr<BigTables> LoadBigTables(int64_t rows, const std::vector<std::string>& empty) {
  auto s = std::make_unique<BigTables>(rows);
  s->ours = std::make_unique<TStatementHost>("Bench", s->folder.Path());
  // Both sides cache their whole files: sqlite's cache_size is 2 GB (OpenSqlite).
  GiveCachesRoom(s->ours->Database().Engine());
  std::vector<std::string> tables = {"big"};
  tables.insert(tables.end(), empty.begin(), empty.end());
  CreateOurBigTables(*s->ours, tables);
  s->sqlite = OpenSqlite(s->folder.File("sqlite.db"), /*exclusive=*/false, SqliteBigSchema(tables).c_str());
  LoadOurBig(*s->ours, rows);
  LoadSqliteBig(s->sqlite.get(), rows);
  return s;
}

}  // namespace orvelle::db::bench
