// Join speed against sqlite3, in the same run, on the same rows and with the same indexes: both databases live in
// files of one temporary folder and neither forces its writes to disk (as in the execution benchmark).
//
// The tables (ORVELLE_SQL_BENCH_ROWS, 1,000,000 by default, sets the order lines; the others scale with it):
//   lines  (id primary key, item INTEGER indexed, qty INTEGER)   rows            item = id * 7 mod items
//   items  (id primary key, grp INTEGER, price INTEGER)          rows / 100      grp = id mod 100
//   big    (id primary key, mid INTEGER indexed, v INTEGER)      rows / 10       mid = id mod mids
//   mids   (id primary key, small INTEGER indexed)               rows / 100      small = id mod smalls
//   smalls (id primary key, tag INTEGER)                         rows / 1000     tag = id mod 100
//   plain  (id INTEGER, tag INTEGER), smalls' rows without any index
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

#include "db/engine/bench/rows_table.h"
#include "db/engine/bench/scratch_dir.h"
#include "db/engine/cursor/cursor.h"
#include "db/sql/bench/statement_bench.h"
#include "db/sql/statement_host.h"
#include "db/sql/statement_manager.h"

namespace orvelle::db {
namespace {

using bench::Seconds;
using bench::SqliteRows;
using bench::TOurStatement;
using bench::TParams;

int64_t LineCount() {
  const char* text = std::getenv("ORVELLE_SQL_BENCH_ROWS");
  const int64_t rows = text != nullptr ? std::atoll(text) : 1'000'000;
  return std::max<int64_t>(rows, 100'000);
}

// One table of both engines: its columns (all integers), its extra indexes and the values of its row k (0-based),
// computed from k and the number of order lines.
struct TableShape {
  const char* name;
  const char* columns;
  std::vector<std::string> indexes;  // Indexed columns, one index each.
  int64_t rows;
  std::vector<int64_t> (*row)(int64_t k, int64_t lines);
};

int64_t Items(int64_t lines) { return lines / 100; }
int64_t Bigs(int64_t lines) { return lines / 10; }
int64_t Mids(int64_t lines) { return lines / 100; }
int64_t Smalls(int64_t lines) { return lines / 1000; }

std::vector<int64_t> LineRow(int64_t k, int64_t lines) { return {k, k * 7 % Items(lines), k % 9 + 1}; }
std::vector<int64_t> ItemRow(int64_t k, int64_t) { return {k, k % 100, k % 50 * 100 + 99}; }
std::vector<int64_t> BigRow(int64_t k, int64_t lines) { return {k, k % Mids(lines), k % 1000}; }
std::vector<int64_t> MidRow(int64_t k, int64_t lines) { return {k, k % Smalls(lines)}; }
std::vector<int64_t> SmallRow(int64_t k, int64_t) { return {k, k % 100}; }

std::vector<TableShape> Shapes(int64_t lines) {
  return {
      {"lines", "(id INTEGER NOT NULL, item INTEGER NOT NULL, qty INTEGER NOT NULL, PRIMARY KEY (id))", {"item"},
       lines, LineRow},
      {"items", "(id INTEGER NOT NULL, grp INTEGER NOT NULL, price INTEGER NOT NULL, PRIMARY KEY (id))", {},
       Items(lines), ItemRow},
      {"big", "(id INTEGER NOT NULL, mid INTEGER NOT NULL, v INTEGER NOT NULL, PRIMARY KEY (id))", {"mid"},
       Bigs(lines), BigRow},
      {"mids", "(id INTEGER NOT NULL, small INTEGER NOT NULL, PRIMARY KEY (id))", {"small"}, Mids(lines), MidRow},
      {"smalls", "(id INTEGER NOT NULL, tag INTEGER NOT NULL, PRIMARY KEY (id))", {}, Smalls(lines), SmallRow},
      {"plain", "(id INTEGER NOT NULL, tag INTEGER NOT NULL)", {}, Smalls(lines), SmallRow},
  };
}

struct Sides {
  bench::ScratchDir folder;
  std::unique_ptr<TStatementHost> ours;
  bench::SqliteDatabase sqlite{nullptr, sqlite3_close};
  int64_t lines = LineCount();
};

// The loaded databases, made by the first benchmark and freed by main before the engine's process-wide state goes.
std::unique_ptr<Sides>& Holder() {
  static std::unique_ptr<Sides> sides;
  return sides;
}

// Both databases with every table and its rows.
Sides& Loaded() {
  std::unique_ptr<Sides>& sides = Holder();
  if (sides) return *sides;
  sides = [] {
    auto s = std::make_unique<Sides>();
    s->ours = std::make_unique<TStatementHost>("Bench", s->folder.Path());
    s->sqlite = bench::OpenSqlite(s->folder.File("sqlite.db"), /*exclusive=*/false, "PRAGMA journal_mode=MEMORY;");
    sqlite3* raw = s->sqlite.get();
    for (const TableShape& shape : Shapes(s->lines)) {
      const std::string create = std::string("CREATE TABLE ") + shape.name + " " + shape.columns;
      TOurStatement(s->ours->Database(), create).Execute({});
      bench::ExecSqlite(raw, create);
      for (const std::string& column : shape.indexes) {
        const std::string index =
            std::string("CREATE INDEX ") + shape.name + "_" + column + " ON " + shape.name + " (" + column + ")";
        TOurStatement(s->ours->Database(), index).Execute({});
        bench::ExecSqlite(raw, index);
      }
      const std::size_t width = shape.row(0, s->lines).size();
      std::string insert = "INSERT INTO " + std::string(shape.name) + " VALUES (?";
      for (std::size_t n = 1; n < width; ++n) insert += ", ?";
      insert += ")";
      TOurStatement ours(s->ours->Database(), insert);
      const bench::SqliteStatement lite = bench::PrepareSqlite(raw, insert.c_str());
      bench::ExecSqlite(raw, "BEGIN");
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
      bench::ExecSqlite(raw, "COMMIT");
    }
    return s;
  }();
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
  Sides& s = Loaded();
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
