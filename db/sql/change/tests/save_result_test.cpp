// SaveResultToTable through the statement handle: a live and a canned SELECT result copied into a new table that
// holds the result's rows and indexes and verifies clean; a handle without a result to save.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "db/sql/tests/support/statement_outcome.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::ErrorOf;
using sql_testing::ExecutionRig;
using sql_testing::Outcome;

// The index names of a closed table and whether a verification of its files finds nothing wrong.
struct TableCheck {
  std::vector<std::string> indexes;
  bool clean = false;
};

TableCheck CheckTable(ExecutionRig& rig, const std::string& table) {
  TableCheck check;
  TZODAVECursor& cursor = TZODAVECursor::Create(rig.Database());
  cursor.SetTableName(table);
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  for (uint8_t position = 1; position <= cursor.IndexCount(); ++position) {
    check.indexes.push_back(cursor.GetIndexDefinition(position).IndexName);
  }
  cursor.CloseCursor();
  check.clean = cursor.RepairTable(/*verify_only=*/true, false, false, false, false, false);
  cursor.Destroy();
  return check;
}

TEST(SaveResult, TheNewTableHoldsTheRowsAndIndexesAndVerifiesClean) {
  struct Case {
    std::string select;
    bool want_live;
    bool is_live;                      // The result the handle chose.
    std::vector<std::string> rows;     // SELECT * FROM the new table.
    std::vector<std::string> indexes;  // The new table's secondary indexes.
  };
  const std::vector<Case> cases = {
      {"SELECT * FROM t", true, true, {"1|s5", "2|s4", "3|s3", "4|s2", "5|s1"}, {"ix"}},
      {"SELECT * FROM t WHERE a > 3", true, true, {"4|s2", "5|s1"}, {"ix"}},
      {"SELECT s, a FROM t WHERE a < 4 ORDER BY s", false, false, {"s3|3", "s4|2", "s5|1"}, {}},
  };
  ExecutionRig rig(/*in_memory=*/false);
  std::vector<std::string> setup = {"CREATE TABLE t (a INTEGER, s VARCHAR(10))", "CREATE INDEX ix ON t (s)"};
  for (int32_t a = 1; a <= 5; ++a) {
    setup.push_back("INSERT INTO t VALUES (" + std::to_string(a) + ", 's" + std::to_string(6 - a) + "')");
  }
  for (const std::string& sql : setup) ASSERT_EQ(Outcome(rig, sql).rfind("error", 0), std::string::npos) << sql;
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    const std::string saved = "saved" + std::to_string(n++);
    {
      TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(rig.Database());
      int32_t progress_calls = 0;
      statement.OnProgress = [&](uint16_t) { ++progress_calls; };
      statement.SetWantLiveResult(c.want_live);
      statement.PrepareStatement(c.select, 0, 0);
      TZODAVECursor* result = nullptr;
      std::string plan;
      statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
      EXPECT_EQ(statement.IsLiveResult(), c.is_live);
      statement.SaveResultToTable(rig.DataFolder(), saved, true);
      // The saved result stays readable as it was.
      EXPECT_EQ(CursorRows(*statement.ResultCursor()).size(), c.rows.size());
      statement.Destroy();
    }
    std::vector<std::string> rows;
    EXPECT_EQ(Outcome(rig, "SELECT * FROM " + saved, &rows), "rows " + std::to_string(c.rows.size()));
    EXPECT_EQ(rows, c.rows);
    const TableCheck check = CheckTable(rig, saved);
    EXPECT_EQ(check.indexes, c.indexes);
    EXPECT_TRUE(check.clean);
  }
}

TEST(SaveResult, OnlyAnExecutedSelectHasAResultToSave) {
  ExecutionRig rig(/*in_memory=*/false);
  ASSERT_EQ(Outcome(rig, "CREATE TABLE t (a INTEGER)"), "affected 0");
  struct Case {
    std::string sql;  // Empty: a handle never prepared.
    bool execute;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"", false, "11950"},
      {"SELECT a FROM t", false, "11950"},
      {"INSERT INTO t VALUES (1)", true, "11950"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(rig.Database());
    if (!c.sql.empty()) statement.PrepareStatement(c.sql, 0, 0);
    if (c.execute) {
      TZODAVECursor* result = nullptr;
      std::string plan;
      statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    }
    const auto error = ErrorOf([&] { statement.SaveResultToTable("", "copy", false); });
    EXPECT_EQ(error ? std::to_string(error->ErrorCode()) : std::string("none"), c.outcome);
    statement.Destroy();
    EXPECT_FALSE(rig.Database().TableExists("copy", false, false));
  }
}

}  // namespace
}  // namespace orvelle::db
