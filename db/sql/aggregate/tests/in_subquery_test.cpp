// IN (SELECT ...) and NOT IN (SELECT ...) through the statement handle: the sub-query's result filtered again for
// every outer row, live (an index serves the sub-query's automatic order) and canned; the dialect's two-valued NULL
// rule; "?" inside the sub-query; the one-column check; an abort inside the sub-query; UPDATE and DELETE whose
// sub-query reads the changed table, against sqlite3 over several insert orders; and the plan, as golden text.
// ORVELLE_REGENERATE_GOLDEN=1 rewrites the golden file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/text_pattern.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::ErrorOf;
using sql_testing::ExecutionRig;
using Rows = std::vector<std::string>;

void InSubqueryRunAll(ExecutionRig& rig, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    SCOPED_TRACE(sql);
    rig.Run(sql);
  }
}

// o: the outer rows (p NULL for id 3). s: the sub-query's rows without an index (a canned sub-query); si: the same
// rows with an index on v (a live one). w = 1 holds 3 and NULL, w = 2 holds 7 and 9. f: FLOAT outer values, the
// first of them one an INTEGER holds exactly.
const std::vector<std::string> kTables = {
    "CREATE TABLE o (id INTEGER, p INTEGER, PRIMARY KEY (id))",
    "INSERT INTO o VALUES (1, 3)", "INSERT INTO o VALUES (2, 5)", "INSERT INTO o VALUES (3, NULL)",
    "INSERT INTO o VALUES (4, 7)", "INSERT INTO o VALUES (5, 3)",
    "CREATE TABLE s (v INTEGER, w INTEGER)",
    "INSERT INTO s VALUES (3, 1)", "INSERT INTO s VALUES (NULL, 1)", "INSERT INTO s VALUES (7, 2)",
    "INSERT INTO s VALUES (9, 2)",
    "CREATE TABLE si (v INTEGER, w INTEGER)", "CREATE INDEX siv ON si (v)",
    "INSERT INTO si VALUES (3, 1)", "INSERT INTO si VALUES (NULL, 1)", "INSERT INTO si VALUES (7, 2)",
    "INSERT INTO si VALUES (9, 2)",
    "CREATE TABLE f (id INTEGER, x FLOAT)",
    "INSERT INTO f VALUES (1, 3.0)", "INSERT INTO f VALUES (2, 3.5)", "INSERT INTO f VALUES (3, 7.25)",
    "INSERT INTO f VALUES (4, 7)"};

// The text with every "{s}" replaced by table.
std::string WithTable(const std::string& text, const std::string& table) {
  return test_support::ReplacePattern(text, "\\{s\\}", table);
}

// The rows of the executed statement's result, sorted.
Rows SortedRows(TZODAVEStatementManager& statement) {
  Rows rows = CursorRows(*statement.ResultCursor());
  std::sort(rows.begin(), rows.end());
  return rows;
}

const TZODAVEQueryManager& SubQuery(const TZODAVEStatementManager& statement) {
  return ListItem<TZODAVEQueryManager>(statement.QueryManager()->SubQueries(), 0);
}

// Every outer row tests its own value against the sub-query's result, live and canned alike. The dialect's rule is
// two-valued: an outer NULL is IN a result that holds NULL, and 5 is NOT IN a result holding NULL and 3 (sqlite3
// answers NULL, not true, for both).
TEST(InSubQuery, EveryOuterRowFiltersTheResultAgain) {
  struct Case {
    std::string sql;
    Rows ids;
  };
  const std::vector<Case> cases = {
      {"SELECT id FROM o WHERE p IN (SELECT v FROM {s})", {"1", "3", "4", "5"}},
      {"SELECT id FROM o WHERE p NOT IN (SELECT v FROM {s})", {"2"}},
      {"SELECT id FROM o WHERE p IN (SELECT v FROM {s} WHERE w = 2)", {"4"}},
      {"SELECT id FROM o WHERE p NOT IN (SELECT v FROM {s} WHERE w = 2)", {"1", "2", "3", "5"}},
      {"SELECT id FROM o WHERE p IN (SELECT v FROM {s} WHERE w = 1)", {"1", "3", "5"}},
      {"SELECT id FROM o WHERE 5 NOT IN (SELECT v FROM {s} WHERE w = 1)", {"1", "2", "3", "4", "5"}},
      {"SELECT id FROM o WHERE 3 NOT IN (SELECT v FROM {s} WHERE w = 1)", {}},
      {"SELECT id FROM o WHERE p + 2 IN (SELECT v FROM {s})", {"2", "3", "4"}},
      {"SELECT id FROM o WHERE p IN (SELECT v FROM {s} WHERE w = 1) OR id = 2", {"1", "2", "3", "5"}},
      {"SELECT id FROM o WHERE id > 1 AND NOT (p IN (SELECT v FROM {s}))", {"2"}},
      {"SELECT id FROM o WHERE p IN (SELECT v FROM {s} WHERE v > 5) AND p NOT IN (SELECT v FROM {s} WHERE v > 8)",
       {"4"}},
      // Two sub-queries asked in turn for every outer row: each answers for its own result.
      {"SELECT id FROM o WHERE p IN (SELECT v FROM {s} WHERE w = 2) OR p IN (SELECT v FROM {s} WHERE w = 1)",
       {"1", "3", "4", "5"}},
      // FLOAT outer values against an INTEGER column: 3.5 and 7.25 are none of its values, 3.0 and 7 are.
      {"SELECT id FROM f WHERE x IN (SELECT v FROM {s})", {"1", "4"}},
      {"SELECT id FROM f WHERE x NOT IN (SELECT v FROM {s})", {"2", "3"}},
      // A sub-query with a sub-query of its own: the innermost runs first.
      {"SELECT id FROM o WHERE p IN (SELECT v FROM {s} WHERE w IN (SELECT w FROM {s} WHERE v = 9))", {"4"}},
  };
  ExecutionRig rig(/*in_memory=*/true);
  InSubqueryRunAll(rig, kTables);
  for (const bool live : {false, true}) {
    for (const Case& c : cases) {
      const std::string sql = WithTable(c.sql, live ? "si" : "s");
      SCOPED_TRACE(sql);
      std::optional<Rows> rows;
      TZODAVEStatementManager* statement = nullptr;
      const auto error = ErrorOf([&] {
        statement = &rig.Run(sql);
        rows = SortedRows(*statement);
      });
      ASSERT_FALSE(error.has_value()) << error->ErrorMessage();
      EXPECT_EQ(rows, c.ids);
      // A sub-query that has sub-queries itself is canned.
      EXPECT_EQ(SubQuery(*statement).IsLiveResult(), live && SubQuery(*statement).SubQueries().Count() == 0);
    }
  }
}

// A "?" in the sub-query's WHERE is a parameter of the statement: each execution runs the sub-query again with the
// value given and starts with a new filter.
TEST(InSubQuery, AParameterInsideTheSubQueryTakesEachExecutionsValue) {
  const auto integer_param = [](int32_t value) {
    TZODAVEParamSet set;
    TZODAVEFieldDefinition definition;
    definition.FieldNum = 1;
    definition.FieldName = "Param_0";
    definition.DataType = kDataTypeInteger;
    definition.DataSize = sizeof(int32_t);
    set.definitions.push_back(definition);
    set.values.push_back(1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    set.values.insert(set.values.end(), bytes, bytes + sizeof(int32_t));
    return set;
  };
  for (const std::string table : {"s", "si"}) {
    SCOPED_TRACE(table);
    ExecutionRig rig;
    InSubqueryRunAll(rig, kTables);
    TZODAVEStatementManager& statement = rig.NewStatement();
    statement.PrepareStatement("SELECT id FROM o WHERE p IN (SELECT v FROM " + table + " WHERE w = ?)", 0, 0);
    struct Run {
      int32_t w;
      Rows ids;
    };
    for (const Run& run : {Run{1, {"1", "3", "5"}}, Run{2, {"4"}}, Run{1, {"1", "3", "5"}}, Run{3, {}}}) {
      SCOPED_TRACE(run.w);
      TZODAVECursor* result = nullptr;
      std::string plan;
      ASSERT_TRUE(statement.ExecuteStatement(result, integer_param(run.w), false, plan));
      ASSERT_NE(result, nullptr);
      Rows rows = CursorRows(*result);
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, run.ids);
    }
  }
}

TEST(InSubQuery, ASubQueryOfMoreThanOneColumnIsRefused) {
  const std::vector<std::string> cases = {
      "SELECT id FROM o WHERE p IN (SELECT v, w FROM s)",
      "SELECT id FROM o WHERE p IN (SELECT * FROM si)",
      "DELETE FROM o WHERE p NOT IN (SELECT v, w + 1 FROM s)",
  };
  for (const std::string& sql : cases) {
    SCOPED_TRACE(sql);
    ExecutionRig rig;
    InSubqueryRunAll(rig, kTables);
    const auto error = ErrorOf([&] { rig.Run(sql); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode(), ZODAVE_SQLPARSE);
    EXPECT_TRUE(error->ErrorMessage().starts_with("The number of columns in an IN sub-query cannot be more than 1"))
        << error->ErrorMessage();
  }
  // One column, also through a star, is accepted.
  ExecutionRig rig;
  InSubqueryRunAll(rig, kTables);
  InSubqueryRunAll(rig, {"CREATE TABLE one (v INTEGER)", "INSERT INTO one VALUES (7)"});
  EXPECT_EQ(SortedRows(rig.Run("SELECT id FROM o WHERE p IN (SELECT * FROM one)")), (Rows{"4"}));
}

// An abort at the sub-query's first progress report ends the execution before the statement's own rows: no further
// report comes, and the next execution runs whole.
TEST(InSubQuery, AnAbortInsideTheSubQueryEndsTheExecution) {
  ExecutionRig rig;
  InSubqueryRunAll(rig, kTables);
  InSubqueryRunAll(rig, {"CREATE TABLE many (v INTEGER)"});
  for (int32_t v = 1; v <= 40; ++v) rig.Run("INSERT INTO many VALUES (" + std::to_string(v * 2 - 1) + ")");
  TZODAVEStatementManager& statement = rig.NewStatement();
  std::vector<uint16_t> reports;
  bool abort_first = true;
  statement.OnAbortProgress = [&](uint16_t percent, bool& abort) {
    reports.push_back(percent);
    abort = abort_first;
  };
  statement.PrepareStatement("SELECT id FROM o WHERE p IN (SELECT v FROM many)", 0, 0);
  ASSERT_FALSE(SubQuery(statement).IsLiveResult());
  TZODAVECursor* result = nullptr;
  std::string plan;
  EXPECT_FALSE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
  EXPECT_EQ(reports.size(), 1U);
  abort_first = false;
  ASSERT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
  ASSERT_NE(result, nullptr);
  Rows rows = CursorRows(*result);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (Rows{"1", "2", "4", "5"}));
}

// t has an index on id, which alone would make "SELECT id FROM t WHERE x > 5" a live sub-query. Read live by an
// UPDATE or DELETE of t, it would see the rows the statement has already changed, so that the rows changed would
// depend on the order of t's records: such a sub-query is canned, and every insert order changes what sqlite3
// changes.
TEST(InSubQuery, ASubQueryOfTheChangedTableSeesTheTableBeforeTheStatement) {
  const std::vector<std::string> kRows = {
      "INSERT INTO t VALUES (1, 2, 9)", "INSERT INTO t VALUES (2, 3, 9)", "INSERT INTO t VALUES (3, 4, 9)",
      "INSERT INTO t VALUES (4, 1, 0)", "INSERT INTO t VALUES (5, 6, 0)", "INSERT INTO t VALUES (6, 5, 7)",
      "INSERT INTO t VALUES (7, 7, 6)", "INSERT INTO t VALUES (8, 1, 3)", "INSERT INTO t VALUES (9, 8, 8)",
      "INSERT INTO t VALUES (10, 9, 2)"};
  const std::vector<std::string> statements = {
      "DELETE FROM t WHERE p IN (SELECT id FROM t WHERE x > 5)",
      "UPDATE t SET x = 0 WHERE p IN (SELECT id FROM t WHERE x > 5)",
      "UPDATE t SET x = x + 10 WHERE p NOT IN (SELECT id FROM t WHERE x < 5)",
      "UPDATE t SET p = x WHERE x IN (SELECT p FROM t WHERE id > 4)",
  };
  // Several insert orders, the same every run.
  std::vector<std::vector<std::string>> orders = {kRows};
  std::mt19937 random(43);
  for (int32_t n = 0; n < 4; ++n) {
    std::vector<std::string> order = kRows;
    std::shuffle(order.begin(), order.end(), random);
    orders.push_back(order);
  }
  const std::string select = "SELECT id, p, x FROM t ORDER BY id";
  // sqlite3: for each order and statement, t afterwards.
  std::string script = "import sqlite3\norders = [";
  for (const auto& order : orders) {
    script += "[";
    for (const std::string& row : order) script += "\"" + row + "\", ";
    script += "], ";
  }
  script += "]\nfor order in orders:\n    for statement in [";
  for (const std::string& sql : statements) script += "\"" + sql + "\", ";
  script += "]:\n"
            "        db = sqlite3.connect(':memory:')\n"
            "        db.execute('CREATE TABLE t (id INTEGER, p INTEGER, x INTEGER)')\n"
            "        for row in order:\n"
            "            db.execute(row)\n"
            "        db.execute(statement)\n"
            "        for r in db.execute('" + select + "'):\n"
            "            print('|'.join(str(v) for v in r))\n"
            "        print('--')\n";
  const std::vector<Rows> expected = sql_testing::OutputBlocks(test_support::PythonOutput(script));
  ASSERT_EQ(expected.size(), orders.size() * statements.size());
  std::size_t n = 0;
  for (std::size_t o = 0; o < orders.size(); ++o) {
    for (const std::string& sql : statements) {
      SCOPED_TRACE("order " + std::to_string(o) + ": " + sql);
      ExecutionRig rig(/*in_memory=*/true);
      InSubqueryRunAll(rig, {"CREATE TABLE t (id INTEGER, p INTEGER, x INTEGER)", "CREATE INDEX tid ON t (id)",
                   "CREATE INDEX tp ON t (p)"});
      InSubqueryRunAll(rig, orders[o]);
      TZODAVEStatementManager& statement = rig.NewStatement();
      statement.PrepareStatement(sql, 0, 0);
      EXPECT_FALSE(SubQuery(statement).IsLiveResult());
      TZODAVECursor* result = nullptr;
      std::string plan;
      const auto error = ErrorOf([&] { statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan); });
      ASSERT_FALSE(error.has_value()) << error->ErrorMessage();
      EXPECT_EQ(CursorRows(*rig.Run(select).ResultCursor()), expected[n]);
      ++n;
    }
  }
  // The same sub-query of a SELECT, or of a change of another table, stays live.
  ExecutionRig rig;
  InSubqueryRunAll(rig, {"CREATE TABLE t (id INTEGER, p INTEGER, x INTEGER)", "CREATE INDEX tid ON t (id)",
               "CREATE TABLE u (p INTEGER)"});
  for (const std::string sql : {"SELECT p FROM t WHERE p IN (SELECT id FROM t WHERE x > 5)",
                                "DELETE FROM u WHERE p IN (SELECT id FROM t WHERE x > 5)"}) {
    SCOPED_TRACE(sql);
    TZODAVEStatementManager& statement = rig.NewStatement();
    statement.PrepareStatement(sql, 0, 0);
    EXPECT_TRUE(SubQuery(statement).IsLiveResult());
  }
}

TEST(InSubQuery, GoldenPlanOfAnInSubQuery) {
  ExecutionRig rig;
  InSubqueryRunAll(rig, kTables);
  TZODAVEStatementManager& statement = rig.NewStatement();
  statement.SetWantLiveResult(false);
  statement.PrepareStatement("SELECT id FROM o WHERE id < 5 AND p IN (SELECT v FROM s WHERE w = 1)", 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  ASSERT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, /*gen_plan=*/true, plan));
  ASSERT_NE(result, nullptr);
  Rows rows = CursorRows(*result);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (Rows{"1", "3"}));
  const std::string masked =
      test_support::ReplacePattern(plan, " rows affected in [0-9,.Ee+-]+ seconds", " rows affected in # seconds");
  const std::string path = test_support::TestDataPath("golden/in_subquery.plan");
  if (std::getenv("ORVELLE_REGENERATE_GOLDEN") != nullptr) test_support::WriteFileBytes(path, masked);
  EXPECT_EQ(masked, test_support::ReadFileBytes(path));
}

}  // namespace
}  // namespace orvelle::db
