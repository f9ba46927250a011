// The work of one execution does not grow with the table where an index names the rows: a prepared look-up by an
// indexed key, and a range of an index written with >= and <, read the same number of records and touch the same
// number of record-set nodes at 1,000 rows as at 20,000 (counts, not times; ORVELLE_LOOKUP_WORK_ROWS sets the larger
// table, 100,000 for instance). The results are checked as well. And a look-up takes the table's read lock once per
// execution: its refresh and the read of the record it found share it, and a look-up that judges its candidates by
// reading them reads the first of them under that lock. A canned look-up run again empties its
// result table without cutting the result files (they end at their headers already) and rates its WHERE condition
// once: not again in the second pass, nor again as the filter is added; an AND of equalities, or of two bounds of one
// field, that one index answers whole is rated without counting its terms' keys unless a plan is asked for; and a condition verified with its
// parameters' types is verified again only when those types change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/base/sparse_bitmap.h"
#include "db/sql/tests/support/execution_rig.h"
#include "db/sql/tests/support/fault_rig.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::ExecutionRig;
using sql_testing::IntegerParam;
using sql_testing::IntegerParams;
using sql_testing::NullIntegerParam;
using sql_testing::TextParam;
using sql_testing::TypedParam;
using sql_testing::TypedParams;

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

// The rig's table t of 20 rows: k = 0 .. 19 (primary key), i = k + 5 (indexed), s = 'row k'.
void MakeSmallTable(sql_testing::FaultRig& rig) {
  rig.Run("CREATE TABLE t (k INTEGER, i INTEGER, s VARCHAR(20), PRIMARY KEY (k))");
  rig.Run("CREATE INDEX ti ON t (i)");
  for (int32_t k = 0; k < 20; ++k) {
    rig.Run("INSERT INTO t VALUES (" + std::to_string(k) + ", " + std::to_string(k + 5) + ", 'row " +
            std::to_string(k) + "')");
  }
}

std::vector<std::string> Execute(TZODAVEStatementManager& statement, const std::vector<int32_t>& params) {
  TZODAVECursor* result = nullptr;
  std::string plan;
  statement.ExecuteStatement(result, IntegerParams(params), false, plan);
  return CursorRows(*statement.ResultCursor());
}

TEST(LookupWork, ALookUpReadsItsFirstCandidatesUnderTheLockOfItsRefresh) {
  // WHERE g = ? AND n = ?: g answers through its index, n (no index) is judged by reading the candidate records, one
  // record a batch (max(1, candidates div MaxReadLockCount)), the read lock given back after each. The first batch
  // is read under the lock the refresh took (one cycle fewer than a release and a new lock before it); every later
  // batch still takes the lock again. Counted through the fault layer, with a data cache of one record so that
  // every candidate's read misses.
  sql_testing::FaultRig rig([](TZODAVEEngineSettings& settings) { settings.MaxDataBufferSize = 1; });
  rig.Run("CREATE TABLE t (k INTEGER, g INTEGER, n INTEGER, PRIMARY KEY (k))");
  rig.Run("CREATE INDEX tg ON t (g)");
  // Group g holds g records (g = 1 .. 4): k = 10 g + n, n = 0 .. g - 1. Then 200 records of groups of one
  // (g = k = 100 .. 299, n = 0), written last: the data cache holds none of the first groups' records.
  for (int32_t g = 1; g <= 4; ++g) {
    for (int32_t n = 0; n < g; ++n) {
      rig.Run("INSERT INTO t VALUES (" + std::to_string(10 * g + n) + ", " + std::to_string(g) + ", " +
              std::to_string(n) + ")");
    }
  }
  for (int32_t k = 100; k < 300; ++k) {
    rig.Run("INSERT INTO t VALUES (" + std::to_string(k) + ", " + std::to_string(k) + ", 0)");
  }
  TZODAVEStatementManager& statement = Prepare(rig, "SELECT k FROM t WHERE g = ? AND n = ?", /*live=*/false);
  ASSERT_EQ(Execute(statement, {150, 0}), std::vector<std::string>{"150"});
  struct LockCase {
    int32_t group;  // Its candidates: as many as its number.
    int32_t n;      // The row looked for: the group's last.
    int locks;      // The refresh's, then one a batch after the first.
  };
  for (const LockCase& c : {LockCase{1, 0, 1}, LockCase{2, 1, 2}, LockCase{4, 3, 4}}) {
    SCOPED_TRACE("candidates: " + std::to_string(c.group));
    const int locks = rig.fault.CallCount(TZODAVEOSCall::kLock);
    const int unlocks = rig.fault.CallCount(TZODAVEOSCall::kUnlock);
    EXPECT_EQ(Execute(statement, {c.group, c.n}), std::vector<std::string>{std::to_string(10 * c.group + c.n)});
    EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kLock) - locks, c.locks);
    EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kUnlock) - unlocks, c.locks);
  }
  // No candidate passes, and no candidate at all; then a row again.
  EXPECT_TRUE(Execute(statement, {3, 7}).empty());
  EXPECT_TRUE(Execute(statement, {9, 0}).empty());
  EXPECT_EQ(Execute(statement, {3, 1}), std::vector<std::string>{"31"});
}

TEST(LookupWork, ACannedLookUpRunAgainDoesNotCutItsResultFiles) {
  sql_testing::FaultRig rig;
  MakeSmallTable(rig);
  for (const char* sql : {"SELECT k, s FROM t WHERE k = ?", "SELECT k, s FROM t WHERE i = ?"}) {
    SCOPED_TRACE(sql);
    TZODAVEStatementManager& statement = Prepare(rig, sql, /*live=*/false);
    const int32_t offset = std::string(sql).find("i =") != std::string::npos ? 5 : 0;
    ASSERT_EQ(Execute(statement, {3 + offset}), std::vector<std::string>{"3|row 3"});
    // The first emptying cuts the files the result table was made with.
    ASSERT_EQ(Execute(statement, {4 + offset}), std::vector<std::string>{"4|row 4"});
    const int truncations = rig.fault.CallCount(TZODAVEOSCall::kTruncate);
    for (int32_t k : {11, 12, 19, 0}) {
      EXPECT_EQ(Execute(statement, {k + offset}), std::vector<std::string>{std::to_string(k) + "|row " +
                                                                           std::to_string(k)});
    }
    // No match: the result is empty, and stays empty on the next run.
    EXPECT_TRUE(Execute(statement, {100}).empty());
    EXPECT_EQ(Execute(statement, {7 + offset}), std::vector<std::string>{"7|row 7"});
    EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kTruncate) - truncations, 0);
  }
}

TEST(LookupWork, AResultWrittenToItsFilesIsCutWhenEmptied) {
  // A data cache of one record: the result rows of a run reach the result files before the next run empties them.
  sql_testing::FaultRig rig([](TZODAVEEngineSettings& settings) { settings.MaxDataBufferSize = 1; });
  MakeSmallTable(rig);
  TZODAVEStatementManager& statement = Prepare(rig, "SELECT k FROM t WHERE k >= ?", /*live=*/false);
  std::vector<std::string> all;
  for (int32_t k = 0; k < 20; ++k) all.push_back(std::to_string(k));
  ASSERT_EQ(Execute(statement, {0}), all);
  const int truncations = rig.fault.CallCount(TZODAVEOSCall::kTruncate);
  EXPECT_EQ(Execute(statement, {18}), (std::vector<std::string>{"18", "19"}));
  EXPECT_GT(rig.fault.CallCount(TZODAVEOSCall::kTruncate) - truncations, 0);
  EXPECT_EQ(Execute(statement, {0}), all);
  EXPECT_EQ(Execute(statement, {19}), std::vector<std::string>{"19"});
}

int64_t IndexPagesAsked(const TZODAVECursor& cursor) {
  const TZODAVETableManager& table = *cursor.TableManager();
  return int64_t{table.IndexCacheHits()} + table.IndexCacheMisses();
}

TEST(LookupWork, TheSecondWherePassDoesNotRateAgainWhatTheFirstPlaced) {
  sql_testing::FaultRig rig;
  MakeSmallTable(rig);
  // The live look-up's result is the source table's cursor: it rates its condition once, as the filter is added.
  TZODAVEStatementManager& live = Prepare(rig, "SELECT k, s FROM t WHERE i = ?", /*live=*/true);
  TZODAVEStatementManager& canned = Prepare(rig, "SELECT k, s FROM t WHERE i = ?", /*live=*/false);
  ASSERT_EQ(Execute(live, {16}), std::vector<std::string>{"11|row 11"});
  ASSERT_EQ(Execute(canned, {16}), std::vector<std::string>{"11|row 11"});
  TZODAVECursor& source = *live.ResultCursor();
  // The pages an execution asks of the source table's index, its rows read afterwards.
  const auto pages_of_run = [&](TZODAVEStatementManager& statement, bool with_plan) {
    const int64_t before = IndexPagesAsked(source);
    TZODAVECursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, IntegerParams({17}), with_plan, plan);
    const int64_t pages = IndexPagesAsked(source) - before;
    EXPECT_EQ(CursorRows(*statement.ResultCursor()), std::vector<std::string>{"12|row 12"});
    return pages;
  };
  const int64_t live_pages = pages_of_run(live, false);
  const int64_t canned_pages = pages_of_run(canned, false);
  const int64_t canned_plan_pages = pages_of_run(canned, true);
  // One rating with costs on its own: the filter added, not activated.
  source.DropFilter(0);
  const int64_t before = IndexPagesAsked(source);
  const int32_t handle = source.AddFilter("i = 17", nullptr, false, {}, /*use_existing=*/false,
                                          /*calculate_costs=*/true, /*case_insensitive=*/false,
                                          /*no_partial_match=*/true);
  const int64_t one_rating = IndexPagesAsked(source) - before;
  source.DropFilter(handle);
  EXPECT_GT(one_rating, 0);
  // The index of 20 keys is one page. The canned run with a plan rates the condition once with costs (its first
  // pass; the filter added then takes that rating instead of rating the tree again, which asked one rating more)
  // and its activation scans the one page; a second pass that rated again asked one rating more as well. Without a
  // plan, the condition (one term, one table) is rated without counting keys, which asks no page: only the scan
  // remains. The live run rates once, but its result is the source cursor, placed on its first row in the index's
  // order.
  EXPECT_EQ(canned_plan_pages, one_rating + 1);
  EXPECT_EQ(canned_pages, 1);
  EXPECT_GT(live_pages, one_rating);
}

TEST(LookupWork, ConditionsRatedWithoutCostsFindTheRowsOfARatingWithCosts) {
  // A run without a plan rates a one-table condition without AND by its level alone; with a plan it counts keys and
  // costs. Both runs of each statement return the rows of the table's model (k = 0 .. 19, i = k + 5), on the
  // primary and the secondary index, with NULL and with values between keys.
  struct CostCase {
    const char* sql;
    std::vector<int32_t> params;
    std::vector<int32_t> keys;  // The k of the rows, in the result's order.
  };
  const std::vector<CostCase> cases = {
      {.sql = "SELECT k FROM t WHERE i = ?", .params = {9}, .keys = {4}},
      {.sql = "SELECT k FROM t WHERE k = ?", .params = {30}, .keys = {}},
      {.sql = "SELECT k FROM t WHERE i = ? OR k = ?", .params = {6, 18}, .keys = {1, 18}},
      {.sql = "SELECT k FROM t WHERE i < ? OR i > ?", .params = {7, 22}, .keys = {0, 1, 18, 19}},
      {.sql = "SELECT k FROM t WHERE k BETWEEN ? AND ?", .params = {3, 6}, .keys = {3, 4, 5, 6}},
      {.sql = "SELECT k FROM t WHERE i IN (?, ?, ?)", .params = {5, 12, 99}, .keys = {0, 7}},
      {.sql = "SELECT k FROM t WHERE NOT (k >= ?)", .params = {2}, .keys = {0, 1}},
      {.sql = "SELECT k FROM t WHERE k <> ?", .params = {0},
       .keys = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {.sql = "SELECT k FROM t WHERE i >= ? AND k < ?", .params = {20, 17}, .keys = {15, 16}},
  };
  sql_testing::FaultRig rig;
  MakeSmallTable(rig);
  for (const CostCase& c : cases) {
    SCOPED_TRACE(c.sql);
    std::vector<std::string> expected;
    for (const int32_t k : c.keys) expected.push_back(std::to_string(k));
    TZODAVEStatementManager& statement = Prepare(rig, c.sql, /*live=*/false);
    for (const bool with_plan : {false, true, false}) {
      TZODAVECursor* result = nullptr;
      std::string plan;
      statement.ExecuteStatement(result, IntegerParams(c.params), with_plan, plan);
      EXPECT_EQ(CursorRows(*statement.ResultCursor()), expected) << (with_plan ? "with a plan" : "without a plan");
      EXPECT_EQ(plan.empty(), !with_plan);
    }
  }
}

TEST(LookupWork, AnAndOneIndexAnswersIsNotCountedWithoutAPlan) {
  // The table u: k = 0 .. 39, a = 'item' + k / 4, b = k mod 4 + 10, with an index on (a, b) and one on b. An AND of
  // equalities on exactly the leading fields of one index, or of two bounds of one indexed field, is that index's
  // range whatever its terms' levels: a run without a plan rates it without counting keys, so it asks only the page
  // of that range (an index of 40 keys is one page). Any other AND is still rated with costs, the plan or not. Each
  // statement runs without, with and again without a plan, and returns the rows of the table's model each time.
  struct AndCase {
    const char* sql;
    std::vector<int32_t> params;
    std::vector<int32_t> keys;  // The k of the rows, in the result's order.
    bool answered_by_index;
  };
  const std::vector<AndCase> cases = {
      {.sql = "SELECT k FROM u WHERE a = 'item3' AND b = ?", .params = {12}, .keys = {14}, .answered_by_index = true},
      {.sql = "SELECT k FROM u WHERE b = ? AND a = 'item9'", .params = {10}, .keys = {36}, .answered_by_index = true},
      {.sql = "SELECT k FROM u WHERE a = 'item3' AND b = ?", .params = {99}, .keys = {}, .answered_by_index = true},
      {.sql = "SELECT k FROM u WHERE a = 'item' AND b = ?", .params = {12}, .keys = {}, .answered_by_index = true},
      {.sql = "SELECT k FROM u WHERE a = 'item3' AND b = ? AND k = ?", .params = {12, 14}, .keys = {14},
       .answered_by_index = false},
      {.sql = "SELECT k FROM u WHERE a = 'item3' AND b = ? AND k = ?", .params = {12, 15}, .keys = {},
       .answered_by_index = false},
      {.sql = "SELECT k FROM u WHERE a = '' AND b = ?", .params = {12}, .keys = {}, .answered_by_index = false},
      {.sql = "SELECT k FROM u WHERE a = 'item3-longer-than-a' AND b = ?", .params = {12}, .keys = {},
       .answered_by_index = false},
      {.sql = "SELECT k FROM u WHERE a = 'item3' AND b >= ?", .params = {12}, .keys = {14, 15},
       .answered_by_index = false},
      {.sql = "SELECT k FROM u WHERE b = ? AND k = ?", .params = {11, 5}, .keys = {5}, .answered_by_index = false},
      {.sql = "SELECT k FROM u WHERE b >= ? AND b < ?", .params = {12, 13},
       .keys = {2, 6, 10, 14, 18, 22, 26, 30, 34, 38}, .answered_by_index = true},
      {.sql = "SELECT k FROM u WHERE k > ? AND k <= ?", .params = {30, 33}, .keys = {31, 32, 33},
       .answered_by_index = true},
      {.sql = "SELECT k FROM u WHERE k < ? AND k >= ?", .params = {2, 0}, .keys = {0, 1}, .answered_by_index = true},
      {.sql = "SELECT k FROM u WHERE a >= 'item8' AND a <= 'item9'", .params = {},
       .keys = {32, 33, 34, 35, 36, 37, 38, 39}, .answered_by_index = true},
      {.sql = "SELECT k FROM u WHERE b >= ? AND k < ?", .params = {12, 8}, .keys = {2, 3, 6, 7},
       .answered_by_index = false},
      {.sql = "SELECT k FROM u WHERE b >= ? AND b < ? AND k < ?", .params = {12, 13, 8}, .keys = {2, 6},
       .answered_by_index = false},
  };
  sql_testing::FaultRig rig;
  rig.Run("CREATE TABLE u (k INTEGER, a VARCHAR(12), b INTEGER, s VARCHAR(20), PRIMARY KEY (k))");
  rig.Run("CREATE INDEX uab ON u (a, b)");
  rig.Run("CREATE INDEX ub ON u (b)");
  for (int32_t k = 0; k < 40; ++k) {
    rig.Run("INSERT INTO u VALUES (" + std::to_string(k) + ", 'item" + std::to_string(k / 4) + "', " +
            std::to_string(k % 4 + 10) + ", 'row')");
  }
  // A cursor on u for the table's page counts.
  TZODAVEStatementManager& probe = Prepare(rig, "SELECT k FROM u WHERE k = ?", /*live=*/true);
  ASSERT_EQ(Execute(probe, {0}), std::vector<std::string>{"0"});
  const TZODAVECursor& source = *probe.ResultCursor();
  for (const AndCase& c : cases) {
    SCOPED_TRACE(c.sql);
    std::vector<std::string> expected;
    for (const int32_t k : c.keys) expected.push_back(std::to_string(k));
    TZODAVEStatementManager& statement = Prepare(rig, c.sql, /*live=*/false);
    ASSERT_EQ(Execute(statement, c.params), expected);
    // The index pages of u each run asks, its rows read afterwards.
    std::vector<int64_t> pages;
    for (const bool with_plan : {false, true, false}) {
      TZODAVECursor* result = nullptr;
      std::string plan;
      const int64_t before = IndexPagesAsked(source);
      statement.ExecuteStatement(result, IntegerParams(c.params), with_plan, plan);
      pages.push_back(IndexPagesAsked(source) - before);
      EXPECT_EQ(CursorRows(*statement.ResultCursor()), expected) << (with_plan ? "with a plan" : "without a plan");
      EXPECT_EQ(plan.empty(), !with_plan);
    }
    if (c.answered_by_index) {
      EXPECT_EQ(pages, (std::vector<int64_t>{1, pages[1], 1}));
      EXPECT_GT(pages[1], 1);
    } else {
      EXPECT_EQ(pages, (std::vector<int64_t>{pages[1], pages[1], pages[1]}));
      EXPECT_GT(pages[1], 1);
    }
  }
}

TEST(LookupWork, ConditionsAreVerifiedAgainWhenTheParametersTypesChange) {
  // A condition typed by its tokens' types alone, run again with parameters of the types it was verified with, is
  // not verified again; parameters of other types (or NULL where a value was) verify it again, so that a type it
  // cannot compare is refused every time it comes, and the runs between give the rows of the table's model
  // (k = 0 .. 19, i = k + 5, s = 'row k'). A condition with a function is verified at every run. The joins'
  // conditions follow the same rule: a join whose condition holds both parameters, and a join beside a WHERE that
  // holds them.
  struct RunCase {
    std::vector<TypedParam> params;
    std::vector<std::string> rows;
    bool refused;
  };
  const TypedParam text_four = TextParam("row 4");
  const std::vector<RunCase> runs = {
      {.params = {IntegerParam(9), text_four}, .rows = {"4"}, .refused = false},
      {.params = {IntegerParam(10), text_four}, .rows = {}, .refused = false},
      {.params = {TextParam("9"), text_four}, .rows = {}, .refused = true},
      {.params = {IntegerParam(9), text_four}, .rows = {"4"}, .refused = false},
      {.params = {TextParam("9"), text_four}, .rows = {}, .refused = true},
      {.params = {TextParam("9"), text_four}, .rows = {}, .refused = true},
      {.params = {NullIntegerParam(), text_four}, .rows = {}, .refused = false},
      {.params = {IntegerParam(9), TextParam("row 44")}, .rows = {}, .refused = false},
      {.params = {IntegerParam(9), text_four}, .rows = {"4"}, .refused = false},
  };
  sql_testing::FaultRig rig;
  MakeSmallTable(rig);
  for (const char* sql :
       {"SELECT k FROM t WHERE i = ? AND s = ?", "SELECT k FROM t WHERE i = ? AND s = ? AND UPPER(s) = 'ROW 4'",
        "SELECT a.k FROM t a INNER JOIN t b ON b.k = a.k AND b.i = ? AND b.s = ?",
        "SELECT a.k FROM t a, t b WHERE b.k = a.k AND a.i = ? AND b.s = ?"}) {
    SCOPED_TRACE(sql);
    TZODAVEStatementManager& statement = Prepare(rig, sql, /*live=*/false);
    for (size_t n = 0; n < runs.size(); ++n) {
      SCOPED_TRACE("run " + std::to_string(n));
      TZODAVECursor* result = nullptr;
      std::string plan;
      const std::optional<EZODAVEEngineError> error = sql_testing::ErrorOf(
          [&] { statement.ExecuteStatement(result, TypedParams(runs[n].params), false, plan); });
      EXPECT_EQ(error.has_value(), runs[n].refused);
      if (!runs[n].refused) {
        EXPECT_EQ(CursorRows(*statement.ResultCursor()), runs[n].rows);
      }
    }
  }
}

TEST(LookupWork, ACannedLookUpLeavesItsResultCursorAloneUntilTheRowIsIn) {
  sql_testing::FaultRig rig;
  MakeSmallTable(rig);
  for (const char* sql : {"SELECT k, s FROM t WHERE k = ?", "SELECT k, s FROM t WHERE i = ?"}) {
    SCOPED_TRACE(sql);
    TZODAVEStatementManager& statement = Prepare(rig, sql, /*live=*/false);
    const int32_t offset = std::string(sql).find("i =") != std::string::npos ? 5 : 0;
    ASSERT_EQ(Execute(statement, {3 + offset}), std::vector<std::string>{"3|row 3"});
    TZODAVECursor& result = *statement.ResultCursor();
    // A run asks the result's one-page index for the page the new row's key goes into and, once the row is in,
    // for the page that places the cursor at the beginning of its primary index: the refresh of the counts does
    // not search for the record it stood on, and the row on the first entry of a page without left sibling has
    // nothing before it to step back over (those asked two pages more); emptying the table without filters to drop
    // places nothing before (that asked two pages more again).
    for (int32_t k : {12, 0, 19}) {
      const int64_t before = IndexPagesAsked(result);
      TZODAVECursor* cursor = nullptr;
      std::string plan;
      statement.ExecuteStatement(cursor, IntegerParams({k + offset}), false, plan);
      EXPECT_EQ(IndexPagesAsked(result) - before, 2);
      EXPECT_EQ(CursorRows(result), std::vector<std::string>{std::to_string(k) + "|row " + std::to_string(k)});
    }
    // A filter the caller put on the result is dropped by the next run: all rows of that run show.
    result.AddFilter("k = 1", nullptr, false, {}, /*use_existing=*/false, /*calculate_costs=*/false,
                     /*case_insensitive=*/false, /*no_partial_match=*/true);
    result.ActivateFilter(0);
    EXPECT_TRUE(CursorRows(result).empty());
    EXPECT_EQ(Execute(statement, {7 + offset}), std::vector<std::string>{"7|row 7"});
    EXPECT_EQ(result.FilterCount(), 0);
  }
}

TEST(LookupWork, ACannedLookUpLeavesItsSourceUnplacedUntilTheWalk) {
  // Dropping the last run's filter and activating the new one placed the source cursor again each time (a key
  // search and the records it reaches read) before the row walk placed it at its beginning. Counted: the records
  // one run reads, the source's and the result's, at a table large enough for the found record's key to be kept
  // (filter keys): 10 before that, then 8 while the source's SetToBegin and the result's read their first record
  // twice, the walk's end read the source's last record once more and the result's refresh read its row again.
  sql_testing::FaultRig rig;
  rig.Run("CREATE TABLE t (k INTEGER, i INTEGER, s VARCHAR(20), PRIMARY KEY (k))");
  rig.Run("CREATE INDEX ti ON t (i)");
  rig.Run("INSERT INTO t VALUES (0, 5, 'row')");
  for (int32_t have = 1; have < 400; have *= 2) {
    rig.Run("INSERT INTO t SELECT k + " + std::to_string(have) + ", i + " + std::to_string(have) + ", s FROM t");
  }
  for (const char* sql : {"SELECT k, s FROM t WHERE k = ?", "SELECT k, s FROM t WHERE i = ?"}) {
    SCOPED_TRACE(sql);
    const int32_t offset = std::string(sql).find("i =") != std::string::npos ? 5 : 0;
    TZODAVEStatementManager& statement = Prepare(rig, sql, /*live=*/false);
    ASSERT_EQ(Execute(statement, {300 + offset}), std::vector<std::string>{"300|row"});
    for (int32_t k : {17, 301, 511, 2}) {
      const int64_t records = TZODAVECursor::RecordsReadByThread();
      TZODAVECursor* result = nullptr;
      std::string plan;
      statement.ExecuteStatement(result, IntegerParams({k + offset}), false, plan);
      EXPECT_EQ(TZODAVECursor::RecordsReadByThread() - records, 4);
      EXPECT_EQ(CursorRows(*statement.ResultCursor()), std::vector<std::string>{std::to_string(k) + "|row"});
    }
    // No match, then a match again: the walk finds nothing, and the next run its row.
    EXPECT_TRUE(Execute(statement, {1000}).empty());
    EXPECT_EQ(Execute(statement, {40 + offset}), std::vector<std::string>{"40|row"});
  }
}

TEST(LookupWork, ALookUpRunAgainFollowsItsParametersAndTheTable) {
  // A canned look-up by an AND of equalities that one index answers keeps its filter from one execution to the
  // next while its parameters keep their types, and puts their new values into it: each run below gives the rows
  // of the table as it is then, whatever the runs before it left, through values changed and unchanged, rows
  // changed, added and deleted by other statements between the runs, a text the rewrite would read as a filter
  // pattern ("item*"), an empty text, a text of another length, a NULL, a refused type and a run with a plan. A
  // statement prepared afresh for each run gives the same rows. The table u: k = 0 .. 39, a = 'item' + k / 4,
  // b = k mod 4 + 10, s = 'row', with an index on (a, b).
  struct Step {
    const char* change;  // Run by another statement before the look-up; null: none.
    std::vector<TypedParam> params;
    std::vector<std::string> rows;  // "k|s" in k's order; empty also for a refused run.
    bool refused = false;
    bool with_plan = false;
  };
  const std::vector<Step> steps = {
      {.change = nullptr, .params = {TextParam("item3"), IntegerParam(12)}, .rows = {"14|row"}},
      {.change = nullptr, .params = {TextParam("item3"), IntegerParam(12)}, .rows = {"14|row"}},
      {.change = nullptr, .params = {TextParam("item4"), IntegerParam(13)}, .rows = {"19|row"}},
      {.change = "UPDATE u SET s = 'changed' WHERE k = 19", .params = {TextParam("item4"), IntegerParam(13)},
       .rows = {"19|changed"}},
      {.change = "INSERT INTO u VALUES (40, 'item4', 13, 'added')", .params = {TextParam("item4"), IntegerParam(13)},
       .rows = {"19|changed", "40|added"}},
      {.change = "DELETE FROM u WHERE k = 19", .params = {TextParam("item4"), IntegerParam(13)}, .rows = {"40|added"}},
      {.change = "UPDATE u SET b = 12 WHERE k = 40", .params = {TextParam("item4"), IntegerParam(13)}, .rows = {}},
      {.change = nullptr, .params = {TextParam("item4"), IntegerParam(12)}, .rows = {"18|row", "40|added"}},
      {.change = "INSERT INTO u VALUES (41, 'item*', 12, 'star')", .params = {TextParam("item*"), IntegerParam(12)},
       .rows = {"41|star"}},
      {.change = nullptr, .params = {TextParam("item9"), IntegerParam(12)}, .rows = {"38|row"}},
      {.change = nullptr, .params = {TextParam(""), IntegerParam(12)}, .rows = {}},
      {.change = nullptr, .params = {TextParam("item3"), IntegerParam(12)}, .rows = {"14|row"}},
      {.change = nullptr, .params = {TextParam("item10"), IntegerParam(12)}, .rows = {}},
      {.change = nullptr, .params = {TextParam("item2"), IntegerParam(11)}, .rows = {"9|row"}},
      {.change = nullptr, .params = {TextParam("item2"), NullIntegerParam()}, .rows = {}},
      {.change = nullptr, .params = {TextParam("item2"), IntegerParam(10)}, .rows = {"8|row"}},
      {.change = nullptr, .params = {TextParam("item2"), TextParam("10")}, .rows = {}, .refused = true},
      {.change = nullptr, .params = {TextParam("item1"), IntegerParam(10)}, .rows = {"4|row"}},
      {.change = nullptr, .params = {TextParam("item1"), IntegerParam(11)}, .rows = {"5|row"}, .with_plan = true},
      {.change = nullptr, .params = {TextParam("item1"), IntegerParam(12)}, .rows = {"6|row"}},
      {.change = "DELETE FROM u WHERE k = 6", .params = {TextParam("item1"), IntegerParam(12)}, .rows = {}},
      {.change = nullptr, .params = {TextParam("item0"), IntegerParam(13)}, .rows = {"3|row"}},
  };
  sql_testing::FaultRig rig;
  rig.Run("CREATE TABLE u (k INTEGER, a VARCHAR(12), b INTEGER, s VARCHAR(20), PRIMARY KEY (k))");
  rig.Run("CREATE INDEX uab ON u (a, b)");
  for (int32_t k = 0; k < 40; ++k) {
    rig.Run("INSERT INTO u VALUES (" + std::to_string(k) + ", 'item" + std::to_string(k / 4) + "', " +
            std::to_string(k % 4 + 10) + ", 'row')");
  }
  constexpr const char* kLookUp = "SELECT k, s FROM u WHERE a = ? AND b = ?";
  TZODAVEStatementManager& statement = Prepare(rig, kLookUp, /*live=*/false);
  for (size_t n = 0; n < steps.size(); ++n) {
    const Step& step = steps[n];
    SCOPED_TRACE("run " + std::to_string(n));
    if (step.change != nullptr) rig.Run(step.change);
    TZODAVECursor* result = nullptr;
    std::string plan;
    const std::optional<EZODAVEEngineError> error = sql_testing::ErrorOf(
        [&] { statement.ExecuteStatement(result, TypedParams(step.params), step.with_plan, plan); });
    ASSERT_EQ(error.has_value(), step.refused);
    if (step.refused) continue;
    EXPECT_EQ(CursorRows(*statement.ResultCursor()), step.rows);
    EXPECT_EQ(plan.empty(), !step.with_plan);
    TZODAVEStatementManager& fresh = Prepare(rig, kLookUp, /*live=*/false);
    fresh.ExecuteStatement(result, TypedParams(step.params), false, plan);
    EXPECT_EQ(CursorRows(*fresh.ResultCursor()), step.rows);
  }
}

}  // namespace
}  // namespace orvelle::db
