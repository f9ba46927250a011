// The order tables of the SQL benchmarks that read many rows (joins, grouping, DISTINCT, merges, IN sub-queries),
// built alike in our engine and in sqlite3: both databases live in files of one temporary folder and neither forces
// its writes to disk. The order lines are the table size a benchmark runs at (statement_bench.h's TableSizes:
// 10,000 and 100,000, 1,000,000 as well with ORVELLE_SQL_BENCH_1M=1, or ORVELLE_SQL_BENCH_ROWS alone); the other
// tables scale with them (each at least one row). Every value is an integer computed from the row number k (0-based):
//   lines  (id primary key, item INTEGER indexed, qty INTEGER, part INTEGER)  rows         item = k * 7 mod items,
//                                                                                          qty = k mod 9 + 1,
//                                                                                          part = k mod 1000
//   items  (id primary key, grp INTEGER, price INTEGER, cat INTEGER)         rows / 100   grp = k mod 100,
//                                                                                          cat = k mod 1000
//   big    (id primary key, mid INTEGER indexed, v INTEGER)                  rows / 10    mid = k mod mids
//   mids   (id primary key, small INTEGER indexed)                           rows / 100   small = k mod smalls
//   smalls (id primary key, tag INTEGER)                                     rows / 1000  tag = k mod 100
//   plain  (id INTEGER, tag INTEGER), smalls' rows without any index
// Benchmarks run without the test library: failures raise std::runtime_error or the engine's errors.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/bench/rows_table.h"
#include "db/engine/bench/scratch_dir.h"
#include "db/sql/bench/statement_bench.h"
#include "db/sql/statement/statement_host.h"

namespace orvelle::db::bench {

// One table of both engines: its columns (all integers), its extra indexes and the values of its row k (0-based),
// computed from k and the number of order lines.
struct OrderTableShape {
  const char* name;
  const char* columns;
  std::vector<std::string> indexes;  // Indexed columns, one index each, named <table>_<column>.
  int64_t rows;
  std::vector<int64_t> (*row)(int64_t k, int64_t lines);
};

inline int64_t OrderItems(int64_t lines) { return std::max<int64_t>(lines / 100, 1); }
inline int64_t OrderBigs(int64_t lines) { return std::max<int64_t>(lines / 10, 1); }
inline int64_t OrderMids(int64_t lines) { return std::max<int64_t>(lines / 100, 1); }
inline int64_t OrderSmalls(int64_t lines) { return std::max<int64_t>(lines / 1000, 1); }

inline std::vector<int64_t> OrderLineRow(int64_t k, int64_t lines) {
  return {k, k * 7 % OrderItems(lines), k % 9 + 1, k % 1000};
}
inline std::vector<int64_t> OrderItemRow(int64_t k, int64_t) { return {k, k % 100, k % 50 * 100 + 99, k % 1000}; }
inline std::vector<int64_t> OrderBigRow(int64_t k, int64_t lines) { return {k, k % OrderMids(lines), k % 1000}; }
inline std::vector<int64_t> OrderMidRow(int64_t k, int64_t lines) { return {k, k % OrderSmalls(lines)}; }
inline std::vector<int64_t> OrderSmallRow(int64_t k, int64_t) { return {k, k % 100}; }

inline std::vector<OrderTableShape> OrderTableShapes(int64_t lines) {
  return {
      {"lines",
       "(id INTEGER NOT NULL, item INTEGER NOT NULL, qty INTEGER NOT NULL, part INTEGER NOT NULL, PRIMARY KEY (id))",
       {"item"}, lines, OrderLineRow},
      {"items",
       "(id INTEGER NOT NULL, grp INTEGER NOT NULL, price INTEGER NOT NULL, cat INTEGER NOT NULL, PRIMARY KEY (id))",
       {}, OrderItems(lines), OrderItemRow},
      {"big", "(id INTEGER NOT NULL, mid INTEGER NOT NULL, v INTEGER NOT NULL, PRIMARY KEY (id))", {"mid"},
       OrderBigs(lines), OrderBigRow},
      {"mids", "(id INTEGER NOT NULL, small INTEGER NOT NULL, PRIMARY KEY (id))", {"small"}, OrderMids(lines),
       OrderMidRow},
      {"smalls", "(id INTEGER NOT NULL, tag INTEGER NOT NULL, PRIMARY KEY (id))", {}, OrderSmalls(lines),
       OrderSmallRow},
      {"plain", "(id INTEGER NOT NULL, tag INTEGER NOT NULL)", {}, OrderSmalls(lines), OrderSmallRow},
  };
}

// Both databases. Declared in this order so that sqlite closes first and the folder goes last.
struct OrderTables {
  explicit OrderTables(int64_t order_lines) : lines(order_lines) {}
  ScratchDir folder;
  std::unique_ptr<TStatementHost> ours;
  SqliteDatabase sqlite{nullptr, sqlite3_close};
  int64_t lines;

  // Runs a statement without result rows (a definition) in both engines.
  void ExecuteBoth(const std::string& sql) {
    TOurStatement(ours->Database(), sql).Execute({});
    ExecSqlite(sqlite.get(), sql);
  }
};

// Both databases with `lines` order lines and the tables named in `names` (every table when empty) and their rows.
inline std::unique_ptr<OrderTables> LoadOrderTables(int64_t lines, const std::vector<std::string>& names) {
  auto s = std::make_unique<OrderTables>(lines);
  s->ours = std::make_unique<TStatementHost>("Bench", s->folder.Path());
  // Both sides cache their whole files: sqlite's cache_size is 2 GB (OpenSqlite).
  GiveCachesRoom(s->ours->Database().Engine());
  s->sqlite = OpenSqlite(s->folder.File("sqlite.db"), /*exclusive=*/false, "PRAGMA journal_mode=MEMORY;");
  sqlite3* raw = s->sqlite.get();
  for (const OrderTableShape& shape : OrderTableShapes(s->lines)) {
    if (!names.empty() && std::find(names.begin(), names.end(), shape.name) == names.end()) continue;
    s->ExecuteBoth(std::string("CREATE TABLE ") + shape.name + " " + shape.columns);
    for (const std::string& column : shape.indexes) {
      s->ExecuteBoth(std::string("CREATE INDEX ") + shape.name + "_" + column + " ON " + shape.name + " (" + column +
                     ")");
    }
    const std::size_t width = shape.row(0, s->lines).size();
    std::string insert = "INSERT INTO " + std::string(shape.name) + " VALUES (?";
    for (std::size_t n = 1; n < width; ++n) insert += ", ?";
    insert += ")";
    TOurStatement ours(s->ours->Database(), insert);
    const SqliteStatement lite = PrepareSqlite(raw, insert.c_str());
    ExecSqlite(raw, "BEGIN");
    TParams params;
    for (int64_t k = 0; k < shape.rows; ++k) {
      const std::vector<int64_t> values = shape.row(k, s->lines);
      params.Clear();
      for (std::size_t n = 0; n < width; ++n) {
        params.Integer(static_cast<int32_t>(values[n]));
        sqlite3_bind_int64(lite.get(), static_cast<int>(n + 1), values[n]);
      }
      ours.Execute(params.Set());
      SqliteRows(lite.get());
    }
    ExecSqlite(raw, "COMMIT");
  }
  return s;
}

}  // namespace orvelle::db::bench
