// Aggregate functions without grouping: the one row of an aggregate-only select list (the edge cases of sums,
// averages, standard deviations, MIN, MAX, COUNT and LIST as one table), the simple MIN, MAX and COUNT(*) against
// the general path, the captions of aggregate columns and their hidden columns, and the preparation errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/sql/tests/support/aggregate_rig.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using sql_testing::ExecutionRig;
using sql_testing::ResultFieldNames;
using sql_testing::RunAll;
using sql_testing::SelectRows;
using sql_testing::StatementError;
using Rows = std::vector<std::string>;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The tables of the edge cases.
void MakeTables(ExecutionRig& rig) {
  RunAll(rig, {
                  "CREATE TABLE big (i INTEGER)",
                  "INSERT INTO big VALUES (2147483647)",
                  "INSERT INTO big VALUES (2147483647)",
                  "INSERT INTO big VALUES (5)",
                  "CREATE TABLE p (i INTEGER, f FLOAT, s VARCHAR(10), m SMALLINT)",
                  "INSERT INTO p VALUES (1, 1.0, 'b', 30000)",
                  "INSERT INTO p VALUES (2, 2.0, 'A', 30000)",
                  "CREATE TABLE neg (i INTEGER, s VARCHAR(10))",
                  "INSERT INTO neg VALUES (NULL, NULL)",
                  "INSERT INTO neg VALUES (-5, 'x')",
                  "INSERT INTO neg VALUES (-2, NULL)",
                  "INSERT INTO neg VALUES (-9, 'y')",
                  "INSERT INTO neg VALUES (NULL, 'z')",
                  "CREATE TABLE nul (i INTEGER, j INTEGER, PRIMARY KEY (j))",
                  "CREATE INDEX nul_i ON nul (i)",
                  "INSERT INTO nul VALUES (NULL, 1)",
                  "INSERT INTO nul VALUES (NULL, 2)",
                  "CREATE TABLE single (i INTEGER, f FLOAT)",
                  "INSERT INTO single VALUES (NULL, 3.0)",
                  "CREATE TABLE empty (i INTEGER, s VARCHAR(5))",
                  "CREATE TABLE lg (l LARGEINT)",
                  "INSERT INTO lg VALUES (9223372036854775807)",
                  "INSERT INTO lg VALUES (1)",
                  "CREATE TABLE money (b DECIMAL(10, 2))",
                  "INSERT INTO money VALUES (1.10)",
                  "INSERT INTO money VALUES (NULL)",
                  "INSERT INTO money VALUES (2.25)",
              });
}

TEST(Aggregates, EdgeCasesOfTheSingleRow) {
  ExecutionRig rig;
  MakeTables(rig);
  struct Case {
    const char* sql;
    Rows rows;
  };
  const std::vector<Case> cases = {
      // An INTEGER sum is a LARGEINT sum: exact beyond 2^31 - 1.
      {"SELECT SUM(i), COUNT(i), MAX(i) FROM big", {"4294967299|3|2147483647"}},
      // The dialect's integer division for an INTEGER average; a FLOAT average divides as floats.
      {"SELECT AVG(i), AVG(f), SUM(m), AVG(m) FROM p", {"1|1.5|60000|30000"}},
      {"SELECT STDDEV(f), STDDEV(i), COUNT(i), COUNT(*) FROM single", {"0|NULL|0|1"}},
      {"SELECT MAX(i), MIN(i), COUNT(i), COUNT(*) FROM neg", {"-2|-9|3|5"}},
      {"SELECT LIST(s), LIST(s, '; '), LIST(s, '') FROM neg", {"x,y,z|x; y; z|xyz"}},
      // MIN and MAX of strings compare case-sensitively in the statement's locale.
      {"SELECT MIN(s), MAX(s) FROM p", {"A|b"}},
      // The simple MIN (an index on i) and the general one beside a second column agree on NULL everywhere.
      {"SELECT MIN(i) FROM nul", {"NULL"}},
      {"SELECT MAX(i) FROM nul", {"NULL"}},
      {"SELECT MIN(i), COUNT(*) FROM nul", {"NULL|2"}},
      {"SELECT COUNT(*), SUM(i), COUNT(i), LIST(s), AVG(i) FROM empty", {"0|NULL|0|NULL|NULL"}},
      // LARGEINT sums wrap as the dialect's operators do.
      {"SELECT SUM(l) FROM lg", {"-9223372036854775808"}},
      // BCD through currency values: 3.35 / 2 rounds to the column's two places.
      {"SELECT SUM(b), AVG(b), MIN(b), MAX(b), COUNT(b) FROM money", {"3.35|1.68|1.1|2.25|2"}},
      // Expressions over aggregates, computed from the finished row.
      {"SELECT SUM(i) + COUNT(*), MAX(i) - MIN(i), AVG(f) * 2 FROM p", {"5|1|3"}},
      {"SELECT COUNT(*) FROM p WHERE i > 1", {"1"}},
      {"SELECT SUM(i * 10), COUNT(i + 1) FROM neg", {"-160|3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(SelectRows(rig, c.sql), c.rows);
  }
}

TEST(Aggregates, SimpleFunctionsEqualTheGeneralPath) {
  ExecutionRig rig;
  // A string column whose only index is NOCASE serves no case-sensitive MIN or MAX.
  RunAll(rig, {"CREATE TABLE w (id INTEGER, s VARCHAR(10), n INTEGER, PRIMARY KEY (id))",
               "CREATE NOCASE INDEX w_s ON w (s)", "CREATE INDEX w_n ON w (n DESC)"});
  const std::vector<std::string> words = {"b", "B", "a", "C", "c", "A"};
  for (std::size_t i = 0; i < words.size(); ++i) {
    rig.Run("INSERT INTO w VALUES (" + std::to_string(i + 1) + ", '" + words[i] + "', " +
            (i % 3 == 0 ? std::string("NULL") : std::to_string(static_cast<int>(i) * 7 - 20)) + ")");
  }
  struct Case {
    const char* simple;
    const char* general;
  };
  const std::vector<Case> cases = {
      {"SELECT MIN(s) FROM w", "SELECT MIN(s), COUNT(*) FROM w"},
      {"SELECT MAX(s) FROM w", "SELECT MAX(s), COUNT(*) FROM w"},
      {"SELECT MIN(n) FROM w", "SELECT MIN(n), COUNT(*) FROM w"},
      {"SELECT MAX(n) FROM w", "SELECT MAX(n), COUNT(*) FROM w"},
      {"SELECT MIN(id) FROM w WHERE id > 2", "SELECT MIN(id), COUNT(*) FROM w WHERE id > 2"},
      {"SELECT COUNT(*) FROM w WHERE n > -10", "SELECT COUNT(*), MIN(id) FROM w WHERE n > -10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.simple);
    const Rows simple = SelectRows(rig, c.simple);
    const Rows general = SelectRows(rig, c.general);
    ASSERT_EQ(simple.size(), 1U);
    ASSERT_EQ(general.size(), 1U);
    EXPECT_EQ(simple[0], general[0].substr(0, general[0].find('|')));
  }
  EXPECT_EQ(SelectRows(rig, "SELECT MIN(s), MAX(s), MIN(n), MAX(n), COUNT(*) FROM w"), (Rows{"A|c|-13|15|6"}));
}

TEST(Aggregates, CaptionsAndHiddenColumns) {
  ExecutionRig rig;
  MakeTables(rig);
  struct Case {
    const char* sql;
    const char* names;  // Visible names, ";", hidden names.
  };
  const std::vector<Case> cases = {
      {"SELECT SUM(i), SUM(i), COUNT(*), COUNT(*) FROM p", "Sum Of i,Sum Of i_1,Count Of *,Count Of *_1;"},
      {"SELECT LIST(UPPER(s)), LIST(UPPER(s)), MIN(i + 1), RUNSUM(i) FROM p",
       "List of Expr,List of Expr_1,Min Of Expr,Running Sum Of i;"},
      {"SELECT AVG(i), STDDEV(f), MAX(s) AS top FROM p",
       "Average Of i,StdDev Of f,top;Sys__Avg__Count4,Sys__StdDev__Count5,Sys__StdDev__Sum6"},
      // The aggregates of an expression are hidden columns of their own, with the count columns behind them.
      {"SELECT SUM(i) / COUNT(*), AVG(f) + 1 FROM p",
       "Expression,Expression_1;Sum Of i,Count Of *,Average Of f,Sys__Avg__Count6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TZODAVEStatementManager& statement = rig.Run(c.sql);
    EXPECT_EQ(ResultFieldNames(*statement.ResultCursor()), c.names);
  }
}

TEST(Aggregates, PreparationErrors) {
  ExecutionRig rig;
  MakeTables(rig);
  RunAll(rig, {"CREATE TABLE memos (k INTEGER, c MEMO)", "INSERT INTO memos VALUES (1, 'text')"});
  struct Case {
    const char* sql;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"SELECT SUM(MAX(i)) FROM p", "Invalid nesting of aggregate functions"},
      {"SELECT COUNT(*) + AVG(SUM(i)) FROM p", "Invalid nesting of aggregate functions"},
      {"SELECT i + SUM(i) FROM p GROUP BY i", "Invalid use of non-aggregated column in expression"},
      {"SELECT i, COUNT(*) FROM p", "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing"},
      {"SELECT i FROM p HAVING i > 1", "A GROUP BY clause must exist in order to use the HAVING clause"},
      {"SELECT i, COUNT(*) FROM p GROUP BY i HAVING SUM(i) > 10",
       "Expression in HAVING clause not found in source columns"},
      {"SELECT c FROM memos GROUP BY c", "Invalid GROUP BY BLOB column name"},
      {"SELECT k, c FROM memos GROUP BY 2", "Invalid GROUP BY BLOB column number"},
      {"SELECT DISTINCT c FROM memos", "Invalid DISTINCT BLOB column"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const auto error = StatementError(rig, c.sql);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode(), 11949);
    EXPECT_TRUE(Contains(error->what(), c.message)) << error->what();
  }
}

TEST(Aggregates, AThousandAveragesStopAtTheOneWhoseCountColumnDoesNotFit) {
  ExecutionRig rig;
  MakeTables(rig);
  std::string sql = "SELECT ";
  for (int i = 0; i < 1000; ++i) sql += i == 0 ? "AVG(i)" : ", AVG(i)";
  sql += " FROM p";
  const auto error = StatementError(rig, sql);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->ErrorCode(), 11949);
  EXPECT_TRUE(Contains(error->what(), "Maximum number of columns (")) << error->what();
  // 1,000 columns and 23 count columns fill the table; the 24th AVG's would be the 1,024th. Positions count from
  // the statement's start (line 0, column 0 here).
  const auto column_of_24th = static_cast<int32_t>(std::string("SELECT ").size() + 23 * std::string("AVG(i), ").size());
  EXPECT_EQ(error->ErrorLine(), 0);
  EXPECT_EQ(error->ErrorColumn(), column_of_24th);
}

// The sample standard deviation against Python's statistics.stdev over the same values.
TEST(Aggregates, StandardDeviationMatchesPython) {
  ExecutionRig rig;
  RunAll(rig, {"CREATE TABLE v (g INTEGER, x FLOAT)"});
  const std::vector<std::vector<double>> groups = {
      {2, 4, 4, 4, 5, 5, 7, 9}, {0.25, 0.5, 1e6 + 0.25, -3.75}, {10.5, 11.25, 12}, {42}};
  std::string python = "import statistics\n";
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::string list;
    for (const double x : groups[g]) {
      rig.Run("INSERT INTO v VALUES (" + std::to_string(g) + ", " + std::to_string(x) + ")");
      list += std::to_string(x) + ",";
    }
    python += "xs = [" + list + "]\n";
    python += "print(repr(statistics.stdev(xs) if len(xs) > 1 else 0.0))\n";
  }
  const std::string expected = test_support::PythonOutput(python);
  std::string ours;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const Rows rows = SelectRows(rig, "SELECT STDDEV(x) FROM v WHERE g = " + std::to_string(g));
    ASSERT_EQ(rows.size(), 1U);
    ours += rows[0] + "\n";
  }
  // Each value within a relative 1e-9 of Python's (the one-pass formula rounds differently).
  std::vector<double> a;
  std::vector<double> b;
  for (std::size_t start = 0, end = 0; (end = ours.find('\n', start)) != std::string::npos; start = end + 1) {
    a.push_back(std::strtod(ours.substr(start, end - start).c_str(), nullptr));
  }
  for (std::size_t start = 0, end = 0; (end = expected.find('\n', start)) != std::string::npos; start = end + 1) {
    b.push_back(std::strtod(expected.substr(start, end - start).c_str(), nullptr));
  }
  ASSERT_EQ(a.size(), groups.size());
  ASSERT_EQ(b.size(), groups.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-9 * std::max(1.0, b[i])) << i;
}

}  // namespace
}  // namespace orvelle::db
