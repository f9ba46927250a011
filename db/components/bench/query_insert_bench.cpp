// What the query component adds to the statement handle, next to SQLite, in one run: 100,000 parameterised INSERTs
// "INSERT INTO t (k, i, s, f) VALUES (?, ?, ?, ?)" into an empty table with a primary and a secondary index, all in
// one transaction, three ways:
//   query    a prepared TZODAVEQuery with named parameters (":k, :i, :s, :f"): set the four values through
//            ParamByName(...).SetAs..., ExecSQL;
//   handle   the statement handle alone, prepared once: the four values packed by hand into the engine parameter
//            format, ExecuteStatement;
//   SQLite   a prepared INSERT with sqlite3_bind_*, inside BEGIN ... COMMIT.
// Durability is the same on both sides: the files live in one temporary folder, neither side forces its writes to
// disk inside the transaction, and each commits once at the end (SQLite with synchronous=OFF).
//
// Each side inserts into its own fresh table, twice (see the benchmark). Counters: rows per second of each side, "query_over_handle" (goal: at
// most 1.2) and "query_over_sqlite", each our time over the other's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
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
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/format_settings.h"

namespace orvelle::db {
namespace {

constexpr int32_t kInserts = 100'000;
constexpr const char* kColumns = "(k INTEGER NOT NULL, i INTEGER NOT NULL, s VARCHAR(20), f FLOAT, PRIMARY KEY (k))";

std::string Text(int32_t k) { return "row " + std::to_string(k); }
int32_t IValue(int32_t k) { return static_cast<int32_t>(static_cast<int64_t>(k) * 7 % kInserts); }
double FValue(int32_t k) { return static_cast<double>(k % 1000); }

template <typename Run>
double Seconds(const Run& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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

double InsertThroughQuery(TZODAVEDatabase& database, const std::string& table) {
  CreateTable(database, table);
  TZODAVEQuery query;
  query.SetDatabaseName(database.DatabaseName());
  query.SetSQL("INSERT INTO " + table + " (k, i, s, f) VALUES (:k, :i, :s, :f)");
  query.Prepare();
  TZODAVEParam& k = query.ParamByName("k");
  TZODAVEParam& i = query.ParamByName("i");
  TZODAVEParam& s = query.ParamByName("s");
  TZODAVEParam& f = query.ParamByName("f");
  database.StartTransaction();
  const double seconds = Seconds([&] {
    for (int32_t n = 0; n < kInserts; ++n) {
      k.SetAsInteger(n);
      i.SetAsInteger(IValue(n));
      s.SetAsString(Text(n));
      f.SetAsFloat(FValue(n));
      query.ExecSQL();
    }
    database.Commit(/*ForceFlush=*/false);
  });
  query.UnPrepare();
  return seconds;
}

double InsertThroughHandle(TZODAVEDatabase& database, const std::string& table) {
  CreateTable(database, table);
  TZODAVEStatementManager& handle = TZODAVEStatementManager::Create(*database.Handle());
  handle.PrepareStatement("INSERT INTO " + table + " (k, i, s, f) VALUES (?, ?, ?, ?)", 1, 1);
  database.StartTransaction();
  const double seconds = Seconds([&] {
    TZODAVEParamSet set;
    TZODAVECursor* result = nullptr;
    std::string plan;
    for (int32_t n = 0; n < kInserts; ++n) {
      set = {};
      const int32_t i = IValue(n);
      const std::string s = Text(n);
      const double f = FValue(n);
      Append(set, kDataTypeInteger, &n, 4);
      Append(set, kDataTypeInteger, &i, 4);
      Append(set, kDataTypeString, s.c_str(), s.size() + 1);
      Append(set, kDataTypeFloat, &f, 8);
      handle.ExecuteStatement(result, set, false, plan);
    }
    database.Commit(/*ForceFlush=*/false);
  });
  handle.Destroy();
  return seconds;
}

double InsertThroughSqlite(const bench::ScratchDir& dir) {
  const std::string schema = std::string("CREATE TABLE t ") + kColumns + "; CREATE INDEX t_i ON t (i);";
  const bench::SqliteDatabase db = bench::OpenSqlite(dir.File("insert.sqlite"), /*exclusive=*/true, schema.c_str());
  const bench::SqliteStatement insert = bench::PrepareSqlite(db.get(), "INSERT INTO t (k, i, s, f) VALUES (?, ?, ?, ?)");
  return Seconds([&] {
    bench::CheckSqlite(sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr), db.get());
    for (int32_t n = 0; n < kInserts; ++n) {
      const std::string s = Text(n);
      sqlite3_bind_int(insert.get(), 1, n);
      sqlite3_bind_int(insert.get(), 2, IValue(n));
      sqlite3_bind_text(insert.get(), 3, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(insert.get(), 4, FValue(n));
      if (sqlite3_step(insert.get()) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.get()));
      sqlite3_reset(insert.get());
    }
    bench::CheckSqlite(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), db.get());
  });
}

void BM_ParameterisedInsertThroughTheQuery(benchmark::State& state) {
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
      handle_seconds = InsertThroughHandle(database, "handle_1");
      query_seconds = InsertThroughQuery(database, "query_1");
      handle_seconds = std::min(handle_seconds, InsertThroughHandle(database, "handle_2"));
      query_seconds = std::min(query_seconds, InsertThroughQuery(database, "query_2"));
      const int32_t rows = database.Execute("DELETE FROM query_2 WHERE k >= 0");
      if (rows != kInserts) state.SkipWithError("the query did not insert every row");
      database.SetConnected(false);
    }
    sqlite_seconds = InsertThroughSqlite(dir);
  }
  FinalizeDatabaseComponents();
  state.counters["query_rows_s"] = kInserts / query_seconds;
  state.counters["handle_rows_s"] = kInserts / handle_seconds;
  state.counters["sqlite_rows_s"] = kInserts / sqlite_seconds;
  state.counters["query_over_handle"] = query_seconds / handle_seconds;
  state.counters["query_over_sqlite"] = query_seconds / sqlite_seconds;
}
BENCHMARK(BM_ParameterisedInsertThroughTheQuery)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
