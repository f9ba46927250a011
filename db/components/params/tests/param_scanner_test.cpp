// The SQL parameter scanner: one table of (text, position in) -> (statement text, parameters, start line and
// column, next position, line and column), and the type names of "::".
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "db/components/params/params.h"
#include "db/components/params/sql_param_scanner.h"

namespace orvelle::db {
namespace {

using enum data::TFieldType;

// In the expected position: the end of the text (its size + 1); as a column, the same on a one-line text read from
// column 1.
constexpr int32_t kEnd = -1;

// One row of the scanner table. A row states only what differs from the defaults: in starts at the
// first character, params is empty, and out says that a one-line text was read to its end. The
// rows use designated initializers, so they must name the members in the order declared here; a
// new member needs a default and a place that keeps this order.
struct ScanCase {
  std::string name;
  std::string sql;
  TSQLScanPosition in{};
  std::string text;
  std::vector<TScannedParam> params{};
  // Fits a text without line ends that is read to its end; a row that stops after a semicolon or
  // crosses a line end has to give its own numbers.
  TSQLScanPosition out{.Pos = kEnd, .Line = 1, .Column = kEnd};
};

// Positions are 1-based and count bytes. In "SELECT 1; SELECT :p" the semicolon is byte 9 and the
// blank byte 10, so the first scan drops the semicolon, keeps the blank and stops at 11, where the
// row for the second statement starts. In "x;\n  y = :v ; z" the z is byte 15 and the line end
// byte 3, so its column is 15 - 3 = 12. The UTF-8 literals are split before "e" because e is a hex
// digit and would be read as part of the \x9F escape.
const std::vector<ScanCase> kCases = {
    {.name = "one name twice gives two places and two parameters",
     .sql = "a = :x AND b = :x",
     .text = "a = ? AND b = ?",
     .params = {{"x", ftUnknown}, {"x", ftUnknown}}},
    {.name = "double colon types the parameter",
     .sql = "a = :a::INTEGER",
     .text = "a = ?",
     .params = {{"a", ftInteger}}},
    {.name = "INT", .sql = ":a::INT", .text = "?", .params = {{"a", ftInteger}}},
    {.name = "MONEY", .sql = ":a::MONEY)", .text = "?)", .params = {{"a", ftCurrency}}},
    {.name = "type names without case", .sql = ":a::bit", .text = "?", .params = {{"a", ftBoolean}}},
    {.name = "an unknown type name", .sql = ":a::SHORTSTRING", .text = "?", .params = {{"a", ftUnknown}}},
    {.name = "double colon without a type", .sql = ":a:: x", .text = "? x", .params = {{"a", ftUnknown}}},
    {.name = "a single colon after the name starts an empty parameter",
     .sql = ":a:",
     .text = "??",
     .params = {{"a", ftUnknown}}},
    {.name = "a colon before a blank", .sql = "a = : b", .text = "a = ? b"},
    {.name = "a colon before a comma", .sql = "f(:,1)", .text = "f(?,1)"},
    {.name = "a quoted name with a doubled quote",
     .sql = "a = :\"my \"\"x\"\"\" + 1",
     .text = "a = ? + 1",
     .params = {{"my \"x\"", ftUnknown}}},
    {.name = "a bracketed name", .sql = "a = :[my x]::DATE", .text = "a = ?", .params = {{"my x", ftDate}}},
    {.name = "parameters inside quotes are copied",
     .sql = "a = ':x' AND b = \":y\" AND c = 'it''s :z'",
     .text = "a = ':x' AND b = \":y\" AND c = 'it''s :z'"},
    {.name = "parameters inside brackets are copied", .sql = "[:x] = :y", .text = "[:x] = ?", .params = {{"y"}}},
    {.name = "parameters inside comments are copied",
     .sql = "a -- :x\r\nb /* :y\n */ :z",
     .text = "a -- :x\r\nb /* :y\n */ ?",
     .params = {{"z"}},
     .out = {.Pos = kEnd, .Line = 3, .Column = 7}},
    {.name = "CR, LF and CR LF are one line end each",
     .sql = "a\rb\nc\r\nd :p",
     .text = "a\rb\nc\r\nd ?",
     .params = {{"p"}},
     .out = {.Pos = kEnd, .Line = 4, .Column = 5}},
    {.name = "a name of UTF-8 letters counts bytes",
     .sql = "x = :gr\xC3\xB6\xC3\x9F" "e",
     .text = "x = ?",
     .params = {{"gr\xC3\xB6\xC3\x9F" "e"}},
     .out = {.Pos = 13, .Line = 1, .Column = 13}},
    {.name = "an unclosed quote runs to the end", .sql = "a = 'abc :x", .text = "a = 'abc :x"},
    {.name = "an unclosed bracket runs to the end", .sql = "[abc :x", .text = "[abc :x"},
    {.name = "an unclosed block comment runs to the end", .sql = "a /* :x", .text = "a /* :x"},
    {.name = "an unclosed quoted name runs to the end",
     .sql = "a = :\"abc ;",
     .text = "a = ?",
     .params = {{"abc ;"}}},
    {.name = "an unclosed bracketed name runs to the end", .sql = "a = :[abc", .text = "a = ?", .params = {{"abc"}}},
    {.name = "the first of two statements keeps the blank after the semicolon",
     .sql = "SELECT 1; SELECT :p",
     .text = "SELECT 1 ",
     .out = {.Pos = 11, .Line = 1, .Column = 11}},
    {.name = "the second of two statements",
     .sql = "SELECT 1; SELECT :p",
     .in = {.Pos = 11, .Line = 1, .Column = 11},
     .text = "SELECT ?",
     .params = {{"p"}},
     .out = {.Pos = kEnd, .Line = 1, .Column = 20}},
    {.name = "comments and line ends after a semicolon belong to the statement before",
     .sql = "a;\r\n-- c\r\nb",
     .text = "a\r\n-- c\r\n",
     .out = {.Pos = 11, .Line = 3, .Column = 1}},
    {.name = "a statement starting on a later line",
     .sql = "x;\n  y = :v ; z",
     .in = {.Pos = 3, .Line = 1, .Column = 3},
     .text = "\n  y = ?  ",
     .params = {{"v"}},
     .out = {.Pos = 15, .Line = 2, .Column = 12}},
};

TEST(ParamScanner, ScansOneStatementAtATime) {
  for (const ScanCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The scan moves the position it is given, so it works on a copy and the row keeps its start
    // for the checks below.
    TSQLScanPosition position = c.in;
    const TScannedStatement statement = ScanSQLStatement(c.sql, position);
    EXPECT_EQ(statement.Text, c.text);
    EXPECT_EQ(statement.Params, c.params);
    // LastLine and LastColumn are compared with the position handed in: they tell where the
    // statement starts, not where the scan stopped.
    EXPECT_EQ(statement.LastLine, c.in.Line);
    EXPECT_EQ(statement.LastColumn, c.in.Column);
    // One past the last byte, counted from 1: the 17 bytes of "a = :x AND b = :x" give 18.
    const auto end = static_cast<int32_t>(c.sql.size()) + 1;
    EXPECT_EQ(position.Pos, c.out.Pos == kEnd ? end : c.out.Pos);
    EXPECT_EQ(position.Line, c.out.Line);
    EXPECT_EQ(position.Column, c.out.Column == kEnd ? end : c.out.Column);
  }
}

TEST(ParamScanner, EveryTypeNameOfTheTable) {
  // The rows at the end set the limits of the match: case does not matter (varChar), the whole
  // name must fit (INTEGERS is not INTEGER), and an empty name or one with a letter outside ASCII
  // gives ftUnknown.
  const std::vector<std::pair<std::string_view, data::TFieldType>> names = {
      {"SMALLINT", ftSmallint},  {"WORD", ftWord},          {"INTEGER", ftInteger},     {"INT", ftInteger},
      {"LARGEINT", ftLargeint},  {"AUTOINC", ftAutoInc},    {"DECIMAL", ftBCD},         {"NUMERIC", ftBCD},
      {"FLOAT", ftFloat},        {"MONEY", ftCurrency},     {"CHARACTER", ftFixedChar}, {"CHAR", ftFixedChar},
      {"VARCHAR", ftString},     {"WIDECHAR", ftWideString}, {"GUID", ftGuid},          {"BYTES", ftBytes},
      {"BINARY", ftBytes},       {"VARBYTES", ftVarBytes},  {"VARBINARY", ftVarBytes},  {"DATE", ftDate},
      {"TIME", ftTime},          {"TIMESTAMP", ftDateTime}, {"BOOLEAN", ftBoolean},     {"BOOL", ftBoolean},
      {"BIT", ftBoolean},        {"LONGVARBINARY", ftBlob}, {"BLOB", ftBlob},           {"LONGVARCHAR", ftMemo},
      {"MEMO", ftMemo},          {"GRAPHIC", ftGraphic},    {"varChar", ftString},      {"INTEGERS", ftUnknown},
      {"", ftUnknown},           {"D\xC3\x84TE", ftUnknown},
  };
  for (const auto& [name, type] : names) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(SQLTypeNameToFieldType(name), type);
  }
}

TEST(ParamScanner, SplitsAScriptAndFillsTheCollection) {
  const std::string sql = "INSERT INTO t VALUES (:a, :b::INT);\r\nSELECT * FROM t WHERE a = :a;";
  // The semicolon that closes the script opens no third, empty statement, hence exactly two.
  const std::vector<TScannedStatement> statements = SplitSQLStatements(sql);
  ASSERT_EQ(statements.size(), 2u);
  EXPECT_EQ(statements[0].Text, "INSERT INTO t VALUES (?, ?)\r\n");
  EXPECT_EQ(statements[1].Text, "SELECT * FROM t WHERE a = ?");
  EXPECT_EQ(statements[1].LastLine, 2);
  EXPECT_EQ(statements[1].LastColumn, 1);
  EXPECT_TRUE(SplitSQLStatements("").empty());

  TZODAVEParams params;
  // Put in beforehand so that the count of 2 below shows that a call with true replaces the
  // contents; added to them, a and b would make 3.
  params.CreateParam(ftString, "old");
  // Carried from one call to the next without a reset: the first scan leaves it at the SELECT, and
  // the second goes on from there.
  TSQLScanPosition position;
  int32_t last_line = 0;
  int32_t last_column = 0;
  EXPECT_EQ(ScanSQLStatement(sql, position, last_line, last_column, params, true), statements[0].Text);
  EXPECT_EQ(last_line, 1);
  EXPECT_EQ(last_column, 1);
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params.Items(0)->Name(), "a");
  EXPECT_EQ(params.Items(1)->DataType(), ftInteger);
  // This statement has an :a too, but with false it is only turned into a ?; the start line is
  // still handed back.
  EXPECT_EQ(ScanSQLStatement(sql, position, last_line, last_column, params, false), statements[1].Text);
  EXPECT_EQ(params.Count(), 2) << "without create_params the collection stays";
  EXPECT_EQ(last_line, 2);
}

}  // namespace
}  // namespace orvelle::db
