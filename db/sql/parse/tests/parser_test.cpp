// The parser of SELECT, INSERT, UPDATE and DELETE and the statement dispatch: statements refused with their exact
// message and position (also with the caller's offsets, and the context changing from "SQL statement" to the
// statement's own), what accepted statements fill in, the dialect's rules that show at parse time, and the bounds
// that keep outside input from exhausting the stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/lib/base/engine_error.h"
#include "db/lib/expr/expr_errors.h"
#include "db/sql/statement/query_dump.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/statement/statement_objects.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

// The test rig with one statement handle on its in-memory database.
struct ParserParserRig : sql_testing::StatementRig {
  // The base class is built before this initialiser runs, so database is ready to be used here.
  // The rig keeps just the address of what Create returns and does not delete it.
  TZODAVEStatementManager* statement = &TZODAVEStatementManager::Create(*database);
  // The parsed statement's query manager. REQUIRES: a prepare succeeded.
  TZODAVEQueryManager& Query() const { return *statement->QueryManager(); }
};

// The engine error a prepare raises, if any.
std::optional<EZODAVEEngineError> ParserPrepareError(TZODAVEStatementManager& statement, std::string_view text,
                                               int32_t line_offset = 1, int32_t column_offset = 1) {
  // The raised error comes back as a value, so a test can look at its code, message and position
  // after the prepare has ended; an empty optional means the text was accepted.
  return sql_testing::ErrorOf([&] { statement.ParseStatement(text, line_offset, column_offset); });
}

// Where the byte at `index` of `text` stands in the caller's source: the text starts at line_offset and
// column_offset; later lines start at column 1.
std::pair<int32_t, int32_t> SourcePosition(std::string_view text, std::size_t index, int32_t line_offset,
                                           int32_t column_offset) {
  // Works on the text alone, without the parser's scanner, so the expected position is an
  // independent check of the one the parser reports.
  int32_t line = line_offset;
  std::size_t line_start = 0;
  // Only newlines before index count, so a token at the very start of a line belongs to that line.
  // index may equal text.size(), which stands for the end of the text; a larger value would read
  // past it.
  for (std::size_t i = 0; i < index; ++i) {
    if (text[i] == '\n') {
      ++line;
      // A line starts after its "\n". The "\r" of a "\r\n" pair is an ordinary byte at the end of
      // the line before and moves no later column.
      line_start = i + 1;
    }
  }
  const auto in_line = static_cast<int32_t>(index - line_start);
  // The line still equals line_offset exactly when no newline was passed, and only then does the
  // column offset count. With offsets 3 and 7, index 0 gives (3, 7); UNION in the three-line ORDER
  // BY case has two newlines and 13 bytes of its own line before it, which gives (5, 14).
  return {line, line == line_offset ? column_offset + in_line : 1 + in_line};
}

// The cases name the fields they set, and C++ requires those names to follow the order of
// declaration here, so moving a field breaks the table below.
struct ParserRejectedCase {
  // Also the text that the expected position is searched in, so a reworded statement moves the
  // expected column with it.
  std::string_view sql{};
  std::string_view at{};       // The offending token: its first occurrence after `after` (empty: the end of text).
  std::string_view after{};    // Text before the offending token, to skip earlier occurrences.
  std::string_view message{};  // The parser's message.
  // 1 and 1 mean that the text is the whole source; the cases at the end of the table use 3 and 7
  // as if it were embedded further down and to the right.
  int32_t line_offset = 1;    // Where the text starts in the caller's source.
  int32_t column_offset = 1;
};

// A case names the offending token, not a column number. The position is then computed from the
// text, so a statement can be reworded without counting columns again.
TEST(QueryParser, RejectsWithTheExactMessageAndPosition) {
  // An unexpected token gives "Expected ... but instead found ...", with the token as it was
  // written, quotes included. A text that ends too early gives "Missing ...", and those cases
  // leave at empty. The two spaces in "found  in" are part of the message and must stay. Among the
  // integers, 2147483648 is one more than an int32_t holds and 4294967296 one more than 32 bits
  // hold, while 12345678 is a readable integer that is refused later, as a locale code.
  const std::vector<ParserRejectedCase> cases = {
      // Before the first keyword is read the context is "SQL statement", after it the statement's keywords.
      {.sql = "SELEC a FROM t", .at = "SELEC",
       .message = "Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
                  "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found SELEC in SQL "
                  "statement"},
      {.sql = "CREATE VIEW v", .at = "VIEW",
       .message = "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement"},
      {.sql = "DROP VIEW v", .at = "VIEW",
       .message = "Expected TABLE or INDEX but instead found VIEW in SQL statement"},
      {.sql = "ALTER INDEX i", .at = "INDEX", .message = "Expected TABLE but instead found INDEX in SQL statement"},
      {.sql = "START WORK", .at = "WORK", .message = "Expected TRANSACTION but instead found WORK in SQL statement"},
      {.sql = "(INSERT INTO t VALUES (1))", .at = "INSERT",
       .message = "Expected SELECT but instead found INSERT in SQL statement"},
      {.sql = "select a frm t", .at = "t", .after = "frm",
       .message = "Expected FROM but instead found t in SELECT SQL statement"},
      // An explicit ORDER BY ends the merges: it must follow the last merged query.
      {.sql = "SELECT a FROM t ORDER BY a UNION SELECT b FROM u", .at = "UNION",
       .message = "Expected end of statement but instead found UNION in SELECT SQL statement"},
      {.sql = "(SELECT a FROM t", .at = "", .message = "Missing ) in SELECT SQL statement"},
      {.sql = "SELECT a FROM (t JOIN u ON t.a = u.a", .at = "",
       .message = "Missing ) in SELECT SQL statement"},
      // FULL OUTER JOIN has no syntax: after a join FULL is refused, after a table it is a correlation name.
      {.sql = "SELECT a FROM t LEFT JOIN u ON t.a = u.a FULL OUTER JOIN v ON u.a = v.a", .at = "FULL",
       .message = "Invalid expression FULL found  in SELECT SQL statement"},
      {.sql = "SELECT a FROM t FULL OUTER JOIN u ON t.a = u.a", .at = "OUTER",
       .message = "Expected end of statement but instead found OUTER in SELECT SQL statement"},
      {.sql = "SELECT a FROM t INNER u", .at = "u", .after = "INNER",
       .message = "Expected JOIN but instead found u in SELECT SQL statement"},
      {.sql = "SELECT a FROM t LEFT OUTER u ON t.a = u.a", .at = "u", .after = "OUTER",
       .message = "Expected JOIN but instead found u in SELECT SQL statement"},
      {.sql = "SELECT a FROM t JOIN u", .at = "", .message = "Missing ON in SELECT SQL statement"},
      {.sql = "SELECT a FROM t JOIN u AS 5 ON t.a = u.a", .at = "5",
       .message = "Expected table correlation name but instead found 5 in SELECT SQL statement"},
      {.sql = "SELECT a FROM 'file'", .at = "'file'",
       .message = "Expected table name but instead found 'file' in SELECT SQL statement"},
      {.sql = "SELECT a FROM db\\", .at = "", .message = "Missing table name in SELECT SQL statement"},
      {.sql = "UPDATE t SET a = 1 FROM u WHERE a = 2", .at = "u", .after = "FROM",
       .message = "Expected UPDATE table name but instead found u in UPDATE SQL statement"},
      {.sql = "UPDATE t x SET a = 1 FROM t y", .at = "y",
       .message = "Expected UPDATE table correlation name but instead found y in UPDATE SQL statement"},
      {.sql = "SELECT a FROM t; SELECT b FROM u", .at = "SELECT", .after = ";",
       .message = "Expected end of statement but instead found SELECT in SELECT SQL statement"},
      {.sql = "SELECT a FROM t;;", .at = ";", .after = "t;",
       .message = "Expected end of statement but instead found ; in SELECT SQL statement"},
      // There is no RANGE clause, and RANGE is never a correlation name.
      {.sql = "SELECT a FROM t RANGE 1 TO 5", .at = "RANGE",
       .message = "Expected end of statement but instead found RANGE in SELECT SQL statement"},
      // Parameters are not allowed in HAVING nor in the select list.
      {.sql = "SELECT a FROM t GROUP BY a HAVING COUNT(a) > ?", .at = "?",
       .message = "Invalid expression ? found  in SELECT SQL statement"},
      {.sql = "SELECT ? FROM t", .at = "?", .message = "Invalid expression ? found  in SELECT SQL statement"},
      {.sql = "SELECT a FROM t JOIN u ON t.a IN (SELECT b FROM v)", .at = "SELECT", .after = "IN (",
       .message = "Invalid expression SELECT found  in SELECT SQL statement"},
      // Integers that do not fit their field.
      {.sql = "SELECT a FROM t TOP 2147483648", .at = "2147483648",
       .message = "Expected Integer but instead found 2147483648 in SELECT SQL statement"},
      {.sql = "SELECT a FROM t TOP x", .at = "x",
       .message = "Expected Integer but instead found x in SELECT SQL statement"},
      {.sql = "DELETE FROM t COMMIT INTERVAL 99999999999", .at = "99999999999",
       .message = "Expected Integer but instead found 99999999999 in DELETE SQL statement"},
      {.sql = "SELECT a FROM t ORDER BY 70000", .at = "70000",
       .message = "Expected Integer but instead found 70000 in SELECT SQL statement"},
      {.sql = "SELECT a FROM t LOCALE CODE 4294967296", .at = "4294967296",
       .message = "Expected Integer but instead found 4294967296 in SELECT SQL statement"},
      {.sql = "SELECT a FROM t LOCALE CODE 12345678", .at = "12345678",
       .message = "Expected locale code but instead found 12345678 in SELECT SQL statement"},
      {.sql = "SELECT a FROM t LOCALE Klingon", .at = "Klingon",
       .message = "Expected locale constant but instead found Klingon in SELECT SQL statement"},
      {.sql = "SELECT a FROM t ENCRYPTED WITH secret", .at = "secret",
       .message = "Expected String but instead found secret in SELECT SQL statement"},
      {.sql = "DELETE FROM t COMMIT NOW", .at = "NOW",
       .message = "Expected INTERVAL and/or FLUSH but instead found NOW in DELETE SQL statement"},
      {.sql = "DELETE t", .at = "t", .message = "Expected FROM but instead found t in DELETE SQL statement"},
      {.sql = "INSERT t VALUES (1)", .at = "t", .message = "Expected INTO but instead found t in INSERT SQL statement"},
      {.sql = "INSERT INTO t", .at = "", .message = "Missing VALUES or SELECT in INSERT SQL statement"},
      {.sql = "INSERT INTO t (a, 1) VALUES (1, 2)", .at = "1",
       .message = "Expected column name but instead found 1 in INSERT SQL statement"},
      {.sql = "INSERT INTO t VALUES (1", .at = "", .message = "Missing ) in INSERT SQL statement"},
      {.sql = "UPDATE t a = 1", .at = "=", .message = "Expected SET but instead found = in UPDATE SQL statement"},
      {.sql = "UPDATE t SET a 1", .at = "1", .message = "Expected = but instead found 1 in UPDATE SQL statement"},
      // Result names, GROUP BY and ORDER BY items are checked by the verifier.
      {.sql = "SELECT a AS 1 FROM t", .at = "1",
       .message = "Expected column name but instead found 1 in SELECT SQL statement"},
      {.sql = "SELECT a FROM t ORDER BY 'x'", .at = "'x'",
       .message = "Expected NULL, Integer expression but instead found 'x' in SELECT SQL statement"},
      {.sql = "SELECT a FROM t GROUP BY UPPER(a)", .at = "UPPER",
       .message = "Expected column name, constant or value but instead found UPPER in SELECT SQL statement"},
      {.sql = "SELECT SUM(COUNT(a)) FROM t", .at = "SUM",
       .message = "Invalid nesting of aggregate functions in SELECT SQL statement"},
      // INTO belongs to the statement only.
      {.sql = "SELECT a INTO r FROM t WHERE a IN (SELECT b INTO s FROM u)", .at = "INTO", .after = "(SELECT b",
       .message = "Invalid expression INTO found  in SELECT SQL statement"},
      {.sql = "SELECT a FROM t UNION SELECT b INTO r FROM u", .at = "INTO",
       .message = "Invalid expression INTO found  in SELECT SQL statement"},
      {.sql = "SELECT a FROM t UNION DELETE FROM u", .at = "DELETE",
       .message = "Expected SELECT but instead found DELETE in SELECT SQL statement"},
      {.sql = "SELECT a FROM t, t", .at = "t", .after = "FROM ",
       .message = "Duplicate table or table correlation name t in SELECT SQL statement"},
      // After a nested query the enclosing statement's context is back.
      {.sql = "DELETE FROM t WHERE a IN (SELECT b FROM u) COMMIT NOW", .at = "NOW",
       .message = "Expected INTERVAL and/or FLUSH but instead found NOW in DELETE SQL statement"},
      {.sql = "INSERT INTO t (SELECT a FROM u", .at = "", .message = "Missing ) in INSERT SQL statement"},
      {.sql = "INSERT INTO t SELECT a FROM u x COMMIT NOW", .at = "NOW",
       .message = "Expected INTERVAL and/or FLUSH but instead found NOW in INSERT SQL statement"},
      // The caller's offsets: on the text's first line both count, on later lines only the line offset.
      {.sql = "SELECT a, b\r\n  FROM t\r\n  ORDER BY a UNION SELECT c, d FROM u", .at = "UNION",
       .message = "Expected end of statement but instead found UNION in SELECT SQL statement",
       .line_offset = 3, .column_offset = 7},
      {.sql = "SELEC a FROM t", .at = "SELEC",
       .message = "Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
                  "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found SELEC in SQL "
                  "statement",
       .line_offset = 3, .column_offset = 7},
  };
  // All cases share one statement handle, so each refusal also has to leave the handle fit to
  // report the next one correctly.
  ParserParserRig rig;
  for (const ParserRejectedCase& c : cases) {
    // The assertions in the loop have the same line for every case; the trace adds the statement,
    // so that a failure tells which one it was.
    SCOPED_TRACE(std::string(c.sql));
    const std::optional<EZODAVEEngineError> error =
        ParserPrepareError(*rig.statement, c.sql, c.line_offset, c.column_offset);
    // Fatal, because the lines below read through the optional. It ends the whole test, so the
    // cases after an accepted one do not run.
    ASSERT_TRUE(error.has_value());
    // One code covers every refusal in the table, so the message and the position are what tell
    // the cases apart.
    EXPECT_EQ(error->ErrorCode(), ZODAVE_SQLPARSE);
    // The whole message is compared, including the closing "in ... SQL statement", which shows how
    // far the parser had come when it raised the error.
    EXPECT_EQ(error->ErrorMessage(), c.message);
    // In "select a frm t" a plain search for t would stop at byte 5, the end of "select". Skipping
    // past "frm" starts the search at 12 and finds the t at 13, so column 14 is expected. The text
    // in after has to occur in sql for this sum to mean anything.
    const std::size_t from = c.after.empty() ? 0 : c.sql.find(c.after) + c.after.size();
    // An empty at means one past the last byte: "(SELECT a FROM t" has 16 bytes, so its missing
    // parenthesis is expected at column 17. For "SELECT a FROM t, t" the search gives the first t,
    // at column 15, which is where the duplicate is reported.
    const std::size_t index = c.at.empty() ? c.sql.size() : c.sql.find(c.at, from);
    // Catches a mistyped at in the table. Without it SourcePosition would be given npos and walk
    // far beyond the text.
    ASSERT_NE(index, std::string_view::npos);
    const auto [line, column] = SourcePosition(c.sql, index, c.line_offset, c.column_offset);
    EXPECT_EQ(error->ErrorLine(), line);
    EXPECT_EQ(error->ErrorColumn(), column);
    // A refused prepare leaves no statement type, even where the error comes after a complete
    // statement, as in "SELECT a FROM t; SELECT b FROM u".
    EXPECT_EQ(rig.statement->StatementType(), 0);
  }
}

// The select list as "result name=field name" items (alias "." before the field name when given; "expr" for an
// expression), and the source tables as "table alias".
std::vector<std::string> SelectList(const TZODAVEQueryManager& query) {
  // Flattens each field into one string, so a case can state its select list as a short literal
  // and a failure prints both lists in readable form.
  std::vector<std::string> items;
  for (int32_t i = 0; i < query.ResultFields().Count(); ++i) {
    const auto& field = ListItem<TZODAVEResultField>(query.ResultFields(), i);
    // The order of the tests matters: an expression is shown as "expr" whatever its names hold,
    // and the alias is added only for a plain field that has one. COUNT(*) is not marked as an
    // expression, so it shows its field name "*".
    const std::string source = field.FIsExpression ? std::string("expr")
                               : field.FAliasName.empty() ? field.FFieldName
                                                          : field.FAliasName + "." + field.FFieldName;
    // Without a result name the part before "=" stays empty: "SELECT a" gives "=a", "SELECT a b"
    // gives "b=a", and "SELECT t.*" gives "*=t.*".
    items.push_back(field.FResultName + "=" + source);
  }
  return items;
}

// Tables come in the order the query holds them. The database or path is left out here, so "db\\t"
// and a bare t both read "t t"; the dump test below covers the database name.
std::vector<std::string> Tables(const TZODAVEQueryManager& query) {
  std::vector<std::string> tables;
  for (int32_t i = 0; i < query.SourceTables().Count(); ++i) {
    const TZODAVESourceTable& table = query.SourceTable(i);
    // A table without a correlation name has its own name as the alias, hence "t t"; "t AS x
    // EXCLUSIVE" gives "t x EXCLUSIVE".
    tables.push_back(table.TableName() + " " + table.AliasName() + (table.Exclusive() ? " EXCLUSIVE" : ""));
  }
  return tables;
}

// A field that a case leaves out is still checked, against the default given here. "SELECT
// @@IDENTITY" sets nothing but its text and so expects no fields, tables, joins, parameters,
// sub-queries or merges.
struct ParserAcceptedCase {
  std::string_view sql{};
  // SELECT is the default, so the other kinds of statement have to name theirs.
  uint8_t kind = kStatementSelect;
  std::vector<std::string> select_list{};  // SelectList of the statement's query (SELECT only).
  std::vector<std::string> tables{};       // Tables of the statement's query.
  // True for a lone "*". Both "t.*" and "*, a" expect false, although each has a "*" field in its
  // list.
  bool select_all = false;
  std::vector<TZODAVEJoinType> joins{};    // The JOIN clauses' types.
  // Counted over the whole statement, because the list belongs to the statement handle and not to
  // one query.
  int32_t parameters = 0;                  // "?" parameters.
  // Queries nested directly in the statement's query, including the SELECT that feeds an INSERT.
  int32_t sub_queries = 0;
  // Merged queries sit side by side under the first one: a UNION followed by an INTERSECT ALL
  // counts 2. Their own tables and fields do not appear in this case's lists.
  int32_t merges = 0;
};

// Checks the parts of the query that a short literal can describe, over many statements; the dump
// test further down compares everything for fewer of them.
TEST(QueryParser, AcceptedStatementsFillTheQuery) {
  using JT = TZODAVEJoinType;
  // In the case with nested parentheses, t, u, v and w are listed in text order whatever the
  // grouping, and the joins likewise: inner, right outer, inner. The last one is a bare JOIN,
  // which shows that JOIN alone means an inner join. An INSERT, UPDATE or DELETE leaves
  // select_list out and so expects it to be empty.
  const std::vector<ParserAcceptedCase> cases = {
      {.sql = "SELECT * FROM t", .select_list = {"*=*"}, .tables = {"t t"}, .select_all = true},
      {.sql = "select * from t;", .select_list = {"*=*"}, .tables = {"t t"}, .select_all = true},
      {.sql = "SELECT t.* FROM t", .select_list = {"*=t.*"}, .tables = {"t t"}},
      {.sql = "SELECT *, a FROM t", .select_list = {"*=*", "=a"}, .tables = {"t t"}},
      {.sql = "SELECT COUNT(*) FROM t", .select_list = {"=*"}, .tables = {"t t"}},
      // A bare result name and a bare correlation name, but never WHERE; a bracketed or quoted word is a name.
      {.sql = "SELECT a b FROM t x", .select_list = {"b=a"}, .tables = {"t x"}},
      {.sql = "SELECT a AS b FROM t AS x EXCLUSIVE", .select_list = {"b=a"}, .tables = {"t x EXCLUSIVE"}},
      {.sql = "SELECT a FROM t WHERE a = 1", .select_list = {"=a"}, .tables = {"t t"}},
      {.sql = "SELECT a [FROM] FROM t [WHERE]", .select_list = {"FROM=a"}, .tables = {"t WHERE"}},
      {.sql = "SELECT a \"WHERE\" FROM t \"WHERE\"", .select_list = {"WHERE=a"}, .tables = {"t WHERE"}},
      {.sql = "SELECT a + 1 AS s FROM t", .select_list = {"s=expr"}, .tables = {"t t"}},
      {.sql = "(SELECT a FROM t)", .select_list = {"=a"}, .tables = {"t t"}},
      {.sql = "SELECT a FROM (t)", .select_list = {"=a"}, .tables = {"t t"}},
      {.sql = "SELECT a FROM db\\t, db/u", .select_list = {"=a"}, .tables = {"t t", "u u"}},
      // LEFT OUTER JOIN and LEFT JOIN are the same.
      {.sql = "SELECT a FROM t LEFT OUTER JOIN u ON t.a = u.a", .select_list = {"=a"}, .tables = {"t t", "u u"},
       .joins = {JT::jtLeftOuter}},
      {.sql = "SELECT a FROM t LEFT JOIN u ON t.a = u.a", .select_list = {"=a"}, .tables = {"t t", "u u"},
       .joins = {JT::jtLeftOuter}},
      {.sql = "SELECT a FROM ((t x INNER JOIN u y ON x.a = y.a) RIGHT OUTER JOIN v ON v.b = y.b) JOIN w ON w.c = ?",
       .select_list = {"=a"}, .tables = {"t x", "u y", "v v", "w w"},
       .joins = {JT::jtInner, JT::jtRightOuter, JT::jtInner}, .parameters = 1},
      {.sql = "SELECT a FROM t WHERE a IN (SELECT b FROM u) AND c = ?", .select_list = {"=a"}, .tables = {"t t"},
       .parameters = 1, .sub_queries = 1},
      {.sql = "SELECT a FROM t UNION SELECT b FROM u INTERSECT ALL SELECT c FROM v ORDER BY 1", .select_list = {"=a"},
       .tables = {"t t"}, .merges = 2},
      {.sql = "(SELECT a FROM t) EXCEPT DISTINCT (SELECT b FROM u)", .select_list = {"=a"}, .tables = {"t t"},
       .merges = 1},
      {.sql = "SELECT @@IDENTITY"},
      // INSERT without a column list, and with a parenthesised SELECT as its source.
      {.sql = "INSERT INTO t VALUES (1, '', ?)", .kind = kStatementInsert, .tables = {"t t"}, .parameters = 1},
      {.sql = "INSERT INTO t (SELECT a FROM u)", .kind = kStatementInsert, .tables = {"t t"}, .sub_queries = 1},
      {.sql = "INSERT INTO t x EXCLUSIVE (a, x.b) SELECT a, b FROM u COMMIT INTERVAL 10 FLUSH",
       .kind = kStatementInsert,
       .tables = {"t x EXCLUSIVE"}, .sub_queries = 1},
      {.sql = "UPDATE t SET a = ?, b = '' WHERE c = ? COMMIT FLUSH", .kind = kStatementUpdate, .tables = {"t t"},
       .parameters = 2},
      {.sql = "UPDATE t x SET a = u.a FROM [t.dat] x EXCLUSIVE, u LEFT JOIN v ON v.a = u.a WHERE x.b = u.b "
              "NOJOINOPTIMIZE JOINOPTIMIZECOSTS NOWHEREJOINS",
       .kind = kStatementUpdate, .tables = {"t x EXCLUSIVE", "u u", "v v"}, .joins = {JT::jtLeftOuter}},
      {.sql = "DELETE FROM t WHERE a = ? COMMIT INTERVAL 5", .kind = kStatementDelete, .tables = {"t t"},
       .parameters = 1},
      {.sql = "DELETE FROM t x, u WHERE x.a = u.a", .kind = kStatementDelete, .tables = {"t x", "u u"}},
  };
  // The handle is used again for every case, so fields, joins or parameters left over from one
  // statement would spoil the counts of the next.
  ParserParserRig rig;
  for (const ParserAcceptedCase& c : cases) {
    SCOPED_TRACE(std::string(c.sql));
    const std::optional<EZODAVEEngineError> error = ParserPrepareError(*rig.statement, c.sql);
    // Fatal, because Query() requires a prepare that succeeded. The message is read only when the
    // check fails, which is exactly when the optional holds an error.
    ASSERT_FALSE(error.has_value()) << error->ErrorMessage();
    // Fetched again after each prepare, since a reference taken for the previous statement need
    // not hold for this one.
    const TZODAVEQueryManager& query = rig.Query();
    EXPECT_EQ(rig.statement->StatementType(), c.kind);
    EXPECT_EQ(SelectList(query), c.select_list);
    EXPECT_EQ(Tables(query), c.tables);
    EXPECT_EQ(query.SelectAllColumns(), c.select_all);
    // The join types are collected first, so that one comparison covers both their number and
    // their order.
    std::vector<TZODAVEJoinType> joins;
    for (int32_t i = 0; i < query.JoinExpressions().Count(); ++i) {
      // JoinExpressions holds explicit JOIN clauses. Tables listed with commas, as in "DELETE FROM
      // t x, u", add none, so such a case expects an empty list.
      joins.push_back(ListItem<TZODAVEJoinExpression>(query.JoinExpressions(), i).FJoinType);
    }
    EXPECT_EQ(joins, c.joins);
    // Asked of the statement handle, unlike the checks around it, which ask the query.
    EXPECT_EQ(rig.statement->ConstantParameters().Count(), c.parameters);
    EXPECT_EQ(query.SubQueries().Count(), c.sub_queries);
    EXPECT_EQ(query.MergeQueries().Count(), c.merges);
  }
}

// One statement holds two sub-selects and one merged query, so that their roles, their texts and
// their ordering can be told apart; an INSERT then shows the third role a nested query can have.
TEST(QueryParser, NestedQueriesKnowTheirRoleAndOrder) {
  ParserParserRig rig;
  // The first sub-select has no ORDER BY and the second has one of its own, which is the contrast
  // the checks below depend on.
  rig.statement->ParseStatement("SELECT a FROM t WHERE a IN (SELECT b FROM u) AND c NOT IN "
                                  "(SELECT d FROM v ORDER BY d DESC) UNION ALL SELECT e FROM w",
                                  1, 1);
  const TZODAVEQueryManager& query = rig.Query();
  // The outer query keeps the text of the whole statement, nested queries included, whereas each
  // nested one keeps just its own part.
  EXPECT_EQ(query.StatementText(),
            "SELECT a FROM t WHERE a IN (SELECT b FROM u) AND c NOT IN (SELECT d FROM v ORDER BY d DESC) UNION ALL "
            "SELECT e FROM w");
  // Fatal, because items 0 and 1 are read below.
  ASSERT_EQ(query.SubQueries().Count(), 2);
  // A sub-select without ORDER BY is ordered by its first column; one with ORDER BY keeps its own.
  const auto& first = ListItem<TZODAVEQueryManager>(query.SubQueries(), 0);
  EXPECT_EQ(first.SubSelectType(), TZODAVESubSelectType::stSubSelect);
  // Compares addresses: the sub-select must point to this very query object, not to an equal one.
  EXPECT_EQ(first.ParentQuery(), &query);
  // The parentheses around the sub-select belong to the enclosing query and are not in its text.
  EXPECT_EQ(first.StatementText(), "SELECT b FROM u");
  // The statement gives this sub-select no ORDER BY, so the one item found here was added by the
  // parser.
  ASSERT_EQ(first.OrderByFields().Count(), 1);
  const auto& automatic = ListItem<TZODAVEOrderByField>(first.OrderByFields(), 0);
  // The added item refers to the column by its number, counted from 1, and not by its name b.
  EXPECT_EQ(automatic.FFieldNum, 1);
  // The item looks as if "ORDER BY 1" had been written, so it carries an expression text as well
  // as a number.
  EXPECT_EQ(automatic.FExpressionLiteral, "1");
  // Fatal, because the next line reads through the pointer.
  ASSERT_NE(automatic.FExpressionTokens.get(), nullptr);
  // The added number has a constant token of its own, like a number written in a statement, so
  // code that walks the tokens needs no special case for it.
  EXPECT_EQ(automatic.FExpressionTokens->TokenType(), TZODAVEExprTokenType::etCONST);
  const auto& second = ListItem<TZODAVEQueryManager>(query.SubQueries(), 1);
  // Exactly 1: the sub-select's own ORDER BY replaces the automatic item and is not added to it.
  ASSERT_EQ(second.OrderByFields().Count(), 1);
  // An item written as a name is kept by name, in contrast to the numbered automatic item above.
  EXPECT_EQ(ListItem<TZODAVEOrderByField>(second.OrderByFields(), 0).FFieldName, "d");
  EXPECT_TRUE(ListItem<TZODAVEOrderByField>(second.OrderByFields(), 0).FDescending);
  // The merged query is no sub-select and is not ordered on its own.
  ASSERT_EQ(query.MergeQueries().Count(), 1);
  const auto& merged = ListItem<TZODAVEQueryManager>(query.MergeQueries(), 0);
  // ALL is part of the merge type, so UNION ALL and UNION are different values and need no
  // separate flag.
  EXPECT_EQ(merged.MergeType(), TZODAVEMergeType::mtUnionAll);
  EXPECT_EQ(merged.SubSelectType(), TZODAVESubSelectType::stNone);
  // The automatic order is for sub-selects. A merged query has none, as an ORDER BY after the last
  // merge belongs to the whole statement.
  EXPECT_EQ(merged.OrderByFields().Count(), 0);
  EXPECT_EQ(merged.StatementText(), "SELECT e FROM w");
  // Neither the automatic order nor the written "ORDER BY d DESC" may leak from the sub-selects
  // into the enclosing query.
  EXPECT_EQ(query.OrderByFields().Count(), 0);

  // From here on the handle holds another statement, so the checks go through rig.Query() and no
  // longer use the reference taken above.
  rig.statement->ParseStatement("INSERT INTO t (SELECT a FROM u)", 1, 1);
  ASSERT_EQ(rig.Query().SubQueries().Count(), 1);
  const auto& source = ListItem<TZODAVEQueryManager>(rig.Query().SubQueries(), 0);
  // The source of an INSERT is stored among the sub-queries but has a role of its own, which tells
  // it apart from a sub-select in a condition.
  EXPECT_EQ(source.SubSelectType(), TZODAVESubSelectType::stInsertSelect);
  // No automatic order here: it goes with the stSubSelect role, not with being nested.
  EXPECT_EQ(source.OrderByFields().Count(), 0);
  // An INSERT without a column list does not leave the list empty. It holds one item named "*", so
  // a count of 1 does not mean that one column was named.
  ASSERT_EQ(rig.Query().UpdateFields().Count(), 1);
  EXPECT_EQ(ListItem<TZODAVEUpdateField>(rig.Query().UpdateFields(), 0).FFieldName, "*");
}

// Follows the tokens behind the values, which the counts in the table of accepted statements do
// not show.
TEST(QueryParser, DialectRulesVisibleAtParseTime) {
  ParserParserRig rig;
  // '' is the null constant; a "?" in VALUES and SET is a parameter, in text order.
  rig.statement->ParseStatement("UPDATE t SET a = '', b = ? WHERE c = ?", 1, 1);
  const TZODAVEQueryManager& query = rig.Query();
  // Fatal, because both values are read by index below.
  ASSERT_EQ(query.UpdateValues().Count(), 2);
  // The token is owned by the update value, so this pointer is good only as long as the statement
  // is not prepared again.
  const TZODAVEExprToken* empty = ListItem<TZODAVEUpdateValue>(query.UpdateValues(), 0).FExpressionTokens.get();
  // '' is checked twice: it is still a constant token, like any string, and it is the null flag
  // that sets it apart.
  EXPECT_EQ(empty->TokenType(), TZODAVEExprTokenType::etCONST);
  EXPECT_TRUE(empty->IsNull());
  // One "?" stands in SET and one in WHERE; both go into the same list.
  ASSERT_EQ(rig.statement->ConstantParameters().Count(), 2);
  // The addresses are equal, so the list refers to the very token inside the expression and not to
  // a copy. Since this is entry 0, it also shows that the "?" of SET comes before the one of
  // WHERE.
  EXPECT_EQ(rig.statement->ConstantParameters().GetObject(0),
            ListItem<TZODAVEUpdateValue>(query.UpdateValues(), 1).FExpressionTokens.get());
  // The null constant now stands between two parameters, to show that it takes a place among the
  // values but none among the parameters.
  rig.statement->ParseStatement("INSERT INTO t VALUES (?, '', ?)", 1, 1);
  // Three values but two parameters: positions in the two lists differ after a '', so an index
  // into one is not an index into the other.
  ASSERT_EQ(rig.Query().UpdateValues().Count(), 3);
  EXPECT_TRUE(ListItem<TZODAVEUpdateValue>(rig.Query().UpdateValues(), 1).FExpressionTokens->IsNull());
  // 2 and not 4, so the parameters of the UPDATE before it are gone after the new prepare.
  EXPECT_EQ(rig.statement->ConstantParameters().Count(), 2);
}

// Here an error is required, not merely allowed: each text is well formed and far too deep or too
// long, so accepting it fails the test.
TEST(QueryParser, DeepNestingAndLongChainsAreRefused) {
  // Owns its strings, because the texts are built at run time and there is no literal for a view
  // to refer to.
  struct Case {
    std::string name;
    std::string sql;
  };
  // The text ends in "IN " without a list, so that each round of the loop can append one more
  // sub-select to it.
  std::string sub_selects = "SELECT a FROM t WHERE a IN ";
  std::string closing;
  // Opening parts and closing parentheses grow together, which keeps the text balanced at any
  // count. With one round it would read "SELECT a FROM t WHERE a IN (SELECT a FROM t WHERE a IN
  // (1))".
  for (int i = 0; i < 2'000; ++i) {
    sub_selects += "(SELECT a FROM t WHERE a IN ";
    closing += ")";
  }
  // The innermost IN gets a plain list, which ends the nesting with a valid condition; the
  // collected parentheses then close the 2,000 levels.
  sub_selects += "(1)" + closing;
  std::string chain = "SELECT a FROM t WHERE a = 0";
  // Starts at 1 because "a = 0" is already there: 5,000 conditions joined by 4,999 ORs. No
  // parenthesis is involved, so this shows that length alone is bounded as well.
  for (int i = 1; i < 5'000; ++i) chain += " OR a = " + std::to_string(i);
  // One hundred thousand levels around a single condition, the cheapest way for a short grammar
  // rule to recurse deeply.
  std::string parentheses = "SELECT a FROM t WHERE " + std::string(100'000, '(') + "a = 1" + std::string(100'000, ')');
  const std::vector<Case> cases = {
      {"sub-selects", sub_selects}, {"OR chain", chain}, {"parentheses", parentheses}};
  // Shared by the three cases, so the handle must still work after a prepare was given up deep
  // inside nested calls.
  ParserParserRig rig;
  for (const Case& c : cases) {
    // The name is traced and not the text, which would fill the output with up to some 200,000
    // characters.
    SCOPED_TRACE(c.name);
    const std::optional<EZODAVEEngineError> error = ParserPrepareError(*rig.statement, c.sql);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode(), ZODAVE_SQLPARSE);
    // The exact column depends on where the parser's limit lies, so only a range is checked and
    // the limit can be changed without touching this test.
    EXPECT_GE(error->ErrorColumn(), 1);
    // The texts have no newline, so the column can be compared with the size of the text; one past
    // the end is still allowed.
    EXPECT_LE(error->ErrorColumn(), static_cast<int32_t>(c.sql.size()) + 1);
  }
}

// Whole dumps of accepted statements: every clause and option of SELECT, INSERT, UPDATE and DELETE, joins,
// nested and merged queries, and table names with a database or a path.
TEST(QueryParser, AcceptedStatementsDumpEveryClause) {
  // Views are enough here, as both the statement and its dump are string literals that live as
  // long as the program.
  struct Case {
    std::string_view sql;
    // The complete expected output, with its final newline; nested queries appear in it with four
    // more spaces of indentation.
    std::string_view dump;
  };
  // A property with its default value has no line: LOCALE CODE 0 shows up as LocaleIDSet alone.
  // ExpressionLiteral keeps the source text, while ExpressionTokens is rebuilt from tokens, so
  // LIST(d, ';') loses its space there. Column is where the table reference starts: in "DELETE
  // FROM t x, u" that is 13 for t and 18 for u. In the UPDATE, [t.dat] x in FROM is the target
  // itself: it adds no second table, but its EXCLUSIVE is set on the first, which keeps column 8.
  const std::vector<Case> cases = {
      {"SELECT ALL DISTINCT a AS x, t.b y, COUNT(*), SUM(c) + 1 AS s, LIST(d, ';') INTO r FROM t "
       "EXCLUSIVE WHERE a = ? GROUP BY a, 2 HAVING COUNT(*) > 1 ORDER BY a ASC, 2 DESCENDING "
       "NOCASE TOP 10 LOCALE CODE 0 ENCRYPTED WITH 'pw' NOJOINOPTIMIZE JOINOPTIMIZECOSTS "
       "NOWHEREJOINS;",
       "QueryType=SELECT\n"
       "DistinctResult=True\n"
       "ResultFields\n"
       "  [1]\n"
       "    FieldName=a\n"
       "    ResultName=x\n"
       "    AutoResultName=False\n"
       "    ExpressionLiteral=a\n"
       "    ExpressionTokens=a\n"
       "    ResultExpressionLiteral=x\n"
       "    ResultExpressionTokens=x\n"
       "  [2]\n"
       "    FieldName=b\n"
       "    AliasName=t\n"
       "    ResultName=y\n"
       "    AutoResultName=False\n"
       "    ExpressionLiteral=t.b\n"
       "    ExpressionTokens=t.b\n"
       "    ResultExpressionLiteral=y\n"
       "    ResultExpressionTokens=y\n"
       "  [3]\n"
       "    FieldName=*\n"
       "    CalculationType=rcCount\n"
       "    CountAll=True\n"
       "    ExpressionLiteral=COUNT(*)\n"
       "    ExpressionTokens=COUNT(*)\n"
       "  [4]\n"
       "    ResultName=s\n"
       "    AutoResultName=False\n"
       "    IsExpression=True\n"
       "    IsAggregateExpression=True\n"
       "    ExpressionLiteral=SUM(c) + 1\n"
       "    ExpressionTokens=SUM(c) + 1\n"
       "    ResultExpressionLiteral=s\n"
       "    ResultExpressionTokens=s\n"
       "  [5]\n"
       "    FieldName=d\n"
       "    CalculationType=rcList\n"
       "    ListSeparator=;\n"
       "    ExpressionLiteral=LIST(d, ';')\n"
       "    ExpressionTokens=LIST(d,';')\n"
       "HasExpressions=True\n"
       "HasAggregateCalcs=True\n"
       "WantLiveResult=False\n"
       "ResultTableName=r\n"
       "SourceTables\n"
       "  [1]\n"
       "    OutputOrder=1\n"
       "    DatabaseName=Memory\n"
       "    TableName=t\n"
       "    AliasName=t\n"
       "    Exclusive=True\n"
       "    Line=1\n"
       "    Column=88\n"
       "HasWhereExpression=True\n"
       "WhereExpressionTokens=a = ?\n"
       "GroupedResult=True\n"
       "GroupByFields\n"
       "  [1]\n"
       "    FieldName=a\n"
       "    ExpressionLiteral=a\n"
       "    ExpressionTokens=a\n"
       "  [2]\n"
       "    FieldNum=2\n"
       "    ExpressionLiteral=2\n"
       "    ExpressionTokens=2\n"
       "HasHavingExpression=True\n"
       "HavingResult=True\n"
       "HavingExpressionTokens=COUNT(*) > 1\n"
       "OrderedResult=True\n"
       "OrderByFields\n"
       "  [1]\n"
       "    FieldName=a\n"
       "    ExpressionLiteral=a\n"
       "    ExpressionTokens=a\n"
       "  [2]\n"
       "    FieldNum=2\n"
       "    Descending=True\n"
       "    ExpressionLiteral=2\n"
       "    ExpressionTokens=2\n"
       "OrderByCaseInsensitive=True\n"
       "TopRows=10\n"
       "LocaleIDSet=True\n"
       "Encrypted=True\n"
       "EncryptionPassword=pw\n"
       "EncryptedSet=True\n"
       "NoJoinOptimizations=True\n"
       "JoinOptimizeCosts=True\n"
       "NoWhereJoins=True\n"
       "StatementText=SELECT ALL DISTINCT a AS x, t.b y, COUNT(*), SUM(c) + 1 AS s, LIST(d, ';') INTO "
       "r FROM t EXCLUSIVE WHERE a = ? GROUP BY a, 2 HAVING COUNT(*) > 1 ORDER BY a ASC, 2 DESCENDING "
       "NOCASE TOP 10 LOCALE CODE 0 ENCRYPTED WITH 'pw' NOJOINOPTIMIZE JOINOPTIMIZECOSTS "
       "NOWHEREJOINS;\n"},
      {"SELECT @@IDENTITY",
       "QueryType=SELECT\n"
       "IdentityOnly=True\n"
       "StatementText=SELECT @@IDENTITY\n"},
      {"(SELECT a FROM t)",
       "QueryType=SELECT\n"
       "UsingParentheses=True\n"
       "ResultFields\n"
       "  [1]\n"
       "    FieldName=a\n"
       "    ExpressionLiteral=a\n"
       "    ExpressionTokens=a\n"
       "SourceTables\n"
       "  [1]\n"
       "    OutputOrder=1\n"
       "    DatabaseName=Memory\n"
       "    TableName=t\n"
       "    AliasName=t\n"
       "    Line=1\n"
       "    Column=16\n"
       "StatementText=SELECT a FROM t)\n"},
      {"SELECT * FROM t x LEFT OUTER JOIN u ON x.a = u.a RIGHT JOIN v AS w ON w.b = u.b INNER JOIN "
       "z EXCLUSIVE ON z.c = x.c",
       "QueryType=SELECT\n"
       "ResultFields\n"
       "  [1]\n"
       "    FieldName=*\n"
       "    ResultName=*\n"
       "    ExpressionLiteral=*\n"
       "    ExpressionTokens=*\n"
       "SelectAllColumns=True\n"
       "SourceTables\n"
       "  [1]\n"
       "    OutputOrder=1\n"
       "    DatabaseName=Memory\n"
       "    TableName=t\n"
       "    AliasName=x\n"
       "    Line=1\n"
       "    Column=15\n"
       "  [2]\n"
       "    OutputOrder=2\n"
       "    DatabaseName=Memory\n"
       "    TableName=u\n"
       "    AliasName=u\n"
       "    Line=1\n"
       "    Column=35\n"
       "  [3]\n"
       "    OutputOrder=3\n"
       "    DatabaseName=Memory\n"
       "    TableName=v\n"
       "    AliasName=w\n"
       "    Line=1\n"
       "    Column=61\n"
       "  [4]\n"
       "    OutputOrder=4\n"
       "    DatabaseName=Memory\n"
       "    TableName=z\n"
       "    AliasName=z\n"
       "    Exclusive=True\n"
       "    Line=1\n"
       "    Column=92\n"
       "JoinExpressions\n"
       "  [1]\n"
       "    JoinType=jtLeftOuter\n"
       "    TargetTable=2 u\n"
       "    JoinTokens=x.a = u.a\n"
       "  [2]\n"
       "    JoinType=jtRightOuter\n"
       "    TargetTable=3 w\n"
       "    JoinTokens=w.b = u.b\n"
       "  [3]\n"
       "    JoinType=jtInner\n"
       "    TargetTable=4 z\n"
       "    JoinTokens=z.c = x.c\n"
       "JoinedResult=True\n"
       "StatementText=SELECT * FROM t x LEFT OUTER JOIN u ON x.a = u.a RIGHT JOIN v AS w ON w.b = u.b "
       "INNER JOIN z EXCLUSIVE ON z.c = x.c\n"},
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u)",
       "QueryType=SELECT\n"
       "ResultFields\n"
       "  [1]\n"
       "    FieldName=a\n"
       "    ExpressionLiteral=a\n"
       "    ExpressionTokens=a\n"
       "SourceTables\n"
       "  [1]\n"
       "    OutputOrder=1\n"
       "    DatabaseName=Memory\n"
       "    TableName=t\n"
       "    AliasName=t\n"
       "    Line=1\n"
       "    Column=15\n"
       "HasWhereExpression=True\n"
       "WhereExpressionTokens=a IN SELECT b FROM u\n"
       "SubQueries\n"
       "  [1]\n"
       "    QueryType=SELECT\n"
       "    SubSelectType=stSubSelect\n"
       "    ResultFields\n"
       "      [1]\n"
       "        FieldName=b\n"
       "        ExpressionLiteral=b\n"
       "        ExpressionTokens=b\n"
       "    SourceTables\n"
       "      [1]\n"
       "        OutputOrder=1\n"
       "        DatabaseName=Memory\n"
       "        TableName=u\n"
       "        AliasName=u\n"
       "        Line=1\n"
       "        Column=43\n"
       "    OrderedResult=True\n"
       "    AutoOrderedResult=True\n"
       "    OrderByFields\n"
       "      [1]\n"
       "        FieldNum=1\n"
       "        ExpressionLiteral=1\n"
       "        ExpressionTokens=1\n"
       "    StatementText=SELECT b FROM u\n"
       "StatementText=SELECT a FROM t WHERE a IN (SELECT b FROM u)\n"},
      {"SELECT a FROM t UNION SELECT b FROM u EXCEPT ALL SELECT c FROM v ORDER BY 1 DESC TOP 5",
       "QueryType=SELECT\n"
       "ResultFields\n"
       "  [1]\n"
       "    FieldName=a\n"
       "    ExpressionLiteral=a\n"
       "    ExpressionTokens=a\n"
       "SourceTables\n"
       "  [1]\n"
       "    OutputOrder=1\n"
       "    DatabaseName=Memory\n"
       "    TableName=t\n"
       "    AliasName=t\n"
       "    Line=1\n"
       "    Column=15\n"
       "OrderedResult=True\n"
       "OrderByFields\n"
       "  [1]\n"
       "    FieldNum=1\n"
       "    Descending=True\n"
       "    ExpressionLiteral=1\n"
       "    ExpressionTokens=1\n"
       "MergeQueries\n"
       "  [1]\n"
       "    QueryType=SELECT\n"
       "    MergeType=mtUnion\n"
       "    ResultFields\n"
       "      [1]\n"
       "        FieldName=b\n"
       "        ExpressionLiteral=b\n"
       "        ExpressionTokens=b\n"
       "    SourceTables\n"
       "      [1]\n"
       "        OutputOrder=1\n"
       "        DatabaseName=Memory\n"
       "        TableName=u\n"
       "        AliasName=u\n"
       "        Line=1\n"
       "        Column=37\n"
       "    StatementText=SELECT b FROM u\n"
       "  [2]\n"
       "    QueryType=SELECT\n"
       "    MergeType=mtExceptAll\n"
       "    ResultFields\n"
       "      [1]\n"
       "        FieldName=c\n"
       "        ExpressionLiteral=c\n"
       "        ExpressionTokens=c\n"
       "    SourceTables\n"
       "      [1]\n"
       "        OutputOrder=1\n"
       "        DatabaseName=Memory\n"
       "        TableName=v\n"
       "        AliasName=v\n"
       "        Line=1\n"
       "        Column=64\n"
       "    StatementText=SELECT c FROM v\n"
       "TopRows=5\n"
       "StatementText=SELECT a FROM t UNION SELECT b FROM u EXCEPT ALL SELECT c FROM v ORDER BY 1 DESC TOP 5\n"},
      {"SELECT a FROM t LOCALE \"ANSI Standard\"",
       "QueryType=SELECT\n"
       "ResultFields\n"
       "  [1]\n"
       "    FieldName=a\n"
       "    ExpressionLiteral=a\n"
       "    ExpressionTokens=a\n"
       "SourceTables\n"
       "  [1]\n"
       "    OutputOrder=1\n"
       "    DatabaseName=Memory\n"
       "    TableName=t\n"
       "    AliasName=t\n"
       "    Line=1\n"
       "    Column=15\n"
       "LocaleIDSet=True\n"
       "StatementText=SELECT a FROM t LOCALE \"ANSI Standard\"\n"},
      {"INSERT INTO t VALUES (1, '', ?)",
       "QueryType=INSERT\n"
       "SourceTables\n"
       "  [1]\n"
       "    OutputOrder=1\n"
       "    DatabaseName=Memory\n"
       "    TableName=t\n"
       "    AliasName=t\n"
       "    Line=1\n"
       "    Column=13\n"
       "UpdateFields\n"
       "  [1]\n"
       "    FieldName=*\n"
       "    ExpressionLiteral=*\n"
       "    ExpressionTokens=*\n"
       "UpdateValues\n"
       "  [1]\n"
       "    ExpressionLiteral=1\n"
       "    ExpressionTokens=1\n"
       "  [2]\n"
       "    ExpressionLiteral=''\n"
       "    ExpressionTokens=''\n"
       "  [3]\n"
       "    ExpressionLiteral=?\n"
       "    ExpressionTokens=?\n"
       "StatementText=INSERT INTO t VALUES (1, '', ?)\n"},
      {"INSERT INTO t (SELECT a FROM u)",
       "QueryType=INSERT\n"
       "SourceTables\n"
       "  [1]\n"
       "    OutputOrder=1\n"
       "    DatabaseName=Memory\n"
       "    TableName=t\n"
       "    AliasName=t\n"
       "    Line=1\n"
       "    Column=13\n"
       "SubQueries\n"
       "  [1]\n"
       "    QueryType=SELECT\n"
       "    SubSelectType=stInsertSelect\n"
       "    ResultFields\n"
       "      [1]\n"
       "        FieldName=a\n"
       "        ExpressionLiteral=a\n"
       "        ExpressionTokens=a\n"
       "    SourceTables\n"
       "      [1]\n"
       "        OutputOrder=1\n"
       "        DatabaseName=Memory\n"
       "        TableName=u\n"
       "        AliasName=u\n"
       "        Line=1\n"
       "        Column=30\n"
       "    StatementText=SELECT a FROM u\n"
       "UpdateFields\n"
       "  [1]\n"
       "    FieldName=*\n"
       "    ExpressionLiteral=*\n"
       "    ExpressionTokens=*\n"
       "StatementText=INSERT INTO t (SELECT a FROM u)\n"},
      {"INSERT INTO t x EXCLUSIVE (a, x.b) SELECT a, b FROM u WHERE c = ? COMMIT INTERVAL 10 FLUSH",
       "QueryType=INSERT\n"
       "SourceTables\n"
       "  [1]\n"
       "    OutputOrder=1\n"
       "    DatabaseName=Memory\n"
       "    TableName=t\n"
       "    AliasName=x\n"
       "    Exclusive=True\n"
       "    Line=1\n"
       "    Column=13\n"
       "SubQueries\n"
       "  [1]\n"
       "    QueryType=SELECT\n"
       "    SubSelectType=stInsertSelect\n"
       "    ResultFields\n"
       "      [1]\n"
       "        FieldName=a\n"
       "        ExpressionLiteral=a\n"
       "        ExpressionTokens=a\n"
       "      [2]\n"
       "        FieldName=b\n"
       "        ExpressionLiteral=b\n"
       "        ExpressionTokens=b\n"
       "    SourceTables\n"
       "      [1]\n"
       "        OutputOrder=1\n"
       "        DatabaseName=Memory\n"
       "        TableName=u\n"
       "        AliasName=u\n"
       "        Line=1\n"
       "        Column=53\n"
       "    HasWhereExpression=True\n"
       "    WhereExpressionTokens=c = ?\n"
       "    StatementText=SELECT a, b FROM u WHERE c = ?\n"
       "UpdateFields\n"
       "  [1]\n"
       "    FieldName=a\n"
       "    ExpressionLiteral=a\n"
       "    ExpressionTokens=a\n"
       "  [2]\n"
       "    FieldName=b\n"
       "    AliasName=x\n"
       "    ExpressionLiteral=x.b\n"
       "    ExpressionTokens=x.b\n"
       "CommitInterval=10\n"
       "CommitIntervalSet=True\n"
       "CommitFlush=True\n"
       "StatementText=INSERT INTO t x EXCLUSIVE (a, x.b) SELECT a, b FROM u WHERE c = ? COMMIT INTERVAL 10 FLUSH\n"},
      {"UPDATE t x SET a = ?, b = '' FROM [t.dat] x EXCLUSIVE, u LEFT JOIN v ON v.a = u.a WHERE "
       "x.b = u.b COMMIT FLUSH NOJOINOPTIMIZE JOINOPTIMIZECOSTS NOWHEREJOINS",
       "QueryType=UPDATE\n"
       "SourceTables\n"
       "  [1]\n"
       "    OutputOrder=1\n"
       "    DatabaseName=Memory\n"
       "    TableName=t\n"
       "    AliasName=x\n"
       "    Exclusive=True\n"
       "    Line=1\n"
       "    Column=8\n"
       "  [2]\n"
       "    OutputOrder=2\n"
       "    DatabaseName=Memory\n"
       "    TableName=u\n"
       "    AliasName=u\n"
       "    Line=1\n"
       "    Column=56\n"
       "  [3]\n"
       "    OutputOrder=3\n"
       "    DatabaseName=Memory\n"
       "    TableName=v\n"
       "    AliasName=v\n"
       "    Line=1\n"
       "    Column=68\n"
       "JoinExpressions\n"
       "  [1]\n"
       "    JoinType=jtLeftOuter\n"
       "    TargetTable=3 v\n"
       "    JoinTokens=v.a = u.a\n"
       "JoinedResult=True\n"
       "HasWhereExpression=True\n"
       "WhereExpressionTokens=x.b = u.b\n"
       "NoJoinOptimizations=True\n"
       "JoinOptimizeCosts=True\n"
       "NoWhereJoins=True\n"
       "UpdateFields\n"
       "  [1]\n"
       "    FieldName=a\n"
       "    ExpressionLiteral=a\n"
       "    ExpressionTokens=a\n"
       "  [2]\n"
       "    FieldName=b\n"
       "    ExpressionLiteral=b\n"
       "    ExpressionTokens=b\n"
       "UpdateValues\n"
       "  [1]\n"
       "    ExpressionLiteral=?\n"
       "    ExpressionTokens=?\n"
       "  [2]\n"
       "    ExpressionLiteral=''\n"
       "    ExpressionTokens=''\n"
       "CommitFlush=True\n"
       "StatementText=UPDATE t x SET a = ?, b = '' FROM [t.dat] x EXCLUSIVE, u LEFT JOIN v ON v.a = "
       "u.a WHERE x.b = u.b COMMIT FLUSH NOJOINOPTIMIZE JOINOPTIMIZECOSTS NOWHEREJOINS\n"},
      {"DELETE FROM t x, u WHERE x.a = u.a COMMIT INTERVAL 5",
       "QueryType=DELETE\n"
       "SourceTables\n"
       "  [1]\n"
       "    OutputOrder=1\n"
       "    DatabaseName=Memory\n"
       "    TableName=t\n"
       "    AliasName=x\n"
       "    Line=1\n"
       "    Column=13\n"
       "  [2]\n"
       "    OutputOrder=2\n"
       "    DatabaseName=Memory\n"
       "    TableName=u\n"
       "    AliasName=u\n"
       "    Line=1\n"
       "    Column=18\n"
       "JoinedResult=True\n"
       "HasWhereExpression=True\n"
       "WhereExpressionTokens=x.a = u.a\n"
       "CommitInterval=5\n"
       "CommitIntervalSet=True\n"
       "StatementText=DELETE FROM t x, u WHERE x.a = u.a COMMIT INTERVAL 5\n"},
      {"SELECT a FROM [Memory]\\t, \"/data/shop\"\\u, db/v",
       "QueryType=SELECT\n"
       "ResultFields\n"
       "  [1]\n"
       "    FieldName=a\n"
       "    ExpressionLiteral=a\n"
       "    ExpressionTokens=a\n"
       "SourceTables\n"
       "  [1]\n"
       "    OutputOrder=1\n"
       "    DatabaseName=Memory\n"
       "    TableName=t\n"
       "    AliasName=t\n"
       "    Line=1\n"
       "    Column=15\n"
       "  [2]\n"
       "    OutputOrder=2\n"
       "    DatabaseName=/data/shop\n"
       "    TableName=u\n"
       "    AliasName=u\n"
       "    Line=1\n"
       "    Column=27\n"
       "  [3]\n"
       "    OutputOrder=3\n"
       "    DatabaseName=db\n"
       "    TableName=v\n"
       "    AliasName=v\n"
       "    Line=1\n"
       "    Column=43\n"
       "JoinedResult=True\n"
       "StatementText=SELECT a FROM [Memory]\\t, \"/data/shop\"\\u, db/v\n"},
  };
  // Shared by all cases, so an option left over from a long statement, such as TopRows or
  // Encrypted, would show up as an extra line in the dump of a later one.
  ParserParserRig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sql));
    // Called with the default offsets of 1, so the Line and Column values in the dumps count from
    // the start of the statement.
    const std::optional<EZODAVEEngineError> error = ParserPrepareError(*rig.statement, c.sql);
    // Fatal, because there is no query to dump after a refusal.
    ASSERT_FALSE(error.has_value()) << error->ErrorMessage();
    // Compares the whole text, so a property set by mistake fails the test as surely as a missing
    // one. A new property in the dump has to be added to each expected text where it differs from
    // its default.
    EXPECT_EQ(DumpQueryManager(rig.Query()), c.dump);
  }
}

}  // namespace
}  // namespace orvelle::db
