// The table maintenance statements through the statement handle, on a folder database: EMPTY, OPTIMIZE, DROP
// TABLE, RENAME TABLE and DROP INDEX with and without IF EXISTS, VERIFY, REPAIR and UPGRADE with their log lines,
// and the transaction statements.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/lib/base/engine_error.h"
#include "db/sql/statement/query_manager.h"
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

// Two tables: t (a key-less table with the secondary index ix and five rows) and k (a user primary key, two rows).
void MaintenanceStatementsMakeTables(ExecutionRig& rig) {
  // Index ix is created before the rows go in, so the inserts below maintain it. k starts with the
  // values 1 and 2, which the duplicate-key scenarios insert a second time.
  std::vector<std::string> statements = {"CREATE TABLE t (a INTEGER, s VARCHAR(10))", "CREATE INDEX ix ON t (s)",
                                         "CREATE TABLE k (a INTEGER, UNIQUE PRIMARY KEY (a))",
                                         "INSERT INTO k VALUES (1)", "INSERT INTO k VALUES (2)"};
  for (int32_t a = 1; a <= 5; ++a) {
    // s runs against a: a = 1 stores 's5' and a = 5 stores 's1', so the order of ix is the reverse
    // of the insertion order.
    statements.push_back("INSERT INTO t VALUES (" + std::to_string(a) + ", 's" + std::to_string(6 - a) + "')");
  }
  // Outcome reports a failure as text beginning with "error", so the prefix search must find
  // nothing. A fatal assertion leaves only this helper; the calling test still goes on.
  for (const std::string& sql : statements) ASSERT_EQ(Outcome(rig, sql).rfind("error", 0), std::string::npos) << sql;
}

// One statement and the whole text Outcome must return for it: "affected n", "rows n" or "error
// code".
struct Step {
  std::string sql;
  std::string outcome;
};

// The steps run in order on one database, so each sees what the earlier ones changed.
struct Scenario {
  std::string name;
  std::vector<Step> steps;
};

// A count alone cannot show that a statement did its work, so later steps query the tables again.
// In the transaction scenario t has 5 rows, an insert rolled back leaves 5, and an insert
// committed leaves 6; the second COMMIT then fails because no transaction is open.
TEST(MaintenanceStatements, EachStatementChangesItsTableOrNothing) {
  // In these cases 11010 answers a missing table, 10022 a missing index, 9729 a duplicate key, and
  // 11950 a COMMIT or ROLLBACK without a transaction.
  const std::vector<Scenario> scenarios = {
      {"EMPTY counts the rows it removed",
       {{"EMPTY TABLE t", "affected 5"}, {"SELECT a FROM t", "rows 0"}, {"EMPTY TABLE t", "affected 0"}}},
      {"a missing table fails unless IF EXISTS",
       {{"EMPTY TABLE IF EXISTS gone", "affected 0"},
        {"DROP TABLE IF EXISTS gone", "affected 0"},
        {"RENAME TABLE IF EXISTS gone TO other", "affected 0"},
        {"OPTIMIZE TABLE IF EXISTS gone", "affected 0"},
        {"VERIFY TABLE IF EXISTS gone", "affected 0"},
        {"SELECT a FROM other", "error 11010"},
        {"DROP TABLE gone", "error 11010"}}},
      {"DROP TABLE removes the table",
       {{"DROP TABLE t", "affected 0"}, {"SELECT a FROM t", "error 11010"}, {"SELECT a FROM k", "rows 2"}}},
      {"RENAME TABLE moves the rows to the new name",
       {{"RENAME TABLE t TO u", "affected 0"},
        {"SELECT a FROM u", "rows 5"},
        {"SELECT a FROM t", "error 11010"},
        {"RENAME TABLE IF EXISTS u TO t", "affected 0"},
        {"SELECT a FROM t", "rows 5"}}},
      {"OPTIMIZE rewrites every row, by an index or the primary order",
       {{"OPTIMIZE TABLE t ON ix NOBACKUP", "affected 5"},
        {"OPTIMIZE TABLE t", "affected 5"},
        {"SELECT a FROM t", "rows 5"},
        {"OPTIMIZE TABLE t ON nosuch", "error 10022"}}},
      {"DROP INDEX of a named index, IF EXISTS once it is gone",
       {{"DROP INDEX t.ix", "affected 0"},
        {"DROP INDEX IF EXISTS t.ix", "affected 0"},
        {"DROP INDEX t.ix", "error 10022"},
        {"SELECT a FROM t", "rows 5"}}},
      {"DROP INDEX PRIMARY: IF EXISTS leaves the automatic index, a user key is dropped",
       {{"DROP INDEX IF EXISTS t.PRIMARY", "affected 0"},
        {"DROP INDEX IF EXISTS t.ix", "affected 0"},
        {"DROP INDEX k.primary", "affected 0"},
        {"INSERT INTO k VALUES (1)", "affected 1"},
        {"SELECT a FROM k", "rows 3"}}},
      {"a user key holds until its index is dropped",
       {{"INSERT INTO k VALUES (2)", "error 9729"}, {"DROP INDEX k", "affected 0"}, {"INSERT INTO k VALUES (2)",
                                                                                       "affected 1"}}},
      {"the transaction statements",
       {{"ROLLBACK", "error 11950"},
        {"START TRANSACTION WITH t", "affected 0"},
        {"INSERT INTO t VALUES (6, 'x')", "affected 1"},
        {"ROLLBACK WORK", "affected 0"},
        {"SELECT a FROM t", "rows 5"},
        {"START TRANSACTION", "affected 0"},
        {"INSERT INTO t VALUES (6, 'x')", "affected 1"},
        {"COMMIT FLUSH", "affected 0"},
        {"COMMIT", "error 11950"},
        {"SELECT a FROM t", "rows 6"}}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // Each scenario gets its own database, so a dropped or renamed table cannot affect the next
    // one.
    ExecutionRig rig(/*in_memory=*/false);
    MaintenanceStatementsMakeTables(rig);
    for (const Step& step : scenario.steps) EXPECT_EQ(Outcome(rig, step.sql), step.outcome) << step.sql;
  }
}

// Handles are made directly here so that the callbacks are in place before the statement is
// prepared and run.
TEST(MaintenanceStatements, VerifyRepairAndUpgradeLogToTheHandle) {
  struct Case {
    std::string sql;
    bool expect_steps;  // Stepped progress reached the handle.
  };
  const std::vector<Case> cases = {
      {"VERIFY TABLE t", true},
      {"REPAIR TABLE t", true},
      {"REPAIR TABLE t FORCEINDEXREBUILD", true},
      {"UPGRADE TABLE t", false},
  };
  // Unlike the scenarios above, all four cases share this database, so each statement must leave t
  // usable for the next.
  ExecutionRig rig(/*in_memory=*/false);
  MaintenanceStatementsMakeTables(rig);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::vector<std::string> lines;
    int32_t steps = 0;
    TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(rig.Database());
    // The line arrives as a view, so it is copied into a string that can be checked after the
    // call.
    statement.OnLog = [&](std::string_view line) { lines.emplace_back(line); };
    statement.OnSteppedProgress = [&](std::string_view, uint16_t) { ++steps; };
    statement.PrepareStatement(c.sql, 0, 0);
    TZODAVECursor* result = nullptr;
    std::string plan;
    EXPECT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
    // Both callbacks refer to locals of this loop pass, so the handle is destroyed before they go
    // out of scope.
    statement.Destroy();
    EXPECT_FALSE(lines.empty());
    // Only whether progress was reported matters, not how often; for UPGRADE a single call would
    // fail the case.
    EXPECT_EQ(steps > 0, c.expect_steps);
    for (const std::string& line : lines) EXPECT_FALSE(line.empty());
    EXPECT_EQ(Outcome(rig, "SELECT a FROM t"), "rows 5");
  }
}

}  // namespace
}  // namespace orvelle::db
