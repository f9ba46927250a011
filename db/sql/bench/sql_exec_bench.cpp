// Execution speed against sqlite3, in the same run, on the same rows and at the same durability: both databases
// live in files of one temporary folder, each caches its whole files (ours: bench::GiveCachesRoom; sqlite: a cache of
// 2 GB), neither forces its writes to disk (ours never does outside transactions;
// sqlite runs with synchronous=OFF and its rollback journal in memory), and every INSERT outside the bulk load is a
// statement of its own (sqlite in autocommit, one transaction per statement).
//
// The table: big (k INTEGER primary key, i INTEGER indexed, s VARCHAR(20), f FLOAT), at each of the sizes of
// statement_bench.h's TableSizes (10,000 and 100,000 rows; 1,000,000 with ORVELLE_SQL_BENCH_1M=1; i = k * 7 mod
// rows, so every i is unique, f = k mod 1000). Each statement is prepared once in both engines and executed with new
// parameter values (ours through the parameter exchange format, sqlite through sqlite3_bind_*):
//   point      SELECT s FROM big WHERE i = ?, 20,000 times (each reads its row), timed on warm caches  goal 2x sqlite
//   primary    SELECT s FROM big WHERE k = ?, 20,000 times, likewise                           goal 2x
//   range      SELECT k FROM big WHERE i BETWEEN ? AND ?, 50 ranges of 1% of the rows           goal 2x
//   bounds     SELECT k FROM big WHERE i >= ? AND i < ?, the same ranges                        goal 2x
//   scan       SELECT k FROM big WHERE f < ?, an un-indexed filter passing 1% of the rows, 5 times  goal 3x
//   order      SELECT k, f, s FROM big WHERE f < ? ORDER BY f DESC, s: 10% of the rows sorted on columns
//              without index, 3 times                                                          goal 3x
//   insert     INSERT INTO fresh VALUES (?, ?, ?, ?), 20,000 rows, each statement committed      goal 2x
//   bulk       the same 20,000 rows into bulk inside one transaction                            goal 2x
// Counters (statement_bench.h's ReportGoal): rows per second of each side (look-ups, rows counted, rows scanned,
// rows inserted), ratio (sqlite's time over ours: above 1, we are faster), times_sqlite (ours over sqlite's) beside
// goal_times, and goal_met. The look-ups, ranges, scans, sorts and inserts also print each side's CPU seconds (ours_cpu_s,
// sqlite_cpu_s) and their quotient times_sqlite_cpu beside the same goal: on a loaded machine the elapsed times carry
// the waits for the processor, the CPU times only the work.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/bench/rows_table.h"
#include "db/engine/bench/scratch_dir.h"
#include "db/engine/cursor/cursor.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/engine_params.h"
#include "db/sql/bench/statement_bench.h"
#include "db/sql/statement/statement_host.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {
namespace {

using bench::Time;
using bench::Timed;
using bench::SqliteRows;
using bench::TOurStatement;
using bench::TParams;

constexpr const char* kColumns = "(k INTEGER NOT NULL, i INTEGER NOT NULL, s VARCHAR(20), f FLOAT, PRIMARY KEY (k))";

std::string Text(int64_t k) { return "row " + std::to_string(k); }
int32_t IValue(int64_t k, int64_t rows) { return static_cast<int32_t>(k * 7 % rows); }
double FValue(int64_t k) { return static_cast<double>(k % 1000); }

constexpr int kLookups = 20'000;
constexpr int kInserts = 20'000;

struct Sides {
  explicit Sides(int64_t table_rows) : rows(table_rows) {}
  bench::ScratchDir folder;
  std::unique_ptr<TStatementHost> ours;
  bench::SqliteDatabase sqlite{nullptr, sqlite3_close};
  int64_t rows;
  int64_t insert_runs = 0;  // Insert runs so far: each run's keys follow the last run's, so repetitions add rows.
};

// The loaded databases of the size last asked for, made by the first benchmark of that size and freed by the first
// of the next size, or by main before the engine's process-wide state goes.
std::unique_ptr<Sides>& Holder() {
  static std::unique_ptr<Sides> sides;
  return sides;
}

// Both databases with the table big of `rows` rows, and the empty tables fresh and bulk.
Sides& Loaded(int64_t rows) {
  std::unique_ptr<Sides>& sides = Holder();
  if (sides && sides->rows == rows) return *sides;
  sides.reset();
  sides = [rows] {
    auto s = std::make_unique<Sides>(rows);
    s->ours = std::make_unique<TStatementHost>("Bench", s->folder.Path());
    // Both sides cache their whole files: sqlite's cache_size is 2 GB (bench::OpenSqlite).
    bench::GiveCachesRoom(s->ours->Database().Engine());
    for (const std::string table : {"big", "fresh", "bulk"}) {
      TOurStatement(s->ours->Database(), "CREATE TABLE " + table + " " + kColumns).Execute({});
      TOurStatement(s->ours->Database(), "CREATE INDEX " + table + "_i ON " + table + " (i)").Execute({});
    }
    // Autocommit with the rollback journal in memory and no syncing: each INSERT as durable as ours.
    std::string schema = "PRAGMA journal_mode=MEMORY;";
    for (const std::string table : {"big", "fresh", "bulk"}) {
      schema += "CREATE TABLE " + table + " " + kColumns + "; CREATE INDEX " + table + "_i ON " + table + " (i);";
    }
    s->sqlite = bench::OpenSqlite(s->folder.File("sqlite.db"), /*exclusive=*/false, schema.c_str());
    sqlite3* raw = s->sqlite.get();
    TOurStatement insert(s->ours->Database(), "INSERT INTO big VALUES (?, ?, ?, ?)");
    const bench::SqliteStatement lite = bench::PrepareSqlite(raw, "INSERT INTO big VALUES (?, ?, ?, ?)");
    bench::CheckSqlite(sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr), raw);
    TParams params;
    for (int64_t k = 0; k < s->rows; ++k) {
      params.Clear();
      insert.Execute(params.Integer(static_cast<int32_t>(k)).Integer(IValue(k, s->rows)).String(Text(k))
                         .Float(FValue(k)).Set());
      sqlite3_bind_int64(lite.get(), 1, k);
      sqlite3_bind_int64(lite.get(), 2, IValue(k, s->rows));
      const std::string text = Text(k);
      sqlite3_bind_text(lite.get(), 3, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(lite.get(), 4, FValue(k));
      SqliteRows(lite.get());
    }
    bench::CheckSqlite(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr), raw);
    return s;
  }();
  return *sides;
}

void Report(benchmark::State& state, const Sides& s, double work, double ours_seconds, double sqlite_seconds,
            double goal_times) {
  state.counters["ours_rows_per_s"] = work / ours_seconds;
  state.counters["sqlite_rows_per_s"] = work / sqlite_seconds;
  state.counters["table_rows"] = static_cast<double>(s.rows);
  bench::ReportGoal(state, ours_seconds, sqlite_seconds, goal_times);
}

// Report, and both sides' CPU seconds with their quotient beside the goal.
void ReportWithCpu(benchmark::State& state, const Sides& s, double work, const Timed& ours, const Timed& sqlite,
                   double goal_times) {
  Report(state, s, work, ours.elapsed, sqlite.elapsed, goal_times);
  state.counters["ours_cpu_s"] = ours.cpu;
  state.counters["sqlite_cpu_s"] = sqlite.cpu;
  state.counters["times_sqlite_cpu"] = ours.cpu / sqlite.cpu;
}

// 20,000 look-ups of one row by the indexed column `column` (i or k), timed on warm caches: sqlite's connection keeps
// the pages it loaded, while our table's cache empties when its last cursor closes (the load's INSERT), so that the
// first pass reads from the file each block it touches first (one per look-up by i at 1,000,000 rows, whose rows lie
// scattered). The first pass is run untimed by the goal and printed beside it (ours_first_cpu_s, sqlite_first_cpu_s).
void KeyLookup(benchmark::State& state, int64_t rows, const std::string& column) {
  Sides& s = Loaded(rows);
  const std::string sql = "SELECT s FROM big WHERE " + column + " = ?";
  TOurStatement ours(s.ours->Database(), sql);
  const bench::SqliteStatement lite = bench::PrepareSqlite(s.sqlite.get(), sql.c_str());
  for (auto _ : state) {
    int64_t found_ours = 0, found_sqlite = 0;
    TParams params;
    const auto run_ours = [&] {
      for (int n = 0; n < kLookups; ++n) {
        params.Clear();
        found_ours += ours.Execute(params.Integer(static_cast<int32_t>(n * 13 % s.rows)).Set())->RecordCount();
      }
    };
    const auto run_sqlite = [&] {
      for (int n = 0; n < kLookups; ++n) {
        sqlite3_bind_int64(lite.get(), 1, n * 13 % s.rows);
        found_sqlite += SqliteRows(lite.get());
      }
    };
    const Timed ours_first = Time(run_ours);
    const Timed sqlite_first = Time(run_sqlite);
    const Timed ours_time = Time(run_ours);
    const Timed sqlite_time = Time(run_sqlite);
    if (found_ours != 2 * kLookups || found_sqlite != 2 * kLookups) state.SkipWithError("a look-up missed its row");
    ReportWithCpu(state, s, kLookups, ours_time, sqlite_time, /*goal_times=*/2);
    state.counters["ours_first_cpu_s"] = ours_first.cpu;
    state.counters["sqlite_first_cpu_s"] = sqlite_first.cpu;
  }
}

// 50 ranges of 1% of the rows of the index on i, written as `where` with the lowest and the highest value (+ 1 with
// exclusive_upper) as parameters; the rows counted.
void IndexedRange(benchmark::State& state, int64_t rows, const std::string& where, bool exclusive_upper) {
  Sides& s = Loaded(rows);
  constexpr int kRanges = 50;
  const int32_t width = static_cast<int32_t>(s.rows / 100);
  const std::string sql = "SELECT k FROM big WHERE " + where;
  TOurStatement ours(s.ours->Database(), sql);
  const bench::SqliteStatement lite = bench::PrepareSqlite(s.sqlite.get(), sql.c_str());
  const int32_t upper_step = exclusive_upper ? width : width - 1;
  for (auto _ : state) {
    int64_t rows_ours = 0, rows_sqlite = 0;
    TParams params;
    const Timed ours_time = Time([&] {
      for (int n = 0; n < kRanges; ++n) {
        const int32_t low = static_cast<int32_t>(n * 97 % (s.rows - width));
        params.Clear();
        rows_ours += ours.Execute(params.Integer(low).Integer(low + upper_step).Set())->RecordCount();
      }
    });
    const Timed sqlite_time = Time([&] {
      for (int n = 0; n < kRanges; ++n) {
        const int64_t low = n * 97 % (s.rows - width);
        sqlite3_bind_int64(lite.get(), 1, low);
        sqlite3_bind_int64(lite.get(), 2, low + upper_step);
        rows_sqlite += SqliteRows(lite.get());
      }
    });
    if (rows_ours != rows_sqlite) state.SkipWithError("the range counts differ");
    ReportWithCpu(state, s, static_cast<double>(rows_ours), ours_time, sqlite_time, /*goal_times=*/2);
  }
}

void UnindexedFilter(benchmark::State& state, int64_t rows) {
  Sides& s = Loaded(rows);
  constexpr int kScans = 5;
  TOurStatement ours(s.ours->Database(), "SELECT k FROM big WHERE f < ?");
  const bench::SqliteStatement lite = bench::PrepareSqlite(s.sqlite.get(), "SELECT k FROM big WHERE f < ?");
  for (auto _ : state) {
    int64_t rows_ours = 0, rows_sqlite = 0;
    TParams params;
    const Timed ours_time = Time([&] {
      for (int n = 0; n < kScans; ++n) {
        params.Clear();
        rows_ours += ours.Execute(params.Float(10.0 + n).Set())->RecordCount();
      }
    });
    const Timed sqlite_time = Time([&] {
      for (int n = 0; n < kScans; ++n) {
        sqlite3_bind_double(lite.get(), 1, 10.0 + n);
        rows_sqlite += SqliteRows(lite.get());
      }
    });
    if (rows_ours != rows_sqlite) state.SkipWithError("the filtered counts differ");
    ReportWithCpu(state, s, static_cast<double>(kScans * s.rows), ours_time, sqlite_time, /*goal_times=*/3);
  }
}

// Three sorts of the rows with f < 100 + n (10% of the rows) on columns without index; the rows counted.
void UnindexedOrder(benchmark::State& state, int64_t rows) {
  Sides& s = Loaded(rows);
  constexpr int kSorts = 3;
  const std::string sql = "SELECT k, f, s FROM big WHERE f < ? ORDER BY f DESC, s";
  TOurStatement ours(s.ours->Database(), sql);
  const bench::SqliteStatement lite = bench::PrepareSqlite(s.sqlite.get(), sql.c_str());
  for (auto _ : state) {
    int64_t rows_ours = 0, rows_sqlite = 0;
    TParams params;
    const Timed ours_time = Time([&] {
      for (int n = 0; n < kSorts; ++n) {
        params.Clear();
        rows_ours += ours.Execute(params.Float(100.0 + n).Set())->RecordCount();
      }
    });
    const Timed sqlite_time = Time([&] {
      for (int n = 0; n < kSorts; ++n) {
        sqlite3_bind_double(lite.get(), 1, 100.0 + n);
        rows_sqlite += SqliteRows(lite.get());
      }
    });
    if (rows_ours != rows_sqlite) state.SkipWithError("the sorted counts differ");
    ReportWithCpu(state, s, static_cast<double>(rows_ours), ours_time, sqlite_time, /*goal_times=*/3);
  }
}

// 20,000 rows inserted by a prepared INSERT into the table `table` (empty at the first run; a repeated run adds
// the next 20,000 keys), each statement committed on its own or (in_transaction) all of them in one transaction.
void ParameterisedInsert(benchmark::State& state, int64_t rows, const std::string& table, bool in_transaction) {
  Sides& s = Loaded(rows);
  const std::string sql = "INSERT INTO " + table + " VALUES (?, ?, ?, ?)";
  TOurStatement ours(s.ours->Database(), sql);
  const bench::SqliteStatement lite = bench::PrepareSqlite(s.sqlite.get(), sql.c_str());
  for (auto _ : state) {
    const int32_t first = static_cast<int32_t>(s.insert_runs++ * kInserts);
    TParams params;
    const Timed ours_time = Time([&] {
      if (in_transaction) TOurStatement(s.ours->Database(), "START TRANSACTION").Execute({});
      for (int k = first; k < first + kInserts; ++k) {
        params.Clear();
        ours.Execute(params.Integer(k).Integer(IValue(k, kInserts)).String(Text(k)).Float(FValue(k)).Set());
      }
      if (in_transaction) TOurStatement(s.ours->Database(), "COMMIT").Execute({});
    });
    const Timed sqlite_time = Time([&] {
      if (in_transaction) bench::ExecSqlite(s.sqlite.get(), "BEGIN");
      for (int k = first; k < first + kInserts; ++k) {
        sqlite3_bind_int64(lite.get(), 1, k);
        sqlite3_bind_int64(lite.get(), 2, IValue(k, kInserts));
        const std::string text = Text(k);
        sqlite3_bind_text(lite.get(), 3, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(lite.get(), 4, FValue(k));
        SqliteRows(lite.get());
      }
      if (in_transaction) bench::ExecSqlite(s.sqlite.get(), "COMMIT");
    });
    ReportWithCpu(state, s, kInserts, ours_time, sqlite_time, /*goal_times=*/2);
  }
}

}  // namespace

// Frees both databases (and their folder) while the engine's process-wide state still exists.
void FreeLoadedSides() { Holder().reset(); }

void RegisterStatementBenchmarks() {
  bench::RegisterAtTableSizes({
      {"BM_PointLookup", [](benchmark::State& state, int64_t rows) { KeyLookup(state, rows, "i"); }},
      {"BM_PrimaryKeyLookup", [](benchmark::State& state, int64_t rows) { KeyLookup(state, rows, "k"); }},
      {"BM_IndexedRangeCount",
       [](benchmark::State& state, int64_t rows) { IndexedRange(state, rows, "i BETWEEN ? AND ?", false); }},
      {"BM_IndexedRangeBounds",
       [](benchmark::State& state, int64_t rows) { IndexedRange(state, rows, "i >= ? AND i < ?", true); }},
      {"BM_UnindexedFilter", UnindexedFilter},
      {"BM_UnindexedOrder", UnindexedOrder},
      {"BM_ParameterisedInsert",
       [](benchmark::State& state, int64_t rows) { ParameterisedInsert(state, rows, "fresh", false); }},
      {"BM_BulkInsertTransaction",
       [](benchmark::State& state, int64_t rows) { ParameterisedInsert(state, rows, "bulk", true); }},
  });
}

}  // namespace orvelle::db

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  orvelle::db::RegisterStatementBenchmarks();
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  orvelle::db::FreeLoadedSides();
  benchmark::Shutdown();
  return 0;
}
