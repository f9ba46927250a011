// Parsing speed: a mix of 1,000 statements of the agreed SQL subset (written at build time by
// db/sql/tests/sql_subset.py, fixed seed; the subset is described in db/sql/tests/sql_subset.md), each parsed by
// our statement handle's ParseStatement, against sqlite3_prepare_v2 of their sqlite translations on an
// in-memory sqlite database holding the same schema, in the same run. sqlite's prepare does more than parse: it
// also resolves every name against the schema and compiles the statement, while ours only parses (PrepareStatement
// would also prepare). Counters: statements per second of each (best of the runs, wall time) and "ratio", sqlite's time
// over ours (above 1: we are faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/sql/statement/statement_host.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {
namespace {

// One line of the mix file: kind, our statement, its translation (tab-separated).
struct MixStatement {
  std::string kind;
  std::string ours;
  std::string sqlite;
};

std::vector<MixStatement> ReadMix() {
  std::ifstream in(ORVELLE_SQL_MIX);
  if (!in) throw std::runtime_error("cannot read " + std::string(ORVELLE_SQL_MIX));
  std::vector<MixStatement> mix;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first + 1);
    if (first == std::string::npos || second == std::string::npos) throw std::runtime_error("bad mix line " + line);
    mix.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
  }
  return mix;
}

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;

// Schema statements (CREATE ...) are run in both engines first and not measured.
bool IsSchema(const MixStatement& statement) { return statement.kind.starts_with("CREATE"); }

SqliteDb OpenSqlite(const std::vector<MixStatement>& mix) {
  sqlite3* raw = nullptr;
  if (sqlite3_open(":memory:", &raw) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
  SqliteDb db(raw);
  std::string schema = "PRAGMA case_sensitive_like=ON;";
  for (const MixStatement& statement : mix) {
    if (IsSchema(statement)) schema += statement.sqlite + ";";
  }
  if (sqlite3_exec(db.get(), schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db.get()));
  }
  return db;
}

int64_t ParseOurs(TZODAVEStatementManager& statement, const std::vector<MixStatement>& mix) {
  int64_t count = 0;
  for (const MixStatement& m : mix) {
    if (IsSchema(m)) continue;
    statement.ParseStatement(m.ours, 1, 1);
    ++count;
  }
  return count;
}

int64_t PrepareSqlite(sqlite3* db, const std::vector<MixStatement>& mix) {
  int64_t count = 0;
  for (const MixStatement& m : mix) {
    if (IsSchema(m)) continue;
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db, m.sqlite.c_str(), static_cast<int>(m.sqlite.size()), &prepared, nullptr) !=
        SQLITE_OK) {
      throw std::runtime_error(std::string(sqlite3_errmsg(db)) + ": " + m.sqlite);
    }
    sqlite3_finalize(prepared);
    ++count;
  }
  return count;
}

template <typename Run>
double Seconds(const Run& run, int64_t& result) {
  const auto start = std::chrono::steady_clock::now();
  result = run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ParseMix(benchmark::State& state) {
  const std::vector<MixStatement> mix = ReadMix();
  TStatementHost host;
  for (const MixStatement& m : mix) {
    if (IsSchema(m)) host.Statement().ParseStatement(m.ours, 1, 1);
  }
  const SqliteDb db = OpenSqlite(mix);
  double best_ours = 1e300;
  double best_sqlite = 1e300;
  int64_t statements = 0;
  for (auto _ : state) {
    int64_t sqlite_statements = 0;
    best_ours = std::min(best_ours, Seconds([&] { return ParseOurs(host.Statement(), mix); }, statements));
    best_sqlite = std::min(best_sqlite, Seconds([&] { return PrepareSqlite(db.get(), mix); }, sqlite_statements));
  }
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["ours_statements_per_s"] = static_cast<double>(statements) / best_ours;
  state.counters["sqlite_statements_per_s"] = static_cast<double>(statements) / best_sqlite;
  state.counters["ratio"] = best_sqlite / best_ours;
  state.SetLabel("ours parses only; sqlite3_prepare_v2 also resolves names and compiles");
}
BENCHMARK(BM_ParseMix)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
