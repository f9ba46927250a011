// Join order against sqlite3: the same many-table join written with its FROM list in several orders, and a join of
// 64 tables, on the kind of tables a public SQL logic suite joins: t1 .. t64, each
//   tN (aN INTEGER primary key, bN INTEGER indexed, xN VARCHAR(40))
// of ORVELLE_JOIN_ORDER_ROWS rows (10 by default, as in that suite), aN = 1 .. rows, bN a permutation of them that
// differs from table to table, xN a text naming table and row. Both databases live in files of one temporary folder
// and neither forces its writes to disk.
//
//   seven_tables/order:<n>  SELECT x1, x7 FROM <t1 .. t7 in order n> WHERE a1 = b2 AND a2 = b3 AND ... AND a6 = b7
//                           AND b1 < ?, 200 executions; order 0 is t1 .. t7, order 1 its reverse, orders 2 .. 5 fixed
//                           shuffles. Goal: every order within 2x of our best order of the same run, by CPU time
//                           ("over_best_order" beside "goal_over_best") and, as everywhere, its time beside sqlite's.
//   sixty_four_tables       the chain a1 = b2 .. a63 = b64 over all 64 tables in a shuffled FROM order, prepared and
//                           executed once. Goal: done in seconds ("seconds" beside "goal_seconds").
// Every execution's rows are counted on both sides and must agree; records_per_execution is the records our
// cursors read per execution (the work the join tree's order asks for, whatever the machine's load).
// ORVELLE_JOIN_ORDER_PLANS=1 prints the plan of each order (on stderr, from one more execution with b1 < rows / 2).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "db/engine/bench/rows_table.h"
#include "db/engine/bench/scratch_dir.h"
#include "db/engine/cursor/cursor.h"
#include "db/sql/bench/statement_bench.h"
#include "db/sql/statement/statement_host.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {
namespace {

using bench::Seconds;
using bench::SqliteRows;
using bench::TOurStatement;
using bench::TParams;

constexpr int kTables = 64;
constexpr int kSevenTables = 7;
constexpr int kOrders = 6;
constexpr int kExecutions = 200;

int64_t TableRows() {
  const char* text = std::getenv("ORVELLE_JOIN_ORDER_ROWS");
  return std::max<int64_t>(text != nullptr ? std::atoll(text) : 10, 2);
}

std::string Name(const char* column, int table) { return column + std::to_string(table); }

// Both databases, declared so that sqlite closes first and the folder goes last.
struct Sides {
  bench::ScratchDir folder;
  std::unique_ptr<TStatementHost> ours;
  bench::SqliteDatabase sqlite{nullptr, sqlite3_close};
  int64_t rows = TableRows();
};

std::unique_ptr<Sides>& Holder() {
  static std::unique_ptr<Sides> sides;
  return sides;
}

Sides& Loaded() {
  std::unique_ptr<Sides>& sides = Holder();
  if (sides) return *sides;
  sides = std::make_unique<Sides>();
  Sides& s = *sides;
  s.ours = std::make_unique<TStatementHost>("Bench", s.folder.Path());
  s.sqlite = bench::OpenSqlite(s.folder.File("sqlite.db"), /*exclusive=*/false, "PRAGMA journal_mode=MEMORY;");
  sqlite3* raw = s.sqlite.get();
  bench::ExecSqlite(raw, "BEGIN");
  for (int t = 1; t <= kTables; ++t) {
    const std::string table = Name("t", t);
    const std::string create = "CREATE TABLE " + table + " (" + Name("a", t) + " INTEGER NOT NULL, " + Name("b", t) +
                               " INTEGER NOT NULL, " + Name("x", t) + " VARCHAR(40), PRIMARY KEY (" + Name("a", t) +
                               "))";
    const std::string index = "CREATE INDEX " + table + "_b ON " + table + " (" + Name("b", t) + ")";
    for (const std::string& sql : {create, index}) {
      TOurStatement(s.ours->Database(), sql).Execute({});
      bench::ExecSqlite(raw, sql);
    }
    const std::string insert = "INSERT INTO " + table + " VALUES (?, ?, ?)";
    TOurStatement ours(s.ours->Database(), insert);
    const bench::SqliteStatement lite = bench::PrepareSqlite(raw, insert.c_str());
    // b runs through 1 .. rows in a table's own step (prime to rows), so each a of one table meets one b of the next.
    int64_t step = 1 + (t * 3) % s.rows;
    while (std::gcd(step, s.rows) != 1) ++step;
    TParams params;
    for (int64_t k = 0; k < s.rows; ++k) {
      const auto a = static_cast<int32_t>(k + 1);
      const auto b = static_cast<int32_t>((k * step + t) % s.rows + 1);
      const std::string x = "table t" + std::to_string(t) + " row " + std::to_string(a);
      params.Clear();
      ours.Execute(params.Integer(a).Integer(b).String(x).Set());
      sqlite3_bind_int64(lite.get(), 1, a);
      sqlite3_bind_int64(lite.get(), 2, b);
      sqlite3_bind_text(lite.get(), 3, x.c_str(), static_cast<int>(x.size()), SQLITE_TRANSIENT);
      SqliteRows(lite.get());
    }
  }
  bench::ExecSqlite(raw, "COMMIT");
  return s;
}

// The chain join of tables 1 .. count with the FROM list in `order` (table numbers), and the constant condition
// b1 < ? when with_parameter.
std::string ChainJoin(int count, const std::vector<int>& order, bool with_parameter) {
  std::string sql = "SELECT x1, " + Name("x", count) + " FROM ";
  for (std::size_t n = 0; n < order.size(); ++n) sql += (n == 0 ? "" : ", ") + Name("t", order[n]);
  sql += " WHERE ";
  for (int t = 1; t < count; ++t) sql += (t == 1 ? "" : " AND ") + Name("a", t) + " = " + Name("b", t + 1);
  if (with_parameter) sql += " AND b1 < ?";
  return sql;
}

std::vector<int> FromOrder(int count, int order) {
  std::vector<int> tables(static_cast<std::size_t>(count));
  std::iota(tables.begin(), tables.end(), 1);
  if (order == 1) std::reverse(tables.begin(), tables.end());
  if (order >= 2) {
    std::mt19937 random(static_cast<uint32_t>(order * 7919));
    std::shuffle(tables.begin(), tables.end(), random);
  }
  return tables;
}

// Our CPU seconds for each order of the seven-table join, so that every order can be set beside the best.
std::vector<double>& OrderSeconds() {
  static std::vector<double> seconds(kOrders, 0);
  return seconds;
}

void SevenTables(benchmark::State& state, int order) {
  Sides& s = Loaded();
  const std::string sql = ChainJoin(kSevenTables, FromOrder(kSevenTables, order), true);
  TOurStatement ours(s.ours->Database(), sql);
  const bench::SqliteStatement lite = bench::PrepareSqlite(s.sqlite.get(), sql.c_str());
  if (const char* plans = std::getenv("ORVELLE_JOIN_ORDER_PLANS"); plans != nullptr && std::atoi(plans) != 0) {
    TParams params;
    std::fprintf(stderr, "%s\n", ours.Plan(params.Integer(static_cast<int32_t>(s.rows / 2)).Set()).c_str());
  }
  for (auto _ : state) {
    int64_t rows_ours = 0, rows_sqlite = 0;
    TParams params;
    const int64_t records_before = TZODAVECursor::RecordsReadByThread();
    const bench::Timed ours_time = bench::Time([&] {
      for (int n = 0; n < kExecutions; ++n) {
        params.Clear();
        rows_ours += ours.Execute(params.Integer(static_cast<int32_t>(n % s.rows + 1)).Set())->RecordCount();
      }
    });
    const int64_t records = TZODAVECursor::RecordsReadByThread() - records_before;
    const bench::Timed sqlite_time = bench::Time([&] {
      for (int n = 0; n < kExecutions; ++n) {
        sqlite3_bind_int64(lite.get(), 1, n % s.rows + 1);
        rows_sqlite += SqliteRows(lite.get());
      }
    });
    if (rows_ours != rows_sqlite) state.SkipWithError("the joined rows differ");
    OrderSeconds()[static_cast<std::size_t>(order)] = ours_time.cpu;
    double best = ours_time.cpu;
    for (const double seconds : OrderSeconds()) {
      if (seconds > 0) best = std::min(best, seconds);
    }
    state.counters["joined_rows"] = static_cast<double>(rows_ours);
    state.counters["records_per_execution"] = static_cast<double>(records) / kExecutions;
    state.counters["over_best_order"] = ours_time.cpu / best;
    state.counters["goal_over_best"] = 2;
    bench::ReportGoalWithCpu(state, ours_time, sqlite_time, /*goal_times=*/3);
  }
  state.SetLabel(sql);
}

void SixtyFourTables(benchmark::State& state) {
  Sides& s = Loaded();
  const std::string sql = ChainJoin(kTables, FromOrder(kTables, 2), false);
  for (auto _ : state) {
    int64_t rows_ours = 0, rows_sqlite = 0;
    const double ours_seconds =
        Seconds([&] { rows_ours = TOurStatement(s.ours->Database(), sql).Execute({})->RecordCount(); });
    const double sqlite_seconds = Seconds([&] {
      const bench::SqliteStatement lite = bench::PrepareSqlite(s.sqlite.get(), sql.c_str());
      rows_sqlite = SqliteRows(lite.get());
    });
    if (rows_ours != rows_sqlite) state.SkipWithError("the joined rows differ");
    state.counters["joined_rows"] = static_cast<double>(rows_ours);
    state.counters["seconds"] = ours_seconds;
    state.counters["goal_seconds"] = 5;
    state.counters["goal_met"] = ours_seconds <= 5 ? 1 : 0;
    state.counters["times_sqlite"] = ours_seconds / sqlite_seconds;
  }
}

// Runs a benchmark; an error of either engine ends it (with its message) instead of the whole run.
template <typename Run>
void Guarded(benchmark::State& state, const Run& run) {
  try {
    run(state);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

}  // namespace

void RegisterJoinOrderBenchmarks() {
  for (int order = 0; order < kOrders; ++order) {
    benchmark::RegisterBenchmark(("BM_SevenTables/order:" + std::to_string(order)).c_str(),
                                 [order](benchmark::State& state) {
                                   Guarded(state, [order](benchmark::State& s) { SevenTables(s, order); });
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("BM_SixtyFourTables",
                               [](benchmark::State& state) { Guarded(state, SixtyFourTables); })
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
}

// Frees both databases (and their folder) while the engine's process-wide state still exists.
void FreeJoinOrderSides() { Holder().reset(); }

}  // namespace orvelle::db

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  orvelle::db::RegisterJoinOrderBenchmarks();
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  orvelle::db::FreeJoinOrderSides();
  benchmark::Shutdown();
  return 0;
}
