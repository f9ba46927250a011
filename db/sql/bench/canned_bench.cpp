// A canned SELECT of a few rows run again and again on one preparation, against sqlite3 in the same run on the same
// rows (big_table.h). The statement
//   SELECT k, s FROM big WHERE i BETWEEN ? AND ? ORDER BY s
// is canned on our side (ORDER BY a column without index): each execution empties the statement's result table in
// the session's private folder (under TMPDIR, a disk unless TMPDIR says otherwise) and fills it with the five rows
// the range holds. Three runs at each table size:
//   reexecute        the statement prepared once, executed 2,000 times with new ranges, every row read back;
//                    goal: at most 0.3 ms an execution (ours_ms beside goal_ms), sqlite's time beside it
//   prepare_execute  the same 200 times as prepare, execute, read back and close (the result table's files made and
//                    removed each time), printed beside the re-execution (ours_ms; no goal)
//   reexecute_wide   the re-execution with ranges of 1 % of the rows, 200 times (the result emptied of more rows
//                    each time; no goal, sqlite beside it)
// Counters: ours_ms and sqlite_ms (per execution), ratio and times_sqlite as in statement_bench.h, goal_ms and
// goal_met for the re-execution, the rows read (checked equal on both sides) and the table's rows. The runs leave
// the tables as they found them, so that --benchmark_repetitions repeats them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/sql/bench/big_table.h"
#include "db/sql/bench/statement_bench.h"

namespace orvelle::db {
namespace {

using bench::Seconds;
using bench::SqliteRows;
using bench::TOurStatement;
using bench::TParams;

constexpr const char* kCannedSelect = "SELECT k, s FROM big WHERE i BETWEEN ? AND ? ORDER BY s";
constexpr int32_t kFewRows = 5;
constexpr double kGoalMs = 0.3;

std::unique_ptr<bench::BigTables>& Holder() {
  static std::unique_ptr<bench::BigTables> tables;
  return tables;
}

bench::BigTables& Loaded(int64_t rows) {
  std::unique_ptr<bench::BigTables>& tables = Holder();
  if (!tables || tables->rows != rows) {
    tables.reset();
    tables = bench::LoadBigTables(rows, {});
  }
  return *tables;
}

// The low end of the n-th range of width rows.
int32_t RangeLow(int n, int64_t rows, int32_t width) { return static_cast<int32_t>(n * 7919 % (rows - width)); }

// Reads every row of our result; the rows read.
int64_t ReadAll(TZODAVECursor& result) {
  std::vector<uint8_t> record(static_cast<std::size_t>(result.RecordSize()), 0);
  int64_t rows = 0;
  result.SetToBegin();
  while (result.GetNextRecord(record.data()) == 0) ++rows;
  return rows;
}

int64_t SqliteRanges(sqlite3_stmt* statement, int executions, int64_t rows, int32_t width) {
  int64_t read = 0;
  for (int n = 0; n < executions; ++n) {
    const int32_t low = RangeLow(n, rows, width);
    sqlite3_bind_int64(statement, 1, low);
    sqlite3_bind_int64(statement, 2, low + width - 1);
    read += SqliteRows(statement);
  }
  return read;
}

void Report(benchmark::State& state, int executions, int64_t table_rows, int64_t rows_ours, int64_t rows_sqlite,
            double ours_seconds, double sqlite_seconds) {
  if (rows_ours != rows_sqlite) state.SkipWithError("the rows read differ");
  state.counters["ours_ms"] = ours_seconds * 1000 / executions;
  state.counters["sqlite_ms"] = sqlite_seconds * 1000 / executions;
  state.counters["rows_read"] = static_cast<double>(rows_ours);
  state.counters["table_rows"] = static_cast<double>(table_rows);
  state.counters["ratio"] = sqlite_seconds / ours_seconds;
  state.counters["times_sqlite"] = ours_seconds / sqlite_seconds;
}

// The canned SELECT prepared once and executed `executions` times over ranges of `width` rows; with a goal, its
// time per execution beside it.
void Reexecute(benchmark::State& state, int64_t rows, int executions, int32_t width, bool with_goal) {
  bench::BigTables& s = Loaded(rows);
  TOurStatement ours(s.ours->Database(), kCannedSelect);
  const bench::SqliteStatement lite = bench::PrepareSqlite(s.sqlite.get(), kCannedSelect);
  for (auto _ : state) {
    int64_t rows_ours = 0;
    TParams params;
    const double ours_seconds = Seconds([&] {
      for (int n = 0; n < executions; ++n) {
        const int32_t low = RangeLow(n, s.rows, width);
        params.Clear();
        rows_ours += ReadAll(*ours.Execute(params.Integer(low).Integer(low + width - 1).Set()));
      }
    });
    int64_t rows_sqlite = 0;
    const double sqlite_seconds = Seconds([&] { rows_sqlite = SqliteRanges(lite.get(), executions, s.rows, width); });
    Report(state, executions, s.rows, rows_ours, rows_sqlite, ours_seconds, sqlite_seconds);
    if (!with_goal) continue;
    const double ours_ms = ours_seconds * 1000 / executions;
    state.counters["goal_ms"] = kGoalMs;
    state.counters["goal_met"] = ours_ms <= kGoalMs ? 1 : 0;
  }
}

void PrepareExecute(benchmark::State& state, int64_t rows) {
  constexpr int kExecutions = 200;
  bench::BigTables& s = Loaded(rows);
  for (auto _ : state) {
    int64_t rows_ours = 0;
    TParams params;
    const double ours_seconds = Seconds([&] {
      for (int n = 0; n < kExecutions; ++n) {
        const int32_t low = RangeLow(n, s.rows, kFewRows);
        TOurStatement ours(s.ours->Database(), kCannedSelect);
        params.Clear();
        rows_ours += ReadAll(*ours.Execute(params.Integer(low).Integer(low + kFewRows - 1).Set()));
      }
    });
    int64_t rows_sqlite = 0;
    const double sqlite_seconds = Seconds([&] {
      for (int n = 0; n < kExecutions; ++n) {
        const bench::SqliteStatement lite = bench::PrepareSqlite(s.sqlite.get(), kCannedSelect);
        const int32_t low = RangeLow(n, s.rows, kFewRows);
        sqlite3_bind_int64(lite.get(), 1, low);
        sqlite3_bind_int64(lite.get(), 2, low + kFewRows - 1);
        rows_sqlite += SqliteRows(lite.get());
      }
    });
    Report(state, kExecutions, s.rows, rows_ours, rows_sqlite, ours_seconds, sqlite_seconds);
  }
}

}  // namespace

// Frees both databases (and their folder) while the engine's process-wide state still exists.
void FreeCannedTables() { Holder().reset(); }

}  // namespace orvelle::db

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  using orvelle::db::Reexecute;
  orvelle::db::bench::RegisterAtTableSizes(
      {{"BM_CannedReexecute",
        [](benchmark::State& state, int64_t rows) { Reexecute(state, rows, 2'000, orvelle::db::kFewRows, true); }},
       {"BM_CannedPrepareExecuteClose", orvelle::db::PrepareExecute},
       {"BM_CannedReexecuteWide", [](benchmark::State& state, int64_t rows) {
          Reexecute(state, rows, 200, static_cast<int32_t>(rows / 100), false);
        }}});
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  orvelle::db::FreeCannedTables();
  benchmark::Shutdown();
  return 0;
}
