// Grouping, DISTINCT, UNION and IN sub-query speed against sqlite3, in the same run, on the same rows and with the
// same indexes: the order lines and items of order_tables.h at each table size of statement_bench.h (10,000 and
// 100,000 order lines, 1,000,000 as well with ORVELLE_SQL_BENCH_1M=1; items are 1 % of them), in files of one
// temporary folder that neither engine forces to disk.
//
// Each statement is prepared once in both engines and executed twice, the second execution timed (both caches warm;
// the first one's CPU seconds beside as ours_first_cpu_s and sqlite_first_cpu_s), goal: at most 3 times sqlite's time:
//   group_by               lines grouped by part (1,000 groups) with COUNT(*), SUM, AVG, MIN and MAX of qty,
//                          no index on part
//   group_by_indexed       the same once both engines have an index on part
//   group_by_join          lines joined to items on the indexed key, grouped by the item's cat (1,000 groups)
//   distinct               SELECT DISTINCT item, qty over every order line
//   union                  a UNION of the two halves of the order lines (by id), item and qty
//   in_subquery            the order lines whose item is IN the ids of items (a sub-query)
// Counters: order lines read per second of each side, the result rows (checked equal on both sides), the number of
// order lines, and statement_bench.h's ReportGoalWithCpu: ratio (sqlite's time over ours; above 1 we are faster),
// times_sqlite (ours over sqlite's) beside goal_times, goal_met, and both sides' CPU seconds with their quotient
// times_sqlite_cpu (a busy machine disturbs it less than the elapsed times).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/sql/bench/order_tables.h"
#include "db/sql/bench/statement_bench.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {
namespace {

using bench::SqliteRows;
using bench::TOurStatement;

constexpr double kGoalTimes = 3;

// Both databases with lines and items of the size last asked for, made by the first benchmark of that size and
// freed by the first of the next size; whether part has its index now.
struct Loaded {
  std::unique_ptr<bench::OrderTables> tables;
  bool part_indexed = false;
};

Loaded& Holder() {
  static Loaded loaded;
  return loaded;
}

bench::OrderTables& Tables(int64_t lines) {
  Loaded& loaded = Holder();
  if (!loaded.tables || loaded.tables->lines != lines) {
    loaded.tables.reset();
    loaded.tables = bench::LoadOrderTables(lines, {"lines", "items"});
    loaded.part_indexed = false;
  }
  return *loaded.tables;
}

// Gives lines.part an index in both engines, or takes it away, before the clock starts.
void SetPartIndex(bench::OrderTables& s, bool indexed) {
  Loaded& loaded = Holder();
  if (loaded.part_indexed == indexed) return;
  if (indexed) {
    s.ExecuteBoth("CREATE INDEX lines_part ON lines (part)");
  } else {
    TOurStatement(s.ours->Database(), "DROP INDEX lines.lines_part").Execute({});
    bench::ExecSqlite(s.sqlite.get(), "DROP INDEX lines_part");
  }
  loaded.part_indexed = indexed;
}

// Runs sql twice in both engines and reports the order lines per second of each in the second run. The first run
// warms the caches and is printed beside the goal (ours_first_cpu_s, sqlite_first_cpu_s): sqlite's connection keeps
// the pages its load wrote, while our tables' caches emptied when the load's statements closed them. With
// ORVELLE_AGGREGATE_PLANS=1 our plan of the statement is printed (on stderr, from one more execution).
void Measure(benchmark::State& state, bench::OrderTables& s, const std::string& sql) {
  TOurStatement ours(s.ours->Database(), sql);
  const bench::SqliteStatement lite = bench::PrepareSqlite(s.sqlite.get(), sql.c_str());
  if (const char* plans = std::getenv("ORVELLE_AGGREGATE_PLANS"); plans != nullptr && std::atoi(plans) != 0) {
    std::fprintf(stderr, "%s\n", ours.Plan({}).c_str());
  }
  for (auto _ : state) {
    int64_t rows_ours = 0, rows_sqlite = 0;
    const auto run_ours = [&] { rows_ours = ours.Execute({})->RecordCount(); };
    const auto run_sqlite = [&] { rows_sqlite = SqliteRows(lite.get()); };
    const bench::Timed ours_first = bench::Time(run_ours);
    const bench::Timed sqlite_first = bench::Time(run_sqlite);
    const bench::Timed ours_time = bench::Time(run_ours);
    const bench::Timed sqlite_time = bench::Time(run_sqlite);
    state.counters["ours_first_cpu_s"] = ours_first.cpu;
    state.counters["sqlite_first_cpu_s"] = sqlite_first.cpu;
    if (rows_ours != rows_sqlite) state.SkipWithError("the result rows differ");
    const auto lines = static_cast<double>(s.lines);
    state.counters["ours_lines_per_s"] = lines / ours_time.elapsed;
    state.counters["sqlite_lines_per_s"] = lines / sqlite_time.elapsed;
    state.counters["result_rows"] = static_cast<double>(rows_ours);
    state.counters["order_lines"] = lines;
    bench::ReportGoalWithCpu(state, ours_time, sqlite_time, kGoalTimes);
  }
}

// Runs Measure at `lines` order lines after setting the index on part; an error of either engine ends this
// benchmark (with its message) instead of the whole run. `sql` may name the order lines' count as {half}.
void Guarded(benchmark::State& state, int64_t lines, std::string sql, bool part_indexed = false) {
  try {
    bench::OrderTables& s = Tables(lines);
    SetPartIndex(s, part_indexed);
    for (std::size_t at = sql.find("{half}"); at != std::string::npos; at = sql.find("{half}")) {
      sql.replace(at, 6, std::to_string(s.lines / 2));
    }
    Measure(state, s, sql);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

constexpr const char* kGroupByPart =
    "SELECT part, COUNT(*), SUM(qty), AVG(qty), MIN(qty), MAX(qty) FROM lines GROUP BY part";

}  // namespace

void RegisterAggregateBenchmarks() {
  bench::RegisterAtTableSizes({
      {"BM_GroupBy", [](benchmark::State& state, int64_t lines) { Guarded(state, lines, kGroupByPart); }},
      {"BM_GroupByIndexed",
       [](benchmark::State& state, int64_t lines) { Guarded(state, lines, kGroupByPart, /*part_indexed=*/true); }},
      {"BM_GroupByJoin",
       [](benchmark::State& state, int64_t lines) {
         Guarded(state, lines,
                 "SELECT i.cat, COUNT(*), SUM(l.qty), AVG(l.qty), MIN(l.qty), MAX(l.qty) FROM lines l, items i "
                 "WHERE l.item = i.id GROUP BY i.cat");
       }},
      {"BM_Distinct",
       [](benchmark::State& state, int64_t lines) { Guarded(state, lines, "SELECT DISTINCT item, qty FROM lines"); }},
      {"BM_Union",
       [](benchmark::State& state, int64_t lines) {
         Guarded(state, lines,
                 "SELECT item, qty FROM lines WHERE id < {half} UNION SELECT item, qty FROM lines WHERE id >= {half}");
       }},
      {"BM_InSubquery",
       [](benchmark::State& state, int64_t lines) {
         Guarded(state, lines, "SELECT id, qty FROM lines WHERE item IN (SELECT id FROM items)");
       }},
  });
}

// Frees both databases (and their folder) while the engine's process-wide state still exists.
void FreeLoadedAggregateSides() { Holder().tables.reset(); }

}  // namespace orvelle::db

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  orvelle::db::RegisterAggregateBenchmarks();
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  orvelle::db::FreeLoadedAggregateSides();
  benchmark::Shutdown();
  return 0;
}
