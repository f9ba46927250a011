// UPDATE and DELETE over joined tables through the statement handle: the target's rows they change against sqlite3
// (UPDATE ... FROM, DELETE ... WHERE EXISTS) where the dialects agree, the dialect's own rule that the target changes
// once for every joined row (hand-computed), the key-moving walk, the RIGHT OUTER JOIN and SET errors, and the
// automatic transaction.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "platform/testing/python_oracle.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::ErrorOf;
using sql_testing::ExecutionRig;
using Rows = std::vector<std::string>;

// Statements both engines take as they stand. t: the changed table (primary key id); u: t's partners by tid (none for
// t 3, 5, 6 and 8; three for t 4; one without a t, 9); a and b: a third and fourth table, a.x = b.y for b.y 1 to 3,
// whose b.z name t 2, 4 and 6.
const std::vector<std::string> kTables = {
    "CREATE TABLE t (id INTEGER, f INTEGER, n INTEGER, PRIMARY KEY (id))",
    "INSERT INTO t VALUES (1, 0, 10)", "INSERT INTO t VALUES (2, 0, 20)", "INSERT INTO t VALUES (3, 0, 30)",
    "INSERT INTO t VALUES (4, 0, 40)", "INSERT INTO t VALUES (5, 0, 50)", "INSERT INTO t VALUES (6, 0, 60)",
    "INSERT INTO t VALUES (7, 0, 70)", "INSERT INTO t VALUES (8, 0, 80)",
    "CREATE TABLE u (tid INTEGER, v INTEGER)",
    "INSERT INTO u VALUES (1, 1)", "INSERT INTO u VALUES (1, 2)", "INSERT INTO u VALUES (2, 5)",
    "INSERT INTO u VALUES (4, 3)", "INSERT INTO u VALUES (4, 4)", "INSERT INTO u VALUES (4, 6)",
    "INSERT INTO u VALUES (7, 2)", "INSERT INTO u VALUES (9, 9)",
    "CREATE TABLE a (x INTEGER, y INTEGER)",
    "INSERT INTO a VALUES (1, 1)", "INSERT INTO a VALUES (2, 2)", "INSERT INTO a VALUES (3, 3)",
    "CREATE TABLE b (y INTEGER, z INTEGER)",
    "INSERT INTO b VALUES (1, 2)", "INSERT INTO b VALUES (2, 4)", "INSERT INTO b VALUES (3, 6)",
    "INSERT INTO b VALUES (5, 8)"};

const char* const kSelectT = "SELECT id, f, n FROM t ORDER BY id";

void JoinedUpdateRunAll(ExecutionRig& rig, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    SCOPED_TRACE(sql);
    rig.Run(sql);
  }
}

// For each statement, on a fresh sqlite3 database holding kTables: the statement run, then select's rows as
// "v|v|v" (NULL for None). One run of python3 for all of them.
std::vector<Rows> SqliteRows(const std::vector<std::string>& statements, const std::string& select) {
  std::string script = "import sqlite3\nsetup = [";
  for (const std::string& s : kTables) script += "\"" + s + "\", ";
  script += "]\nfor statement in [";
  for (const std::string& s : statements) script += "\"" + s + "\", ";
  script += "]:\n"
            "    db = sqlite3.connect(':memory:')\n"
            "    for s in setup:\n"
            "        db.execute(s)\n"
            "    db.execute(statement)\n"
            "    for r in db.execute(\"" + select + "\"):\n"
            "        print('|'.join('NULL' if v is None else str(v) for v in r))\n"
            "    print('--')\n";
  return sql_testing::OutputBlocks(test_support::PythonOutput(script));
}

struct OracleCase {
  std::string ours;      // Our statement ...
  std::string sqlite;    // ... and sqlite3's with the same effect on t.
  int32_t rows_affected;  // Ours: joined rows for UPDATE, deleted rows for DELETE.
};

// DELETE through a join removes exactly the target rows with a partner; an UPDATE whose SET gives every joined row
// the same value leaves what sqlite3's UPDATE ... FROM leaves, RowsAffected counting the joined rows. The three- and
// four-table forms take the WHERE equalities in both orders, one of which joins the changed table, the driver, to a
// table that is already the target of an inner join it cannot reach.
TEST(JoinedUpdate, ChangesTheRowsSqliteChanges) {
  const std::vector<OracleCase> cases = {
      {"DELETE FROM t, u WHERE t.id = u.tid", "DELETE FROM t WHERE EXISTS (SELECT 1 FROM u WHERE t.id = u.tid)", 4},
      {"DELETE FROM t, u WHERE u.tid = t.id AND t.n > 20",
       "DELETE FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.tid = t.id) AND t.n > 20", 2},
      {"DELETE FROM t INNER JOIN u ON t.id = u.tid WHERE u.v > 2",
       "DELETE FROM t WHERE EXISTS (SELECT 1 FROM u WHERE t.id = u.tid AND u.v > 2)", 2},
      {"DELETE FROM t, u WHERE t.id = u.tid NOJOINOPTIMIZE",
       "DELETE FROM t WHERE EXISTS (SELECT 1 FROM u WHERE t.id = u.tid)", 4},
      {"DELETE FROM t, u WHERE t.id = u.tid NOWHEREJOINS",
       "DELETE FROM t WHERE EXISTS (SELECT 1 FROM u WHERE t.id = u.tid)", 4},
      {"DELETE FROM t, a, b WHERE a.x = b.y AND t.id = b.z",
       "DELETE FROM t WHERE EXISTS (SELECT 1 FROM a, b WHERE a.x = b.y AND t.id = b.z)", 3},
      {"DELETE FROM t, a, b WHERE t.id = b.z AND a.x = b.y",
       "DELETE FROM t WHERE EXISTS (SELECT 1 FROM a, b WHERE a.x = b.y AND t.id = b.z)", 3},
      {"DELETE FROM t, u, a, b WHERE a.x = b.y AND t.id = b.z AND u.tid = t.id",
       "DELETE FROM t WHERE EXISTS (SELECT 1 FROM u, a, b WHERE a.x = b.y AND t.id = b.z AND u.tid = t.id)", 2},
      {"DELETE FROM t, u WHERE t.id = u.tid + 100", "DELETE FROM t WHERE 0", 0},
      // A self-join: the conditions see the table as it was before the statement.
      {"DELETE FROM t, t t2 WHERE t.id = t2.id + 1",
       "DELETE FROM t WHERE EXISTS (SELECT 1 FROM t t2 WHERE t.id = t2.id + 1)", 7},
      {"DELETE FROM t, u, t t2 WHERE t.id = u.tid AND u.v = t2.id",
       "DELETE FROM t WHERE EXISTS (SELECT 1 FROM u, t t2 WHERE t.id = u.tid AND u.v = t2.id)", 4},
      // The rows without a partner: the outer join's padded row is the only one the WHERE lets through.
      {"DELETE FROM t LEFT OUTER JOIN u ON t.id = u.tid WHERE u.tid IS NULL",
       "DELETE FROM t WHERE NOT EXISTS (SELECT 1 FROM u WHERE u.tid = t.id)", 4},
      {"DELETE FROM t LEFT OUTER JOIN u ON t.id = u.tid WHERE u.v = 4",
       "DELETE FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.tid = t.id AND u.v = 4)", 1},
      {"DELETE FROM t, a RIGHT OUTER JOIN b ON a.x = b.y",
       "DELETE FROM t WHERE EXISTS (SELECT 1 FROM a RIGHT JOIN b ON a.x = b.y)", 8},
      {"UPDATE t SET f = 1 FROM t, u WHERE t.id = u.tid", "UPDATE t SET f = 1 FROM u WHERE t.id = u.tid", 7},
      {"UPDATE t SET f = 1 FROM t INNER JOIN u ON t.id = u.tid WHERE u.v < 4",
       "UPDATE t SET f = 1 FROM u WHERE t.id = u.tid AND u.v < 4", 4},
      {"UPDATE t SET f = 1 FROM t LEFT OUTER JOIN u ON t.id = u.tid WHERE u.tid IS NULL",
       "UPDATE t SET f = 1 WHERE NOT EXISTS (SELECT 1 FROM u WHERE u.tid = t.id)", 4},
      {"UPDATE t SET f = 1 FROM t, u WHERE t.id = u.tid NOWHEREJOINS",
       "UPDATE t SET f = 1 FROM u WHERE t.id = u.tid", 7},
      {"UPDATE t SET f = 1 FROM t, a, b WHERE a.x = b.y AND t.id = b.z",
       "UPDATE t SET f = 1 FROM a, b WHERE a.x = b.y AND t.id = b.z", 3},
      {"UPDATE t SET f = 1 FROM t, a, b WHERE t.id = b.z AND a.x = b.y",
       "UPDATE t SET f = 1 FROM a, b WHERE a.x = b.y AND t.id = b.z", 3},
      {"UPDATE t SET f = 1 FROM t, a, b WHERE a.x = b.y AND t.id = b.z NOJOINOPTIMIZE",
       "UPDATE t SET f = 1 FROM a, b WHERE a.x = b.y AND t.id = b.z", 3},
      // (t, a) RIGHT OUTER JOIN b: every t row meets each of the three b rows with an a; the fourth b row has none.
      {"UPDATE t SET f = 1 FROM t, a RIGHT OUTER JOIN b ON a.x = b.y",
       "UPDATE t SET f = 1 FROM a RIGHT JOIN b ON a.x = b.y", 24},
  };
  std::vector<std::string> reference;
  for (const OracleCase& c : cases) reference.push_back(c.sqlite);
  const std::vector<Rows> expected = SqliteRows(reference, kSelectT);
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const OracleCase& c = cases[n];
    SCOPED_TRACE(c.ours);
    ExecutionRig rig;
    JoinedUpdateRunAll(rig, kTables);
    std::optional<int32_t> affected;
    const auto error = ErrorOf([&] { affected = rig.Run(c.ours).RowsAffected(); });
    ASSERT_FALSE(error.has_value()) << error->ErrorMessage();
    EXPECT_EQ(affected, c.rows_affected);
    EXPECT_EQ(CursorRows(*rig.Run(kSelectT).ResultCursor()), expected[n]);
    EXPECT_FALSE(rig.Database().InTransaction());
  }
}

// The dialect's rule: the target changes once for every joined row, each change computed from the row as the
// previous one left it (sqlite3 applies one partner only, so these are worked out by hand).
TEST(JoinedUpdate, ChangesTheTargetOnceForEveryJoinedRow) {
  struct RuleCase {
    std::string sql;
    int32_t rows_affected;
    Rows rows;  // t afterwards: id|f|n.
  };
  const Rows untouched = {"1|0|10", "2|0|20", "3|0|30", "4|0|40", "5|0|50", "6|0|60", "7|0|70", "8|0|80"};
  const std::vector<RuleCase> cases = {
      {"UPDATE t SET n = n + u.v FROM t, u WHERE t.id = u.tid", 7,
       {"1|0|13", "2|0|25", "3|0|30", "4|0|53", "5|0|50", "6|0|60", "7|0|72", "8|0|80"}},
      {"UPDATE t SET n = n + u.v, f = f + 1 FROM t INNER JOIN u ON t.id = u.tid", 7,
       {"1|2|13", "2|1|25", "3|0|30", "4|3|53", "5|0|50", "6|0|60", "7|1|72", "8|0|80"}},
      {"UPDATE t SET n = n * 2 FROM t, u WHERE u.tid = t.id AND u.v > 3", 3,
       {"1|0|10", "2|0|40", "3|0|30", "4|0|160", "5|0|50", "6|0|60", "7|0|70", "8|0|80"}},
      // (t, a) RIGHT OUTER JOIN b re-roots the tree at b: the target hangs below a by a cartesian link, and each of
      // its records changes once in each of the three passes (the b rows with an a; the fourth has no t row).
      {"UPDATE t SET n = n + 1 FROM t, a RIGHT OUTER JOIN b ON a.x = b.y", 24,
       {"1|0|13", "2|0|23", "3|0|33", "4|0|43", "5|0|53", "6|0|63", "7|0|73", "8|0|83"}},
      // A change that takes the row out of the WHERE's reach ends its changes: t 1 meets its second partner no more.
      {"UPDATE t SET n = n + u.v FROM t, u WHERE t.id = u.tid AND t.n = 10", 1,
       {"1|0|11", "2|0|20", "3|0|30", "4|0|40", "5|0|50", "6|0|60", "7|0|70", "8|0|80"}},
      {"UPDATE t SET n = n + 1 FROM t, u WHERE t.id = u.tid + 100", 0, untouched},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.sql);
    ExecutionRig rig;
    JoinedUpdateRunAll(rig, kTables);
    std::optional<int32_t> affected;
    const auto error = ErrorOf([&] { affected = rig.Run(c.sql).RowsAffected(); });
    ASSERT_FALSE(error.has_value()) << error->ErrorMessage();
    EXPECT_EQ(affected, c.rows_affected);
    EXPECT_EQ(CursorRows(*rig.Run(kSelectT).ResultCursor()), c.rows);
    EXPECT_FALSE(rig.Database().InTransaction());
  }
}

// A self-joined UPDATE computes every SET from the other correlation's rows as they were when the statement began,
// whatever it changed before (sqlite3 does the same), in either direction of the walk and with the join order kept.
// A record met by several joined rows still changes once for each, from the value its earlier ones left, while the
// other correlation keeps the old values (worked out by hand: t 3 adds the old 10 and 20).
TEST(JoinedUpdate, ASelfJoinedUpdateReadsTheRowsAsTheStatementBegan) {
  const std::vector<OracleCase> cases = {
      {"UPDATE t SET n = n + t2.n FROM t, t t2 WHERE t.id = t2.id + 1",
       "UPDATE t SET n = t.n + t2.n FROM t AS t2 WHERE t.id = t2.id + 1", 7},
      {"UPDATE t SET n = t2.n FROM t, t t2 WHERE t2.id = t.id - 1",
       "UPDATE t SET n = t2.n FROM t AS t2 WHERE t2.id = t.id - 1", 7},
      {"UPDATE t SET n = t2.n + 1, f = t2.n FROM t, t t2 WHERE t.id = t2.id + 1 NOJOINOPTIMIZE",
       "UPDATE t SET n = t2.n + 1, f = t2.n FROM t AS t2 WHERE t.id = t2.id + 1", 7},
      {"UPDATE t SET n = n + t2.n FROM t INNER JOIN t t2 ON t2.id = t.id + 1",
       "UPDATE t SET n = t.n + t2.n FROM t AS t2 WHERE t2.id = t.id + 1", 7},
      {"UPDATE t SET n = t2.n FROM t, u, t t2 WHERE t.id = u.tid AND u.v = t2.id AND u.tid <> 1 AND u.tid <> 4",
       "UPDATE t SET n = t2.n FROM u, t AS t2 WHERE t.id = u.tid AND u.v = t2.id AND u.tid <> 1 AND u.tid <> 4", 2},
  };
  std::vector<std::string> reference;
  for (const OracleCase& c : cases) reference.push_back(c.sqlite);
  const std::vector<Rows> expected = SqliteRows(reference, kSelectT);
  ASSERT_EQ(expected.size(), cases.size());
  const auto run = [](const std::string& sql, int32_t rows_affected, const Rows& rows) {
    SCOPED_TRACE(sql);
    ExecutionRig rig;
    JoinedUpdateRunAll(rig, kTables);
    std::optional<int32_t> affected;
    const auto error = ErrorOf([&] { affected = rig.Run(sql).RowsAffected(); });
    ASSERT_FALSE(error.has_value()) << error->ErrorMessage();
    EXPECT_EQ(affected, rows_affected);
    EXPECT_EQ(CursorRows(*rig.Run(kSelectT).ResultCursor()), rows);
    EXPECT_FALSE(rig.Database().InTransaction());
  };
  for (std::size_t n = 0; n < cases.size(); ++n) run(cases[n].ours, cases[n].rows_affected, expected[n]);
  run("UPDATE t SET n = n + t2.n FROM t, t t2 WHERE t2.id < t.id AND t.id <= 3", 3,
      {"1|0|10", "2|0|30", "3|0|60", "4|0|40", "5|0|50", "6|0|60", "7|0|70", "8|0|80"});
}

// Statements refused at preparation, the tables left as they were.
TEST(JoinedUpdate, RefusedStatements) {
  struct ErrorCase {
    std::string sql;
    std::string message;
  };
  const std::vector<ErrorCase> cases = {
      {"DELETE FROM t RIGHT OUTER JOIN u ON t.id = u.tid",
       "u table cannot be the target of a RIGHT OUTER JOIN in DELETE SQL statement"},
      {"UPDATE t SET f = 1 FROM t RIGHT OUTER JOIN u ON t.id = u.tid",
       "u table cannot be the target of a RIGHT OUTER JOIN in UPDATE SQL statement"},
      {"UPDATE t SET f = 1 FROM t INNER JOIN u ON t.id = u.tid RIGHT OUTER JOIN a ON u.v = a.x",
       "a table cannot be the target of a RIGHT OUTER JOIN in UPDATE SQL statement"},
      {"UPDATE t SET v = 1 FROM t, u WHERE t.id = u.tid",
       "Only columns from the table being updated can be assigned a value in UPDATE SQL statement"},
      {"UPDATE t SET u.tid = 1 FROM t, u WHERE t.id = u.tid",
       "Only columns from the table being updated can be assigned a value in UPDATE SQL statement"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.sql);
    ExecutionRig rig;
    JoinedUpdateRunAll(rig, kTables);
    const auto error = ErrorOf([&] { rig.Run(c.sql); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode(), ZODAVE_SQLPARSE);
    EXPECT_EQ(error->ErrorMessage(), c.message);
    EXPECT_EQ(CursorRows(*rig.Run(kSelectT).ResultCursor()),
              (Rows{"1|0|10", "2|0|20", "3|0|30", "4|0|40", "5|0|50", "6|0|60", "7|0|70", "8|0|80"}));
  }
}

// The changed table keeps driving the join: where a SELECT of the same join drives from the smaller indexed table,
// UPDATE and DELETE leave the order as written, and the plan says so.
TEST(JoinedUpdate, TheChangedTableKeepsDriving) {
  struct PlanCase {
    std::string sql;
    int32_t rows_affected;  // -1: a SELECT.
    std::string driver;     // The plan's driver sentence ...
    bool reordered;         // ... and whether it shows "Optimized Join Ordering".
  };
  const std::vector<PlanCase> cases = {
      {"SELECT t.id FROM t, b WHERE t.id = b.z", -1, "The driver table is the b table (b)", true},
      {"DELETE FROM t, b WHERE t.id = b.z", 4, "The driver table is the t table (t)", false},
      {"UPDATE t SET f = 1 FROM t, b WHERE t.id = b.z", 4, "The driver table is the t table (t)", false},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.sql);
    // The index comes with the table: later it would need the table, which the earlier handles hold open.
    std::vector<std::string> setup;
    for (const std::string& sql : kTables) {
      setup.push_back(sql);
      if (sql.starts_with("CREATE TABLE b")) setup.emplace_back("CREATE INDEX ByZ ON b (z)");
    }
    ExecutionRig rig;
    JoinedUpdateRunAll(rig, setup);
    TZODAVEStatementManager& statement = rig.NewStatement();
    statement.PrepareStatement(c.sql, 0, 0);
    TZODAVECursor* result = nullptr;
    std::string plan;
    EXPECT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, /*gen_plan=*/true, plan));
    std::string flat;
    for (const char ch : plan) {
      if (ch == '\r' || ch == '\n') {
        if (!flat.empty() && flat.back() != ' ') flat += ' ';
      } else {
        flat += ch;
      }
    }
    EXPECT_NE(flat.find(c.driver), std::string::npos) << plan;
    EXPECT_EQ(flat.find("Optimized Join Ordering") != std::string::npos, c.reordered) << plan;
    if (c.rows_affected >= 0) {
      EXPECT_EQ(statement.RowsAffected(), c.rows_affected);
    }
  }
}

// Puts an Integer value into parameter index of set.
void JoinedUpdateSetParam(TZODAVEParamSet& set, int32_t index, int32_t value) {
  const TZODAVEFieldDefinition& definition = set.definitions[static_cast<std::size_t>(index)];
  uint8_t* slot = set.values.data() + definition.Offset;
  slot[0] = 1;
  std::memcpy(slot + 1, &value, sizeof(value));
}

// A prepared joined UPDATE executed again with another parameter value: each execution verifies its conditions with
// the value, builds its join filters anew and changes the rows of that value only.
TEST(JoinedUpdate, EachExecutionTakesItsParameters) {
  struct Step {
    int32_t v;
    int32_t rows_affected;
    Rows rows;  // t afterwards.
  };
  const std::vector<Step> steps = {
      {2, 2, {"1|1|10", "2|0|20", "3|0|30", "4|0|40", "5|0|50", "6|0|60", "7|1|70", "8|0|80"}},
      {5, 1, {"1|1|10", "2|1|20", "3|0|30", "4|0|40", "5|0|50", "6|0|60", "7|1|70", "8|0|80"}},
      {7, 0, {"1|1|10", "2|1|20", "3|0|30", "4|0|40", "5|0|50", "6|0|60", "7|1|70", "8|0|80"}},
      {2, 2, {"1|2|10", "2|1|20", "3|0|30", "4|0|40", "5|0|50", "6|0|60", "7|2|70", "8|0|80"}},
  };
  ExecutionRig rig;
  JoinedUpdateRunAll(rig, kTables);
  TZODAVEStatementManager& update = rig.NewStatement();
  update.PrepareStatement("UPDATE t SET f = f + 1 FROM t INNER JOIN u ON t.id = u.tid AND u.v = ?", 0, 0);
  TZODAVEParamSet set;
  ASSERT_EQ(update.GetStatementParameters(set), 1);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.v);
    JoinedUpdateSetParam(set, 0, step.v);
    TZODAVECursor* none = nullptr;
    std::string plan;
    EXPECT_TRUE(update.ExecuteStatement(none, set, false, plan));
    EXPECT_EQ(update.RowsAffected(), step.rows_affected);
    EXPECT_EQ(CursorRows(*rig.Run(kSelectT).ResultCursor()), step.rows);
  }
}

// Fills t (id, k) with rows ids 0 .. rows - 1, k = id % 97, and u with two partners (tid = id) for every id but the
// last, in one transaction.
void FillKeyTables(ExecutionRig& rig, int32_t rows) {
  rig.Run("START TRANSACTION");
  TZODAVEStatementManager& insert_t = rig.NewStatement();
  insert_t.PrepareStatement("INSERT INTO t VALUES (?, ?)", 0, 0);
  TZODAVEStatementManager& insert_u = rig.NewStatement();
  insert_u.PrepareStatement("INSERT INTO u VALUES (?, ?)", 0, 0);
  TZODAVEParamSet set_t;
  TZODAVEParamSet set_u;
  ASSERT_EQ(insert_t.GetStatementParameters(set_t), 2);
  ASSERT_EQ(insert_u.GetStatementParameters(set_u), 2);
  TZODAVECursor* none = nullptr;
  std::string plan;
  for (int32_t id = 0; id < rows; ++id) {
    JoinedUpdateSetParam(set_t, 0, id);
    JoinedUpdateSetParam(set_t, 1, id % 97);
    insert_t.ExecuteStatement(none, set_t, false, plan);
    if (id == rows - 1) continue;
    for (int32_t partner = 1; partner <= 2; ++partner) {
      JoinedUpdateSetParam(set_u, 0, id);
      JoinedUpdateSetParam(set_u, 1, partner);
      insert_u.ExecuteStatement(none, set_u, false, plan);
    }
  }
  rig.Run("COMMIT");
}

// The mended walk: under a primary index led by k, which many rows share (the engine keeps primary keys unique, so
// id completes it), ascending and descending, SET k = k + 10 (and - 10) moves rows ahead of the walk or behind it.
// Driving the join, each row with its two partners changes by exactly 20, the row without a partner not at all; as
// the target of a cartesian link below a RIGHT OUTER JOIN whose two matched rows make two passes, every row changes
// once in each pass. Without the mend the walk met moved rows again and changed them again.
TEST(JoinedUpdate, AKeyMovingJoinedUpdateChangesEachRowOncePerJoinedRow) {
  struct KeyCase {
    int32_t rows;
    std::string key;
    std::string sql;
    int32_t change;         // Of every row with partners in u ...
    int32_t last_change;    // ... and of the last row, which has none.
    int32_t rows_affected;
  };
  const std::string driving = " FROM t, u WHERE t.id = u.tid";
  const std::string below = " FROM t, a RIGHT OUTER JOIN b ON a.x = b.y";
  const std::vector<KeyCase> cases = {
      {1000, "k, id", "UPDATE t SET k = k + 10" + driving, 20, 0, 2 * 999},
      {1000, "k, id", "UPDATE t SET k = k - 10" + driving, -20, 0, 2 * 999},
      {1000, "k DESC, id", "UPDATE t SET k = k + 10" + driving, 20, 0, 2 * 999},
      {1000, "k DESC, id", "UPDATE t SET k = k - 10" + driving, -20, 0, 2 * 999},
      {300, "k, id", "UPDATE t SET k = k + 10" + below, 20, 20, 2 * 300},
      {300, "k DESC, id", "UPDATE t SET k = k - 10" + below, -20, -20, 2 * 300},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.key + ": " + c.sql);
    ExecutionRig rig(/*in_memory=*/true);
    rig.Run("CREATE TABLE t (id INTEGER, k INTEGER, PRIMARY KEY (" + c.key + "))");
    rig.Run("CREATE TABLE u (tid INTEGER, v INTEGER)");
    rig.Run("CREATE INDEX ByTid ON u (tid)");
    JoinedUpdateRunAll(rig, {"CREATE TABLE a (x INTEGER, y INTEGER)", "INSERT INTO a VALUES (1, 1)", "INSERT INTO a VALUES (2, 2)",
                 "CREATE TABLE b (y INTEGER)", "INSERT INTO b VALUES (1)", "INSERT INTO b VALUES (2)",
                 "INSERT INTO b VALUES (3)"});
    FillKeyTables(rig, c.rows);
    TZODAVEStatementManager& update = rig.NewStatement();
    update.PrepareStatement(c.sql, 0, 0);
    ASSERT_NE(update.QueryManager(), nullptr);
    TZODAVESourceTable* target = update.QueryManager()->DataChangeTarget();
    ASSERT_NE(target, nullptr);
    // The walk follows the primary index (a source table opens in physical order, where no key moves a row).
    target->Cursor()->SetIndexPos(0);
    TZODAVECursor* none = nullptr;
    std::string plan;
    EXPECT_TRUE(update.ExecuteStatement(none, TZODAVEParamSet{}, false, plan));
    EXPECT_EQ(update.RowsAffected(), c.rows_affected);
    const Rows rows = CursorRows(*rig.Run("SELECT id, k FROM t ORDER BY id").ResultCursor());
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.rows));
    int32_t wrong = 0;
    for (int32_t id = 0; id < c.rows; ++id) {
      const int32_t k = id % 97 + (id == c.rows - 1 ? c.last_change : c.change);
      if (rows[static_cast<std::size_t>(id)] != std::to_string(id) + "|" + std::to_string(k)) {
        if (++wrong <= 3) ADD_FAILURE() << "row " << rows[static_cast<std::size_t>(id)] << ", expected k " << k;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The automatic transaction: outside a transaction the statement commits in steps of COMMIT INTERVAL and RowsAffected
// counts every joined row (UPDATE) or deleted row (DELETE). Inside the caller's transaction a COMMIT INTERVAL still
// commits every n rows, so a ROLLBACK takes back only the rows after the last step; without one it takes back all.
TEST(JoinedUpdate, KeepsTheAutomaticTransaction) {
  struct TransactionCase {
    std::string sql;
    std::string interval;
    int32_t rows_affected;
    Rows after_rollback;  // t after the caller's ROLLBACK of the statement run with the interval.
  };
  const Rows untouched = {"1|0|10", "2|0|20", "3|0|30", "4|0|40", "5|0|50", "6|0|60", "7|0|70", "8|0|80"};
  const std::vector<TransactionCase> cases = {
      // Seven joined rows: three steps of two commit, t 7's one change goes back.
      {"UPDATE t SET n = n + u.v FROM t, u WHERE t.id = u.tid", " COMMIT INTERVAL 2", 7,
       {"1|0|13", "2|0|25", "3|0|30", "4|0|53", "5|0|50", "6|0|60", "7|0|70", "8|0|80"}},
      // Four deleted rows: one step of three commits, t 7 comes back.
      {"DELETE FROM t, u WHERE t.id = u.tid", " COMMIT INTERVAL 3", 4,
       {"3|0|30", "5|0|50", "6|0|60", "7|0|70", "8|0|80"}},
  };
  for (const TransactionCase& c : cases) {
    SCOPED_TRACE(c.sql);
    ExecutionRig rig;
    JoinedUpdateRunAll(rig, kTables);
    EXPECT_EQ(rig.Run(c.sql + c.interval).RowsAffected(), c.rows_affected);
    EXPECT_FALSE(rig.Database().InTransaction());
    for (const bool with_interval : {true, false}) {
      SCOPED_TRACE(with_interval ? "inside, with the interval" : "inside, without an interval");
      ExecutionRig inside;
      JoinedUpdateRunAll(inside, kTables);
      inside.Run("START TRANSACTION");
      EXPECT_EQ(inside.Run(c.sql + (with_interval ? c.interval : "")).RowsAffected(), c.rows_affected);
      EXPECT_TRUE(inside.Database().InTransaction());
      inside.Run("ROLLBACK");
      EXPECT_EQ(CursorRows(*inside.Run(kSelectT).ResultCursor()), with_interval ? c.after_rollback : untouched);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
