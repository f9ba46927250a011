// The walk of a one-table SELECT reads its table's records in runs: ranges of an index (>= / < and BETWEEN) of every
// width around the runs' lengths, with deleted slots and reused slots among the records a range reaches, a scan
// condition that rejects records inside a run, COUNT over a range, a walk without any filter, and every statement
// executed again with other parameters. The rows are checked against sqlite3 over the same table; TOP takes the
// first rows of the same walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/sql/tests/support/execution_rig.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::ExecutionRig;
using sql_testing::IntegerParams;
using Rows = std::vector<std::string>;

constexpr int32_t kRows = 600;

// t (k, i, v), i indexed, with i = 7k mod 600, so that a range of i reaches seven stretches of neighbouring slots, and
// v = k mod 13; the rows with v = 5 deleted, then (refill) twenty rows added into the freed slots.
std::vector<std::string> TableStatements(bool refill) {
  std::vector<std::string> statements = {"CREATE TABLE t (k INTEGER, i INTEGER, v INTEGER)",
                                         "CREATE INDEX ti ON t (i)"};
  const auto insert = [&](int32_t k) {
    statements.push_back("INSERT INTO t VALUES (" + std::to_string(k) + ", " + std::to_string(k * 7 % kRows) + ", " +
                         std::to_string(k % 13) + ")");
  };
  for (int32_t k = 0; k < kRows; ++k) insert(k);
  statements.push_back("DELETE FROM t WHERE v = 5");
  for (int32_t k = kRows; refill && k < kRows + 20; ++k) insert(k);
  return statements;
}

struct Walk {
  const char* sql;
  std::vector<std::pair<int32_t, int32_t>> bounds;  // Each execution's two parameters (none: one without).
};

// Lower and upper parameters around the runs' lengths (8 doubling to 64 records): empty, one, 7 to 9, 64, 65,
// wide and the whole table.
const std::vector<std::pair<int32_t, int32_t>> kBounds = {{0, 0},    {5, 6},    {100, 107}, {100, 108}, {100, 109},
                                                          {0, 64},   {0, 65},   {50, 250},  {0, 600},   {590, 700}};

const std::vector<Walk> kWalks = {
    {"SELECT k, v FROM t WHERE i >= ? AND i < ?", kBounds},
    {"SELECT k FROM t WHERE i BETWEEN ? AND ?", kBounds},
    {"SELECT k, i FROM t WHERE i >= ? AND i < ? AND v <> 3", kBounds},
    {"SELECT COUNT(*) FROM t WHERE i >= ? AND i < ?", kBounds},
    {"SELECT k, i, v FROM t WHERE v > 9", {}},
};

TEST(RangeWalk, RowsOfRangesMatchSqlite) {
  const std::vector<std::string> statements = TableStatements(/*refill=*/true);
  // sqlite3: every walk's rows per execution, sorted (a walk in slots gives no order).
  std::string script = "import sqlite3\ndb = sqlite3.connect(':memory:')\n";
  for (const std::string& sql : statements) script += "db.execute('" + sql + "')\n";
  script += "def show(sql, params):\n"
            "    rows = ['|'.join(str(v) for v in r) for r in db.execute(sql, params)]\n"
            "    for row in sorted(rows):\n"
            "        print(row)\n"
            "    print('--')\n";
  for (const Walk& walk : kWalks) {
    if (walk.bounds.empty()) script += "show('" + std::string(walk.sql) + "', ())\n";
    for (const auto& [lower, upper] : walk.bounds) {
      script += "show('" + std::string(walk.sql) + "', (" + std::to_string(lower) + ", " + std::to_string(upper) +
                "))\n";
    }
  }
  const std::vector<Rows> expected = sql_testing::OutputBlocks(test_support::PythonOutput(script));

  ExecutionRig rig;
  for (const std::string& sql : statements) rig.Run(sql);
  std::size_t block = 0;
  for (const Walk& walk : kWalks) {
    TZODAVEStatementManager& statement = rig.NewStatement();
    statement.SetWantLiveResult(false);
    statement.PrepareStatement(walk.sql, 0, 0);
    std::vector<std::vector<int32_t>> executions;
    for (const auto& [lower, upper] : walk.bounds) executions.push_back({lower, upper});
    if (executions.empty()) executions.emplace_back();
    for (const std::vector<int32_t>& params : executions) {
      SCOPED_TRACE(std::string(walk.sql) + " with " + testing::PrintToString(params));
      ASSERT_LT(block, expected.size());
      TZODAVECursor* result = nullptr;
      std::string plan;
      ASSERT_TRUE(statement.ExecuteStatement(result, IntegerParams(params), false, plan));
      ASSERT_NE(result, nullptr);
      Rows rows = CursorRows(*result);
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, expected[block]);
      ++block;
    }
  }
  EXPECT_EQ(block, expected.size());
}

TEST(RangeWalk, TopTakesTheFirstRowsOfTheWalk) {
  // Without refilled slots the walk meets the records in the order of their RecordIDs, the result's order.
  ExecutionRig rig;
  for (const std::string& sql : TableStatements(/*refill=*/false)) rig.Run(sql);
  TZODAVEStatementManager& all = rig.NewStatement();
  all.SetWantLiveResult(false);
  all.PrepareStatement("SELECT k FROM t WHERE i >= ? AND i < ?", 0, 0);
  for (const int32_t top : {1, 3, 9, 70}) {
    TZODAVEStatementManager& first = rig.NewStatement();
    first.SetWantLiveResult(false);
    first.PrepareStatement("SELECT k FROM t WHERE i >= ? AND i < ? TOP " + std::to_string(top), 0, 0);
    for (const auto& [lower, upper] : {std::pair{0, 600}, std::pair{100, 180}}) {
      SCOPED_TRACE("TOP " + std::to_string(top) + " of " + std::to_string(lower) + ".." + std::to_string(upper));
      TZODAVECursor* result = nullptr;
      std::string plan;
      ASSERT_TRUE(all.ExecuteStatement(result, IntegerParams({lower, upper}), false, plan));
      const Rows every = CursorRows(*result);
      ASSERT_TRUE(first.ExecuteStatement(result, IntegerParams({lower, upper}), false, plan));
      const Rows rows = CursorRows(*result);
      ASSERT_GE(every.size(), static_cast<std::size_t>(top));
      EXPECT_EQ(rows, Rows(every.begin(), every.begin() + top));
    }
  }
}

}  // namespace
}  // namespace orvelle::db
