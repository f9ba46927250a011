// Join speed against sqlite3, in the same run, on the same rows and with the same indexes: both databases live in
// files of one temporary folder and neither forces its writes to disk (as in the execution benchmark).
//
// The tables are the order tables of order_tables.h (ORVELLE_SQL_BENCH_ROWS sets the order lines).
// Each statement is prepared once in both engines and executed with new parameter values:
//   lines_items_all        every order line with its item (rows of the join), once
//   lines_items_selective  the lines of the items of one grp (1 % of the items), 20 times
//   three_tables           big joined to mids to smalls on indexed keys for one tag (1 % of smalls), 20 times
//   three_tables_no_index  the same with plain, which has no index, as the smallest table, 20 times
// Counters: joined rows per second of each side and the ratio, sqlite's time over ours (above 1: we are faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/sql/bench/order_tables.h"
#include "db/sql/bench/statement_bench.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {
namespace {

using bench::Seconds;
using bench::SqliteRows;
using bench::TOurStatement;
using bench::TParams;

// The loaded databases, made by the first benchmark and freed by main before the engine's process-wide state goes.
std::unique_ptr<bench::OrderTables>& Holder() {
  static std::unique_ptr<bench::OrderTables> sides;
  return sides;
}

// Both databases with every order table and its rows.
bench::OrderTables& Loaded() {
  std::unique_ptr<bench::OrderTables>& sides = Holder();
  if (!sides) sides = bench::LoadOrderTables({});
  return *sides;
}

void Report(benchmark::State& state, int64_t ours_rows, int64_t sqlite_rows, double ours_seconds,
            double sqlite_seconds) {
  if (ours_rows != sqlite_rows) state.SkipWithError("the joined rows differ");
  state.counters["ours_rows_per_s"] = static_cast<double>(ours_rows) / ours_seconds;
  state.counters["sqlite_rows_per_s"] = static_cast<double>(sqlite_rows) / sqlite_seconds;
  state.counters["ratio"] = sqlite_seconds / ours_seconds;
  state.counters["joined_rows"] = static_cast<double>(ours_rows);
  state.counters["order_lines"] = static_cast<double>(Loaded().lines);
}

// Runs sql (one integer parameter, or none when runs is 1 and parameter_span is 0) runs times in both engines,
// the parameter taking the values run * 37 mod parameter_span; reports the joined rows of all runs.
void JoinRuns(benchmark::State& state, const std::string& sql, int runs, int32_t parameter_span) {
  bench::OrderTables& s = Loaded();
  TOurStatement ours(s.ours->Database(), sql);
  const bench::SqliteStatement lite = bench::PrepareSqlite(s.sqlite.get(), sql.c_str());
  for (auto _ : state) {
    int64_t rows_ours = 0, rows_sqlite = 0;
    TParams params;
    const double ours_seconds = Seconds([&] {
      for (int run = 0; run < runs; ++run) {
        params.Clear();
        if (parameter_span > 0) params.Integer(run * 37 % parameter_span);
        rows_ours += ours.Execute(params.Set())->RecordCount();
      }
    });
    const double sqlite_seconds = Seconds([&] {
      for (int run = 0; run < runs; ++run) {
        if (parameter_span > 0) sqlite3_bind_int64(lite.get(), 1, run * 37 % parameter_span);
        rows_sqlite += SqliteRows(lite.get());
      }
    });
    Report(state, rows_ours, rows_sqlite, ours_seconds, sqlite_seconds);
  }
}

// Runs JoinRuns; an error of either engine ends this benchmark (with its message) instead of the whole run.
void Guarded(benchmark::State& state, const std::string& sql, int runs, int32_t parameter_span) {
  try {
    JoinRuns(state, sql, runs, parameter_span);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

void BM_LinesItemsAll(benchmark::State& state) {
  Guarded(state, "SELECT l.id, l.qty, i.price FROM lines l, items i WHERE l.item = i.id", 1, 0);
}
BENCHMARK(BM_LinesItemsAll)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_LinesItemsSelective(benchmark::State& state) {
  Guarded(state, "SELECT l.id, l.qty, i.price FROM lines l, items i WHERE l.item = i.id AND i.grp = ?", 20, 100);
}
BENCHMARK(BM_LinesItemsSelective)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ThreeTables(benchmark::State& state) {
  Guarded(state,
           "SELECT b.id, m.id, s.id FROM big b, mids m, smalls s WHERE b.mid = m.id AND m.small = s.id AND s.tag = ?",
           20, 100);
}
BENCHMARK(BM_ThreeTables)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ThreeTablesNoIndex(benchmark::State& state) {
  Guarded(state,
           "SELECT b.id, m.id, s.id FROM big b, mids m, plain s WHERE b.mid = m.id AND m.small = s.id AND s.tag = ?",
           20, 100);
}
BENCHMARK(BM_ThreeTablesNoIndex)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// Frees both databases (and their folder) while the engine's process-wide state still exists.
void FreeLoadedJoinSides() { Holder().reset(); }

}  // namespace orvelle::db

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  orvelle::db::FreeLoadedJoinSides();
  benchmark::Shutdown();
  return 0;
}
