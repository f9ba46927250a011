// The rows of a canned result go into its table under one write mark per batch of rows, not one per row: counted
// as the blocks the marks copy (a mark per row copied the data block and the index pages every row's write touched
// again). A failure part-way, with caches that hold a batch and with a cache of one record (rows one by one), leaves
// a result table that reads back whole, and the next execution fills it again. An appended row does not load the
// result index's definition again (counted as definition loads per execution).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/index_definition_loads.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "db/sql/tests/support/fault_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::FaultRig;

constexpr int32_t kRows = 2'000;

// t (k INTEGER primary key, g INTEGER, v INTEGER) with k = 0 .. rows - 1, g = k mod 10, v = rows - k: ten rows
// inserted one by one, then doubled through INSERT ... SELECT.
void MakeTable(FaultRig& rig, int32_t rows = kRows) {
  rig.Run("CREATE TABLE t (k INTEGER, g INTEGER, v INTEGER, PRIMARY KEY (k))");
  for (int32_t k = 0; k < 10; ++k) {
    rig.Run("INSERT INTO t VALUES (" + std::to_string(k) + ", " + std::to_string(k) + ", " +
            std::to_string(rows - k) + ")");
  }
  for (int32_t have = 10; have < rows;) {
    const int32_t add = std::min(have, rows - have);
    const std::string shift = std::to_string(have);
    rig.Run("INSERT INTO t SELECT k + " + shift + ", g, v - " + shift + " FROM t WHERE k < " + std::to_string(add));
    have += add;
  }
}

// Caches that hold every block of the tables here, as the engine gives them when its settings allow.
void RoomyCaches(TZODAVEEngineSettings& settings) {
  settings.MaxDataBufferCount = 1U << 16;
  settings.MaxDataBufferSize = 1U << 26;
  settings.MaxIndexBufferCount = 1U << 16;
  settings.MaxIndexBufferSize = 1U << 26;
}

uint64_t MarkCopies(const TZODAVECursor& result) {
  TZODAVETableManager& table = *result.TableManager();
  return table.DataFile().WriteMarkCopiesTaken() + table.IndexFile().WriteMarkCopiesTaken();
}

TEST(ResultRowsWork, ResultRowsShareAWriteMarkPerBatch) {
  struct MarkCase {
    const char* name;
    const char* sql;
    int32_t result_rows;
    const char* first_row;
    const char* last_row;
  };
  const std::vector<MarkCase> cases = {
      {.name = "no order", .sql = "SELECT k FROM t WHERE v > 0", .result_rows = kRows, .first_row = "0",
       .last_row = "1999"},
      {.name = "ORDER BY a column without index", .sql = "SELECT k, v FROM t ORDER BY v", .result_rows = kRows,
       .first_row = "1999|1", .last_row = "0|2000"},
      {.name = "range of the primary key", .sql = "SELECT k, g FROM t WHERE k >= 500 AND k < 1500",
       .result_rows = 1'000, .first_row = "500|0", .last_row = "1499|9"},
  };
  FaultRig rig(RoomyCaches);
  MakeTable(rig);
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEStatementManager& statement = rig.NewStatement();
    statement.SetWantLiveResult(false);
    statement.PrepareStatement(c.sql, 0, 0);
    TZODAVECursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    const uint64_t before = MarkCopies(*result);
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    const uint64_t copies = MarkCopies(*result) - before;
    const std::vector<std::string> rows = CursorRows(*result);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.result_rows));
    EXPECT_EQ(rows.front(), c.first_row);
    EXPECT_EQ(rows.back(), c.last_row);
    // A mark per row copied the data block and the index pages each row's write touched (two or more per row); a
    // mark per batch of rows copies those the batch finds changed, once.
    EXPECT_LE(copies, static_cast<uint64_t>(c.result_rows / 8));
  }
}

TEST(ResultRowsWork, AFailurePartWayLeavesAResultThatReadsBackAndFillsAgain) {
  // Both with caches that hold a batch and with the smallest ones, where rows are marked one by one (and every
  // write reaches the files: fewer rows there).
  for (const bool roomy : {true, false}) {
    const int32_t rows = roomy ? kRows : 300;
    SCOPED_TRACE(roomy ? "roomy caches" : "a cache of one record");
    FaultRig rig([roomy](TZODAVEEngineSettings& settings) {
      if (roomy) {
        RoomyCaches(settings);
      } else {
        settings.MaxDataBufferSize = 1;
      }
    });
    MakeTable(rig, rows);
    TZODAVEStatementManager& statement = rig.NewStatement();
    statement.SetWantLiveResult(false);
    bool fail = true;
    // The progress event raises half-way through the source rows, between two appends of a batch.
    statement.OnAbortProgress = [&fail](uint16_t percent, bool&) {
      if (fail && percent >= 50) throw std::runtime_error("stopped by the progress handler");
    };
    statement.PrepareStatement("SELECT k, v FROM t WHERE v > 0", 0, 0);
    TZODAVECursor* result = nullptr;
    std::string plan;
    EXPECT_ANY_THROW(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
    // What stayed is whole: every row counted reads back, in key order, with its own values.
    TZODAVECursor& left = *statement.ResultCursor();
    const std::vector<std::string> partial = CursorRows(left);
    EXPECT_EQ(partial.size(), static_cast<std::size_t>(left.RecordCount()));
    EXPECT_LT(partial.size(), static_cast<std::size_t>(rows));
    for (std::size_t i = 0; i < partial.size(); ++i) {
      ASSERT_EQ(partial[i], std::to_string(i) + "|" + std::to_string(rows - static_cast<int32_t>(i)));
    }
    fail = false;
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    const std::vector<std::string> all = CursorRows(*result);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(rows));
    EXPECT_EQ(all.front(), "0|" + std::to_string(rows));
    EXPECT_EQ(all.back(), std::to_string(rows - 1) + "|1");
    EXPECT_EQ(result->RecordCount(), rows);
  }
}

TEST(ResultRowsWork, AppendedRowsDoNotLoadTheResultIndexAgain) {
  FaultRig rig(RoomyCaches);
  MakeTable(rig);
  TZODAVEStatementManager& statement = rig.NewStatement();
  statement.SetWantLiveResult(false);
  statement.PrepareStatement("SELECT k FROM t WHERE v > 0", 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
  const int64_t before = IndexDefinitionLoadsByThread();
  statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
  const int64_t loads = IndexDefinitionLoadsByThread() - before;
  EXPECT_EQ(CursorRows(*result).size(), static_cast<std::size_t>(kRows));
  // The rows' appends all go into the primary index the result cursor stands on: none loads it again (two loads per
  // row before); what is left is the statement's choice of its cursors' indexes, at most a few.
  EXPECT_LE(loads, 8);
}

}  // namespace
}  // namespace orvelle::db
