// The rows of a canned result cost one write each: appending a result row, or folding an input row into its
// group's row, does not read the result record back to place the cursor again (the statement places it once when
// the rows are in), and a key that ends with the row's own RecordID goes into the index without a search for a
// duplicate. Counted as records read and result index pages asked per execution (not as time), beside the rows the
// statements return.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/held_key_order.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tables/index_page.h"
#include "db/sql/tests/support/execution_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::ExecutionRig;

constexpr int32_t kResultRowsWorkRows = 2'000;
constexpr int32_t kGroups = 10;

// t (k INTEGER primary key, g INTEGER, v INTEGER) with k = 0 .. kResultRowsWorkRows - 1, g = k mod kGroups, v = kResultRowsWorkRows - k; no
// index on g or v. The first kGroups rows are inserted one by one, then the rows double through INSERT ... SELECT
// by multiples of kGroups, which keep g.
void MakeTable(ExecutionRig& rig) {
  rig.Run("CREATE TABLE t (k INTEGER, g INTEGER, v INTEGER, PRIMARY KEY (k))");
  for (int32_t k = 0; k < kGroups; ++k) {
    rig.Run("INSERT INTO t VALUES (" + std::to_string(k) + ", " + std::to_string(k) + ", " +
            std::to_string(kResultRowsWorkRows - k) + ")");
  }
  for (int32_t have = kGroups; have < kResultRowsWorkRows;) {
    const int32_t add = std::min(have, kResultRowsWorkRows - have);
    const std::string shift = std::to_string(have);
    rig.Run("INSERT INTO t SELECT k + " + shift + ", g, v - " + shift + " FROM t WHERE k < " + std::to_string(add));
    have += add;
  }
}

struct ResultRowsWorkWork {
  int64_t records = 0;      // Records read by the thread.
  int64_t result_pages = 0;  // Index pages of the result table asked of its cache.
};

int64_t ResultRowsWorkIndexPagesAsked(const TZODAVECursor& result) {
  const TZODAVETableManager& table = *result.TableManager();
  return int64_t{table.IndexCacheHits()} + table.IndexCacheMisses();
}

// Prepares sql (canned), executes it once to settle, then counts the work of one more execution, which empties
// and fills the same result table again.
ResultRowsWorkWork Measure(ExecutionRig& rig, const std::string& sql, std::vector<std::string>& rows) {
  TZODAVEStatementManager& statement = rig.NewStatement();
  statement.SetWantLiveResult(false);
  statement.PrepareStatement(sql, 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
  const int64_t records = TZODAVECursor::RecordsReadByThread();
  const int64_t pages = ResultRowsWorkIndexPagesAsked(*result);
  statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
  const ResultRowsWorkWork work{TZODAVECursor::RecordsReadByThread() - records, ResultRowsWorkIndexPagesAsked(*result) - pages};
  rows = CursorRows(*statement.ResultCursor());
  return work;
}

struct ResultRowsWorkCase {
  const char* name;
  const char* sql;
  int32_t result_rows;
  const char* first_row;
  const char* last_row;
  // Records read per source row at most, beside a few for placing the cursors: each source record once, each
  // appended row its new slot once (a merged query's rows once more when the merge reads and appends them), a group
  // row found and rewritten once per input row.
  int32_t reads_per_row;
  // Result rows per index page of the result table asked, at least (0: not counted): the rows' keys go into the
  // index once the rows are in, in key order, each run of keys appended to the rightmost leaf with that leaf got
  // once (a descent per key, two or three pages, before), without a search for a duplicate first when the key ends
  // with the row's own RecordID.
  int32_t rows_per_page = 0;
};

TEST(ResultRowsWork, ResultRowsAreWrittenWithoutReadingThemBack) {
  const std::vector<ResultRowsWorkCase> cases = {
      {.name = "ORDER BY a column without index", .sql = "SELECT k, v FROM t ORDER BY v", .result_rows = kResultRowsWorkRows,
       .first_row = "1999|1", .last_row = "0|2000", .reads_per_row = 2, .rows_per_page = 10},
      {.name = "no order", .sql = "SELECT k FROM t WHERE v > 0", .result_rows = kResultRowsWorkRows, .first_row = "0",
       .last_row = "1999", .reads_per_row = 2, .rows_per_page = 10},
      {.name = "GROUP BY", .sql = "SELECT g, COUNT(*), SUM(k) FROM t GROUP BY g", .result_rows = kGroups,
       .first_row = "0|200|199000", .last_row = "9|200|200800", .reads_per_row = 3},
      {.name = "UNION ALL", .sql = "SELECT k FROM t WHERE k < 1000 UNION ALL SELECT k FROM t WHERE k >= 1000",
       .result_rows = kResultRowsWorkRows, .first_row = "0", .last_row = "1999", .reads_per_row = 2},
  };
  ExecutionRig rig;
  MakeTable(rig);
  for (const ResultRowsWorkCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> rows;
    const ResultRowsWorkWork work = Measure(rig, c.sql, rows);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.result_rows));
    EXPECT_EQ(rows.front(), c.first_row);
    EXPECT_EQ(rows.back(), c.last_row);
    EXPECT_GE(work.records, kResultRowsWorkRows);
    EXPECT_LE(work.records, int64_t{c.reads_per_row} * kResultRowsWorkRows + 16);
    if (c.rows_per_page > 0) {
      EXPECT_GT(work.result_pages, 0);
      EXPECT_LE(work.result_pages, c.result_rows / c.rows_per_page + 16);
    }
  }
}

// The keys of a canned result go into its index in key order once the rows are in, whatever order the rows come
// in: no index entry is moved aside to make room for another (counted over one execution), and the rows come out as
// the result's order says (ties in the order the rows were produced). The merge of a UNION still inserts its own
// keys as they come (not counted there).
TEST(ResultRowsWork, ResultKeysGoInInKeyOrder) {
  struct ResultRowsWorkCase {
    const char* name;
    const char* sql;
    const char* first_row;
    const char* last_row;
    bool count_shifts;
  };
  const ResultRowsWorkCase cases[] = {
      {"keys arrive descending", "SELECT k, v FROM t ORDER BY v", "1999|1", "0|2000", true},
      {"keys arrive interleaved", "SELECT g, k FROM t WHERE v > 0 ORDER BY g", "0|0", "9|1999", true},
      {"keys arrive ascending", "SELECT k FROM t WHERE v > 0", "0", "1999", true},
      {"RecordIDs of the source kept, then merged",
       "SELECT g, v FROM t WHERE k < 1000 UNION SELECT g, v FROM t WHERE k >= 1000", "0|2000", "9|1", false},
  };
  ExecutionRig rig;
  MakeTable(rig);
  for (const ResultRowsWorkCase& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEStatementManager& statement = rig.NewStatement();
    statement.SetWantLiveResult(false);
    statement.PrepareStatement(c.sql, 0, 0);
    TZODAVECursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    const int64_t shifted = IndexEntriesShiftedByThread();
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    const int64_t moved = IndexEntriesShiftedByThread() - shifted;
    const std::vector<std::string> rows = CursorRows(*statement.ResultCursor());
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kResultRowsWorkRows));
    EXPECT_EQ(rows.front(), c.first_row);
    EXPECT_EQ(rows.back(), c.last_row);
    if (c.count_shifts) {
      EXPECT_EQ(moved, 0);
    }
  }
}

// An order with descending columns sorts the result's keys by their bytes (memcmp per run of columns of one
// direction) instead of comparing them field by field through the key layout, and the rows come out as an
// independent sort of the table's values says.
TEST(ResultRowsWork, DescendingOrdersSortKeysAsBytes) {
  struct Row {
    int32_t k, g, v;
  };
  std::vector<Row> table;
  for (int32_t k = 0; k < kResultRowsWorkRows; ++k) table.push_back({k, k % kGroups, kResultRowsWorkRows - k});
  struct ResultRowsWorkCase {
    const char* name;
    const char* sql;
    bool (*before)(const Row& a, const Row& b);
    std::string (*text)(const Row& row);
  };
  const ResultRowsWorkCase cases[] = {
      {"one column descending", "SELECT k, v FROM t ORDER BY v DESC",
       [](const Row& a, const Row& b) { return a.v > b.v; },
       [](const Row& r) { return std::to_string(r.k) + "|" + std::to_string(r.v); }},
      {"descending, then ascending", "SELECT g, k FROM t ORDER BY g DESC, k",
       [](const Row& a, const Row& b) { return a.g != b.g ? a.g > b.g : a.k < b.k; },
       [](const Row& r) { return std::to_string(r.g) + "|" + std::to_string(r.k); }},
      {"ascending, then descending", "SELECT k, g FROM t WHERE v > 0 ORDER BY g, k DESC",
       [](const Row& a, const Row& b) { return a.g != b.g ? a.g < b.g : a.k > b.k; },
       [](const Row& r) { return std::to_string(r.k) + "|" + std::to_string(r.g); }},
  };
  ExecutionRig rig;
  MakeTable(rig);
  for (const ResultRowsWorkCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Row> sorted = table;
    std::stable_sort(sorted.begin(), sorted.end(), c.before);
    std::vector<std::string> expected;
    for (const Row& row : sorted) expected.push_back(c.text(row));
    TZODAVEStatementManager& statement = rig.NewStatement();
    statement.SetWantLiveResult(false);
    statement.PrepareStatement(c.sql, 0, 0);
    TZODAVECursor* result = nullptr;
    std::string plan;
    const int64_t compared = HeldKeysComparedByLayoutByThread();
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    EXPECT_EQ(HeldKeysComparedByLayoutByThread() - compared, 0);
    EXPECT_EQ(CursorRows(*statement.ResultCursor()), expected);
  }
}

// A grouped select folds its input rows into group rows held in memory: the result is searched and written a few
// times per group, not per input row (the rows show AVG's hidden count last). Held to fewer groups than the input has (they are written back and searched
// again in the result), it returns the same rows.
TEST(ResultRowsWork, GroupRowsAreWrittenOncePerGroup) {
  ExecutionRig rig;
  MakeTable(rig);
  const std::string sql = "SELECT g, COUNT(*), SUM(k), MIN(v), MAX(v), AVG(v) FROM t GROUP BY g";
  struct ResultRowsWorkCase {
    const char* name;
    int32_t held;           // MaxFoldedGroups; 0: the default.
    int32_t pages_per_row;  // Result index pages asked per input row at most, beside 8 per group.
  };
  const ResultRowsWorkCase cases[] = {{"all groups held", 0, 0}, {"three groups held", 3, 3}, {"one group held", 1, 3}};
  std::vector<std::string> expected;
  for (const ResultRowsWorkCase& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEStatementManager& statement = rig.NewStatement();
    statement.SetWantLiveResult(false);
    statement.PrepareStatement(sql, 0, 0);
    if (c.held > 0) statement.QueryManager()->SetMaxFoldedGroups(c.held);
    TZODAVECursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    const int64_t records = TZODAVECursor::RecordsReadByThread();
    const int64_t pages = ResultRowsWorkIndexPagesAsked(*result);
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    const ResultRowsWorkWork work{TZODAVECursor::RecordsReadByThread() - records, ResultRowsWorkIndexPagesAsked(*result) - pages};
    const std::vector<std::string> rows = CursorRows(*statement.ResultCursor());
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kGroups));
    EXPECT_EQ(rows.front(), "0|200|199000|10|2000|1005|200");
    EXPECT_EQ(rows.back(), "9|200|200800|1|1991|996|200");
    if (expected.empty()) expected = rows;
    EXPECT_EQ(rows, expected);
    EXPECT_GE(work.records, kResultRowsWorkRows);
    EXPECT_LE(work.result_pages, int64_t{c.pages_per_row} * kResultRowsWorkRows + 8 * kGroups + 16);
    if (c.held == 0) {
      EXPECT_LE(work.records, kResultRowsWorkRows + 8 * kGroups + 16);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
