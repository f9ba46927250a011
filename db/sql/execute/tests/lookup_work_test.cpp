// The work of one execution does not grow with the table where an index names the rows: a prepared look-up by an
// indexed key, and a range of an index written with >= and <, read the same number of records and touch the same
// number of record-set nodes at 1,000 rows as at 20,000 (counts, not times; ORVELLE_LOOKUP_WORK_ROWS sets the larger
// table, 100,000 for instance). The results are checked as well. And a look-up takes the table's read lock once per
// execution: its refresh and the read of the record it found share it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/base/sparse_bitmap.h"
#include "db/sql/tests/support/execution_rig.h"
#include "db/sql/tests/support/fault_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::ExecutionRig;
using sql_testing::IntegerParams;

// The table t (k INTEGER primary key, i INTEGER indexed, s VARCHAR(20)) with rows k = 0 .. rows - 1, i = k + 5,
// s = 'row'; the rows double through INSERT ... SELECT.
void MakeTable(ExecutionRig& rig, int32_t rows) {
  rig.Run("CREATE TABLE t (k INTEGER, i INTEGER, s VARCHAR(20), PRIMARY KEY (k))");
  rig.Run("CREATE INDEX ti ON t (i)");
  rig.Run("INSERT INTO t VALUES (0, 5, 'row')");
  for (int32_t have = 1; have < rows;) {
    const int32_t add = std::min(have, rows - have);
    const std::string shift = std::to_string(have);
    rig.Run("INSERT INTO t SELECT k + " + shift + ", i + " + shift + ", s FROM t WHERE k < " + std::to_string(add));
    have += add;
  }
}

int32_t LargeRows() {
  const char* rows = std::getenv("ORVELLE_LOOKUP_WORK_ROWS");
  return rows != nullptr && std::atoi(rows) > 1'000 ? std::atoi(rows) : 20'000;
}

struct Work {
  int64_t records = 0;
  int64_t nodes = 0;
  bool operator==(const Work&) const = default;
};

void PrintTo(const Work& work, std::ostream* out) {
  *out << work.records << " records read, " << work.nodes << " record-set nodes";
}

// Prepares sql once, executes it with params once to settle, then measures one more execution with the same
// params; its result rows land in rows.
Work MeasureExecution(ExecutionRig& rig, const std::string& sql, const std::vector<int32_t>& params, bool live,
                      std::vector<std::string>& rows) {
  TZODAVEStatementManager& statement = rig.NewStatement();
  statement.SetWantLiveResult(live);
  statement.PrepareStatement(sql, 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  statement.ExecuteStatement(result, IntegerParams(params), false, plan);
  const int64_t records = TZODAVECursor::RecordsReadByThread();
  const int64_t nodes = TZODAVESparseBitmapNode::NodesTouched();
  statement.ExecuteStatement(result, IntegerParams(params), false, plan);
  const Work work{TZODAVECursor::RecordsReadByThread() - records, TZODAVESparseBitmapNode::NodesTouched() - nodes};
  rows = CursorRows(*statement.ResultCursor());
  return work;
}

struct Case {
  const char* name;
  const char* sql;
  std::vector<int32_t> params;  // Taken from the middle of the smaller table.
  bool live;
  std::vector<std::string> rows;
};

TEST(LookupWork, ExecutionWorkDoesNotGrowWithTheTable) {
  const std::vector<Case> cases = {
      {.name = "secondary key, canned", .sql = "SELECT k, s FROM t WHERE i = ?", .params = {505}, .live = false,
       .rows = {"500|row"}},
      {.name = "primary key, canned", .sql = "SELECT k, s FROM t WHERE k = ?", .params = {700}, .live = false,
       .rows = {"700|row"}},
      {.name = "secondary key, live", .sql = "SELECT k, s FROM t WHERE i = ?", .params = {305}, .live = true,
       .rows = {"300|row"}},
      {.name = "range by >= and <", .sql = "SELECT k FROM t WHERE i >= ? AND i < ?", .params = {400, 404},
       .live = false, .rows = {"395", "396", "397", "398"}},
      {.name = "range by > and <=, primary key", .sql = "SELECT k FROM t WHERE k > ? AND k <= ?",
       .params = {600, 603}, .live = false, .rows = {"601", "602", "603"}},
  };
  ExecutionRig small;
  ExecutionRig large;
  MakeTable(small, 1'000);
  MakeTable(large, LargeRows());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> small_rows;
    std::vector<std::string> large_rows;
    const Work at_small = MeasureExecution(small, c.sql, c.params, c.live, small_rows);
    const Work at_large = MeasureExecution(large, c.sql, c.params, c.live, large_rows);
    EXPECT_EQ(small_rows, c.rows);
    EXPECT_EQ(large_rows, c.rows);
    EXPECT_GT(at_small.records, 0);
    EXPECT_EQ(at_small, at_large);
  }
}

// A statement on the rig's database, prepared for a live or a canned result.
TZODAVEStatementManager& Prepare(sql_testing::FaultRig& rig, const std::string& sql, bool live) {
  TZODAVEStatementManager& statement = rig.NewStatement();
  statement.SetWantLiveResult(live);
  statement.PrepareStatement(sql, 0, 0);
  return statement;
}

TEST(LookupWork, ALookUpTakesTheReadLockOnce) {
  struct LockCase {
    const char* name;
    const char* sql;
    int32_t offset;  // The parameter is the key k plus this.
    bool live;
  };
  const std::vector<LockCase> cases = {
      {.name = "primary key, canned", .sql = "SELECT k, s FROM t WHERE k = ?", .offset = 0, .live = false},
      {.name = "secondary key, canned", .sql = "SELECT k, s FROM t WHERE i = ?", .offset = 5, .live = false},
      {.name = "primary key, live", .sql = "SELECT k, s FROM t WHERE k = ?", .offset = 0, .live = true},
  };
  // The fault layer counts the lock calls; a data cache of one record makes every record read that is not the last
  // one miss the cache.
  sql_testing::FaultRig rig([](TZODAVEEngineSettings& settings) { settings.MaxDataBufferSize = 1; });
  rig.Run("CREATE TABLE t (k INTEGER, i INTEGER, s VARCHAR(20), PRIMARY KEY (k))");
  rig.Run("CREATE INDEX ti ON t (i)");
  for (int32_t k = 0; k < 20; ++k) {
    rig.Run("INSERT INTO t VALUES (" + std::to_string(k) + ", " + std::to_string(k + 5) + ", 'row " +
            std::to_string(k) + "')");
  }
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEStatementManager& statement = Prepare(rig, c.sql, c.live);
    TZODAVECursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, IntegerParams({3 + c.offset}), false, plan);
    ASSERT_EQ(CursorRows(*statement.ResultCursor()), std::vector<std::string>{"3|row 3"});
    // Another row than the one the cache holds now: its read misses the cache.
    const int locks = rig.fault.CallCount(TZODAVEOSCall::kLock);
    const int unlocks = rig.fault.CallCount(TZODAVEOSCall::kUnlock);
    statement.ExecuteStatement(result, IntegerParams({11 + c.offset}), false, plan);
    EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kLock) - locks, 1);
    EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kUnlock) - unlocks, 1);
    EXPECT_EQ(CursorRows(*statement.ResultCursor()), std::vector<std::string>{"11|row 11"});
  }
}

}  // namespace
}  // namespace orvelle::db
