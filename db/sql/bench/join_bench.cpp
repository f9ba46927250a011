// Join speed against sqlite3, in the same run, on the same rows and with the same indexes: both databases live in
// files of one temporary folder and neither forces its writes to disk (as in the execution benchmark).
//
// The tables are the order tables of order_tables.h at each table size of statement_bench.h (10,000 and 100,000
// order lines, 1,000,000 as well with ORVELLE_SQL_BENCH_1M=1). Each statement is prepared once in both engines and
// run through its parameter values twice, the second pass timed (both caches warm; the first pass's CPU seconds are
// printed beside as ours_first_cpu_s and sqlite_first_cpu_s), goal: at most 3 times sqlite's time:
//   lines_items_all        every order line with its item (rows of the join), once
//   lines_items_selective  the lines of the items of one grp (1 % of the items), 20 times
//   three_tables           big joined to mids to smalls on indexed keys for one tag (1 % of smalls), 20 times
//   three_tables_no_index  the same with plain, which has no index, as the smallest table, 20 times
// Counters: joined rows per second of each side, and statement_bench.h's ReportGoal: ratio (sqlite's time over
// ours; above 1 we are faster), times_sqlite (ours over sqlite's) beside goal_times, and goal_met; both sides' CPU
// seconds and times_sqlite_cpu, their quotient; records_per_row, the records our cursors read (source and result)
// per joined row. ORVELLE_JOIN_PLANS=1 prints each statement's plan (on stderr, from one more execution with the
// first run's parameter).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

using bench::SqliteRows;
using bench::TOurStatement;
using bench::TParams;

constexpr double kGoalTimes = 3;

// The loaded databases of the size last asked for, made by the first benchmark of that size and freed by the first
// of the next size, or by main before the engine's process-wide state goes.
std::unique_ptr<bench::OrderTables>& Holder() {
  static std::unique_ptr<bench::OrderTables> sides;
  return sides;
}

// Both databases with every order table and its rows, at `lines` order lines.
bench::OrderTables& Loaded(int64_t lines) {
  std::unique_ptr<bench::OrderTables>& sides = Holder();
  if (!sides || sides->lines != lines) {
    sides.reset();
    sides = bench::LoadOrderTables(lines, {});
  }
  return *sides;
}

void Report(benchmark::State& state, int64_t lines, int64_t ours_rows, int64_t sqlite_rows, const bench::Timed& ours,
            const bench::Timed& sqlite, int64_t records_read) {
  if (ours_rows != sqlite_rows) state.SkipWithError("the joined rows differ");
  state.counters["records_per_row"] =
      static_cast<double>(records_read) / static_cast<double>(std::max<int64_t>(ours_rows, 1));
  state.counters["ours_rows_per_s"] = static_cast<double>(ours_rows) / ours.elapsed;
  state.counters["sqlite_rows_per_s"] = static_cast<double>(sqlite_rows) / sqlite.elapsed;
  state.counters["joined_rows"] = static_cast<double>(ours_rows);
  state.counters["order_lines"] = static_cast<double>(lines);
  bench::ReportGoalWithCpu(state, ours, sqlite, kGoalTimes);
}

// Runs sql (one integer parameter, or none when runs is 1 and parameter_span is 0) runs times in both engines at
// `lines` order lines, the parameter taking the values run * 37 mod parameter_span; reports the joined rows of all
// runs.
void JoinRuns(benchmark::State& state, int64_t lines, const std::string& sql, int runs, int32_t parameter_span) {
  bench::OrderTables& s = Loaded(lines);
  TOurStatement ours(s.ours->Database(), sql);
  const bench::SqliteStatement lite = bench::PrepareSqlite(s.sqlite.get(), sql.c_str());
  if (const char* plans = std::getenv("ORVELLE_JOIN_PLANS"); plans != nullptr && std::atoi(plans) != 0) {
    TParams params;
    if (parameter_span > 0) params.Integer(0);
    std::fprintf(stderr, "%s\n", ours.Plan(params.Set()).c_str());
  }
  int64_t rows_ours = 0, rows_sqlite = 0;
  TParams params;
  const auto run_ours = [&] {
    rows_ours = 0;
    for (int run = 0; run < runs; ++run) {
      params.Clear();
      if (parameter_span > 0) params.Integer(run * 37 % parameter_span);
      rows_ours += ours.Execute(params.Set())->RecordCount();
    }
  };
  const auto run_sqlite = [&] {
    rows_sqlite = 0;
    for (int run = 0; run < runs; ++run) {
      if (parameter_span > 0) sqlite3_bind_int64(lite.get(), 1, run * 37 % parameter_span);
      rows_sqlite += SqliteRows(lite.get());
    }
  };
  for (auto _ : state) {
    // The first pass on each side warms the caches with the blocks the runs read and is printed beside the goal:
    // sqlite's connection keeps the pages its load wrote, while our tables' caches emptied when the load's
    // statements closed them, so that our first pass reads from the files each block it touches first.
    const bench::Timed ours_first = bench::Time(run_ours);
    const bench::Timed sqlite_first = bench::Time(run_sqlite);
    const int64_t records_before = TZODAVECursor::RecordsReadByThread();
    const bench::Timed ours_time = bench::Time(run_ours);
    const int64_t records_read = TZODAVECursor::RecordsReadByThread() - records_before;
    const bench::Timed sqlite_time = bench::Time(run_sqlite);
    state.counters["ours_first_cpu_s"] = ours_first.cpu;
    state.counters["sqlite_first_cpu_s"] = sqlite_first.cpu;
    Report(state, s.lines, rows_ours, rows_sqlite, ours_time, sqlite_time, records_read);
  }
}

// Runs JoinRuns; an error of either engine ends this benchmark (with its message) instead of the whole run.
void Guarded(benchmark::State& state, int64_t lines, const std::string& sql, int runs, int32_t parameter_span) {
  try {
    JoinRuns(state, lines, sql, runs, parameter_span);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

}  // namespace

void RegisterJoinBenchmarks() {
  bench::RegisterAtTableSizes({
      {"BM_LinesItemsAll",
       [](benchmark::State& state, int64_t lines) {
         Guarded(state, lines, "SELECT l.id, l.qty, i.price FROM lines l, items i WHERE l.item = i.id", 1, 0);
       }},
      {"BM_LinesItemsSelective",
       [](benchmark::State& state, int64_t lines) {
         Guarded(state, lines, "SELECT l.id, l.qty, i.price FROM lines l, items i WHERE l.item = i.id AND i.grp = ?",
                 20, 100);
       }},
      {"BM_ThreeTables",
       [](benchmark::State& state, int64_t lines) {
         Guarded(state, lines,
                 "SELECT b.id, m.id, s.id FROM big b, mids m, smalls s WHERE b.mid = m.id AND m.small = s.id AND "
                 "s.tag = ?",
                 20, 100);
       }},
      {"BM_ThreeTablesNoIndex",
       [](benchmark::State& state, int64_t lines) {
         Guarded(state, lines,
                 "SELECT b.id, m.id, s.id FROM big b, mids m, plain s WHERE b.mid = m.id AND m.small = s.id AND "
                 "s.tag = ?",
                 20, 100);
       }},
  });
}

// Frees both databases (and their folder) while the engine's process-wide state still exists.
void FreeLoadedJoinSides() { Holder().reset(); }

}  // namespace orvelle::db

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  orvelle::db::RegisterJoinBenchmarks();
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  orvelle::db::FreeLoadedJoinSides();
  benchmark::Shutdown();
  return 0;
}
