// The expression parser: trees and their SQL texts for every construct, what each parse option admits, the error
// texts with line and column, custom functions and sub-selects through faked engine and SQL services.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/lib/base/engine_error.h"
#include "db/lib/base/engine_services.h"
#include "db/lib/expr/expr_parser.h"
#include "db/lib/base/query_services.h"
#include "db/lib/tests/support/expr_test_support.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

using test::DumpTree;
using Mod = TZODAVEParseModifiers;

// Most tests push an expression text through Parse, which installs a fake engine, loads the first
// token, parses one expression and hands back either the tree dump, SQL text and leftover token or
// the error with its position. Table rows then compare that outcome, and the option sets below
// decide which constructs a row may use. Tests that look at single nodes, at ParseFilter or at a
// statement with sub-queries drive the parser directly. There the fakes must be wired up before
// the first token is read, and they must outlive the trees that point at them.
const TZODAVEParseOptions kFilter = {Mod::pmAllowExtPredicates};
const TZODAVEParseOptions kNone = {};
const TZODAVEParseOptions kAggregates = {Mod::pmAllowAggregates};
// Sub-selects are admitted here, yet they also need a statement to create the query manager. Parse
// passes none, so an IN (SELECT ...) row is still refused under this set.
const TZODAVEParseOptions kExprParserSql = {Mod::pmAllowAggregates, Mod::pmAllowAllFields, Mod::pmAllowExtPredicates,
                                  Mod::pmAllowParameters, Mod::pmAllowSubSelects, Mod::pmAllowTableQualifier};

// The engine root as the parser sees it: a data extension and two registered custom functions.
class FakeEngine : public TZODAVEEngineServices {
 public:
  FakeEngine() {
    // Two parameters are required: NetAmount(a, 2) parses, while NetAmount(1) fails at the closing
    // parenthesis, where a comma is expected. The result type and subtype must reappear on the
    // parsed call node.
    net_.FunctionName = "NetAmount";
    net_.ResultType = 7;
    net_.ResultSubType = 21;
    net_.ParamCount = 2;
    // Clashes with the built-in LEFT on purpose. It declares one parameter, so LEFT(s, 3) parsing
    // with two arguments shows that the built-in name is tried first.
    left_.FunctionName = "LEFT";
    left_.ParamCount = 1;
    now_.FunctionName = "Now";
    now_.ResultType = 11;
  }
  std::string DataExtension() const override { return ".dat"; }
  // Matches without regard to case, so "now()" finds "Now". The result points into this object,
  // which therefore has to live as long as anything that keeps the definition.
  const TZODAVEFunctionDefinition* GetFunctionDefinitionByName(std::string_view name) const override {
    for (const TZODAVEFunctionDefinition* d : {&net_, &left_, &now_}) {
      if (rtl::SameText(d->FunctionName, name)) return d;
    }
    return nullptr;
  }

 private:
  TZODAVEFunctionDefinition net_, left_, now_;  // The registered functions.
};

// A query manager that takes everything up to the closing parenthesis as its statement.
class FakeQuery : public TZODAVEBaseObject, public TZODAVEQueryServices {
 public:
  explicit FakeQuery(TZODAVEExprParser& parser) : parser_(parser) {}
  void AddSubQuery(std::unique_ptr<TZODAVEBaseObject> query) override { sub_queries.push_back(std::move(query)); }
  // Starts on the first token of the sub-select and stops on its unmatched closing parenthesis
  // without consuming it, so the caller still finds the token that ends its IN list. A text that
  // runs out first ends the loop as well, because Token() becomes 0.
  void ParseQuery(TZODAVEBaseObject* calling_query) override {
    parent = calling_query;
    context_while_parsing = parser_.ObjectContext();
    // Marks the start before any token is skipped; StatementAsString then returns the text from
    // here up to the token the loop stops on.
    parser_.MarkStatement();
    for (int depth = 0; parser_.Token() != 0; parser_.NextToken()) {
      // The word FAIL lets a test raise an error from inside a sub-select, while the parser's
      // context is switched to this query.
      if (parser_.CheckTokenSymbol("FAIL")) parser_.InvalidExpressionError(false);
      if (parser_.CheckToken('(')) ++depth;
      // The depth is tested before it is lowered, and just for a closing parenthesis. In "SELECT y
      // FROM t WHERE (z > 1))" the first one is met at depth 1 and brings it to 0; the second is
      // met at 0 and ends the loop.
      if (parser_.CheckToken(')') && depth-- == 0) break;
    }
    statement_text = parser_.StatementAsString();
  }
  void SetWantLiveResult(bool value) override { want_live_result = value; }
  void SetSubSelectType(TZODAVESubSelectType value) override { sub_select_type = value; }
  std::string StatementText() const override { return statement_text; }

  // Owns the sub-queries, while tree nodes refer to them by plain pointer through SourceObject.
  // This query must outlive any tree whose sub-selects are still looked at.
  std::vector<std::unique_ptr<TZODAVEBaseObject>> sub_queries;  // Registered sub-queries.
  TZODAVEBaseObject* parent = nullptr;                           // Calling query of ParseQuery.
  TZODAVEBaseObject* context_while_parsing = nullptr;            // The parser's context during ParseQuery.
  bool want_live_result = false;
  TZODAVESubSelectType sub_select_type = TZODAVESubSelectType::stNone;
  std::string statement_text;

 private:
  TZODAVEExprParser& parser_;  // The statement's parser.
};

class FakeStatement : public TZODAVEBaseObject, public TZODAVEStatementServices {
 public:
  TZODAVEObjectList& ConstantParameters() override { return parameters; }
  // Dereferences the parser pointer, so that must be set before a sub-select is parsed.
  std::unique_ptr<TZODAVEBaseObject> CreateQueryManager() override { return std::make_unique<FakeQuery>(*parser); }

  // Holds the addresses of nodes that sit in the parsed tree, so the entries are good only while
  // that tree lives.
  TZODAVEObjectList parameters{false};  // "?" nodes in order.
  // Set after construction because the two need each other: the parser takes the statement in its
  // constructor, and the statement needs the parser for its query managers.
  TZODAVEExprParser* parser = nullptr;  // The statement's parser.
};

// Line and column have two meanings: the position of the error when one was raised, otherwise that
// of the tree's root node, which for a binary operator is the operator and not its left operand.
struct Outcome {
  std::string dump;     // Tree dump, empty after an error.
  std::string sql;      // ExpressionToSQLText.
  std::string rest;     // Text of the current token after the parse.
  std::string error;    // Message of the error raised, if any.
  int32_t line = 0;     // Its line, or the root's line.
  int32_t column = 0;   // Its column, or the root's column.
  uint16_t code = 0;    // Its code.
};

// Parses one expression with no statement behind the parser. The engine and its scope are declared
// first, so they are destroyed after the parser. Only engine errors are turned into an Outcome;
// any other exception escapes and fails the calling test.
Outcome Parse(std::string_view text, TZODAVEParseOptions options) {
  FakeEngine engine;
  TScopedEngineServices scope(engine);
  TZODAVEExprParser parser(nullptr);
  // This is the phrase that ends each message, as in "Missing ) in filter expression".
  parser.SetErrorContext("filter expression");
  parser.SetExpression(text, 1, 1);
  Outcome out;
  try {
    // ParseExpression1 works from the current token, so the first one must be loaded beforehand.
    // Doing it inside the try block means an error in that token is reported like any other.
    parser.NextToken();
    TZODAVEExprTreeHolder tree(parser.ParseExpression1(options));
    out.dump = DumpTree(tree.get());
    out.sql = ExpressionToSQLText(tree.get());
    // ParseExpression1 may stop early without an error. For "a = b = c" it returns EQ(a,b) and
    // leaves the second "=" here; ParseFilter, by contrast, refuses such a remainder.
    out.rest = parser.TokenLiteralString();
    out.line = tree->Line();
    out.column = tree->Column();
  } catch (const EZODAVEEngineError& e) {
    out.error = e.ErrorMessage();
    out.line = e.ErrorLine();
    out.column = e.ErrorColumn();
    out.code = e.ErrorCode();
  }
  return out;
}

struct TreeRow {
  const char* text;
  std::string dump;
  std::string sql;
  // The default demands that the whole text was consumed.
  std::string rest = "";
  // The IF(a LIKE 'x', 1, 2) row replaces this with kNone: a condition inside IF accepts LIKE with
  // no options set, although a bare LIKE is refused then.
  TZODAVEParseOptions options = kExprParserSql;
};

// The dump and the SQL text check different things. The dump shows structure and normalised
// operators, so both "<>" and "><" give NE. The SQL text keeps the spelling of the source but no
// grouping parentheses: "(a + b) * c" gives "a + b * c", and only its dump MUL(ADD(a,b),c) tells
// it from "a + b * c".
TEST(ExprParser, ExpressionsGiveTreesAndSqlTexts) {
  // Rows worth knowing before changing the parser: 2147483647 is the last value kept as a plain
  // integer, 2147483648 is dumped with L, and a number too big for 64 bits with F. IS NULL becomes
  // EQ with a NULL constant. CASE x WHEN 1 becomes the condition EQ(x,1), and a CASE without ELSE
  // gets an extra NULL result, so results outnumber conditions by one.
  const TreeRow rows[] = {
      // Precedence and associativity.
      {"a OR b AND c", "OR(a,AND(b,c))", "a OR b AND c"},
      {"a or b or c", "OR(OR(a,b),c)", "a or b or c"},
      {"NOT a = b", "NOT(EQ(a,b))", "NOT a = b"},
      {"NOT NOT a", "NOT(NOT)", "NOT NOT", "a"},
      {"-2 * 3", "MUL(MINUS(2),3)", "-2 * 3"},
      {"a - b - c", "SUB(SUB(a,b),c)", "a - b - c"},
      {"a + b * c", "ADD(a,MUL(b,c))", "a + b * c"},
      {"(a + b) * c", "MUL(ADD(a,b),c)", "a + b * c"},
      {"-(a+b)", "MINUS(ADD(a,b))", "-+"},
      {"a = b = c", "EQ(a,b)", "a = b", "="},
      {"a MOD 2 / b", "DIV(MOD(a,2),b)", "a MOD 2 / b"},
      // Comparisons.
      {"a <> b", "NE(a,b)", "a <> b"},
      {"a >< b", "NE(a,b)", "a >< b"},
      {"a < = b", "LE(a,b)", "a < = b"},
      {"a >= b", "GE(a,b)", "a >= b"},
      {"a < b", "LT(a,b)", "a < b"},
      {"a > b", "GT(a,b)", "a > b"},
      {"a || b", "ADD(a,b)", "a | b"},
      {"a | | 'x'", "ADD(a,'x')", "a | 'x'"},
      // Predicates.
      {"x IN (1,2)", "IN(x,1,2)", "x IN (1 , 2)"},
      {"x NOT IN (1,2)", "NOTIN(x,1,2)", "x NOT IN (1 , 2)"},
      {"x BETWEEN 1 AND 5", "BETWEEN(x,1,5)", "x BETWEEN 1 AND 5"},
      {"x not between 1 and 5", "NOTBETWEEN(x,1,5)", "x not between 1 AND 5"},
      {"x LIKE 'a%' ESCAPE '!'", "LIKE(x,'a%','!')", "x LIKE 'a%' '!'"},
      {"UPPER(Name) NOT LIKE 'A%'", "NOTLIKE(UPPER(Name),'A%')", "UPPER(Name) NOT LIKE 'A%'"},
      {"x IS NULL", "EQ(x,NULL)", "x IS NULL "},
      {"x is not null", "NE(x,NULL)", "x is not null "},
      // Constants.
      {"''", "NULL", "''"},
      {"'it''s'", "'it's'", "'it''s'"},
      {"#65", "'A'", "#65"},
      {"#252", "'\xC3\xBC'", "#252"},
      {"2147483647", "2147483647", "2147483647"},
      {"2147483648", "2147483648L", "2147483648"},
      {"99999999999999999999", "100000000000000000000F", "99999999999999999999"},
      {"1.5", "1.5F", "1.5"},
      {".25e1", "2.5F", ".25e1"},
      {"TRUE AND false", "AND(TRUE,FALSE)", "TRUE AND false"},
      {"NULL", "NULL", "NULL"},
      {"?", "?", "?"},
      // Columns.
      {"Amount", "Amount", "Amount"},
      {"[LEFT]", "LEFT", "[LEFT]"},
      {"\" Order Date \"", "Order Date", "\" Order Date \""},
      {"t.x", "t.x", "t.x"},
      {"[/data/Sales.dat].[Net]", "Sales.Net", "[/data/Sales.dat].[Net]"},
      {"t.*", "t.*", "t.*"},
      {"*", "*", "*"},
      // Functions.
      {"COUNT(*)", "COUNT(*)", "COUNT(*)"},
      {"LIST(a, ';')", "LIST(a,';')", "LIST(a,';')"},
      {"LEFT(s, 3)", "LEFT(s,3)", "LEFT(s,3)"},
      {"LEFT(s FOR 3)", "LEFT(s,3)", "LEFT(s,3)"},
      {"SUBSTRING(s FROM 2)", "SUBSTRING(s,2)", "SUBSTRING(s,2)"},
      {"SUBSTRING(s, 2, 3)", "SUBSTRING(s,2,3)", "SUBSTRING(s,2,3)"},
      {"REPLACE('a' WITH 'b' IN s)", "REPLACE('a','b',s)", "REPLACE('a','b',s)"},
      {"POSITION('a' IN s)", "POS('a',s)", "POSITION('a',s)"},
      {"CONCAT(a WITH b)", "CONCAT(a,b)", "CONCAT(a,b)"},
      {"TRIM(LEADING ' ' FROM s)", "TRIMLEADING(' ',s)", "TRIM(LEADING ' ',s)"},
      {"TRIM(BOTH 'x', s)", "TRIMBOTH('x',s)", "TRIM(BOTH 'x',s)"},
      {"RTRIM(s)", "TRIMTRAILING(' ',s)", "RTRIM(TRAILING  ,s)"},
      {"EXTRACT(YEAR FROM d)", "EXTRACTYEAR(d)", "EXTRACT(YEAR,d)"},
      {"extract(dayofweek, d)", "EXTRACTDAYOFWEEK(d)", "extract(DAYOFWEEK,d)"},
      {"CAST(x AS VARCHAR(20))", "CAST(x,20)", "CAST(x,VARCHAR(-1))"},
      {"CAST(x, DECIMAL(10, 2))", "CAST(x,10,2)", "CAST(x,DECIMAL(0,0))"},
      {"ROUND(a TO 2)", "ROUND(a,2)", "ROUND(a,2)"},
      {"TRUNC(a)", "TRUNCATE(a)", "TRUNC(a)"},
      {"MOD(a, 2)", "MOD(a,2)", "MOD(a,2)"},
      {"POWER(2 TO 8)", "POWER(2,8)", "POWER(2,8)"},
      {"PI", "PI()", "PI()"},
      {"PI()", "PI()", "PI()"},
      {"RAND", "RAND()", "RAND()"},
      {"RAND(RANGE 10)", "RAND(10)", "RAND(10)"},
      {"CURRENT_DATE()", "CURDATE()", "CURRENT_DATE()"},
      {"IF(a > 1 THEN 'x' ELSE 'y')", "IF(GT(a,1),'x','y')", "IF(a > 1,'x','y')"},
      {"IF(a LIKE 'x', 1, 2)", "IF(LIKE(a,'x'),1,2)", "IF(a LIKE 'x',1,2)", "", kNone},
      {"IFNULL(a, 0, 1)", "IFNULL(a,0,1)", "IFNULL(a,0,1)"},
      {"NULLIF(a, 0)", "NULLIF(a,0)", "NULLIF(a,0)"},
      {"COALESCE(a, b, 1)", "COALESCE(a,b,1)", "COALESCE(a,b,1)"},
      {"TEXTSEARCH('x' IN Notes)", "TEXTSEARCH('x',Notes)", "TEXTSEARCH('x',Notes)"},
      {"LASTAUTOINC('Sales')", "LASTAUTOINC('Sales')", "LASTAUTOINC('Sales')"},
      {"NetAmount(a, 2)", "CUSTOMFUNC(a,2)", "NetAmount(a,2)"},
      {"now()", "CUSTOMFUNC()", "now()"},
      {"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END", "CASE(CASEOPTION(EQ(x,1),EQ(x,2)),CASERESULT('a','b',NULL))",
       "CASE(CASE(x = 1,x = 2),CASE('a','b',NULL))"},
      {"CASE WHEN a > 1 THEN 2 ELSE 3 END", "CASE(CASEOPTION(GT(a,1)),CASERESULT(2,3))",
       "CASE(CASE(a > 1),CASE(2,3))"},
      // Comments and line breaks.
      {"a /* one */ =\r\n -- two\n  1", "EQ(a,1)", "a = 1"},
  };
  for (const TreeRow& row : rows) {
    // Adds the row's text to any failure below, since all rows share the same assertion lines.
    SCOPED_TRACE(row.text);
    const Outcome out = Parse(row.text, row.options);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.dump, row.dump);
    EXPECT_EQ(out.sql, row.sql);
    EXPECT_EQ(out.rest, row.rest);
  }
}

TEST(ExprParser, NodesCarryTypesPositionsAndLiterals) {
  FakeEngine engine;
  TScopedEngineServices scope(engine);
  TZODAVEExprParser parser(nullptr);
  parser.SetExpression("LEFT(s, 3) = 'x' AND\n  CAST(y AS INT IDENTITY) > NetAmount(1, 2)", 4, 7);
  parser.NextToken();
  TZODAVEExprTreeHolder tree(parser.ParseExpression1(kExprParserSql));
  ASSERT_EQ(DumpTree(tree.get()), "AND(EQ(LEFT(s,3),'x'),GT(CAST(y),CUSTOMFUNC(1,2)))");
  const TZODAVEExprToken* left = tree->LeftExpToken()->LeftExpToken();
  EXPECT_EQ(left->TokenOperator(), TZODAVEExprOperator::eoLEFT);  // A built-in name before a custom function.
  EXPECT_EQ(left->DataType(), 1);
  EXPECT_EQ(left->Line(), 4);
  EXPECT_EQ(left->Column(), 7);
  EXPECT_EQ(tree->Line(), 4);
  EXPECT_EQ(tree->Column(), 24);
  EXPECT_EQ(tree->DataType(), 4);
  const TZODAVEExprToken* cast = tree->RightExpToken()->LeftExpToken();
  EXPECT_EQ(cast->DataType(), 6);
  EXPECT_EQ(cast->SubType(), 29);
  EXPECT_EQ(cast->Line(), 5);
  EXPECT_EQ(cast->Column(), 3);
  const TZODAVEExprToken* custom = tree->RightExpToken()->RightExpToken();
  // Type and subtype come from the definition registered in FakeEngine.
  EXPECT_EQ(custom->DataType(), 7);
  EXPECT_EQ(custom->SubType(), 21);
  EXPECT_EQ(custom->DataSize(), 8);
  // The rightmost token is the call node itself; the search does not go down into its arguments.
  EXPECT_EQ(FindRightmostToken(tree.get()), custom);
  const TZODAVEExprToken* x = tree->LeftExpToken()->RightExpToken();
  // One more than the single character of the constant. The literal checked next keeps its quotes.
  EXPECT_EQ(x->DataSize(), 2);
  EXPECT_EQ(x->TokenLiteral(), "'x'");

  TZODAVEExprToken column;
  parser.SetExpression("VARCHAR(30) NOT NULL", 1, 1);
  parser.NextToken();
  ASSERT_TRUE(parser.ParseDataTypeExpression(column, kExprParserSql, /*ignore_missing=*/false));
  // Slot 0 is where CAST keeps the value being converted, as in CAST(x,20). A data type parsed on
  // its own leaves that slot null, so the length is at index 1 in both cases.
  EXPECT_EQ(column.ArgumentCount(), 2);
  EXPECT_EQ(column.GetArgumentExpToken(0), nullptr);
  EXPECT_EQ(DumpTree(column.GetArgumentExpToken(1)), "30");
  // No tree holder owns this node, so the test frees it by hand.
  TZODAVEExprToken* length = column.GetArgumentExpToken(1);
  FreeExpressionTree(length);
  EXPECT_TRUE(parser.CheckTokenSymbol("NOT"));
  // With ignore_missing set, a token that names no type gives false instead of an error and is not
  // consumed, so the caller can go on to parse NOT NULL.
  EXPECT_FALSE(parser.ParseDataTypeExpression(column, kExprParserSql, /*ignore_missing=*/true));
  EXPECT_TRUE(parser.CheckTokenSymbol("NOT"));
  // The lookup ignores case. UPPER is a known function but no aggregate, so it maps to
  // eoNOTDEFINED.
  EXPECT_EQ(TZODAVEExprParser::AggregateNameToOperator("stddev"), TZODAVEExprOperator::eoSTDDEV);
  EXPECT_EQ(TZODAVEExprParser::AggregateNameToOperator("UPPER"), TZODAVEExprOperator::eoNOTDEFINED);
}

struct OptionRow {
  const char* text;
  TZODAVEParseOptions options;
  std::string error;  // Empty: parses.
};

// Each message names the token at which the construct is refused: "." for t.x, SELECT for a
// sub-select, and both words for NOT IN. The star has rules of its own: COUNT accepts it but SUM
// does not, t.* needs more than the table qualifier option, and a star cannot be an operand of
// "+". The two spaces before "in" belong to the expected text.
TEST(ExprParser, OptionsAdmitOrRefuseConstructs) {
  const OptionRow rows[] = {
      {"x IN (1,2)", kFilter, ""},
      {"x LIKE 'a%'", kFilter, ""},
      {"t.x", kFilter, "Invalid expression . found  in filter expression"},
      {"?", kFilter, "Invalid expression ? found  in filter expression"},
      {"SUM(x)", kFilter, "Invalid expression SUM found  in filter expression"},
      {"x IN (SELECT y FROM t)", kFilter, "Invalid expression SELECT found  in filter expression"},
      {"COUNT(*)", kFilter, "Invalid expression COUNT found  in filter expression"},
      {"COUNT(*)", kAggregates, ""},
      {"SUM(*)", kAggregates, "Invalid expression * found  in filter expression"},
      {"x LIKE 'a'", kNone, "Invalid expression LIKE found  in filter expression"},
      {"x NOT IN (1)", kNone, "Invalid expression NOT IN found  in filter expression"},
      {"x IS NULL", kNone, "Invalid expression IS found  in filter expression"},
      {"*", kFilter, "Invalid expression * found  in filter expression"},
      {"t.*", kFilter.With(Mod::pmAllowTableQualifier), "Invalid expression * found  in filter expression"},
      {"* + 1", kExprParserSql, "Invalid expression * + found  in filter expression"},
      {"a + *", kExprParserSql, "Invalid expression * found  in filter expression"},
      {"x IN (SELECT y FROM t)", kExprParserSql, "Invalid expression SELECT found  in filter expression"},  // No statement.
  };
  for (const OptionRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Parse(row.text, row.options).error, row.error);
  }
}

// Also used by the ParseFilter test, where an empty message marks a text that must parse.
struct ErrorRow {
  const char* text;
  std::string message;
  int32_t line;
  int32_t column;
};

TEST(ExprParser, ErrorsHaveTheirTextsLinesAndColumns) {
  const ErrorRow rows[] = {
      {"a | b", "Expected | but instead found b in filter expression", 1, 5},
      {"LENGTH x", "Expected ( but instead found x in filter expression", 1, 8},
      {"LENGTH", "Missing ( in filter expression", 1, 7},
      {"#256", "Expected character constant but instead found #256 in filter expression", 1, 1},
      {"#", "Expected character constant but instead found # in filter expression", 1, 1},
      {"1.2.3", "Expected numeric expression but instead found 1.2.3 in filter expression", 1, 1},
      {"1e", "Expected numeric expression but instead found 1e in filter expression", 1, 1},
      {"(a", "Missing ) in filter expression", 1, 3},
      {"a =\n", "Missing expression in filter expression", 2, 1},
      {"- -3", "Expected expression but instead found - in filter expression", 1, 3},
      {"x BETWEEN 1 5", "Expected AND but instead found 5 in filter expression", 1, 13},
      {"x IS 5", "Expected NULL or NOT but instead found 5 in filter expression", 1, 6},
      {"x IS NOT 5", "Expected NULL but instead found 5 in filter expression", 1, 10},
      {"x NOT 5", "Expected expression but instead found 5 in filter expression", 1, 7},
      {"CASE x 1", "Expected WHEN but instead found 1 in filter expression", 1, 8},
      {"CASE WHEN a THEN 1 ELSE 2", "Missing END in filter expression", 1, 26},
      {"CASE WHEN a 1", "Expected THEN but instead found 1 in filter expression", 1, 13},
      {"LEFT(s 3)", "Expected FOR or , but instead found 3 in filter expression", 1, 8},
      {"TRIM(s)", "Expected LEADING, TRAILING, or BOTH but instead found s in filter expression", 1, 6},
      {"EXTRACT(CENTURY FROM d)",
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND but instead found "
       "CENTURY in filter expression",
       1, 9},
      {"NULLIF(a b)", "Expected , but instead found b in filter expression", 1, 10},
      {"MOD(a 2)", "Expected , but instead found 2 in filter expression", 1, 7},
      {"CAST(x AS NUMBER)", "Expected SQL data type but instead found NUMBER in filter expression", 1, 11},
      {"CAST(x AS CHAR)", "Expected ( but instead found ) in filter expression", 1, 15},
      {"CAST(x AS CHAR", "Missing ( in filter expression", 1, 15},
      {"CAST(x AS DECIMAL(10))", "Expected , but instead found ) in filter expression", 1, 21},
      {"NetAmount(1)", "Expected , but instead found ) in filter expression", 1, 12},
      {"x.", "Invalid expression . found  in filter expression", 1, 2},
      {"\n  a = 'bc", "Expected ' but instead found 'b in filter expression", 2, 7},
      {"a = 'b", "Expected ' but instead found ' in filter expression", 1, 5},
      {"IF(a THEN 1)", "Expected ELSE or , but instead found ) in filter expression", 1, 12},
  };
  for (const ErrorRow& row : rows) {
    SCOPED_TRACE(row.text);
    const Outcome out = Parse(row.text, kFilter);
    EXPECT_EQ(out.error, row.message);
    EXPECT_EQ(out.line, row.line);
    EXPECT_EQ(out.column, row.column);
    // Parse never sets an error code, so this is the code the parser starts with.
    EXPECT_EQ(out.code, kFilterParseErrorCode);
  }
}

TEST(ExprParser, AnErrorOnTheTokenAfterAPrimaryLeavesNoNodes) {
  // The leak checker at exit finds any node left behind.
  const char* texts[] = {"* 'x", "? 'x", "TRUE 'x", "NULL 'x", "#65 'x", "'a' 'x", "5 'x", "[n] 'x", "PI 'x"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Parse(text, kExprParserSql).error, "Expected ' but instead found ' in filter expression");
  }
}

// ParseFilter loads the first token itself and insists that nothing but comments follows the
// expression. Thus "a = b = c", which ParseExpression1 leaves half read, is refused here at column
// 7, its second "=".
TEST(ExprParser, FilterTextIsReadToItsEnd) {
  const ErrorRow rows[] = {
      {"a = 1 b", "Invalid expression b found  in filter expression", 1, 7},
      {"a = b = c", "Invalid expression = found  in filter expression", 1, 7},
      {"(a = 1) )", "Invalid expression ) found  in filter expression", 1, 9},
      {"", "Missing expression in filter expression", 1, 1},
      {"a = 1 -- trailing comment", "", 0, 0},
  };
  for (const ErrorRow& row : rows) {
    SCOPED_TRACE(row.text);
    // A new parser for each row, with neither a statement nor an error context set.
    TZODAVEExprParser parser(nullptr);
    try {
      TZODAVEExprTreeHolder tree(parser.ParseFilter(row.text, "Sales"));
      // Reached only if nothing was raised, so a row that expects an error fails here. The one row
      // meant to parse is a = 1 with a trailing comment, hence the fixed dump below.
      EXPECT_EQ(row.message, "");
      EXPECT_EQ(DumpTree(tree.get()), "EQ(a,1)");
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), 10051);
      EXPECT_EQ(e.ErrorMessage(), row.message);
      EXPECT_EQ(e.ErrorTableName(), "Sales");
      EXPECT_EQ(e.ErrorLine(), row.line);
      EXPECT_EQ(e.ErrorColumn(), row.column);
    }
  }
}

// Nesting has to end in an ordinary engine error before the recursion uses up the stack. The test
// fixes no exact limit: 150 parentheses must pass and 100000 must fail.
TEST(ExprParser, DeepNestingIsRefusedNotOverflowed) {
  const std::string ok = std::string(150, '(') + "a" + std::string(150, ')');
  EXPECT_EQ(Parse(ok, kFilter).error, "");
  const std::string deep = std::string(100000, '(') + "a" + std::string(100000, ')');
  EXPECT_EQ(Parse(deep, kFilter).error, "Invalid expression ( found  in filter expression");
  // Nested calls are tried as well as parentheses, so that both ways of recursing are limited. The
  // message names the function at which parsing gave up.
  const std::string calls = [] {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "ABS(";
    return text + "1" + std::string(5000, ')');
  }();
  EXPECT_EQ(Parse(calls, kFilter).error, "Invalid expression ABS found  in filter expression");
}

// This cap concerns the height of the finished tree, which a long chain reaches without a single
// parenthesis.
TEST(ExprParser, FilterTreesDeeperThanTheCapAreRefused) {
  // Joins the given number of comparisons with OR. As OR groups to the left, each further term
  // puts one more level on top: one term has depth 2, and n terms have depth n + 1.
  const auto chain = [](int terms) {
    std::string text = "a = 0";
    for (int i = 1; i < terms; ++i) text += " OR a = " + std::to_string(i);
    return text;
  };
  TZODAVEExprParser parser(nullptr);
  // One term fewer than the cap therefore gives a tree of exactly the permitted depth.
  TZODAVEExprTreeHolder fits(parser.ParseFilter(chain(kMaxExprTreeDepth - 1), "Sales"));
  EXPECT_EQ(ExpressionTreeDepth(fits.get()), kMaxExprTreeDepth);
  try {
    TZODAVEExprTreeHolder deep(parser.ParseFilter(chain(2000), "Sales"));
    ADD_FAILURE() << "no error";
  } catch (const EZODAVEEngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Invalid expression OR found  in filter expression");
    // The error points at the last OR, which is the root of the tree. It follows the first 1999
    // terms and one space, so its column is their length plus 2.
    EXPECT_EQ(e.ErrorColumn(), static_cast<int32_t>(chain(1999).size()) + 2);
  }
}

TEST(ExprParser, ParametersAndSubSelectsGoToTheStatement) {
  FakeEngine engine;
  TScopedEngineServices scope(engine);
  FakeStatement statement;
  TZODAVEExprParser parser(&statement);
  statement.parser = &parser;
  FakeQuery query(parser);
  // The context is what nodes record as their source object, and what a sub-select receives as its
  // calling query.
  parser.SetObjectContext(&query);
  parser.SetErrorCode(11949);
  parser.SetErrorContext("SQL statement");
  parser.SetExpression("a = ? AND x NOT IN (SELECT y FROM t WHERE (z > 1)) OR b < ?", 1, 1);
  parser.NextToken();
  TZODAVEExprTreeHolder tree(parser.ParseExpression1(kExprParserSql));
  ASSERT_EQ(DumpTree(tree.get()), "OR(AND(EQ(a,?),NOTSUBIN(x,SELECT{SELECT y FROM t WHERE (z > 1)})),LT(b,?))");
  EXPECT_EQ(ExpressionToSQLText(tree.get()), "a = ? AND x NOT IN SELECT y FROM t WHERE (z > 1) OR b < ?");
  ASSERT_EQ(statement.parameters.Count(), 2);
  // Parameters are listed in the order of their "?" in the text, and the list holds the very nodes
  // of the tree, hence the comparison by address.
  EXPECT_EQ(statement.parameters[0], tree->LeftExpToken()->LeftExpToken()->RightExpToken());
  EXPECT_EQ(statement.parameters[1], tree->RightExpToken()->RightExpToken());
  ASSERT_EQ(query.sub_queries.size(), 1u);
  // The cast is valid because FakeStatement creates no other kind of query manager.
  auto* sub = static_cast<FakeQuery*>(query.sub_queries[0].get());
  // Argument 0 of the NOT IN node is x; argument 1 stands for the whole sub-select.
  const TZODAVEExprToken* select = tree->LeftExpToken()->RightExpToken()->GetArgumentExpToken(1);
  EXPECT_EQ(select->SourceObject(), sub);
  EXPECT_EQ(select->TokenType(), TZODAVEExprTokenType::etFIELD);
  EXPECT_EQ(sub->parent, &query);
  // While the sub-select is parsed it is its own context, so its nodes would belong to it. The
  // outer query must be back afterwards, which is checked below.
  EXPECT_EQ(sub->context_while_parsing, sub);
  EXPECT_TRUE(sub->want_live_result);
  EXPECT_EQ(sub->sub_select_type, TZODAVESubSelectType::stSubSelect);
  EXPECT_EQ(parser.ObjectContext(), &query);
  EXPECT_EQ(tree->SourceObject(), &query);

  // A failing sub-select restores the context; its query manager stays registered.
  parser.SetExpression("x IN (SELECT FAIL)", 1, 1);
  parser.NextToken();
  EXPECT_THROW(parser.ParseExpression1(kExprParserSql), EZODAVEEngineError);
  EXPECT_EQ(parser.ObjectContext(), &query);
  // The count rises from 1 to 2 although the parse failed, so the sub-query is handed to its owner
  // before its statement is parsed.
  EXPECT_EQ(query.sub_queries.size(), 2u);
}

}  // namespace
}  // namespace orvelle::db
