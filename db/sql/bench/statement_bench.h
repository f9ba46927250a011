// What the SQL benchmarks share: a parameter set built by hand, one prepared statement of ours on its own handle,
// stepping a sqlite statement to its end, and a clock around the work measured. Benchmarks run without the test
// library: failures raise std::runtime_error or the engine's errors.
#pragma once

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/bench/rows_table.h"
#include "db/engine/cursor/cursor.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/engine_params.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/testing/bench_clock.h"

namespace orvelle::db::bench {

// A parameter set in the exchange format: integers, floats and strings, in the order added.
class TParams {
 public:
  TParams& Integer(int32_t value) { return Add(kDataTypeInteger, &value, 4); }
  TParams& Float(double value) { return Add(kDataTypeFloat, &value, 8); }
  TParams& String(const std::string& value) { return Add(kDataTypeString, value.c_str(), value.size() + 1); }
  // Empties the set and keeps its room, as a caller that executes a statement row after row would: the next
  // row's parameters are added without growing the vectors again.
  void Clear() {
    set_.definitions.clear();
    set_.values.clear();
    set_.blobs.clear();
  }
  const TZODAVEParamSet& Set() const { return set_; }

 private:
  TParams& Add(uint8_t type, const void* value, std::size_t size) {
    TZODAVEFieldDefinition& definition = set_.definitions.emplace_back();
    definition.FieldNum = static_cast<uint16_t>(set_.definitions.size());
    definition.FieldName = "Param_" + std::to_string(set_.definitions.size() - 1);
    definition.DataType = type;
    definition.DataSize = static_cast<int32_t>(size);
    definition.Offset = static_cast<uint16_t>(set_.values.size());
    set_.values.push_back(1);
    const auto* bytes = static_cast<const uint8_t*>(value);
    set_.values.insert(set_.values.end(), bytes, bytes + size);
    return *this;
  }
  TZODAVEParamSet set_;
};

// One prepared statement of ours on its own handle (created here, destroyed with this object).
class TOurStatement {
 public:
  TOurStatement(TZODAVEDatabaseManager& database, const std::string& sql)
      : handle_(TZODAVEStatementManager::Create(database)) {
    handle_.PrepareStatement(sql, 1, 1);
  }
  ~TOurStatement() { handle_.Destroy(); }
  TOurStatement(const TOurStatement&) = delete;
  TOurStatement& operator=(const TOurStatement&) = delete;

  // Executes with the parameters; the result cursor of a SELECT (owned by the handle).
  TZODAVECursor* Execute(const TZODAVEParamSet& params) {
    TZODAVECursor* result = nullptr;
    std::string plan;
    if (!handle_.ExecuteStatement(result, params, false, plan)) throw std::runtime_error("execution aborted");
    return result;
  }
  // Executes with the parameters and the plan written; the plan text.
  std::string Plan(const TZODAVEParamSet& params) {
    TZODAVECursor* result = nullptr;
    std::string plan;
    if (!handle_.ExecuteStatement(result, params, true, plan)) throw std::runtime_error("execution aborted");
    return plan;
  }
  // The rows the last execution changed.
  int32_t RowsAffected() const { return handle_.RowsAffected(); }

 private:
  TZODAVEStatementManager& handle_;
};

// Runs `sql` (no result rows wanted) on the sqlite side; a failure ends the benchmark with sqlite's message.
inline void ExecSqlite(sqlite3* db, const std::string& sql) {
  CheckSqlite(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
}

// Steps the bound statement to its end and resets it; the rows it gave.
inline int64_t SqliteRows(sqlite3_stmt* statement) {
  int64_t rows = 0;
  int rc = 0;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) ++rows;
  CheckSqlite(rc, sqlite3_db_handle(statement));
  sqlite3_reset(statement);
  return rows;
}

// The benchmarks' clocks: elapsed and CPU seconds of a run (on a loaded machine the elapsed times carry the waits
// for the processor, the CPU times only the work).
using test_support::Seconds;
using test_support::ThreadCpuSeconds;
using test_support::Time;
using test_support::Timed;

// The table sizes the statement benchmarks run at, smallest first: 10,000 and 100,000 rows, and 1,000,000 as well
// with ORVELLE_SQL_BENCH_1M=1 (a run of minutes); ORVELLE_SQL_BENCH_ROWS=n runs at n rows alone.
inline std::vector<int64_t> TableSizes() {
  if (const char* rows = std::getenv("ORVELLE_SQL_BENCH_ROWS")) return {std::max<int64_t>(std::atoll(rows), 100)};
  std::vector<int64_t> sizes = {10'000, 100'000};
  if (const char* big = std::getenv("ORVELLE_SQL_BENCH_1M"); big != nullptr && std::atoi(big) != 0) {
    sizes.push_back(1'000'000);
  }
  return sizes;
}

// Registers each benchmark at each table size, size by size (all benchmarks at the smallest first, so that one
// loaded table serves them all before the next size is loaded), named "<name>/rows:<n>", run once and timed in
// seconds of real time.
using SizedBenchmark = std::pair<std::string, std::function<void(benchmark::State&, int64_t)>>;
inline void RegisterAtTableSizes(const std::vector<SizedBenchmark>& benchmarks) {
  for (const int64_t rows : TableSizes()) {
    for (const auto& [name, run] : benchmarks) {
      benchmark::RegisterBenchmark((name + "/rows:" + std::to_string(rows)).c_str(),
                                   [run = run, rows](benchmark::State& state) { run(state, rows); })
          ->Iterations(1)
          ->Unit(benchmark::kSecond)
          ->UseRealTime();
    }
  }
}

// The comparison with sqlite beside its goal: ratio (sqlite's time over ours, above 1 we are faster, as before),
// times_sqlite (ours over sqlite's, what the goal bounds) and goal_times (the most times_sqlite the goal allows),
// and goal_met (1 or 0).
inline void ReportGoal(benchmark::State& state, double ours_seconds, double sqlite_seconds, double goal_times) {
  state.counters["ratio"] = sqlite_seconds / ours_seconds;
  state.counters["times_sqlite"] = ours_seconds / sqlite_seconds;
  state.counters["goal_times"] = goal_times;
  state.counters["goal_met"] = ours_seconds / sqlite_seconds <= goal_times ? 1 : 0;
}

// ReportGoal by elapsed time, and both sides' CPU seconds with their quotient (times_sqlite_cpu), which a busy
// machine disturbs less.
inline void ReportGoalWithCpu(benchmark::State& state, const Timed& ours, const Timed& sqlite,
                              double goal_times) {
  ReportGoal(state, ours.elapsed, sqlite.elapsed, goal_times);
  state.counters["ours_cpu_s"] = ours.cpu;
  state.counters["sqlite_cpu_s"] = sqlite.cpu;
  state.counters["times_sqlite_cpu"] = ours.cpu / sqlite.cpu;
}

}  // namespace orvelle::db::bench
