// SELECT DISTINCT and the merged queries (UNION, INTERSECT, EXCEPT, each with and without ALL): the rows each kind
// keeps, TOP after the merge, differently typed columns converted to the first query's types, BLOB columns, the
// preparation errors and the execution error of a value that does not convert, an abort inside a merged query,
// executions again with new parameters, and the plan texts of a DISTINCT query and a UNION as golden text.
// ORVELLE_REGENERATE_GOLDEN=1 rewrites the golden files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/lib/expr/expr_token.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/text_pattern.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::ErrorOf;
using sql_testing::ExecutionRig;
using sql_testing::IntegerParams;
using Rows = std::vector<std::string>;

void MergeRunAll(ExecutionRig& rig, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    SCOPED_TRACE(sql);
    rig.Run(sql);
  }
}

// The first `columns` fields of every row (hidden columns follow the visible ones), sorted unless the statement
// orders its rows.
Rows VisibleRows(TZODAVECursor& cursor, uint16_t columns, bool sorted) {
  Rows rows;
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    std::string row;
    for (uint16_t position = 1; position <= columns; ++position) {
      if (position > 1) row += "|";
      row += sql_testing::FieldText(cursor, position, record.data());
    }
    rows.push_back(row);
  }
  if (sorted) std::sort(rows.begin(), rows.end());
  return rows;
}

// The values of one row: a, b = 'x' + a, f = a + fraction, m = 'memo ' + a (all NULL for a NULL a).
std::string RowValues(const char* a, const char* fraction) {
  const std::string n = a;
  if (n == "NULL") return "NULL, NULL, NULL, NULL";
  return n + ", 'x" + n + "', " + n + fraction + ", 'memo " + n + "'";
}

// t: a = 1, 1, 2, 3, 3, 3, NULL, NULL (f = a + 0.25); u: a = 1, 3, 3, 4, NULL (f = a + 0.75, l = a);
// v: a = 3, 4; each with a text b = 'x' + a and (t and u) a memo m = 'memo ' + a.
void MakeMultisets(ExecutionRig& rig) {
  MergeRunAll(rig, {"CREATE TABLE t (a INTEGER, b VARCHAR(10), f FLOAT, m MEMO)",
               "CREATE TABLE u (a INTEGER, b VARCHAR(30), f FLOAT, m MEMO, l LARGEINT)",
               "CREATE TABLE v (a INTEGER, b VARCHAR(10))"});
  for (const char* a : {"1", "1", "2", "3", "3", "3", "NULL", "NULL"}) {
    rig.Run("INSERT INTO t VALUES (" + RowValues(a, ".25") + ")");
  }
  for (const char* a : {"1", "3", "3", "4", "NULL"}) {
    rig.Run("INSERT INTO u VALUES (" + RowValues(a, ".75") + ", " + a + ")");
  }
  for (const char* a : {"3", "4"}) rig.Run(std::string("INSERT INTO v VALUES (") + a + ", 'x" + a + "')");
}

struct RowsCase {
  std::string sql;
  uint16_t columns;  // Visible columns of the result.
  Rows rows;         // Sorted, unless the statement has an ORDER BY.
};

TEST(Merge, TheRowsEachKindKeeps) {
  ExecutionRig rig;
  MakeMultisets(rig);
  const std::vector<RowsCase> cases = {
      // UNION removes duplicates within the first query's rows too; NULLs are equal to each other.
      {"SELECT a FROM t UNION SELECT a FROM u", 1, {"1", "2", "3", "4", "NULL"}},
      {"SELECT a FROM t UNION ALL SELECT a FROM u", 1,
       {"1", "1", "1", "2", "3", "3", "3", "3", "3", "4", "NULL", "NULL", "NULL"}},
      {"SELECT a FROM t INTERSECT SELECT a FROM u", 1, {"1", "3", "NULL"}},
      // INTERSECT ALL keeps a row once for every match: t holds 3 three times, u twice.
      {"SELECT a FROM t INTERSECT ALL SELECT a FROM u", 1, {"1", "3", "3", "NULL"}},
      {"SELECT a FROM t EXCEPT SELECT a FROM u", 1, {"2"}},
      // EXCEPT ALL removes one row per matching row of the second query.
      {"SELECT a FROM t EXCEPT ALL SELECT a FROM u", 1, {"1", "2", "3", "NULL"}},
      {"SELECT a FROM u EXCEPT ALL SELECT a FROM t", 1, {"4"}},
      // Several merges apply in order; the intersect marks start afresh for each INTERSECT.
      {"SELECT a FROM t INTERSECT SELECT a FROM u INTERSECT SELECT a FROM v", 1, {"3"}},
      {"SELECT a FROM t INTERSECT ALL SELECT a FROM u INTERSECT ALL SELECT a FROM u", 1, {"1", "3", "3", "NULL"}},
      {"SELECT a FROM t UNION ALL SELECT a FROM v UNION SELECT a FROM u", 1, {"1", "2", "3", "4", "NULL"}},
      {"SELECT a FROM t UNION SELECT a FROM u EXCEPT SELECT a FROM v", 1, {"1", "2", "NULL"}},
      {"SELECT a FROM t EXCEPT ALL SELECT a FROM u UNION ALL SELECT a FROM v", 1, {"1", "2", "3", "3", "4", "NULL"}},
      // Two columns, the second a text whose merged column is longer: equal values are equal rows.
      {"SELECT a, b FROM v UNION SELECT a, b FROM u", 2, {"1|x1", "3|x3", "4|x4", "NULL|NULL"}},
      {"SELECT a, b FROM v INTERSECT SELECT a, b FROM u", 2, {"3|x3", "4|x4"}},
      // Merged queries that are canned themselves (DISTINCT, an expression over a join, TOP).
      {"SELECT a FROM t EXCEPT ALL SELECT DISTINCT a FROM u", 1, {"1", "2", "3", "3", "NULL"}},
      {"SELECT a FROM v UNION ALL SELECT u.a FROM u, v WHERE u.a = v.a", 1, {"3", "3", "3", "4", "4"}},
      {"SELECT a FROM v INTERSECT ALL SELECT a FROM u TOP 2", 1, {"3"}},
      // A DISTINCT first query, and TOP after the merge in the order of the whole.
      {"SELECT DISTINCT a FROM t UNION ALL SELECT a FROM v", 1, {"1", "2", "3", "3", "4", "NULL"}},
      {"SELECT a FROM t UNION SELECT a FROM u ORDER BY a DESC TOP 2", 1, {"4", "3"}},
      {"SELECT a FROM t UNION ALL SELECT a FROM u ORDER BY a TOP 4", 1, {"NULL", "NULL", "NULL", "1"}},
      // Differently typed columns take the first query's types: FLOAT into INTEGER truncates, INTEGER into FLOAT
      // and LARGEINT into INTEGER keep the value.
      {"SELECT a FROM v UNION SELECT f FROM u WHERE a = 3", 1, {"3", "4"}},
      {"SELECT f FROM t WHERE a = 2 UNION ALL SELECT a FROM v", 1, {"2.25", "3", "4"}},
      {"SELECT a FROM v UNION ALL SELECT l FROM u WHERE a = 1", 1, {"1", "3", "4"}},
      // A negative zero is the zero it shows.
      {"SELECT f - f FROM t WHERE a = 1 UNION SELECT (f - f) * -1 FROM u WHERE a = 1", 1, {"0"}},
  };
  for (const RowsCase& c : cases) {
    SCOPED_TRACE(c.sql);
    TZODAVEStatementManager& statement = rig.NewStatement();
    const auto error = ErrorOf([&] {
      statement.PrepareStatement(c.sql, 0, 0);
      TZODAVECursor* result = nullptr;
      std::string plan;
      EXPECT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
    });
    ASSERT_FALSE(error.has_value()) << error->ErrorMessage();
    const bool ordered = c.sql.find("ORDER BY") != std::string::npos;
    EXPECT_EQ(VisibleRows(*statement.ResultCursor(), c.columns, !ordered), c.rows);
    EXPECT_EQ(statement.RowsAffected(), static_cast<int32_t>(c.rows.size()));
  }
}

// The text of a memo column of every row, sorted.
Rows MemoTexts(TZODAVECursor& cursor, uint16_t field) {
  Rows texts;
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    TZODAVEExprToken value;
    value.SetFieldNumber(field);
    cursor.EvaluateFieldValue(record.data(), value);
    texts.push_back(value.IsNull() ? "NULL" : std::string(reinterpret_cast<const char*>(value.Value())));
  }
  std::sort(texts.begin(), texts.end());
  return texts;
}

TEST(Merge, BlobColumnsAreCopiedWholeAndMemosShowInTextColumns) {
  ExecutionRig rig;
  MakeMultisets(rig);
  TZODAVEStatementManager& blobs = rig.Run("SELECT m FROM t WHERE a = 2 UNION ALL SELECT m FROM u WHERE a >= 3");
  EXPECT_EQ(MemoTexts(*blobs.ResultCursor(), 1), (Rows{"memo 2", "memo 3", "memo 3", "memo 4"}));
  // A memo merged into a text column arrives as its text.
  TZODAVEStatementManager& texts = rig.Run("SELECT b FROM v UNION SELECT m FROM u WHERE a = 4");
  EXPECT_EQ(VisibleRows(*texts.ResultCursor(), 1, true), (Rows{"memo 4", "x3", "x4"}));
}

TEST(Distinct, EachRowOnce) {
  ExecutionRig rig;
  MakeMultisets(rig);
  const std::vector<RowsCase> cases = {
      {"SELECT DISTINCT a FROM t", 1, {"1", "2", "3", "NULL"}},
      {"SELECT DISTINCT a, b FROM t", 2, {"1|x1", "2|x2", "3|x3", "NULL|NULL"}},
      {"SELECT DISTINCT a / 2 FROM t", 1, {"0.5", "1", "1.5", "NULL"}},
      // The dialect's NULL equals NULL in the join condition.
      {"SELECT DISTINCT t.a, u.a FROM t, u WHERE t.a = u.a", 2, {"1|1", "3|3", "NULL|NULL"}},
      {"SELECT DISTINCT a FROM t ORDER BY a DESC", 1, {"3", "2", "1", "NULL"}},
      {"SELECT DISTINCT a FROM t ORDER BY a DESC TOP 2", 1, {"3", "2"}},
      {"SELECT DISTINCT a FROM t TOP 3", 1, {"1", "2", "3"}},
      {"SELECT DISTINCT (f - f) * (a - 2) FROM t WHERE a = 1 OR a = 2", 1, {"0"}},
      // Repeated rows that a condition leaves.
      {"SELECT DISTINCT b FROM t WHERE a = 3", 1, {"x3"}},
  };
  for (const RowsCase& c : cases) {
    SCOPED_TRACE(c.sql);
    TZODAVEStatementManager& statement = rig.Run(c.sql);
    ASSERT_NE(statement.ResultCursor(), nullptr);
    const bool ordered = c.sql.find("ORDER BY") != std::string::npos;
    EXPECT_EQ(VisibleRows(*statement.ResultCursor(), c.columns, !ordered), c.rows);
  }
  // The row limit counts every accepted source row, repeated ones included: 1, 1, 2 give two rows.
  TZODAVEStatementManager& limited = rig.NewStatement();
  limited.SetMaxNumOfRows(3);
  limited.PrepareStatement("SELECT DISTINCT a FROM t", 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  limited.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
  EXPECT_EQ(VisibleRows(*result, 1, true), (Rows{"1", "2"}));
}

struct ErrorCase {
  std::string sql;
  uint16_t code;
  std::string message;  // The error message's beginning.
};

TEST(Merge, PreparationAndExecutionErrors) {
  ExecutionRig rig;
  MakeMultisets(rig);
  rig.Run("INSERT INTO u (a, f) VALUES (9, 1E30)");
  const std::string count =
      "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match";
  const std::string blob =
      "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on queries containing BLOB "
      "columns";
  const std::vector<ErrorCase> cases = {
      {"SELECT a FROM t UNION SELECT a, b FROM u", ZODAVE_SQLPARSE, count},
      {"SELECT a, b FROM t EXCEPT ALL SELECT a FROM u", ZODAVE_SQLPARSE, count},
      {"SELECT m FROM t UNION SELECT m FROM u", ZODAVE_SQLPARSE, blob},
      {"SELECT a, m FROM t INTERSECT SELECT a, m FROM u", ZODAVE_SQLPARSE, blob},
      {"SELECT m FROM t EXCEPT SELECT m FROM u", ZODAVE_SQLPARSE, blob},
      {"SELECT a FROM t UNION SELECT b FROM u", ZODAVE_SQLPARSE, "Expected "},
      {"SELECT b FROM t UNION ALL SELECT a FROM u", ZODAVE_SQLPARSE, "Expected "},
      {"SELECT DISTINCT a, m FROM t", ZODAVE_SQLPARSE, "Invalid DISTINCT BLOB column"},
      // 1E30 has no INTEGER value.
      {"SELECT a FROM t UNION SELECT f FROM u WHERE a = 9", ZODAVE_SQLEXEC,
       "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.sql);
    TZODAVEStatementManager& statement = rig.NewStatement();
    const auto error = ErrorOf([&] {
      statement.PrepareStatement(c.sql, 0, 0);
      TZODAVECursor* result = nullptr;
      std::string plan;
      statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode(), c.code);
    EXPECT_EQ(error->ErrorMessage().rfind(c.message, 0), 0U) << error->ErrorMessage();
  }
  // The failed merge left nothing behind: the same statement runs again once the row is gone.
  TZODAVEStatementManager& statement = rig.NewStatement();
  statement.PrepareStatement("SELECT a FROM t UNION SELECT f FROM u WHERE a >= ?", 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  EXPECT_TRUE(ErrorOf([&] {
                statement.ExecuteStatement(result, IntegerParams({4}), false, plan);
              }).has_value());
  rig.Run("DELETE FROM u WHERE a = 9");
  ASSERT_FALSE(ErrorOf([&] {
                 statement.ExecuteStatement(result, IntegerParams({4}), false, plan);
               }).has_value());
  EXPECT_EQ(VisibleRows(*result, 1, true), (Rows{"1", "2", "3", "4", "NULL"}));
}

TEST(Merge, ParametersOfEveryQueryTakeTheirValuesAtEachExecution) {
  ExecutionRig rig;
  MakeMultisets(rig);
  TZODAVEStatementManager& statement = rig.NewStatement();
  statement.PrepareStatement("SELECT a FROM t WHERE a < ? INTERSECT ALL SELECT a FROM u WHERE a > ?", 0, 0);
  struct Run {
    std::vector<int32_t> values;
    Rows rows;
  };
  for (const Run& run : {Run{{4, 0}, {"1", "3", "3"}}, Run{{3, 1}, {}}, Run{{9, 2}, {"3", "3"}}}) {
    TZODAVECursor* result = nullptr;
    std::string plan;
    ASSERT_TRUE(statement.ExecuteStatement(result, IntegerParams(run.values), false, plan));
    EXPECT_EQ(VisibleRows(*result, 1, true), run.rows);
  }
}

TEST(Merge, AnAbortInAMergedQueryStopsBeforeTheOwnRowsAndAnAbortOfTheOwnRowsStillMerges) {
  ExecutionRig rig;
  MakeMultisets(rig);
  TZODAVEStatementManager& statement = rig.NewStatement();
  std::vector<uint16_t> reports;
  statement.OnAbortProgress = [&](uint16_t percent, bool& abort) {
    reports.push_back(percent);
    abort = true;
  };
  // The merged query is canned (TOP), so it reports progress while it reads its rows.
  statement.PrepareStatement("SELECT a FROM t UNION SELECT a FROM u TOP 3", 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  EXPECT_FALSE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
  EXPECT_EQ(reports.size(), 1U);
  EXPECT_EQ(statement.RowsAffected(), 0);
  // An abort of the statement's own rows ends only those: the merge still runs (a live merged query reports no
  // progress), and the execution reports the abort.
  reports.clear();
  statement.PrepareStatement("SELECT a FROM t UNION ALL SELECT a FROM v", 0, 0);
  EXPECT_FALSE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
  EXPECT_EQ(reports.size(), 1U);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(VisibleRows(*result, 1, true), (Rows{"3", "4"}));
}

// The plan of sql executed on rig, the seconds masked.
std::string ExecutedPlan(ExecutionRig& rig, const std::string& sql) {
  TZODAVEStatementManager& statement = rig.NewStatement();
  statement.PrepareStatement(sql, 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  EXPECT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, /*gen_plan=*/true, plan));
  return test_support::ReplacePattern(plan, " rows affected in [0-9,.Ee+-]+ seconds", " rows affected in # seconds");
}

void ExpectGolden(const std::string& name, const std::string& actual) {
  const std::string path = test_support::TestDataPath("golden/" + name);
  if (std::getenv("ORVELLE_REGENERATE_GOLDEN") != nullptr) test_support::WriteFileBytes(path, actual);
  EXPECT_EQ(actual, test_support::ReadFileBytes(path)) << name;
}

TEST(Merge, GoldenPlansOfADistinctQueryAndAUnion) {
  ExecutionRig rig;
  MakeMultisets(rig);
  ExpectGolden("distinct_two_columns.plan", ExecutedPlan(rig, "SELECT DISTINCT a, b FROM t WHERE a > 1 ORDER BY b"));
  ExpectGolden("union_of_two_tables.plan",
               ExecutedPlan(rig, "SELECT a, b FROM t UNION SELECT a, b FROM u WHERE a <> 4 INTERSECT ALL "
                                 "SELECT DISTINCT a, b FROM v ORDER BY a DESC"));
}

}  // namespace
}  // namespace orvelle::db
