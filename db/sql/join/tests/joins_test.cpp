// Joined SELECTs through the statement handle: the join tree that preparation builds from the FROM list, the JOIN
// clauses and the WHERE comparisons (with its plan lines), inner and outer joins executed as nested loops with join
// filters, RIGHT OUTER JOIN as the mirrored LEFT OUTER JOIN, the errors of the set-up, parameters in ON conditions
// executed with new values, the dialect's NULL = NULL and deleted records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/expr/engine_params.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "db/sql/tests/support/session_rig.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::ErrorOf;
using sql_testing::RigValue;
using sql_testing::SessionRig;

// a: id (primary), x, w.  b: id (primary), y (indexed), z.  c: id (primary), q (indexed).
// b has two rows for y = 1 and none for a's x = 3; a's x is NULL for id 4 and b's y NULL for id 15, which join:
// NULL = NULL holds in this dialect, in join filters and in scan expressions alike.
void JoinsMakeTables(SessionRig& rig) {
  // Column 1, id, is the primary key and x has no index of its own, so a join whose filter falls
  // on a.x has no key on that column to use.
  rig.CreateTable("a", {{"id"}, {"x"}, {"w"}}, /*key_column=*/1);
  // w is 100 times id, so a condition such as a.w / 100 = 1 picks the a row with id 1 through a
  // computed side.
  rig.AppendRows("a", {{1, 1, 100}, {2, 2, 200}, {3, 3, 300}, {4, RigValue{}, 400}});
  rig.CreateTable("b", {{"id"}, {"y"}, {"z"}}, /*key_column=*/1, /*secondary=*/{2});
  // Row 14 has y = 9, which no a row holds, so it appears only where b's unmatched rows are kept.
  // The z values 5, 6, 5, 5 and 7 split the two y = 1 rows, so b.z = 5 keeps 11 and b.z = 6 keeps
  // 12.
  rig.AppendRows("b", {{11, 1, 5}, {12, 1, 6}, {13, 2, 5}, {14, 9, 5}, {15, RigValue{}, 7}});
  rig.CreateTable("c", {{"id"}, {"q"}}, /*key_column=*/1, /*secondary=*/{2});
  // q links to b.z: 5 finds two c rows, 6 finds one, and the 7 of b's row 15 finds none. The ids
  // are chosen so that c.id - 20 gives 1, 2 and 3, the non-NULL values of a.x.
  rig.AppendRows("c", {{21, 5}, {22, 6}, {23, 5}});
}

// What one execution leaves for comparison: rows in text order, not in the order the join met
// them, and the plan text still with its line breaks.
struct JoinRun {
  std::vector<std::string> rows;  // JoinsSorted.
  std::string plan;
};

// Prepares and runs sql in one go on the rig's statement handle, asking for the plan as well.
// Engine errors are not caught here, so they end the calling test.
JoinRun Execute(SessionRig& rig, const std::string& sql, const TZODAVEParamSet& params = {}) {
  TZODAVEStatementManager& statement = *rig.statement;
  statement.SetWantLiveResult(false);
  statement.PrepareStatement(sql, 1, 1);
  JoinRun run;
  TZODAVECursor* result = nullptr;
  statement.ExecuteStatement(result, params, /*gen_plan=*/true, run.plan);
  // A statement that hands back no cursor leaves rows empty, which lets DeletedRecordsNeverJoin
  // send its DELETE through here too.
  if (result != nullptr) run.rows = CursorRows(*result);
  // The order is plain string order, so NULL|14 comes after the rows that begin with a digit.
  // These tests check which rows a join gives and how often, not their sequence.
  std::sort(run.rows.begin(), run.rows.end());
  return run;
}

// Takes its argument by value, so the expected lists of the const case tables stay as written
// while a copy is sorted.
std::vector<std::string> JoinsSorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The plan with its line breaks taken out (long lines wrap at 80 columns).
std::string JoinsFlat(const std::string& plan) {
  // Two passes: line breaks become spaces first, then runs of spaces shrink to one. The second
  // pass is needed because a break beside a space or an indented line would otherwise leave
  // several spaces inside a phrase the cases write with one.
  std::string flat;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    // A CR LF pair counts as one break, so the index steps over the LF as well. A CR without an LF
    // after it is copied unchanged.
    if (plan[i] == '\r' && i + 1 < plan.size() && plan[i + 1] == '\n') {
      flat += ' ';
      ++i;
      continue;
    }
    flat += plan[i] == '\n' ? ' ' : plan[i];
  }
  std::string single;
  for (char ch : flat) {
    // Compares with the last character kept, not the last one read, so a run of any length leaves
    // a single space.
    if (ch == ' ' && !single.empty() && single.back() == ' ') continue;
    single += ch;
  }
  return single;
}

// Checks both what a join returns and how it was planned: a comparison moved from join filter to
// scan expression gives the same rows, and only the plan text tells the two apart.
TEST(Joins, RowsOfJoinedSelects) {
  struct Case {
    const char* name;
    const char* sql;
    // Columns are separated by |. Duplicates count: in the case with c1 to c5, 1|21 stands twice
    // because c2 can be b's row 11 or 12 while c3 is row 11.
    std::vector<std::string> rows;
    std::vector<std::string> plan_parts;  // Each must occur in the plan (line breaks flattened).
  };
  // Some rows worth tracing: with a.x = b.y + 1, b's row 13 gives 2 + 1 = 3 and meets a's row 3,
  // while NULL + 1 stays NULL and so row 15 meets row 4. With a.w = 200 inside the RIGHT JOIN,
  // only 2|13 survives the inner join; its z of 5 finds c's rows 21 and 23, and row 22 is padded.
  // With c, a RIGHT JOIN b, row 14 is padded on the c side too, so WHERE c.id = 21 drops it.
  const std::vector<Case> cases = {
      {"comma list with a WHERE equality is an inner join",
       "SELECT a.id, b.id FROM a, b WHERE a.x = b.y",
       {"1|11", "1|12", "2|13", "4|15"},
       {"The a table (a) is joined to the b table (b) with the INNER JOIN expression: a.x = b.y"}},
      {"NOWHEREJOINS keeps the comparison as a scan expression",
       "SELECT a.id, b.id FROM a, b WHERE a.x = b.y NOWHEREJOINS",
       {"1|11", "1|12", "2|13", "4|15"},
       {"Scan Expression Execution", "a.x = b.y is UN-OPTIMIZED and will be applied to each candidate row"}},
      {"a comparison with a computed side is a scan expression",
       "SELECT a.id, b.id FROM a, b WHERE a.x = b.y + 1",
       {"2|11", "2|12", "3|13", "4|15"},
       {"Scan Expression Execution", "with a CARTESIAN JOIN"}},
      {"INNER JOIN ... ON with a condition on the target alone moves it to WHERE",
       "SELECT a.id, b.id FROM a INNER JOIN b ON a.x = b.y AND b.z = 5",
       {"1|11", "2|13"},
       {"with the INNER JOIN expression: a.x = b.y", "b.z = 5"}},
      {"LEFT JOIN pads the rows without a match with NULLs",
       "SELECT a.id, b.id FROM a LEFT OUTER JOIN b ON a.x = b.y",
       {"1|11", "1|12", "2|13", "3|NULL", "4|15"},
       {"with the LEFT OUTER JOIN expression: a.x = b.y"}},
      {"LEFT JOIN with a target condition in ON restricts the target only",
       "SELECT a.id, b.id FROM a LEFT JOIN b ON a.x = b.y AND b.z = 6",
       {"1|12", "2|NULL", "3|NULL", "4|NULL"},
       {}},
      {"a WHERE condition on the target of a LEFT JOIN is applied after the join",
       "SELECT a.id, b.id FROM a LEFT JOIN b ON a.x = b.y WHERE b.id IS NULL",
       {"3|NULL"},
       {"due to the b table (b) being the target of an OUTER join"}},
      {"RIGHT OUTER JOIN returns the rows of the mirrored LEFT JOIN",
       "SELECT a.id, b.id FROM a RIGHT OUTER JOIN b ON a.x = b.y",
       {"1|11", "1|12", "2|13", "4|15", "NULL|14"},
       {"The driver table is the b table (b)", "with the LEFT OUTER JOIN expression: b.y = a.x"}},
      {"an inner join's ON condition inside a RIGHT JOIN restricts that join, never the padded rows",
       "SELECT a.id, b.id, c.id FROM a JOIN b ON a.x = b.y AND a.w = 200 RIGHT JOIN c ON c.q = b.z",
       {"2|13|21", "2|13|23", "NULL|NULL|22"},
       {"The driver table is the c table (c)"}},
      {"a RIGHT JOIN from the second inner join of a table, then a LEFT JOIN from that table",
       "SELECT c1.id, c4.id FROM a c1 JOIN b c2 ON c2.y = c1.x JOIN b c3 ON c1.x = c3.y "
       "RIGHT JOIN c c4 ON c4.q = c3.z LEFT JOIN a c5 ON c5.x = c1.x",
       {"1|21", "1|21", "1|22", "1|22", "1|23", "1|23", "2|21", "2|23"},
       {"The driver table is the c table (c4)"}},
      {"two joins of one table: every c row for each b row",
       "SELECT a.id, b.id, c.id FROM a, b, c WHERE a.x = b.y AND a.x = c.id - 20",
       {"1|11|21", "1|12|21", "2|13|22"},
       {}},
      {"a chain of three inner joins",
       "SELECT a.id, b.id, c.id FROM a JOIN b ON a.x = b.y JOIN c ON b.z = c.q",
       {"1|11|21", "1|11|23", "1|12|22", "2|13|21", "2|13|23"},
       {"The b table (b) is joined to the c table (c) with the INNER JOIN expression: b.z = c.q"}},
      {"joins of one table to two targets, each with its own condition",
       "SELECT a.id, b.id, c.id FROM a JOIN b ON a.x = b.y JOIN c ON a.w / 100 = c.id - 20",
       {"1|11|21", "1|12|21", "2|13|22"},
       {}},
      {"a table joined to itself under two correlation names",
       "SELECT p.id, q.id FROM b p, b q WHERE p.y = q.y AND p.id < q.id",
       {"11|12"},
       {}},
      {"a table linked after a LEFT JOIN's target varies also where the target has no match",
       "SELECT a.id, b.id, c.id FROM a LEFT JOIN b ON a.x = b.y, c WHERE c.q = 6",
       {"1|11|22", "1|12|22", "2|13|22", "3|NULL|22", "4|15|22"},
       {}},
      {"tables written before a RIGHT JOIN belong to its side without a match",
       "SELECT c.id, a.id, b.id FROM c, a RIGHT JOIN b ON a.x = b.y WHERE c.id = 21",
       {"21|1|11", "21|1|12", "21|2|13", "21|4|15"},
       {"due to the c table (c) being the target of an OUTER join"}},
      {"an un-optimizable condition with no optimized filter before it is applied before the join",
       "SELECT a.id, b.id FROM a, b WHERE a.x = b.y AND a.w / 100 = 1",
       {"1|11", "1|12"},
       {"a.w / 100 = 1 is UN-OPTIMIZED, covers", "will be applied to the a table (a) before any joins"}},
      {"the dialect's NULL = NULL joins a NULL key to a NULL key",
       "SELECT a.id, b.id FROM a JOIN b ON a.x = b.y WHERE a.id = 4",
       {"4|15"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session and new tables for each case, so no case sees state another one left in the
    // statement handle.
    SessionRig rig;
    JoinsMakeTables(rig);
    const JoinRun run = Execute(rig, c.sql);
    EXPECT_EQ(run.rows, JoinsSorted(c.rows));
    const std::string plan = JoinsFlat(run.plan);
    // The flattened plan is searched, but a failure prints the plan as it was produced, which is
    // easier to read.
    for (const std::string& part : c.plan_parts) EXPECT_TRUE(Contains(plan, part)) << part << "\n" << run.plan;
  }
}

// Each statement parses as a join but cannot be linked into a join tree: a table reached by two
// different kinds of join, or an ON condition that does not tie its target to a table before it.
TEST(Joins, SetUpErrors) {
  struct Case {
    const char* name;
    const char* sql;
    const char* message;
  };
  // In the first case c is the target of the LEFT JOIN from b, and the WHERE equality would make
  // it the target of an inner join from a as well. In the last, b's ON condition names c before c
  // has been joined.
  const std::vector<Case> cases = {
      {"two typed joins to one table", "SELECT * FROM a, b LEFT JOIN c ON b.z = c.q WHERE a.x = c.id",
       "Table correlation name c is the target of multiple join conditions in the WHERE or JOIN clause"},
      {"ON without columns", "SELECT * FROM a JOIN b ON 1 = 1", "JOIN clause expression for table b is invalid"},
      {"ON on the target alone", "SELECT * FROM a JOIN b ON b.y = 3", "JOIN clause expression for table b is invalid"},
      {"ON on a table after the target", "SELECT * FROM a JOIN b ON b.y = c.q JOIN c ON a.x = c.q",
       "Table correlation name c in JOIN clause expression is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRig rig;
    JoinsMakeTables(rig);
    // Preparation and execution both run inside the lambda, so the test holds whichever of the two
    // raises the error.
    const std::optional<EZODAVEEngineError> error = ErrorOf([&] {
      rig.statement->SetWantLiveResult(false);
      rig.statement->PrepareStatement(c.sql, 1, 1);
      TZODAVECursor* result = nullptr;
      std::string plan;
      rig.statement->ExecuteStatement(result, {}, false, plan);
    });
    ASSERT_TRUE(error.has_value());
    // All four cases share this code, so only the message tells which rule was broken.
    EXPECT_EQ(error->ErrorCode(), 11949);
    EXPECT_TRUE(Contains(error->what(), c.message)) << error->what();
  }
}


// Prepares once and executes four times, so a join filter that kept the previous value would show
// up as the previous rows.
TEST(Joins, AParameterInAnOnConditionTakesItsValueAtEachExecution) {
  SessionRig rig;
  JoinsMakeTables(rig);
  TZODAVEStatementManager& statement = *rig.statement;
  statement.SetWantLiveResult(false);
  // The parameter stands in the ON condition of a LEFT JOIN, so it restricts b alone: each value
  // gives at least one row for each of the four a rows.
  statement.PrepareStatement("SELECT a.id, b.id FROM a LEFT JOIN b ON a.x = b.y AND b.z = ?", 1, 1);
  TZODAVEParamSet params;
  // Fills params with the definitions and the value buffer that the loop below writes into, so it
  // has to come before the first execution.
  ASSERT_EQ(statement.GetStatementParameters(params), 1);
  // The type comes from the column the parameter is compared with, and the loop relies on it when
  // it copies a four-byte integer.
  ASSERT_EQ(params.definitions[0].DataType, kDataTypeInteger);
  struct Case {
    int32_t z;
    std::vector<std::string> rows;
  };
  // The same value again after another one gives its own rows again.
  const std::vector<Case> cases = {
      {5, {"1|11", "2|13", "3|NULL", "4|NULL"}},
      {6, {"1|12", "2|NULL", "3|NULL", "4|NULL"}},
      {7, {"1|NULL", "2|NULL", "3|NULL", "4|15"}},
      {5, {"1|11", "2|13", "3|NULL", "4|NULL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    // A value takes one leading byte, set to 1 here, and then its data from Offset + 1. The copy
    // goes through memcpy because that position need not be aligned for an int32_t.
    params.values[params.definitions[0].Offset] = 1;
    std::memcpy(params.values.data() + params.definitions[0].Offset + 1, &c.z, sizeof(c.z));
    TZODAVECursor* result = nullptr;
    std::string plan;
    ASSERT_TRUE(statement.ExecuteStatement(result, params, false, plan));
    EXPECT_EQ(JoinsSorted(CursorRows(*result)), c.rows);
  }
}

// Covers the join filter of an inner join, that of an outer join and the scan expression, since
// each finds b's records in its own way.
TEST(Joins, DeletedRecordsNeverJoin) {
  SessionRig rig;
  JoinsMakeTables(rig);
  const auto run = [&](const std::string& sql) { return Execute(rig, sql).rows; };
  // Row 11 leaves y = 1 with one match, row 12; row 13 was the only match of a's x = 2, so the
  // LEFT JOIN must now pad that row as 2|NULL.
  run("DELETE FROM b WHERE id = 11 OR id = 13");
  struct Case {
    const char* sql;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"SELECT a.id, b.id FROM a, b WHERE a.x = b.y", {"1|12", "4|15"}},
      {"SELECT a.id, b.id FROM a LEFT JOIN b ON a.x = b.y", {"1|12", "2|NULL", "3|NULL", "4|15"}},
      {"SELECT a.id, b.id FROM a, b WHERE a.x = b.y NOWHEREJOINS", {"1|12", "4|15"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(run(c.sql), JoinsSorted(c.rows));
  }
}

}  // namespace
}  // namespace orvelle::db
