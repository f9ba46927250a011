// UPDATE and DELETE over one table through the statement handle: the rows they change, their errors, the dialect's
// rules, the key-moving UPDATE against sqlite3, progress with abort, and the automatic transaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/temp_dir.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "db/sql/tests/support/fault_rig.h"
#include "platform/testing/python_oracle.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::ErrorOf;
using sql_testing::ExecutionRig;
using sql_testing::FaultRig;
using Rows = std::vector<std::string>;

void RunAll(ExecutionRig& rig, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    SCOPED_TRACE(sql);
    rig.Run(sql);
  }
}

// Six rows: a = 1 .. 6, x = a except NULL at a = 3 and a = 6, s = 'v' + a; primary key a.
const std::vector<std::string> kSixRows = {
    "CREATE TABLE t (a INTEGER, x INTEGER, s VARCHAR(10), PRIMARY KEY (a))",
    "INSERT INTO t VALUES (1, 1, 'v1')", "INSERT INTO t VALUES (2, 5, 'v2')", "INSERT INTO t VALUES (3, NULL, 'v3')",
    "INSERT INTO t VALUES (4, 5, 'v4')", "INSERT INTO t VALUES (5, 7, 'v5')", "INSERT INTO t VALUES (6, NULL, 'v6')"};

struct ChangeCase {
  std::string sql;
  int32_t rows_affected;  // When it succeeds ...
  Rows rows;              // ... the table afterwards in primary order.
  uint16_t code;          // Else the error code ...
  std::string message;    // ... and message.
};

TEST(DataChange, RowsChangedAndErrors) {
  const std::vector<ChangeCase> cases = {
      {"UPDATE t SET s = 'w' WHERE a > 4", 2, {"1|1|v1", "2|5|v2", "3|NULL|v3", "4|5|v4", "5|7|w", "6|NULL|w"}, 0, ""},
      {"UPDATE t SET x = x * 10, s = s + '!' WHERE x = 5",
       2,
       {"1|1|v1", "2|50|v2!", "3|NULL|v3", "4|50|v4!", "5|7|v5", "6|NULL|v6"}, 0, ""},
      // The dialect: NOT over a comparison with NULL holds, so the NULL rows change too.
      {"UPDATE t SET s = 'n' WHERE NOT (x = 5)", 4, {"1|1|n", "2|5|v2", "3|NULL|n", "4|5|v4", "5|7|n", "6|NULL|n"}, 0, ""},
      // The dialect: an empty text stores NULL.
      {"UPDATE t SET s = '' WHERE a <= 2", 2, {"1|1|NULL", "2|5|NULL", "3|NULL|v3", "4|5|v4", "5|7|v5", "6|NULL|v6"}, 0, ""},
      // The primary key itself, moved past the rows still to come.
      {"UPDATE t SET a = a + 10", 6, {"11|1|v1", "12|5|v2", "13|NULL|v3", "14|5|v4", "15|7|v5", "16|NULL|v6"}, 0, ""},
      {"UPDATE t SET a = a - 10", 6, {"-9|1|v1", "-8|5|v2", "-7|NULL|v3", "-6|5|v4", "-5|7|v5", "-4|NULL|v6"}, 0, ""},
      // A key violation half-way: the automatic transaction takes back the rows changed before it.
      {"UPDATE t SET a = a + 3", 0, {}, ZODAVE_KEYVIOL, ""},
      {"UPDATE t SET x = 0 WHERE a > 100", 0, {"1|1|v1", "2|5|v2", "3|NULL|v3", "4|5|v4", "5|7|v5", "6|NULL|v6"}, 0, ""},
      {"DELETE FROM t WHERE x = 5", 2, {"1|1|v1", "3|NULL|v3", "5|7|v5", "6|NULL|v6"}, 0, ""},
      {"DELETE FROM t WHERE x IS NULL OR a = 1", 3, {"2|5|v2", "4|5|v4", "5|7|v5"}, 0, ""},
      {"DELETE FROM t WHERE s LIKE 'v%' AND x > 4", 3, {"1|1|v1", "3|NULL|v3", "6|NULL|v6"}, 0, ""},
      {"DELETE FROM t", 6, {}, 0, ""},
      {"UPDATE t SET z = 1", 0, {}, ZODAVE_SQLPARSE, "Expected column name but instead found z in UPDATE SQL statement"},
      {"UPDATE t SET a = 1, x", 0, {}, ZODAVE_SQLPARSE, ""},
      {"UPDATE t SET a = 'text'", 0, {}, ZODAVE_SQLPARSE, ""},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.sql);
    ExecutionRig rig;
    RunAll(rig, kSixRows);
    std::optional<int32_t> affected;
    const auto error = ErrorOf([&] { affected = rig.Run(c.sql).RowsAffected(); });
    if (c.code != 0) {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->ErrorCode(), c.code);
      if (!c.message.empty()) {
        EXPECT_EQ(error->ErrorMessage(), c.message);
      }
      EXPECT_EQ(CursorRows(*rig.Run("SELECT * FROM t").ResultCursor()),
                (Rows{"1|1|v1", "2|5|v2", "3|NULL|v3", "4|5|v4", "5|7|v5", "6|NULL|v6"}));
      EXPECT_FALSE(rig.Database().InTransaction());
      continue;
    }
    ASSERT_FALSE(error.has_value()) << error->ErrorMessage();
    EXPECT_EQ(affected, c.rows_affected);
    EXPECT_EQ(CursorRows(*rig.Run("SELECT * FROM t").ResultCursor()), c.rows);
    EXPECT_FALSE(rig.Database().InTransaction());
  }
}

// Puts an Integer value into parameter index of set.
void SetParam(TZODAVEParamSet& set, int32_t index, int32_t value) {
  const TZODAVEFieldDefinition& definition = set.definitions[static_cast<std::size_t>(index)];
  uint8_t* slot = set.values.data() + definition.Offset;
  slot[0] = 1;
  std::memcpy(slot + 1, &value, sizeof(value));
}

// A prepared INSERT run again and again: after a run refused by the primary key, and after another statement
// deleted the row it appended last (the one its table's cursor stands on), its next runs append as the first did.
TEST(DataChange, APreparedInsertAppendsAfterARefusedRunAndAfterItsLastRowWent) {
  struct Step {
    int32_t a;           // The key INSERTed, or 0: DELETE the row of key `deleted`.
    int32_t deleted;
    uint16_t code;       // The INSERT's error, 0 for none.
  };
  const std::vector<Step> steps = {{1, 0, 0}, {2, 0, 0}, {2, 0, ZODAVE_KEYVIOL}, {3, 0, 0}, {0, 3, 0},
                                   {4, 0, 0}, {0, 4, 0}, {4, 0, 0}, {1, 0, ZODAVE_KEYVIOL}, {5, 0, 0}};
  for (const bool in_transaction : {false, true}) {
    SCOPED_TRACE(in_transaction ? "in a transaction" : "each committed by itself");
    ExecutionRig rig;
    rig.Run("CREATE TABLE t (a INTEGER, s VARCHAR(10), PRIMARY KEY (a))");
    if (in_transaction) rig.Run("START TRANSACTION");
    TZODAVEStatementManager& insert = rig.NewStatement();
    insert.PrepareStatement("INSERT INTO t VALUES (?, 'v')", 0, 0);
    TZODAVEParamSet set;
    ASSERT_EQ(insert.GetStatementParameters(set), 1);
    for (std::size_t n = 0; n < steps.size(); ++n) {
      const Step& step = steps[n];
      SCOPED_TRACE(n);
      if (step.a == 0) {
        EXPECT_EQ(rig.Run("DELETE FROM t WHERE a = " + std::to_string(step.deleted)).RowsAffected(), 1);
        continue;
      }
      SetParam(set, 0, step.a);
      const auto error = ErrorOf([&] {
        TZODAVECursor* result = nullptr;
        std::string plan;
        insert.ExecuteStatement(result, set, false, plan);
      });
      if (step.code != 0) {
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->ErrorCode(), step.code);
        continue;
      }
      ASSERT_FALSE(error.has_value()) << error->ErrorMessage();
      EXPECT_EQ(insert.RowsAffected(), 1);
    }
    if (in_transaction) rig.Run("COMMIT");
    EXPECT_EQ(CursorRows(*rig.Run("SELECT a, s FROM t").ResultCursor()), (Rows{"1|v", "2|v", "4|v", "5|v"}));
    EXPECT_EQ(CursorRows(*rig.Run("SELECT COUNT(*) FROM t").ResultCursor()), Rows{"4"});
  }
}

// INSERT ... SELECT: the SELECT's visible columns in order as the values, live or canned; a SELECT from the target
// itself is canned, so the insert ends.
TEST(DataChange, InsertSelect) {
  const std::vector<ChangeCase> cases = {
      {"INSERT INTO u SELECT a, s FROM t WHERE a > 3", 3, {"4|v4", "5|v5", "6|v6"}, 0, ""},
      {"INSERT INTO u (b, a) SELECT s + '!', a * 10 FROM t WHERE x = 5", 2, {"20|v2!", "40|v4!"}, 0, ""},
      {"INSERT INTO u (b) SELECT s FROM t WHERE x IS NULL", 2, {"NULL|v3", "NULL|v6"}, 0, ""},
      {"INSERT INTO u SELECT a, s FROM t WHERE a > 100", 0, {}, 0, ""},
      {"INSERT INTO u SELECT a FROM t", 0, {}, ZODAVE_SQLPARSE,
       "The number of columns must match match the number of values in INSERT SQL statement"},
      {"INSERT INTO u SELECT a, s, x FROM t", 0, {}, ZODAVE_SQLPARSE,
       "The number of columns must match match the number of values in INSERT SQL statement"},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.sql);
    ExecutionRig rig;
    RunAll(rig, kSixRows);
    rig.Run("CREATE TABLE u (a INTEGER, b VARCHAR(10))");
    std::optional<int32_t> affected;
    const auto error = ErrorOf([&] { affected = rig.Run(c.sql).RowsAffected(); });
    if (c.code != 0) {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->ErrorCode(), c.code);
      EXPECT_EQ(error->ErrorMessage(), c.message);
      EXPECT_EQ(CursorRows(*rig.Run("SELECT * FROM u").ResultCursor()), Rows{});
      continue;
    }
    ASSERT_FALSE(error.has_value()) << error->ErrorMessage();
    EXPECT_EQ(affected, c.rows_affected);
    EXPECT_EQ(CursorRows(*rig.Run("SELECT * FROM u ORDER BY b").ResultCursor()), c.rows);
    EXPECT_FALSE(rig.Database().InTransaction());
  }
  // From the target itself: every row read once, the copies not read again.
  ExecutionRig rig;
  RunAll(rig, kSixRows);
  EXPECT_EQ(rig.Run("INSERT INTO t SELECT a + 10, x, s + 'c' FROM t").RowsAffected(), 6);
  EXPECT_EQ(rig.Run("INSERT INTO t SELECT a + 100, x, s FROM t WHERE a > 10").RowsAffected(), 6);
  EXPECT_EQ(CursorRows(*rig.Run("SELECT * FROM t").ResultCursor()).size(), 18U);
  EXPECT_EQ(CursorRows(*rig.Run("SELECT a, s FROM t WHERE a > 110").ResultCursor()),
            (Rows{"111|v1c", "112|v2c", "113|v3c", "114|v4c", "115|v5c", "116|v6c"}));
}

// INSERT ... SELECT stores every value as the SELECT gave it, whichever way a column takes it: straight from the
// result row where the target column has the result column's type and size (numbers, dates, texts, fixed texts,
// NULLs), through the evaluator where they differ (a wider text, a larger integer) or the value is an expression.
// Each target holds exactly the source's rows afterwards (the one with CHARCASE UPPER its text upper-cased).
TEST(DataChange, InsertSelectStoresTheSourceValuesInEveryColumnKind) {
  const std::vector<std::string> source = {
      "CREATE TABLE src (a INTEGER, m SMALLINT, f FLOAT, s VARCHAR(10), c CHAR(5), d DATE, l LARGEINT, w WORD, "
      "PRIMARY KEY (a))",
      "INSERT INTO src VALUES (1, -3, 2.5, 'abc', 'xy', '2024-02-29', -9000000000, 7)",
      "INSERT INTO src VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
      "INSERT INTO src VALUES (3, 32767, -0.125, 'trail  ', ' c', '1999-12-31', 0, 65535)",
      "INSERT INTO src VALUES (4, 0, 1234567.875, '123456789', 'abcde', '1900-01-01', 123456789012, 0)",
      "INSERT INTO src VALUES (5, -32768, 0, '', '', '9999-12-31', -1, 1)"};
  struct InsertSelectKindCase {
    const char* name;
    std::string target;  // The target table u's columns.
    std::string select;  // What is inserted into u.
    bool upper_text;     // u's s is CHARCASE UPPER.
  };
  const std::string same = "(a INTEGER, m SMALLINT, f FLOAT, s VARCHAR(10), c CHAR(5), d DATE, l LARGEINT, w WORD, "
                           "PRIMARY KEY (a))";
  const std::vector<InsertSelectKindCase> cases = {
      {"same kinds", same, "SELECT * FROM src", false},
      {"same kinds, columns named in another order", same,
       "(w, l, d, c, s, f, m, a) SELECT w, l, d, c, s, f, m, a FROM src", false},
      {"same kinds, upper-case text",
       "(a INTEGER, m SMALLINT, f FLOAT, s VARCHAR(10) CHARCASE UPPER, c CHAR(5), d DATE, l LARGEINT, w WORD, "
       "PRIMARY KEY (a))",
       "SELECT * FROM src", true},
      {"wider kinds",
       "(a LARGEINT, m INTEGER, f FLOAT, s VARCHAR(30), c CHAR(5), d DATE, l LARGEINT, w INTEGER, PRIMARY KEY (a))",
       "SELECT * FROM src", false},
      {"expressions", same, "SELECT a + 0, m, f, s + '', c, d, l, w FROM src", false},
  };
  for (const InsertSelectKindCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExecutionRig rig;
    RunAll(rig, source);
    rig.Run("CREATE TABLE u " + c.target);
    EXPECT_EQ(rig.Run("INSERT INTO u " + c.select).RowsAffected(), 5);
    Rows expected = CursorRows(*rig.Run("SELECT * FROM src ORDER BY a").ResultCursor());
    ASSERT_EQ(expected.size(), 5U);
    if (c.upper_text) {
      for (std::string& row : expected) {
        // The fourth field, s: the text between the third and the fourth "|".
        std::size_t from = 0;
        for (int bar = 0; bar < 3; ++bar) from = row.find('|', from) + 1;
        const std::size_t to = row.find('|', from);
        for (std::size_t i = from; i < to; ++i) row[i] = static_cast<char>(std::toupper(row[i]));
      }
    }
    EXPECT_EQ(CursorRows(*rig.Run("SELECT * FROM u ORDER BY a").ResultCursor()), expected);
    EXPECT_FALSE(rig.Database().InTransaction());
  }
}

// UPDATE gives every row it changes the same bytes for a SET value that is a constant (a literal or a parameter) as
// for an expression of the same value, in every column kind: converted to a wider or narrower number, upper-cased,
// padded into a fixed text. Each case runs both forms on fresh tables and compares the tables; the rows outside
// the WHERE keep their values, and a WHERE that meets no row changes nothing.
TEST(DataChange, UpdateStoresAConstantAsItsExpressionTwin) {
  const std::vector<std::string> table = {
      "CREATE TABLE k (a INTEGER, m SMALLINT, f FLOAT, s VARCHAR(10), u VARCHAR(10) CHARCASE UPPER, c CHAR(5), "
      "d DATE, l LARGEINT, PRIMARY KEY (a))",
      "INSERT INTO k VALUES (1, 1, 1.5, 'one', 'ONE', 'o', '2001-01-01', 1)",
      "INSERT INTO k VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
      "INSERT INTO k VALUES (3, 3, -3.25, 'three', 'THREE', 'thr', '2003-03-03', -3)",
      "INSERT INTO k VALUES (4, 4, 4, 'four', 'FOUR', 'four', '2004-04-04', 4000000000)"};
  struct ConstantCase {
    const char* name;
    std::string constant;  // SET ... WHERE, with a constant value.
    std::string twin;      // The same with an expression of that value.
    std::vector<int32_t> params;
    int32_t rows_affected;
  };
  const std::vector<ConstantCase> cases = {
      {"an integer into a smallint", "SET m = 7 WHERE a > 1", "SET m = 7 + 0 WHERE a > 1", {}, 3},
      {"an integer into a float", "SET f = 2 WHERE a > 1", "SET f = 1 + 1 WHERE a > 1", {}, 3},
      {"a decimal into a float", "SET f = 2.5 WHERE a >= 1", "SET f = 2.5 + 0 WHERE a >= 1", {}, 4},
      {"an integer into a largeint", "SET l = 9000000000 WHERE a <> 3", "SET l = 9000000000 + 0 WHERE a <> 3", {}, 3},
      {"a text", "SET s = 'xyz' WHERE a > 1", "SET s = 'xyz' + '' WHERE a > 1", {}, 3},
      {"a text upper-cased", "SET u = 'low' WHERE a > 1", "SET u = 'low' + '' WHERE a > 1", {}, 3},
      {"a text into a fixed text", "SET c = 'ab' WHERE a > 1", "SET c = 'ab' + '' WHERE a > 1", {}, 3},
      {"a text with trailing blanks", "SET s = 'ab   ' WHERE a > 1", "SET s = 'ab   ' + '' WHERE a > 1", {}, 3},
      {"an empty text", "SET s = '' WHERE a <> 2", "SET s = '' + '' WHERE a <> 2", {}, 3},
      {"every row, two text columns", "SET u = 'all', s = 'every' WHERE a >= 1",
       "SET u = 'all' + '', s = 'every' + '' WHERE a >= 1", {}, 4},
      {"two constants and a column", "SET s = 'v', m = a * 2, c = 'q' WHERE a > 2",
       "SET s = 'v' + '', m = a * 2, c = 'q' + '' WHERE a > 2", {}, 2},
      {"a parameter", "SET m = ? WHERE a > ?", "SET m = ? + 0 WHERE a > ?", {11, 1}, 3},
      {"no row met", "SET s = 'none' WHERE a > 100", "SET s = 'none' + '' WHERE a > 100", {}, 0},
  };
  const auto run = [&](const std::string& set, const std::vector<int32_t>& params, Rows& rows) {
    ExecutionRig rig;
    RunAll(rig, table);
    TZODAVEStatementManager& update = rig.NewStatement();
    update.PrepareStatement("UPDATE k " + set, 0, 0);
    TZODAVECursor* none = nullptr;
    std::string plan;
    EXPECT_TRUE(update.ExecuteStatement(none, sql_testing::IntegerParams(params), false, plan));
    rows = CursorRows(*rig.Run("SELECT * FROM k").ResultCursor());
    EXPECT_FALSE(rig.Database().InTransaction());
    return update.RowsAffected();
  };
  Rows original;
  {
    ExecutionRig rig;
    RunAll(rig, table);
    original = CursorRows(*rig.Run("SELECT * FROM k").ResultCursor());
  }
  ASSERT_EQ(original.size(), 4U);
  for (const ConstantCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rows by_constant;
    Rows by_twin;
    EXPECT_EQ(run(c.constant, c.params, by_constant), c.rows_affected);
    EXPECT_EQ(run(c.twin, c.params, by_twin), c.rows_affected);
    EXPECT_EQ(by_constant, by_twin);
    // The rows the WHERE left out are as they were, the others changed.
    ASSERT_EQ(by_constant.size(), original.size());
    int32_t changed = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
      if (by_constant[i] != original[i]) ++changed;
    }
    EXPECT_EQ(changed, c.rows_affected);
  }
}

// A SET value of one arithmetic operator over columns and constants gives every row what the same value computed
// through an operand that is not a column or a constant gives it (a double negation, a TRIM of a text without
// blanks): NULL operands, a division by zero, a float beyond its range (the same error, nothing changed), a text
// joined to a column's text, a constant on the left, two columns, a parameter. Each case runs both forms on fresh
// tables and compares the tables, or the errors.
TEST(DataChange, UpdateComputesAOneOperatorValueAsItsTwin) {
  const std::vector<std::string> table = {
      "CREATE TABLE k (a INTEGER, m SMALLINT, f FLOAT, s VARCHAR(20), l LARGEINT, PRIMARY KEY (a))",
      "INSERT INTO k VALUES (1, 1, 1.5, 'one', 1)", "INSERT INTO k VALUES (2, NULL, NULL, NULL, NULL)",
      "INSERT INTO k VALUES (3, 3, -3.25, 'three', -3)", "INSERT INTO k VALUES (4, 4, 4, 'four', 4000000000)"};
  struct TwinCase {
    std::string set;   // SET ... WHERE, the value one operator over columns and constants.
    std::string twin;  // The same value with an operand computed.
    std::vector<int32_t> params;
  };
  const std::vector<TwinCase> cases = {
      {"SET f = f + 1", "SET f = -(-f) + 1", {}},
      {"SET f = f - 0.25 WHERE a > 1", "SET f = -(-f) - 0.25 WHERE a > 1", {}},
      {"SET m = 10 - m", "SET m = 10 - -(-m)", {}},
      {"SET l = l * a", "SET l = -(-l) * a", {}},
      {"SET f = a * f, m = m + m", "SET f = a * -(-f), m = m + -(-m)", {}},
      {"SET f = f / 0", "SET f = -(-f) / 0", {}},
      {"SET f = a / 2", "SET f = -(-a) / 2", {}},
      {"SET f = f * 1e308", "SET f = -(-f) * 1e308", {}},
      {"SET s = s + '!' WHERE a <> 3", "SET s = TRIM(BOTH ' ' FROM s) + '!' WHERE a <> 3", {}},
      {"SET s = 'x' + s", "SET s = 'x' + TRIM(BOTH ' ' FROM s)", {}},
      {"SET l = l + ? WHERE a > ?", "SET l = -(-l) + ? WHERE a > ?", {7, 1}},
  };
  const auto run = [&](const std::string& set, const std::vector<int32_t>& params) {
    ExecutionRig rig;
    RunAll(rig, table);
    TZODAVEStatementManager& update = rig.NewStatement();
    Rows outcome;
    try {
      update.PrepareStatement("UPDATE k " + set, 0, 0);
      TZODAVECursor* none = nullptr;
      std::string plan;
      update.ExecuteStatement(none, sql_testing::IntegerParams(params), false, plan);
      outcome.push_back("affected " + std::to_string(update.RowsAffected()));
    } catch (const EZODAVEEngineError& e) {
      outcome.push_back("error " + std::to_string(e.ErrorCode()) + " " + e.ErrorMessage());
    } catch (const std::exception& e) {
      outcome.push_back(std::string("exception ") + e.what());
    }
    for (const std::string& row : CursorRows(*rig.Run("SELECT * FROM k").ResultCursor())) outcome.push_back(row);
    EXPECT_FALSE(rig.Database().InTransaction());
    return outcome;
  };
  for (const TwinCase& c : cases) {
    SCOPED_TRACE(c.set);
    const Rows by_operator = run(c.set, c.params);
    EXPECT_EQ(by_operator, run(c.twin, c.params));
    ASSERT_EQ(by_operator.size(), 5U);
  }
}

// A value of its column's own fixed-size type is put from its own bytes, one of another type or a text through the
// converted copy: each column of every fixed-size type set to a value of its type (a column's, a computed one, a
// constant, NULL, a parameter), to one of another type, and by INSERT ... VALUES, reads back as written (dates and
// times as their stored numbers: day count, milliseconds).
TEST(DataChange, ValuesOfEveryFixedSizeTypeAreStoredAsWritten) {
  const std::vector<std::string> table = {
      "CREATE TABLE v (a INTEGER, m SMALLINT, l LARGEINT, f FLOAT, d DECIMAL(10, 2), b BOOLEAN, dt DATE, tm TIME, "
      "ts TIMESTAMP, w WORD, y BYTES(4), s VARCHAR(6), PRIMARY KEY (a))",
      "INSERT INTO v VALUES (1, 2, 3, 4.5, 6.25, TRUE, '2020-01-31', '10:20:30', '2020-01-31 10:20:30', 65535, NULL, "
      "'abc')"};
  struct StoreCase {
    std::string statement;
    std::vector<int32_t> params;
    Rows rows;  // The table's rows after it.
  };
  const std::vector<StoreCase> cases = {
      {"UPDATE v SET m = m + m, l = l * 1000000000, f = f - 0.25, d = d + d",
       {},
       {"1|4|3000000000|4.25|12,50|1|737455|37230000|63716149230000|65535|NULL|abc"}},
      {"UPDATE v SET b = NOT b, dt = dt, tm = tm, ts = ts, w = w - 1",
       {},
       {"1|2|3|4.5|6,25|0|737455|37230000|63716149230000|65534|NULL|abc"}},
      {"UPDATE v SET a = a, m = 7, l = -8, f = 9, d = 10.5, b = FALSE",
       {},
       {"1|7|-8|9|10,50|0|737455|37230000|63716149230000|65535|NULL|abc"}},
      {"UPDATE v SET m = NULL, l = NULL, f = NULL, d = NULL, b = NULL, dt = NULL, tm = NULL, ts = NULL",
       {},
       {"1|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|65535|NULL|abc"}},
      {"UPDATE v SET m = a, l = m, f = l, d = f, w = m",
       {},
       {"1|1|2|3|4,50|1|737455|37230000|63716149230000|2|NULL|abc"}},
      {"UPDATE v SET m = ?, l = ?, f = ?",
       {11, 12, 13},
       {"1|11|12|13|6,25|1|737455|37230000|63716149230000|65535|NULL|abc"}},
      {"UPDATE v SET y = y, s = s + 'de'",
       {},
       {"1|2|3|4.5|6,25|1|737455|37230000|63716149230000|65535|NULL|abcde"}},
      {"INSERT INTO v (a, m, l, f, b) VALUES (?, ?, ?, ?, ?)",
       {2, -3, 4, 5, 1},
       {"1|2|3|4.5|6,25|1|737455|37230000|63716149230000|65535|NULL|abc",
        "2|-3|4|5|NULL|1|NULL|NULL|NULL|NULL|NULL|NULL"}},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.statement);
    ExecutionRig rig;
    RunAll(rig, table);
    TZODAVEStatementManager& change = rig.NewStatement();
    change.PrepareStatement(c.statement, 0, 0);
    TZODAVECursor* none = nullptr;
    std::string plan;
    change.ExecuteStatement(none, sql_testing::IntegerParams(c.params), false, plan);
    EXPECT_EQ(change.RowsAffected(), 1);
    // The decimal column is read as text (a row shows a decimal's bytes as "?").
    EXPECT_EQ(CursorRows(*rig.Run("SELECT a, m, l, f, CAST(d AS VARCHAR(20)), b, dt, tm, ts, w, y, s FROM v")
                              .ResultCursor()),
              c.rows);
  }
}

// The rows of the key-moving table after each statement (each on a fresh table), as sqlite3 computes them: "id|k"
// in id order. One run of python3 for all of them.
std::vector<Rows> SqliteRows(int rows, const std::vector<std::string>& statements) {
  std::string script = "import sqlite3\n"
                       "for statement in [";
  for (const std::string& statement : statements) script += "\"" + statement + "\", ";
  script += "]:\n"
            "    db = sqlite3.connect(':memory:')\n"
            "    db.execute('CREATE TABLE t (id INTEGER, k INTEGER)')\n"
            "    db.executemany('INSERT INTO t VALUES (?, ?)', [(i, i % 97) for i in range(" +
            std::to_string(rows) + ")])\n"
            "    db.execute(statement)\n"
            "    for r in db.execute('SELECT id, k FROM t ORDER BY id'):\n"
            "        print('%d|%d' % r)\n"
            "    print('--')\n";
  return sql_testing::OutputBlocks(test_support::PythonOutput(script));
}

// Every row changes exactly once, whatever the change does to the key of the walked index: the walk over the
// primary index on (k, id), k ascending and descending, many rows per k, with SET k = k + 10 and k - 10 (rows
// moving ahead of the walk or behind it).
TEST(DataChange, AKeyMovingUpdateChangesEveryRowOnce) {
  constexpr int kRows = 1000;
  struct KeyCase {
    std::string key;
    std::string set;
  };
  const std::vector<KeyCase> cases = {
      {"k, id", "k + 10"}, {"k, id", "k - 10"}, {"k DESC, id", "k + 10"}, {"k DESC, id", "k - 10"}};
  std::vector<std::string> updates;
  for (const KeyCase& c : cases) updates.push_back("UPDATE t SET k = " + c.set);
  const std::vector<Rows> expected = SqliteRows(kRows, updates);
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const KeyCase& c = cases[n];
    SCOPED_TRACE(c.key + " " + c.set);
    ExecutionRig rig(/*in_memory=*/true);
    rig.Run("CREATE TABLE t (id INTEGER, k INTEGER, PRIMARY KEY (" + c.key + "))");
    rig.Run("START TRANSACTION");
    TZODAVEStatementManager& insert = rig.NewStatement();
    insert.PrepareStatement("INSERT INTO t VALUES (?, ?)", 0, 0);
    TZODAVEParamSet set;
    ASSERT_EQ(insert.GetStatementParameters(set), 2);
    for (int32_t i = 0; i < kRows; ++i) {
      const int32_t k = i % 97;
      SetParam(set, 0, i);
      SetParam(set, 1, k);
      TZODAVECursor* result = nullptr;
      std::string plan;
      insert.ExecuteStatement(result, set, false, plan);
    }
    rig.Run("COMMIT");
    // The walk follows the primary index (a source table opens in physical order, where no key moves a row).
    TZODAVEStatementManager& update = rig.NewStatement();
    update.PrepareStatement(updates[n], 0, 0);
    ASSERT_NE(update.QueryManager(), nullptr);
    update.QueryManager()->SourceTable(0).Cursor()->SetIndexPos(0);
    TZODAVECursor* none = nullptr;
    std::string plan;
    EXPECT_TRUE(update.ExecuteStatement(none, TZODAVEParamSet{}, false, plan));
    EXPECT_EQ(update.RowsAffected(), kRows);
    ASSERT_EQ(expected[n].size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(CursorRows(*rig.Run("SELECT id, k FROM t ORDER BY id").ResultCursor()), expected[n]);
  }
}

// A BLOB set to NULL by UPDATE keeps its BLOB, truncated to length 0.
TEST(DataChange, UpdateEmptiesABlob) {
  ExecutionRig rig;
  RunAll(rig, {"CREATE TABLE m (a INTEGER, note MEMO)", "INSERT INTO m VALUES (1, 'some text')",
               "INSERT INTO m VALUES (2, 'more text')"});
  EXPECT_EQ(rig.Run("UPDATE m SET note = NULL WHERE a = 1").RowsAffected(), 1);
  TZODAVECursor& result = *rig.Run("SELECT a, note FROM m ORDER BY a").ResultCursor();
  std::vector<std::string> seen;
  std::vector<uint8_t> record(static_cast<std::size_t>(result.RecordSize()), 0);
  result.SetToBegin();
  while (result.GetNextRecord(record.data()) == 0) {
    TZODAVEExprToken value;
    value.SetFieldNumber(2);
    result.EvaluateFieldValue(record.data(), value);
    seen.push_back(sql_testing::FieldText(result, 1, record.data()) + "|" +
                   (value.IsNull() ? std::string("NULL") : std::string(reinterpret_cast<const char*>(value.Value()))));
  }
  EXPECT_EQ(seen, (Rows{"1|NULL", "2|more text"}));
}

// Progress reaches 100 in steps; an abort ends the walk. With COMMIT INTERVAL the committed steps stay and the rows
// affected tell how many; without one (or with 0) an abort rolls everything back.
TEST(DataChange, AbortKeepsTheCommittedSteps) {
  struct AbortCase {
    std::string sql;
    uint16_t abort_at;         // Abort at the first report at or above this percent (101: never).
    bool completed;
    int32_t rows_affected;
    int32_t changed;           // Rows with s = 'w' afterwards (UPDATE) or rows gone (DELETE).
  };
  const std::vector<AbortCase> cases = {
      {"UPDATE t SET s = 'w'", 101, true, 20, 20},
      {"UPDATE t SET s = 'w' COMMIT INTERVAL 4", 50, false, 8, 8},
      {"UPDATE t SET s = 'w' COMMIT INTERVAL 3", 50, false, 9, 9},
      {"UPDATE t SET s = 'w' COMMIT INTERVAL 0", 50, false, 0, 0},
      {"UPDATE t SET s = 'w'", 50, false, 0, 0},
      {"DELETE FROM t COMMIT INTERVAL 5", 75, false, 10, 10},
      {"DELETE FROM t COMMIT INTERVAL 0", 101, true, 20, 20},
      {"INSERT INTO t SELECT a + 100, 'w' FROM t COMMIT INTERVAL 4", 50, false, 8, 8},
      {"INSERT INTO t SELECT a + 100, 'w' FROM t", 101, true, 20, 20},
  };
  for (const AbortCase& c : cases) {
    SCOPED_TRACE(c.sql);
    ExecutionRig rig;
    rig.Run("CREATE TABLE t (a INTEGER, s VARCHAR(5), PRIMARY KEY (a))");
    for (int i = 1; i <= 20; ++i) rig.Run("INSERT INTO t VALUES (" + std::to_string(i) + ", 'v')");
    TZODAVEStatementManager& statement = rig.NewStatement();
    std::vector<uint16_t> reports;
    // INSERT ... SELECT: the SELECT's production reports up to 100 first, then the insert.
    const bool insert = c.sql.starts_with("INSERT");
    bool select_done = !insert;
    statement.OnAbortProgress = [&](uint16_t percent, bool& abort) {
      if (!select_done) {
        select_done = percent == 100;
        return;
      }
      reports.push_back(percent);
      if (percent >= c.abort_at) abort = true;
    };
    statement.PrepareStatement(c.sql, 0, 0);
    TZODAVECursor* result = nullptr;
    std::string plan;
    EXPECT_EQ(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan), c.completed);
    EXPECT_EQ(statement.RowsAffected(), c.rows_affected);
    EXPECT_FALSE(rig.Database().InTransaction());
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    if (c.completed) {
      EXPECT_EQ(reports.back(), 100);
    }
    const Rows rows = CursorRows(*rig.Run("SELECT a, s FROM t").ResultCursor());
    if (c.sql.starts_with("DELETE")) {
      EXPECT_EQ(static_cast<int32_t>(rows.size()), 20 - c.changed);
    } else {
      EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& r) { return r.ends_with("|w"); }),
                c.changed);
    }
  }
}

// Inside the caller's transaction nothing commits without COMMIT INTERVAL: a ROLLBACK takes the change back.
TEST(DataChange, TheCallersTransactionIsLeftToTheCaller) {
  ExecutionRig rig;
  RunAll(rig, kSixRows);
  rig.Run("START TRANSACTION");
  EXPECT_EQ(rig.Run("UPDATE t SET s = 'w'").RowsAffected(), 6);
  EXPECT_EQ(rig.Run("DELETE FROM t WHERE a > 3").RowsAffected(), 3);
  EXPECT_TRUE(rig.Database().InTransaction());
  rig.Run("ROLLBACK");
  EXPECT_EQ(CursorRows(*rig.Run("SELECT a, s FROM t").ResultCursor()),
            (Rows{"1|v1", "2|v2", "3|v3", "4|v4", "5|v5", "6|v6"}));
}

// A write that fails at the first intermediate commit rolls the automatic transaction back and raises; the table
// is as before and the database out of its transaction.
TEST(DataChange, AFailedCommitRollsBackAndRaises) {
  struct FailCase {
    std::string sql;
    int32_t kept;  // Rows with s = 'w' afterwards.
  };
  const std::vector<FailCase> cases = {
      {"UPDATE t SET s = 'w' COMMIT INTERVAL 10", 0},
      {"DELETE FROM t COMMIT INTERVAL 10", 0},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.sql);
    FaultRig rig;
    rig.Run("CREATE TABLE t (a INTEGER, s VARCHAR(5), PRIMARY KEY (a))");
    rig.Run("START TRANSACTION");
    for (int i = 1; i <= 30; ++i) rig.Run("INSERT INTO t VALUES (" + std::to_string(i) + ", 'v')");
    rig.Run("COMMIT");
    rig.fault.FailWriteAt(1);
    const auto error = ErrorOf([&] { rig.Run(c.sql); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode(), ZODAVE_WRITEERR);
    EXPECT_FALSE(rig.database->InTransaction());
    rig.fault.FailWriteAt(0);
    const Rows rows = CursorRows(*rig.Run("SELECT a, s FROM t").ResultCursor());
    EXPECT_EQ(rows.size(), 30U);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& r) { return r.ends_with("|w"); }),
              c.kept);
  }
}

}  // namespace
}  // namespace orvelle::db
