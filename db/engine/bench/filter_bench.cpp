// Filter activation next to SQLite on the same records, at 10,000 and 100,000 rows, and 1,000,000 as well with
// ORVELLE_FILTER_BENCH_1M=1 (the benchmark's argument is the row count).
//
// The table of rows_table.h: ID (primary index), Name string of 24 (unique index), Qty integer (index), Price float
// (no index), and SQLite's twin with the same indexes. Names are distinct random 24-byte texts of [a-z0-9], Qty is
// uniform in 0 .. 9,999 (an equality holds one record in 10,000), Price uniform in 0.00 .. 999.99. Both sides are
// loaded the fast way before any clock starts: our table by an exclusive cursor's appends with one forced flush,
// SQLite's in one transaction.
//
// Each case is one filter text and the same WHERE for SQLite:
//   indexed equality       Qty = c                        one record in 10,000, through the Qty index
//   indexed range          Qty BETWEEN a AND b            10 %, through the Qty index
//   unindexed comparison   Price < c                      10 %, every record judged
//   indexed AND unindexed  Qty BETWEEN a AND b AND ...    the range's records, of which Price judges half
//   indexed bounds         Qty >= a AND Qty < b           10 %, the range written with two comparisons
//   indexed text range     Name BETWEEN 'a' AND 'd'       about 8 %, through the Name index
// Ours: a shared cursor on the primary index adds the filter (parse, verify, rate; not timed), ActivateFilter builds
// it (timed: the term bitmaps, the count, the filter keys, the repositioning), DropFilter frees it (not timed), so
// every run computes every term afresh. SQLite: a prepared "SELECT count(*) FROM t WHERE ..." stepped once per run
// (normal locking mode, a shared lock per statement as our shared cursor takes its read lock). One untimed run of
// each side warms the caches; the figure is the median of the timed runs. Both sides' counts must equal the count
// over the rows in memory.
//
// Printed: per case our milliseconds, SQLite's, and ours over SQLite's (medians), with the goal: at most 2 where an
// index answers the whole filter, at most 3 where records are read and judged; then the best run of each side and
// their ratio, which a busy machine disturbs less. The same figures are the benchmark's counters
// "<case>_engine_ms", "<case>_sqlite_ms", "<case>_ratio" and "<case>_best_ratio". A case the engine cannot run yet is reported
// with its error and marks the benchmark as failed; SQLite's figures are still printed.
//
// For profiling: ORVELLE_FILTER_BENCH_RUNS sets the timed runs per case (default 9), ORVELLE_FILTER_BENCH_CASE
// runs only the case of that name (the others print as skipped).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/bench/rows_table.h"
#include "db/engine/bench/scratch_dir.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/database_fakes.h"

namespace orvelle::db {
namespace {

constexpr int32_t kQtyValues = 10'000;

// The timed runs per case, and whether a case runs (see the head).
int TimedRuns() {
  const char* text = std::getenv("ORVELLE_FILTER_BENCH_RUNS");
  const int runs = text != nullptr ? std::atoi(text) : 0;
  return runs > 0 ? runs : 9;
}
bool Selected(const char* name) {
  const char* only = std::getenv("ORVELLE_FILTER_BENCH_CASE");
  return only == nullptr || *only == '\0' || std::string_view(only) == name;
}

using bench::CheckSqlite;
using bench::OpenCursor;
using bench::PrepareSqlite;
using bench::RowValues;
using bench::ScratchDir;
using bench::SqliteDatabase;
using bench::SqliteStatement;

double Milliseconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The rows both sides hold, in append order (our IDs 1 .. the row count, SQLite's rowids the same).
using Rows = RowValues;

Rows MakeRows(int32_t count) {
  Rows rows;
  std::mt19937_64 random(20261213);
  rows.names = bench::MakeNames(random, count);
  rows.qty.resize(static_cast<size_t>(count));
  rows.price.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    rows.qty[static_cast<size_t>(i)] = static_cast<int32_t>(random() % kQtyValues);
    rows.price[static_cast<size_t>(i)] = static_cast<double>(random() % 100'000) / 100.0;
  }
  return rows;
}

struct Case {
  const char* name;     // The counters' prefix.
  const char* filter;   // Our filter text.
  const char* where;    // SQLite's WHERE.
  double goal;          // Our time over SQLite's at most.
  bool (*matches)(const Rows& rows, size_t row);  // The same condition over the rows in memory.
};

constexpr Case kCases[] = {
    {"indexed_equality", "Qty = 4242", "qty = 4242", 2.0,
     [](const Rows& rows, size_t row) { return rows.qty[row] == 4242; }},
    {"indexed_range", "Qty BETWEEN 4000 AND 4999", "qty BETWEEN 4000 AND 4999", 2.0,
     [](const Rows& rows, size_t row) { return rows.qty[row] >= 4000 && rows.qty[row] <= 4999; }},
    {"unindexed_comparison", "Price < 100.0", "price < 100.0", 3.0,
     [](const Rows& rows, size_t row) { return rows.price[row] < 100.0; }},
    {"indexed_and_unindexed", "Qty BETWEEN 4000 AND 4999 AND Price < 500.0",
     "qty BETWEEN 4000 AND 4999 AND price < 500.0", 3.0,
     [](const Rows& rows, size_t row) {
       return rows.qty[row] >= 4000 && rows.qty[row] <= 4999 && rows.price[row] < 500.0;
     }},
    {"indexed_bounds", "Qty >= 4000 AND Qty < 5000", "qty >= 4000 AND qty < 5000", 2.0,
     [](const Rows& rows, size_t row) { return rows.qty[row] >= 4000 && rows.qty[row] < 5000; }},
    {"indexed_text_range", "Name BETWEEN 'a' AND 'd'", "name BETWEEN 'a' AND 'd'", 2.0,
     [](const Rows& rows, size_t row) { return rows.names[row] >= "a" && rows.names[row] <= "d"; }},
};
constexpr size_t kCaseCount = std::size(kCases);

int64_t ExpectedCount(const Case& c, const Rows& rows) {
  int64_t count = 0;
  for (size_t row = 0; row < rows.qty.size(); ++row) count += c.matches(rows, row) ? 1 : 0;
  return count;
}

// One side's result of one case: the median and the best milliseconds, or the error that stopped it.
struct Result {
  double ms = 0;
  double best_ms = 0;
  double execution_ms = 0;  // Ours only: FilterExecutionTime of the last run.
  std::string error;
};

// --- The engine ---

void LoadTable(TZODAVEDatabaseManager& database, const Rows& rows) {
  bench::CreateRowsTable(database, "rows");
  OpenCursor cursor(database, "rows", /*exclusive=*/true);
  const auto count = static_cast<int32_t>(rows.qty.size());
  bench::AppendRows(*cursor, rows, count);
  cursor->FlushBuffers(/*force_flush=*/true, /*adjust_buffers=*/false, true, true, true);
  if (cursor->TotalRecordCount() != count) throw std::runtime_error("the engine lost appended rows");
}

// One run of a case: the milliseconds ActivateFilter took; count and FilterExecutionTime into the arguments.
double ActivateOnce(TZODAVECursor& cursor, const Case& c, int64_t& count, double& execution_ms) {
  const int32_t handle = cursor.AddFilter(c.filter, /*next_token=*/nullptr, /*free_tokens=*/false,
                                          /*filter_handler=*/{}, /*use_existing=*/false, /*calculate_costs=*/false,
                                          /*case_insensitive=*/false, /*no_partial_match=*/false);
  const auto start = std::chrono::steady_clock::now();
  cursor.ActivateFilter(handle);
  const double ms = Milliseconds(start);
  count = cursor.FilterRecordCount();
  execution_ms = cursor.FilterExecutionTime() * 1000.0;
  cursor.DropFilter(handle);
  return ms;
}

std::vector<Result> RunEngine(const std::string& folder, const Rows& rows, const std::vector<int64_t>& expected) {
  TZODAVEEngineManager engine;
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  bench::GiveCachesRoom(engine);
  engine_testing::TFakeSessionOwner session(engine);
  TZODAVEDatabaseManager database(session, folder, "bench");
  LoadTable(database, rows);

  std::vector<Result> results(kCaseCount);
  OpenCursor cursor(database, "rows", /*exclusive=*/false);
  for (size_t n = 0; n < kCaseCount; ++n) {
    const Case& c = kCases[n];
    Result& result = results[n];
    if (!Selected(c.name)) continue;
    try {
      std::vector<double> runs;
      for (int run = 0; run <= TimedRuns(); ++run) {
        int64_t count = 0;
        const double ms = ActivateOnce(*cursor, c, count, result.execution_ms);
        if (count != expected[n]) {
          throw std::runtime_error("the filter holds " + std::to_string(count) + " records, not " +
                                   std::to_string(expected[n]));
        }
        if (run > 0) runs.push_back(ms);  // The first run warms the caches.
      }
      result.ms = Median(runs);
      result.best_ms = *std::min_element(runs.begin(), runs.end());
    } catch (const std::exception& error) {
      result.error = error.what();
    }
  }
  return results;
}

// --- SQLite ---

SqliteDatabase LoadSqlite(const std::string& path, const Rows& rows) {
  SqliteDatabase db = bench::OpenSqlite(path, /*exclusive=*/false);
  CheckSqlite(sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr), db.get());
  bench::InsertSqliteRows(db.get(), rows, static_cast<int32_t>(rows.qty.size()));
  CheckSqlite(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), db.get());
  return db;
}

std::vector<Result> RunSqlite(const std::string& path, const Rows& rows, const std::vector<int64_t>& expected) {
  const SqliteDatabase db = LoadSqlite(path, rows);
  std::vector<Result> results(kCaseCount);
  for (size_t n = 0; n < kCaseCount; ++n) {
    if (!Selected(kCases[n].name)) continue;
    const std::string sql = std::string("SELECT count(*) FROM t WHERE ") + kCases[n].where;
    const SqliteStatement count = PrepareSqlite(db.get(), sql.c_str());
    std::vector<double> runs;
    for (int run = 0; run <= TimedRuns(); ++run) {
      const auto start = std::chrono::steady_clock::now();
      CheckSqlite(sqlite3_step(count.get()), db.get());
      const int64_t counted = sqlite3_column_int64(count.get(), 0);
      CheckSqlite(sqlite3_reset(count.get()), db.get());
      const double ms = Milliseconds(start);
      if (counted != expected[n]) throw std::runtime_error(std::string("SQLite miscounted ") + kCases[n].name);
      if (run > 0) runs.push_back(ms);
    }
    results[n].ms = Median(runs);
    results[n].best_ms = *std::min_element(runs.begin(), runs.end());
  }
  return results;
}

void BM_FilterActivation(benchmark::State& state) {
  const Rows rows = MakeRows(static_cast<int32_t>(state.range(0)));
  std::vector<int64_t> expected;
  for (const Case& c : kCases) expected.push_back(ExpectedCount(c, rows));
  std::vector<Result> engine;
  std::vector<Result> sqlite;
  for (auto _ : state) {
    ScratchDir dir;
    engine = RunEngine(dir.Path(), rows, expected);
    sqlite = RunSqlite(dir.File("rows.sqlite"), rows, expected);
  }
  std::printf("%lld rows\n", static_cast<long long>(state.range(0)));
  std::printf("%-24s %9s %10s %10s %10s %7s %10s %10s %7s %5s\n", "case", "records", "engine_ms", "exec_ms",
              "sqlite_ms", "ratio", "best_ms", "best_sq_ms", "best_r", "goal");
  std::string errors;
  for (size_t n = 0; n < kCaseCount; ++n) {
    const Case& c = kCases[n];
    if (!Selected(c.name)) {
      std::printf("%-24s skipped\n", c.name);
      continue;
    }
    const std::string name = c.name;
    state.counters[name + "_sqlite_ms"] = sqlite[n].ms;
    if (!engine[n].error.empty()) {
      std::printf("%-24s %9lld %10s %10s %10.2f   (engine: %s)\n", c.name, static_cast<long long>(expected[n]), "-",
                  "-", sqlite[n].ms, engine[n].error.c_str());
      errors += name + ": " + engine[n].error + "; ";
      continue;
    }
    const double ratio = engine[n].ms / sqlite[n].ms;
    state.counters[name + "_engine_ms"] = engine[n].ms;
    state.counters[name + "_ratio"] = ratio;
    const double best_ratio = engine[n].best_ms / sqlite[n].best_ms;
    state.counters[name + "_best_ratio"] = best_ratio;
    std::printf("%-24s %9lld %10.2f %10.2f %10.2f %7.2f %10.2f %10.2f %7.2f %5.1f%s\n", c.name,
                static_cast<long long>(expected[n]), engine[n].ms, engine[n].execution_ms, sqlite[n].ms, ratio,
                engine[n].best_ms, sqlite[n].best_ms, best_ratio, c.goal, ratio > c.goal ? "  MISSED" : "");
  }
  std::fflush(stdout);
  if (!errors.empty()) state.SkipWithError(errors.c_str());
}
// 10,000 and 100,000 rows; 1,000,000 as well with ORVELLE_FILTER_BENCH_1M=1.
void TableSizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(10'000)->Arg(100'000);
  const char* big = std::getenv("ORVELLE_FILTER_BENCH_1M");
  if (big != nullptr && std::atoi(big) != 0) benchmark->Arg(1'000'000);
}
BENCHMARK(BM_FilterActivation)->Apply(TableSizes)->ArgName("rows")->Iterations(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
