// The work of an UPDATE or DELETE grows with the rows it changes, not faster: each changed row keeps the cursor's
// record sets up to date for itself, so changing ten times the rows (ranges of the index that span ten times the
// record-set leaves) touches at most about ten times the record-set nodes (counts, not times), on a table of 5,000
// rows (ORVELLE_CHANGE_WORK_ROWS sets a larger one). The changed tables are checked as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/index_definition_loads.h"
#include "db/lib/base/sparse_bitmap.h"
#include "db/sql/tests/support/execution_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::ExecutionRig;

// The table t (k INTEGER primary key, i INTEGER indexed, f INTEGER) with rows k = 0 .. rows - 1, i = k, f = 0; the
// rows double through INSERT ... SELECT.
void MakeTable(ExecutionRig& rig, int32_t rows) {
  rig.Run("CREATE TABLE t (k INTEGER, i INTEGER, f INTEGER, PRIMARY KEY (k))");
  rig.Run("CREATE INDEX ti ON t (i)");
  rig.Run("INSERT INTO t VALUES (0, 0, 0)");
  for (int32_t have = 1; have < rows;) {
    const int32_t add = std::min(have, rows - have);
    const std::string shift = std::to_string(have);
    rig.Run("INSERT INTO t SELECT k + " + shift + ", i + " + shift + ", f FROM t WHERE k < " + std::to_string(add));
    have += add;
  }
}

int32_t TableRows() {
  const char* rows = std::getenv("ORVELLE_CHANGE_WORK_ROWS");
  return rows != nullptr && std::atoi(rows) > 5'000 ? std::atoi(rows) : 5'000;
}

int64_t NodesTouched(ExecutionRig& rig, const std::string& sql, int32_t& changed) {
  TZODAVEStatementManager& statement = rig.NewStatement();
  statement.PrepareStatement(sql, 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  const int64_t before = TZODAVESparseBitmapNode::NodesTouched();
  statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
  const int64_t nodes = TZODAVESparseBitmapNode::NodesTouched() - before;
  changed = statement.RowsAffected();
  return nodes;
}

// A range of count rows of the index on i, starting at row first.
std::string Range(int32_t first, int32_t count) {
  return " WHERE i BETWEEN " + std::to_string(first) + " AND " + std::to_string(first + count - 1);
}

// The rows of t that where admits.
int32_t Count(ExecutionRig& rig, const std::string& where) {
  const std::vector<std::string> rows = CursorRows(*rig.Run("SELECT COUNT(*) FROM t" + where).ResultCursor());
  return rows.size() == 1 ? std::stoi(rows[0]) : -1;
}

struct Case {
  const char* name;
  const char* head;  // The statement before its WHERE.
  int32_t first;     // The first row of its few rows; the many follow them.
};

TEST(ChangeWork, WorkGrowsWithTheRowsChangedOnly) {
  constexpr int32_t kFew = 200;
  constexpr int32_t kMany = 2'000;
  const std::vector<Case> cases = {
      {.name = "UPDATE", .head = "UPDATE t SET f = f + 1", .first = 100},
      {.name = "DELETE", .head = "DELETE FROM t", .first = 2'500},
  };
  const int32_t rows = TableRows();
  ExecutionRig rig;
  MakeTable(rig, rows);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t few_changed = 0;
    int32_t many_changed = 0;
    const int64_t few = NodesTouched(rig, std::string(c.head) + Range(c.first, kFew), few_changed);
    const int64_t many = NodesTouched(rig, std::string(c.head) + Range(c.first + kFew, kMany), many_changed);
    EXPECT_EQ(few_changed, kFew);
    EXPECT_EQ(many_changed, kMany);
    // Ten times the rows: at most about ten times the nodes (a fixed part per statement aside). A copy and count of
    // the whole filter set per changed row made it over twenty times.
    EXPECT_GT(few, 0);
    EXPECT_LE(many, 12 * few) << few << " nodes for " << kFew << " rows, " << many << " for " << kMany;
  }
  // The updated rows hold their change once; the deleted ones are gone.
  EXPECT_EQ(Count(rig, " WHERE f = 1"), kFew + kMany);
  EXPECT_EQ(Count(rig, ""), rows - kFew - kMany);
}

// The record locks of the changed rows are kept in a set that keeps its nodes: locking and unlocking a record per
// write makes no set nodes once its block of 256 records has them, where a set that frees every emptied node made
// three (and freed them again) for every changed row. The count is of every set node the statement made or visited
// whole, the walk's filter upkeep included (about three per changed row): under four per row, where the lock set's
// nodes made it over six.
TEST(ChangeWork, RecordLocksOfChangedRowsMakeNoSetNodesPerRow) {
  constexpr int32_t kRows = 2'000;
  const std::vector<Case> cases = {
      {.name = "UPDATE", .head = "UPDATE t SET f = f + 3", .first = 500},
      {.name = "DELETE", .head = "DELETE FROM t", .first = 2'500},
  };
  ExecutionRig rig;
  MakeTable(rig, 5'000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t changed = 0;
    const int64_t nodes = NodesTouched(rig, std::string(c.head) + Range(c.first, kRows), changed);
    EXPECT_EQ(changed, kRows);
    EXPECT_LT(nodes, 4 * kRows) << nodes << " set nodes for " << kRows << " rows";
  }
  EXPECT_EQ(Count(rig, " WHERE f = 3"), kRows);
  EXPECT_EQ(Count(rig, ""), 5'000 - kRows);
}

// An UPDATE compares each index's old and new key through the index's definition without loading it as the
// cursor's active index: an UPDATE that changes no key loads no index definition per row, one that changes an
// index's key loads that index (and the walk's own back) per row. The keys land in the indexes either way: the
// counts below read the changed rows through the primary index and through ti, by BETWEEN and by >= and <.
TEST(ChangeWork, UpdateLoadsOnlyTheIndexesWhoseKeyChanges) {
  constexpr int32_t kRows = 300;
  struct LoadCase {
    const char* name;
    const char* set;      // The SET clause.
    int32_t first;        // The first row of the range on i.
    int64_t most_loads;   // For kRows rows, a fixed part per statement included.
    std::vector<std::string> changed_rows;  // WHEREs that each find exactly the changed rows afterwards.
  };
  const std::vector<LoadCase> cases = {
      {.name = "no key", .set = "f = f + 7", .first = 100, .most_loads = 20,
       .changed_rows = {" WHERE f = 7", " WHERE f = 7 AND i >= 100 AND i < 400"}},
      {.name = "ti's key", .set = "i = i + 10000", .first = 500, .most_loads = 3 * kRows + 20,
       .changed_rows = {" WHERE i BETWEEN 10500 AND 10799"}},
      {.name = "primary key", .set = "k = k + 20000", .first = 100, .most_loads = 3 * kRows + 20,
       .changed_rows = {" WHERE k BETWEEN 20100 AND 20399"}},
  };
  ExecutionRig rig;
  MakeTable(rig, 1'000);
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEStatementManager& statement = rig.NewStatement();
    statement.PrepareStatement(std::string("UPDATE t SET ") + c.set + Range(c.first, kRows), 0, 0);
    TZODAVECursor* result = nullptr;
    std::string plan;
    const int64_t before = IndexDefinitionLoadsByThread();
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    const int64_t loads = IndexDefinitionLoadsByThread() - before;
    EXPECT_EQ(statement.RowsAffected(), kRows);
    EXPECT_LE(loads, c.most_loads) << loads << " loads for " << kRows << " rows";
    for (const std::string& where : c.changed_rows) {
      EXPECT_EQ(Count(rig, where), kRows) << where;
    }
  }
  EXPECT_EQ(Count(rig, ""), 1'000);
  EXPECT_EQ(Count(rig, " WHERE f = 7 AND k BETWEEN 20100 AND 20399 AND i BETWEEN 100 AND 399"), kRows);
}

// The records an UPDATE reads per changed row (a count, not a time). A change that leaves the record where the walk
// found it (no key of the walked order changed, the record still within the walked range) goes on from there
// without going back to the held place: three reads per row, where going back read the record a fourth time. A
// change that takes the record out of the walked range still goes back and reads on from its neighbour, at three
// reads per row as before. The rows hold their change either way.
TEST(ChangeWork, UpdateGoesOnFromTheChangedRecordWithoutReadingItAgain) {
  constexpr int32_t kRows = 300;
  constexpr int64_t kReadsStaying = 3;  // Four before.
  constexpr int64_t kReadsLeaving = 3;
  struct ReadCase {
    const char* name;
    const char* set;           // The SET clause.
    int32_t first;             // The first row of the range on i.
    int64_t most_reads;        // For kRows rows, a fixed part per statement included.
    const char* changed_rows;  // A WHERE that finds exactly the changed rows afterwards.
  };
  const std::vector<ReadCase> cases = {
      {.name = "the record stays in the walked range", .set = "f = f + 5", .first = 100,
       .most_reads = kReadsStaying * kRows + 20, .changed_rows = " WHERE f = 5"},
      {.name = "the record leaves the walked range", .set = "i = i + 10000", .first = 600,
       .most_reads = kReadsLeaving * kRows + 20, .changed_rows = " WHERE i BETWEEN 10600 AND 10899"},
  };
  ExecutionRig rig;
  MakeTable(rig, 1'000);
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEStatementManager& statement = rig.NewStatement();
    statement.PrepareStatement(std::string("UPDATE t SET ") + c.set + Range(c.first, kRows), 0, 0);
    TZODAVECursor* result = nullptr;
    std::string plan;
    const int64_t before = TZODAVECursor::RecordsReadByThread();
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    const int64_t reads = TZODAVECursor::RecordsReadByThread() - before;
    EXPECT_EQ(statement.RowsAffected(), kRows);
    EXPECT_LE(reads, c.most_reads) << reads << " records read for " << kRows << " rows";
    EXPECT_EQ(Count(rig, c.changed_rows), kRows);
  }
  EXPECT_EQ(Count(rig, ""), 1'000);
  EXPECT_EQ(Count(rig, " WHERE f = 5 AND i BETWEEN 100 AND 399"), kRows);
  EXPECT_EQ(Count(rig, " WHERE i BETWEEN 600 AND 899"), 0);
}

}  // namespace
}  // namespace orvelle::db
