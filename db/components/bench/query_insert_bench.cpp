// What the query component adds to the statement handle, next to SQLite, in one run: n parameterised INSERTs
// "INSERT INTO t (k, i, s, f) VALUES (?, ?, ?, ?)" into an empty table with a primary and a secondary index, three
// ways:
//   query    a prepared TZODAVEQuery with named parameters (":k, :i, :s, :f"): set the four values through
//            ParamByName(...).SetAs..., ExecSQL;
//   handle   the statement handle alone, prepared once: the four values packed by hand into the engine parameter
//            format, ExecuteStatement;
//   SQLite   a prepared INSERT with sqlite3_bind_*.
// Two benchmarks: BM_ParameterisedInsertThroughTheQuery puts all n rows into one transaction on each side (one
// BEGIN ... COMMIT), BM_AutocommitInsertThroughTheQuery commits every statement on its own (SQLite in autocommit).
// n is each of the SQL benchmarks' table sizes (statement_bench.h's TableSizes: 10,000 and 100,000 rows, 1,000,000
// as well with ORVELLE_SQL_BENCH_1M=1). Durability is the same on both sides: the files live in one temporary
// folder, neither side forces its writes to disk (SQLite with synchronous=OFF and its rollback journal in memory).
//
// Each side inserts into its own fresh table, twice (see the benchmark). Counters: rows per second of each side,
// "query_over_handle" (goal: at most 1.2) and "query_over_sqlite", each our time over the other's, and
// statement_bench.h's ReportGoal of the query against SQLite (times_sqlite beside goal_times 2, goal_met).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "db/components/session/database.h"
#include "db/components/params/params.h"
#include "db/components/query/query.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/bench/rows_table.h"
#include "db/engine/bench/scratch_dir.h"
#include "db/engine/database/database_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/engine_params.h"
#include "db/sql/bench/statement_bench.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/format_settings.h"
#include "platform/testing/bench_clock.h"

namespace orvelle::db {
namespace {

constexpr const char* kColumns = "(k INTEGER NOT NULL, i INTEGER NOT NULL, s VARCHAR(20), f FLOAT, PRIMARY KEY (k))";

std::string Text(int32_t k) { return "row " + std::to_string(k); }
int32_t IValue(int32_t k, int32_t rows) { return static_cast<int32_t>(static_cast<int64_t>(k) * 7 % rows); }
double FValue(int32_t k) { return static_cast<double>(k % 1000); }

using test_support::Seconds;

// Appends one parameter to a hand-built set in the engine parameter format.
void Append(TZODAVEParamSet& set, uint8_t type, const void* value, std::size_t size) {
  TZODAVEFieldDefinition definition;
  definition.FieldNum = static_cast<uint16_t>(set.definitions.size() + 1);
  definition.FieldName = "Param_" + std::to_string(set.definitions.size());
  definition.DataType = type;
  definition.DataSize = static_cast<int32_t>(size);
  definition.Offset = static_cast<uint16_t>(set.values.size());
  set.values.push_back(1);
  const auto* bytes = static_cast<const uint8_t*>(value);
  set.values.insert(set.values.end(), bytes, bytes + size);
  set.definitions.push_back(std::move(definition));
}

void CreateTable(TZODAVEDatabase& database, const std::string& name) {
  database.Execute("CREATE TABLE " + name + " " + kColumns);
  database.Execute("CREATE INDEX " + name + "_i ON " + name + " (i)");
}

// How the rows of one run are committed: all in one transaction, or each statement on its own.
struct InsertRun {
  int32_t rows = 0;
  bool in_transaction = true;
};

double InsertThroughQuery(TZODAVEDatabase& database, const std::string& table, const InsertRun& run) {
  CreateTable(database, table);
  TZODAVEQuery query;
  query.SetDatabaseName(database.DatabaseName());
  query.SetSQL("INSERT INTO " + table + " (k, i, s, f) VALUES (:k, :i, :s, :f)");
  query.Prepare();
  TZODAVEParam& k = query.ParamByName("k");
  TZODAVEParam& i = query.ParamByName("i");
  TZODAVEParam& s = query.ParamByName("s");
  TZODAVEParam& f = query.ParamByName("f");
  const double seconds = Seconds([&] {
    if (run.in_transaction) database.StartTransaction();
    for (int32_t n = 0; n < run.rows; ++n) {
      k.SetAsInteger(n);
      i.SetAsInteger(IValue(n, run.rows));
      s.SetAsString(Text(n));
      f.SetAsFloat(FValue(n));
      query.ExecSQL();
    }
    if (run.in_transaction) database.Commit(/*ForceFlush=*/false);
  });
  query.UnPrepare();
  return seconds;
}

double InsertThroughHandle(TZODAVEDatabase& database, const std::string& table, const InsertRun& run) {
  CreateTable(database, table);
  TZODAVEStatementManager& handle = TZODAVEStatementManager::Create(*database.Handle());
  handle.PrepareStatement("INSERT INTO " + table + " (k, i, s, f) VALUES (?, ?, ?, ?)", 1, 1);
  const double seconds = Seconds([&] {
    if (run.in_transaction) database.StartTransaction();
    TZODAVEParamSet set;
    TZODAVECursor* result = nullptr;
    std::string plan;
    for (int32_t n = 0; n < run.rows; ++n) {
      set = {};
      const int32_t i = IValue(n, run.rows);
      const std::string s = Text(n);
      const double f = FValue(n);
      Append(set, kDataTypeInteger, &n, 4);
      Append(set, kDataTypeInteger, &i, 4);
      Append(set, kDataTypeString, s.c_str(), s.size() + 1);
      Append(set, kDataTypeFloat, &f, 8);
      handle.ExecuteStatement(result, set, false, plan);
    }
    if (run.in_transaction) database.Commit(/*ForceFlush=*/false);
  });
  handle.Destroy();
  return seconds;
}

double InsertThroughSqlite(const bench::ScratchDir& dir, const InsertRun& run) {
  const std::string schema =
      std::string("PRAGMA journal_mode=MEMORY; CREATE TABLE t ") + kColumns + "; CREATE INDEX t_i ON t (i);";
  const bench::SqliteDatabase db = bench::OpenSqlite(dir.File("insert.sqlite"), /*exclusive=*/true, schema.c_str());
  const bench::SqliteStatement insert = bench::PrepareSqlite(db.get(), "INSERT INTO t (k, i, s, f) VALUES (?, ?, ?, ?)");
  return Seconds([&] {
    if (run.in_transaction) bench::CheckSqlite(sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr), db.get());
    for (int32_t n = 0; n < run.rows; ++n) {
      const std::string s = Text(n);
      sqlite3_bind_int(insert.get(), 1, n);
      sqlite3_bind_int(insert.get(), 2, IValue(n, run.rows));
      sqlite3_bind_text(insert.get(), 3, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(insert.get(), 4, FValue(n));
      if (sqlite3_step(insert.get()) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.get()));
      sqlite3_reset(insert.get());
    }
    if (run.in_transaction) bench::CheckSqlite(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), db.get());
  });
}

void InsertsThroughTheQuery(benchmark::State& state, const InsertRun& run) {
  rtl::InitDefaultFormatSettings();
  InitializeDatabaseComponents();
  double query_seconds = 0, handle_seconds = 0, sqlite_seconds = 0;
  for (auto _ : state) {
    bench::ScratchDir dir;
    {
      TZODAVEDatabase database;
      database.SetDatabaseName("Bench");
      database.SetDirectory(dir.Path());
      database.SetConnected(true);
      // Two rounds, the sides taking turns, each into a fresh table; the faster round of each side counts, so that
      // neither profits alone from warm caches and a busy machine disturbs the ratio less.
      handle_seconds = InsertThroughHandle(database, "handle_1", run);
      query_seconds = InsertThroughQuery(database, "query_1", run);
      handle_seconds = std::min(handle_seconds, InsertThroughHandle(database, "handle_2", run));
      query_seconds = std::min(query_seconds, InsertThroughQuery(database, "query_2", run));
      const int32_t rows = database.Execute("DELETE FROM query_2 WHERE k >= 0");
      if (rows != run.rows) state.SkipWithError("the query did not insert every row");
      database.SetConnected(false);
    }
    sqlite_seconds = InsertThroughSqlite(dir, run);
  }
  FinalizeDatabaseComponents();
  state.counters["query_rows_s"] = run.rows / query_seconds;
  state.counters["handle_rows_s"] = run.rows / handle_seconds;
  state.counters["sqlite_rows_s"] = run.rows / sqlite_seconds;
  state.counters["query_over_handle"] = query_seconds / handle_seconds;
  state.counters["query_over_sqlite"] = query_seconds / sqlite_seconds;
  state.counters["rows"] = run.rows;
  bench::ReportGoal(state, query_seconds, sqlite_seconds, /*goal_times=*/2);
}

}  // namespace
}  // namespace orvelle::db

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const bool in_transaction : {true, false}) {
    for (const int64_t rows : orvelle::db::bench::TableSizes()) {
      const std::string name = std::string(in_transaction ? "BM_ParameterisedInsertThroughTheQuery"
                                                          : "BM_AutocommitInsertThroughTheQuery") +
                               "/rows:" + std::to_string(rows);
      const orvelle::db::InsertRun run{static_cast<int32_t>(rows), in_transaction};
      benchmark::RegisterBenchmark(name.c_str(),
                                   [run](benchmark::State& state) { orvelle::db::InsertsThroughTheQuery(state, run); })
          ->Iterations(1)
          ->Unit(benchmark::kSecond)
          ->UseRealTime();
    }
  }
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
