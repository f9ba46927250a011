// A row condition's comparisons of a number column with a number select the rows the evaluator selects: every
// number column kind (SMALLINT, WORD, INTEGER, LARGEINT, FLOAT, NULLs among them) against integer and decimal
// constants and parameters, with each comparison operator, the column on either side, alone and in AND with other
// terms, over one table and over a join with an outer join's missing rows; each compared with the same condition
// written over the column plus 0, which only the evaluator judges.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/sql/tests/support/execution_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::ExecutionRig;

void MakeScanComparisonTables(ExecutionRig& rig) {
  for (const char* sql : {
           "CREATE TABLE n (a INTEGER, m SMALLINT, w WORD, i INTEGER, l LARGEINT, f FLOAT, PRIMARY KEY (a))",
           "INSERT INTO n VALUES (1, -3, 7, -3, -9000000000, 2.5)",
           "INSERT INTO n VALUES (2, NULL, NULL, NULL, NULL, NULL)",
           "INSERT INTO n VALUES (3, 32767, 65535, 2147483647, 9000000000, -0.125)",
           "INSERT INTO n VALUES (4, 0, 0, 0, 0, 0)",
           "INSERT INTO n VALUES (5, -32768, 1, -2147483648, -1, 1234567.875)",
           "INSERT INTO n VALUES (6, 1, 2, 1, 1, 1)",
           "INSERT INTO n VALUES (7, 2, 3, 2, 2, 2.5)",
           "CREATE TABLE o (a INTEGER, v INTEGER, PRIMARY KEY (a))",
           "INSERT INTO o VALUES (1, 10)",
           "INSERT INTO o VALUES (3, NULL)",
           "INSERT INTO o VALUES (4, -5)",
       }) {
    rig.Run(sql);
  }
}

std::vector<std::string> ScanComparisonRows(ExecutionRig& rig, const std::string& sql,
                                            const TZODAVEParamSet& params = {}) {
  // A handle of its own, given back at once: the differential test runs over a thousand statements.
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(rig.Database());
  std::vector<std::string> rows;
  try {
    statement.SetWantLiveResult(false);
    statement.PrepareStatement(sql, 0, 0);
    TZODAVECursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, params, false, plan);
    rows = CursorRows(*statement.ResultCursor());
  } catch (...) {
    statement.Destroy();
    throw;
  }
  statement.Destroy();
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(ScanComparisons, SelectTheRowsTheEvaluatorSelects) {
  ExecutionRig rig;
  MakeScanComparisonTables(rig);
  const std::vector<std::string> columns = {"m", "w", "i", "l", "f"};
  const std::vector<std::string> operators = {"=", "<>", "<", ">", "<=", ">="};
  const std::vector<std::string> numbers = {"0",   "1",      "-3",          "2",          "32767",     "65535",
                                            "2.5", "-0.125", "1234567.875", "9000000000", "-9000000000"};
  int32_t compared = 0;
  int32_t with_rows = 0;
  for (const std::string& column : columns) {
    for (const std::string& op : operators) {
      for (const std::string& number : numbers) {
        for (const bool column_first : {true, false}) {
          const auto condition = [&](const std::string& operand) {
            return column_first ? operand + " " + op + " " + number : number + " " + op + " " + operand;
          };
          const std::string sql = "SELECT a FROM n WHERE " + condition(column);
          SCOPED_TRACE(sql);
          const std::vector<std::string> rows = ScanComparisonRows(rig, sql);
          EXPECT_EQ(rows, ScanComparisonRows(rig, "SELECT a FROM n WHERE " + condition(column + " + 0")));
          ++compared;
          with_rows += rows.empty() ? 0 : 1;
        }
      }
    }
  }
  EXPECT_EQ(compared, 5 * 6 * 11 * 2);
  EXPECT_GT(with_rows, compared / 3);
}

TEST(ScanComparisons, TermsInAndParametersAndJoins) {
  ExecutionRig rig;
  MakeScanComparisonTables(rig);
  struct ScanComparisonCase {
    const char* name;
    const char* sql;
    std::vector<int32_t> params;
    std::vector<std::string> expected;
  };
  const std::vector<ScanComparisonCase> cases = {
      {"two terms", "SELECT a FROM n WHERE i >= -3 AND f < 2.5", {}, {"3", "4", "6"}},
      {"a term the evaluator judges between", "SELECT a FROM n WHERE m < 5 AND a + 0 > 3 AND l <> 0", {},
       {"5", "6", "7"}},
      {"an OR judged whole", "SELECT a FROM n WHERE m = 1 OR w = 65535", {}, {"3", "6"}},
      {"parameters", "SELECT a FROM n WHERE i > ? AND l <= ?", {-3, 2}, {"4", "6", "7"}},
      {"a parameter first", "SELECT a FROM n WHERE ? < w", {2}, {"1", "3", "7"}},
      {"<> takes NULL", "SELECT a FROM n WHERE f <> 2.5", {}, {"2", "3", "4", "5", "6"}},
      {"a join", "SELECT n.a, o.v FROM n, o WHERE n.a = o.a AND o.v < 0", {}, {"4|-5"}},
      {"an outer join's missing rows", "SELECT n.a FROM n LEFT OUTER JOIN o ON n.a = o.a WHERE o.v <> 10", {},
       {"2", "3", "4", "5", "6", "7"}},
      {"an outer join's missing rows compared", "SELECT n.a FROM n LEFT OUTER JOIN o ON n.a = o.a WHERE o.v < 100",
       {}, {"1", "4"}},
  };
  for (const ScanComparisonCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScanComparisonRows(rig, c.sql, sql_testing::IntegerParams(c.params)), c.expected);
  }
}

}  // namespace
}  // namespace orvelle::db
