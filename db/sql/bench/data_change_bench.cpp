// Data changes against sqlite3, in the same run, on the same rows, at the same durability and with the same
// transaction size. Both databases live in files of one temporary folder, sqlite's rollback journal in memory. By
// default neither forces its writes to disk (ours commits without FLUSH; sqlite runs with synchronous=OFF);
// ORVELLE_SQL_BENCH_FLUSH=1 makes every commit reach the disk on both sides (ours COMMIT ... FLUSH, sqlite
// synchronous=FULL). A statement's rows are committed in transactions of ORVELLE_SQL_BENCH_COMMIT_ROWS rows: ours
// through COMMIT INTERVAL n, sqlite by running the same change over consecutive slices of n rows, each slice in a
// transaction of its own. 0 (the default) is one transaction for the whole statement on both sides.
//
// The table: big of big_table.h at each of the sizes of statement_bench.h's TableSizes (10,000 and 100,000 rows;
// 1,000,000 with ORVELLE_SQL_BENCH_1M=1), and the empty tables copied and loaded with the same columns and indexes. At each
// size the benchmarks run in this order, each on what the one before left (a repetition deletes the next tenth and
// copies into copied emptied again):
//   update   UPDATE big SET f = f + 1, s = 'changed' WHERE i BETWEEN a AND b, a tenth of the rows   goal 2x sqlite
//   delete   DELETE FROM big WHERE i BETWEEN c AND d, another tenth                              goal 2x
//   copy     INSERT INTO copied SELECT * FROM big, every row left                                goal 2x
//   bulk     INSERT INTO loaded VALUES (?, ?, ?, ?), as many rows as big had, into the emptied table
//            loaded, all of them in one transaction                                            goal 2x
//   single   INSERT INTO big VALUES (?, ?, ?, ?), a tenth of the table's rows with keys after the last,
//            each statement committed on its own (sqlite in autocommit; not with FLUSH)        goal 2x
//   memo     INSERT INTO notes VALUES (?, ?), as many rows as single, into a table of a key and a memo of 600
//            bytes (sqlite: TEXT), each statement committed on its own (not with FLUSH)        goal 2x
// Counters: rows per second of each side, ratio (sqlite's time over ours: above 1, we are faster), times_sqlite
// (ours over sqlite's) beside goal_times, goal_met, each side's CPU seconds (ours_cpu_s, sqlite_cpu_s) with their
// quotient times_sqlite_cpu beside the same goal, and the rows changed, which must be the same on both sides.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "db/engine/bench/rows_table.h"
#include "db/sql/bench/big_table.h"
#include "db/sql/bench/statement_bench.h"
#include "db/sql/statement/statement_host.h"

namespace orvelle::db {
namespace {

using bench::Time;
using bench::Timed;
using bench::SqliteRows;
using bench::TOurStatement;

int64_t Setting(const char* name, int64_t fallback, int64_t least) {
  const char* text = std::getenv(name);
  const int64_t value = text != nullptr ? std::atoll(text) : fallback;
  return std::max(value, least);
}

int64_t CommitRows() { return Setting("ORVELLE_SQL_BENCH_COMMIT_ROWS", 0, 0); }
bool Flush() { return Setting("ORVELLE_SQL_BENCH_FLUSH", 0, 0) != 0; }

struct Sides {
  std::unique_ptr<bench::BigTables> tables;
  int64_t commit_rows = CommitRows();
  bool flush = Flush();
  int64_t deletes = 0;  // DELETE runs so far: each deletes the next tenth, so that a repetition finds rows.
  int64_t appended = 0;  // Rows the single INSERTs added to big so far: a repetition's keys follow them.
  int64_t noted = -1;    // Rows the memo INSERTs added to notes so far; -1 until notes is made.
  int64_t rows() const { return tables->rows; }
};

// The loaded databases of the size last asked for, made by the first benchmark of that size and freed by the first
// of the next size, or by main before the engine's process-wide state goes.
std::unique_ptr<Sides>& Holder() {
  static std::unique_ptr<Sides> sides;
  return sides;
}

// Both databases with the table big of `rows` rows, and the empty table copied.
Sides& Loaded(int64_t rows) {
  std::unique_ptr<Sides>& sides = Holder();
  if (sides && sides->rows() == rows) return *sides;
  sides.reset();
  sides = std::make_unique<Sides>();
  sides->tables = bench::LoadBigTables(rows, {"copied", "loaded"});
  if (sides->flush) bench::ExecSqlite(sides->tables->sqlite.get(), "PRAGMA synchronous=FULL");
  return *sides;
}

// Our statement's COMMIT clause for the transaction size.
std::string CommitClause(const Sides& s) {
  return " COMMIT INTERVAL " + std::to_string(s.commit_rows) + (s.flush ? " FLUSH" : "");
}

// Runs sqlite's change of the i values [low, low + count) slice by slice, each slice in its own transaction; the
// rows changed.
int64_t SqliteOverRange(const Sides& s, const char* sql, int64_t low, int64_t count) {
  sqlite3* raw = s.tables->sqlite.get();
  const bench::SqliteStatement statement = bench::PrepareSqlite(raw, sql);
  const int64_t slice = s.commit_rows > 0 ? s.commit_rows : count;
  int64_t changed = 0;
  for (int64_t from = low; from < low + count; from += slice) {
    bench::ExecSqlite(raw, "BEGIN");
    sqlite3_bind_int64(statement.get(), 1, from);
    sqlite3_bind_int64(statement.get(), 2, std::min(from + slice, low + count) - 1);
    SqliteRows(statement.get());
    changed += sqlite3_changes(raw);
    bench::ExecSqlite(raw, "COMMIT");
  }
  return changed;
}

void Report(benchmark::State& state, const Sides& s, int64_t ours_rows, int64_t sqlite_rows, const Timed& ours,
            const Timed& sqlite) {
  if (ours_rows != sqlite_rows) state.SkipWithError("the rows changed differ");
  state.counters["ours_rows_per_s"] = static_cast<double>(ours_rows) / ours.elapsed;
  state.counters["sqlite_rows_per_s"] = static_cast<double>(sqlite_rows) / sqlite.elapsed;
  state.counters["rows_changed"] = static_cast<double>(ours_rows);
  state.counters["table_rows"] = static_cast<double>(s.rows());
  state.counters["commit_rows"] = static_cast<double>(s.commit_rows);
  state.counters["flush"] = s.flush ? 1 : 0;
  bench::ReportGoal(state, ours.elapsed, sqlite.elapsed, /*goal_times=*/2);
  state.counters["ours_cpu_s"] = ours.cpu;
  state.counters["sqlite_cpu_s"] = sqlite.cpu;
  state.counters["times_sqlite_cpu"] = ours.cpu / sqlite.cpu;
}

// UPDATE or DELETE of a tenth of the rows, chosen by a range of the index on i that starts at start_tenth tenths.
void RangeChange(benchmark::State& state, int64_t rows, const std::string& ours_head, const char* sqlite_sql,
                 const std::function<int64_t(Sides&)>& start_tenth) {
  Sides& s = Loaded(rows);
  const int64_t count = s.rows() / 10;
  for (auto _ : state) {
    const int64_t low = s.rows() * start_tenth(s) / 10;
    TOurStatement ours(s.tables->ours->Database(), ours_head + " WHERE i BETWEEN " + std::to_string(low) + " AND " +
                                               std::to_string(low + count - 1) + CommitClause(s));
    int64_t ours_rows = 0, sqlite_rows = 0;
    const Timed ours_time = Time([&] {
      ours.Execute({});
      ours_rows = ours.RowsAffected();
    });
    const Timed sqlite_time = Time([&] { sqlite_rows = SqliteOverRange(s, sqlite_sql, low, count); });
    Report(state, s, ours_rows, sqlite_rows, ours_time, sqlite_time);
  }
}

void UpdateIndexedRange(benchmark::State& state, int64_t rows) {
  RangeChange(state, rows, "UPDATE big SET f = f + 1, s = 'changed'",
              "UPDATE big SET f = f + 1, s = 'changed' WHERE i BETWEEN ? AND ?", [](Sides&) { return 1; });
}

void DeleteIndexedRange(benchmark::State& state, int64_t rows) {
  // Tenths 5 to 9, then 2 to 4 (the update's tenth stays); a ninth run finds nothing left to delete.
  RangeChange(state, rows, "DELETE FROM big", "DELETE FROM big WHERE i BETWEEN ? AND ?",
              [](Sides& s) { return 2 + (3 + s.deletes++) % 8; });
}

void InsertSelectAll(benchmark::State& state, int64_t rows) {
  Sides& s = Loaded(rows);
  for (auto _ : state) {
    // A repetition copies into an empty table again.
    TOurStatement(s.tables->ours->Database(), "EMPTY TABLE copied").Execute({});
    bench::ExecSqlite(s.tables->sqlite.get(), "DELETE FROM copied");
    TOurStatement ours(s.tables->ours->Database(), "INSERT INTO copied SELECT * FROM big" + CommitClause(s));
    int64_t ours_rows = 0, sqlite_rows = 0;
    const Timed ours_time = Time([&] {
      ours.Execute({});
      ours_rows = ours.RowsAffected();
    });
    // sqlite copies slices of commit_rows rows in key order, each in its own transaction.
    const Timed sqlite_time = Time([&] {
      sqlite3* raw = s.tables->sqlite.get();
      const bench::SqliteStatement slice =
          bench::PrepareSqlite(raw, "INSERT INTO copied SELECT * FROM big WHERE k > ? ORDER BY k LIMIT ?");
      const int64_t limit = s.commit_rows > 0 ? s.commit_rows : -1;
      int64_t last = -1;
      for (;;) {
        bench::ExecSqlite(raw, "BEGIN");
        sqlite3_bind_int64(slice.get(), 1, last);
        sqlite3_bind_int64(slice.get(), 2, limit);
        SqliteRows(slice.get());
        const int64_t changed = sqlite3_changes(raw);
        bench::ExecSqlite(raw, "COMMIT");
        sqlite_rows += changed;
        if (changed == 0 || limit < 0) break;
        last = sqlite3_last_insert_rowid(raw);
      }
    });
    Report(state, s, ours_rows, sqlite_rows, ours_time, sqlite_time);
  }
}

// Prepared INSERTs of big's rows k in [first, first + count) into `table` on both sides, each statement on its own
// (in_transaction false: committed by itself, sqlite in autocommit) or all of them in one transaction.
void ParameterisedInserts(benchmark::State& state, Sides& s, const std::string& table, int64_t first, int64_t count,
                          bool in_transaction) {
  const std::string sql = "INSERT INTO " + table + " VALUES (?, ?, ?, ?)";
  TOurStatement ours(s.tables->ours->Database(), sql);
  sqlite3* raw = s.tables->sqlite.get();
  const bench::SqliteStatement lite = bench::PrepareSqlite(raw, sql.c_str());
  bench::TParams params;
  int64_t ours_rows = 0, sqlite_rows = 0;
  const Timed ours_time = Time([&] {
    if (in_transaction) TOurStatement(s.tables->ours->Database(), "START TRANSACTION").Execute({});
    for (int64_t k = first; k < first + count; ++k) {
      ours.Execute(bench::OurBigRow(params, k, s.rows()));
      ours_rows += ours.RowsAffected();
    }
    if (in_transaction) {
      TOurStatement(s.tables->ours->Database(), std::string("COMMIT") + (s.flush ? " FLUSH" : "")).Execute({});
    }
  });
  const Timed sqlite_time = Time([&] {
    if (in_transaction) bench::ExecSqlite(raw, "BEGIN");
    for (int64_t k = first; k < first + count; ++k) {
      bench::InsertSqliteBigRow(lite.get(), k, s.rows());
      sqlite_rows += sqlite3_changes(raw);
    }
    if (in_transaction) bench::ExecSqlite(raw, "COMMIT");
  });
  Report(state, s, ours_rows, sqlite_rows, ours_time, sqlite_time);
}

void BulkInsertTransaction(benchmark::State& state, int64_t rows) {
  Sides& s = Loaded(rows);
  for (auto _ : state) {
    // A repetition loads an empty table again.
    TOurStatement(s.tables->ours->Database(), "EMPTY TABLE loaded").Execute({});
    bench::ExecSqlite(s.tables->sqlite.get(), "DELETE FROM loaded");
    ParameterisedInserts(state, s, "loaded", 0, s.rows(), /*in_transaction=*/true);
  }
}

void AutocommitInserts(benchmark::State& state, int64_t rows) {
  Sides& s = Loaded(rows);
  for (auto _ : state) {
    // Our single INSERT has no clause that forces its commit to disk: the sides would not be alike.
    if (s.flush) {
      state.SkipWithError("the single INSERTs run without ORVELLE_SQL_BENCH_FLUSH only");
      break;
    }
    const int64_t count = s.rows() / 10;
    ParameterisedInserts(state, s, "big", s.rows() + s.appended, count, /*in_transaction=*/false);
    s.appended += count;
  }
}

// A key and a memo of two BLOB blocks or so: each INSERT writes a record and its chain.
void AutocommitMemoInserts(benchmark::State& state, int64_t rows) {
  Sides& s = Loaded(rows);
  sqlite3* raw = s.tables->sqlite.get();
  if (s.noted < 0) {
    TOurStatement(s.tables->ours->Database(), "CREATE TABLE notes (k INTEGER NOT NULL, m MEMO, PRIMARY KEY (k))")
        .Execute({});
    bench::ExecSqlite(raw, "CREATE TABLE notes (k INTEGER NOT NULL, m TEXT, PRIMARY KEY (k))");
    s.noted = 0;
  }
  const std::string memo(600, 'm');
  const char* sql = "INSERT INTO notes VALUES (?, ?)";
  TOurStatement ours(s.tables->ours->Database(), sql);
  const bench::SqliteStatement lite = bench::PrepareSqlite(raw, sql);
  bench::TParams params;
  for (auto _ : state) {
    if (s.flush) {
      state.SkipWithError("the single INSERTs run without ORVELLE_SQL_BENCH_FLUSH only");
      break;
    }
    const int64_t first = s.noted;
    const int64_t count = s.rows() / 10;
    int64_t ours_rows = 0, sqlite_rows = 0;
    const Timed ours_time = Time([&] {
      for (int64_t k = first; k < first + count; ++k) {
        params.Clear();
        ours.Execute(params.Integer(static_cast<int32_t>(k)).String(memo).Set());
        ours_rows += ours.RowsAffected();
      }
    });
    const Timed sqlite_time = Time([&] {
      for (int64_t k = first; k < first + count; ++k) {
        sqlite3_bind_int64(lite.get(), 1, k);
        sqlite3_bind_text(lite.get(), 2, memo.c_str(), static_cast<int>(memo.size()), SQLITE_STATIC);
        SqliteRows(lite.get());
        sqlite_rows += sqlite3_changes(raw);
      }
    });
    s.noted += count;
    Report(state, s, ours_rows, sqlite_rows, ours_time, sqlite_time);
  }
}

}  // namespace

// Frees both databases (and their folder) while the engine's process-wide state still exists.
void FreeLoadedSides() { Holder().reset(); }

void RegisterDataChangeBenchmarks() {
  bench::RegisterAtTableSizes({{"BM_UpdateIndexedRange", UpdateIndexedRange},
                               {"BM_DeleteIndexedRange", DeleteIndexedRange},
                               {"BM_InsertSelectAll", InsertSelectAll},
                               {"BM_BulkInsertTransaction", BulkInsertTransaction},
                               {"BM_AutocommitInsert", AutocommitInserts},
                               {"BM_AutocommitMemoInsert", AutocommitMemoInserts}});
}

}  // namespace orvelle::db

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  orvelle::db::RegisterDataChangeBenchmarks();
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  orvelle::db::FreeLoadedSides();
  benchmark::Shutdown();
  return 0;
}
