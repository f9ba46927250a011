// The scanner of the expression parser: token kinds and texts, comments, line and column positions, marks, and
// the error texts of unterminated strings, names and comments.
#include <gtest/gtest.h>

#include <string>

#include "db/lib/base/engine_error.h"
#include "db/lib/expr/expr_parser.h"
#include "db/lib/expr/expr_tree.h"

namespace orvelle::db {
namespace {

// Every token up to the end as kind:text@line:column, separated by blanks.
std::string Scan(std::string_view text, int32_t line_offset = 1, int32_t column_offset = 1) {
  // Each call uses a parser of its own, so no position or mark carries over from one row to the
  // next.
  TZODAVEExprParser parser(nullptr);
  parser.SetExpression(text, line_offset, column_offset);
  std::string out;
  while (parser.NextToken() != TZODAVEExprParser::kTokenEnd) {
    // The kind is printed as a number. A one-character symbol has its character code as its kind,
    // so the minus in "12-3" comes out as 45:-@1:3.
    out += (out.empty() ? "" : " ") + std::to_string(parser.Token()) + ":" + parser.TokenAsString() + "@" +
           std::to_string(parser.CurLine()) + ":" + std::to_string(parser.CurColumn());
  }
  EXPECT_EQ(parser.NextToken(), TZODAVEExprParser::kTokenEnd);  // The end repeats.
  return out;
}

// The whole dump is compared as one string, so a surplus, missing or misplaced token fails a row
// just as a wrong text does.
TEST(ExprLexer, TokenKindsTextsAndPositions) {
  struct Row {
    const char* name;
    std::string text;
    std::string tokens;
    int32_t line_offset = 1;
    int32_t column_offset = 1;
  };
  // In the expected strings kind 1 is a plain name, 2 a bracketed name, 3 a single-quoted string,
  // 4 a double-quoted name, 5 a # code, 6 plain digits and 7 a number with a dot or an exponent.
  // Columns count from the offset: after the six characters of _x1$!@ and a blank, the next name
  // starts at column 8.
  const Row rows[] = {
      {"empty text", "", ""},
      {"blanks only", " \t\r\n ", ""},
      {"line comment", "a--comment\nb", "1:a@1:1 1:b@2:1"},
      {"block comment over lines", "/* x\n y */ z", "1:z@2:7"},
      {"identifier characters", "_x1$!@ \xC3\x84rger", "1:_x1$!@@1:1 1:\xC3\x84rger@1:8"},
      {"doubled single quotes", "'it''s'", "3:it's@1:1"},
      {"four quotes in a row", "'a''''b'", "3:a''b@1:1"},
      {"bracketed name with quotes", "[a''b]", "2:a'b@1:1"},
      {"double-quoted name", "\"x\"\"y\"", "4:x\"y@1:1"},
      {"character code", "#65", "5:#65@1:1"},
      {"lone hash", "#", "5:#@1:1"},
      {"fraction", ".5", "7:.5@1:1"},
      {"trailing dot", "5.", "7:5.@1:1"},
      {"exponent without digits", "1e", "7:1e@1:1"},
      {"signed exponent", "1e+5", "7:1e+5@1:1"},
      {"two dots", "1.2.3", "7:1.2.3@1:1"},
      {"a second dot ends a fraction", ".5.6", "7:.5@1:1 7:.6@1:3"},
      {"minus after digits ends the number", "12-3", "6:12@1:1 45:-@1:3 6:3@1:4"},
      {"two minus signs start a comment", "5--3", "6:5@1:1"},
      {"separated signs", "5 - -3", "6:5@1:1 45:-@1:3 45:-@1:5 6:3@1:6"},
      {"symbols", "(a<>b)", "40:(@1:1 1:a@1:2 60:<@1:3 62:>@1:4 1:b@1:5 41:)@1:6"},
      {"CR LF, CR and LF each end a line", "a\r\nb\rc\nd", "1:a@1:1 1:b@2:1 1:c@3:1 1:d@4:1"},
      {"caller's offsets on the first line only", "x\n y", "1:x@3:10 1:y@4:2", 3, 10},
      {"text ends at its first NUL", std::string("a\0b", 3), "1:a@1:1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // With offsets 3 and 10, x is reported at 3:10, but y on the next line at 4:2, since the
    // column offset ends with the first line.
    EXPECT_EQ(Scan(row.text, row.line_offset, row.column_offset), row.tokens);
  }
}

// The row with the bytes C4 B0 holds a dotted capital I, which Unicode case rules relate to i. It
// must not match LIKE, because only ASCII letters are folded. Bracketed or quoted text does not
// match either, even with the same letters, so a column can be named like a keyword.
TEST(ExprLexer, KeywordsCompareInAsciiOnlyAndNamesAreNeverKeywords) {
  struct Row {
    const char* text;
    bool like;
  };
  const Row rows[] = {
      {"like", true}, {"LiKe", true}, {"[LIKE]", false}, {"\"LIKE\"", false}, {"L\xC4\xB0KE", false}, {"'like'", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    TZODAVEExprParser parser(nullptr);
    parser.SetExpression(row.text, 1, 1);
    // SetExpression only loads the text; the first NextToken makes a token current for the checks
    // to look at.
    parser.NextToken();
    EXPECT_EQ(parser.CheckTokenSymbol("LIKE"), row.like);
  }
  TZODAVEExprParser parser(nullptr);
  parser.SetExpression("'Abc' [x]", 1, 1);
  parser.NextToken();
  EXPECT_TRUE(parser.CheckTokenString("aBC"));
  EXPECT_TRUE(parser.TokenIsString());
  EXPECT_FALSE(parser.TokenIsSymbol());
  // The token's text comes without its quotes, while the literal form puts them back.
  EXPECT_EQ(parser.TokenLiteralString(), "'Abc'");
  parser.NextToken();
  // A bracketed name counts as a symbol here, although CheckTokenSymbol refuses to match it with a
  // keyword.
  EXPECT_TRUE(parser.TokenIsSymbol());
}

TEST(ExprLexer, MarksCutStatementExpressionAndNodeTexts) {
  TZODAVEExprParser parser(nullptr);
  TZODAVEExprToken context;
  parser.SetObjectContext(&context);
  parser.SetExpression("SELECT a +\r\n b FROM t", 5, 3);
  parser.NextToken();
  parser.MarkStatement();
  parser.NextToken();
  // Both marks are set while a is current, because a mark is taken at the current token.
  parser.MarkExpression();
  parser.MarkSaveToken();
  parser.NextToken();  // +
  parser.NextToken();  // b
  parser.NextToken();  // FROM
  // Both cuts end before the current token, FROM. The expression text turns the line break and the
  // blank after it into one blank, while the statement text keeps the source as written.
  EXPECT_EQ(parser.ExpressionAsString(), "a + b");
  EXPECT_EQ(parser.StatementAsString(), "SELECT a +\r\n b");
  TZODAVEExprTreeHolder node(parser.GetNewExpToken());
  // Unlike the two cuts above, the node's literal runs from the saved token through the current
  // one, so FROM is included.
  EXPECT_EQ(node->TokenLiteral(), "a +\r\n b FROM");
  EXPECT_EQ(node->Line(), 5);
  EXPECT_EQ(node->Column(), 10);  // The saved token keeps its own line's column offset.
  EXPECT_EQ(node->SourceObject(), &context);
  EXPECT_EQ(parser.CurLine(), 6);
  EXPECT_EQ(parser.CurColumn(), 4);
  EXPECT_EQ(parser.Expression(), "SELECT a +\r\n b FROM t");
}

TEST(ExprLexer, RestoredStatementMarkSurvivesANestedStatement) {
  TZODAVEExprParser parser(nullptr);
  parser.SetExpression("SELECT a FROM t WHERE a IN (SELECT b FROM u) ORDER BY a", 1, 1);
  parser.NextToken();
  parser.MarkStatement();
  // The parser holds one statement mark, which the nested MarkStatement overwrites, so the outer
  // value has to be kept by the caller.
  const std::size_t outer = parser.StatementMark();
  while (!parser.CheckToken('(')) parser.NextToken();
  // Steps past the parenthesis first, so that the nested mark falls on the inner SELECT.
  parser.NextToken();
  parser.MarkStatement();  // The nested statement marks its own start ...
  while (!parser.CheckToken(')')) parser.NextToken();
  EXPECT_EQ(parser.StatementAsString(), "SELECT b FROM u");
  // Moves on to ORDER, because the cut stops before the current token and would otherwise lose the
  // closing parenthesis.
  parser.NextToken();
  parser.RestoreStatementMark(outer);  // ... and the enclosing one puts its mark back.
  EXPECT_EQ(parser.StatementAsString(), "SELECT a FROM t WHERE a IN (SELECT b FROM u)");
  parser.RestoreStatementMark(10'000);  // A mark past the text is held at its end.
  EXPECT_EQ(parser.StatementAsString(), "");
}

TEST(ExprLexer, UnterminatedTextsRaiseWithLineAndColumn) {
  struct Row {
    const char* name;
    std::string text;
    int tokens_before;  // Tokens read without error first.
    std::string message;
    int32_t line;
    int32_t column;
  };
  // For strings and names the place is the opening quote or bracket, and the found text ends one
  // character before the last one read: 'abc gives 'ab. For a block comment both the place and the
  // found text start at the token read before it, as with x at column 11, or at the start of the
  // text when there is none.
  const Row rows[] = {
      {"string to the end", "'abc", 0, "Expected ' but instead found 'ab in filter expression", 1, 1},
      {"string to the line end", "x 'abc\ny'", 1, "Expected ' but instead found 'ab in filter expression", 1, 3},
      {"lone quote", "'", 0, "Expected ' but instead found  in filter expression", 1, 1},
      {"double-quoted name", "\"abc", 0, "Expected \" but instead found \"ab in filter expression", 1, 1},
      {"bracketed name", "  [abc\r", 0, "Expected ] but instead found [ab in filter expression", 1, 3},
      {"block comment", "/* one */ x /* two", 1, "Expected / but instead found x /* two in filter expression", 1,
       11},
      {"block comment at the start", "/* never closed", 0,
       "Expected / but instead found /* never closed in filter expression", 1, 1},
      // Lines crossed before the end of the text do not move the place: it stays at the current token's line.
      {"block comment over lines", "x /* one\n two", 1,
       "Expected / but instead found x /* one\n two in filter expression", 1, 1},
      {"block comment after a line break", " \r\n  /* C", 0,
       "Expected / but instead found  \r\n  /* C in filter expression", 1, 1},
      {"block comment on a later line", "a\nb /* c\n\n d", 2,
       "Expected / but instead found b /* c\n\n d in filter expression", 2, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TZODAVEExprParser parser(nullptr);
    parser.SetErrorContext("filter expression");
    parser.SetErrorTableName("Sales");
    parser.SetErrorDBName("Shop");
    parser.SetExpression(row.text, 1, 1);
    // These calls stand outside the try block, so an error raised too early fails the test instead
    // of passing for the expected one.
    for (int i = 0; i < row.tokens_before; ++i) parser.NextToken();
    try {
      parser.NextToken();
      ADD_FAILURE() << "no error";
    } catch (const EZODAVEEngineError& e) {
      // No error code was set on this parser, so this is the one it starts with.
      EXPECT_EQ(e.ErrorCode(), kFilterParseErrorCode);
      EXPECT_EQ(e.ErrorMessage(), row.message);
      EXPECT_EQ(e.ErrorLine(), row.line);
      EXPECT_EQ(e.ErrorColumn(), row.column);
      EXPECT_EQ(e.ErrorTableName(), "Sales");
      EXPECT_EQ(e.ErrorDatabaseName(), "Shop");
    }
  }
}

TEST(ExprLexer, ExpectedAndInvalidErrorsNameTheCurrentOrSavedToken) {
  struct Row {
    const char* name;
    void (*raise)(TZODAVEExprParser&);
    std::string message;
    int32_t line;
    int32_t column;
  };
  // The lambdas capture nothing, which lets them convert to the plain function pointer in Row.
  const Row rows[] = {
      {"expected token", [](TZODAVEExprParser& p) { p.ErrorIfNotSkipToken(')'); },
       "Expected ) but instead found y in SQL statement", 2, 3},
      {"expected words, current", [](TZODAVEExprParser& p) { p.ErrorIfNotSymbol("FROM"); },
       "Expected FROM but instead found y in SQL statement", 2, 3},
      {"expected words, saved", [](TZODAVEExprParser& p) { p.ExpectedExpressionError("AND", true); },
       "Expected AND but instead found x\n  y in SQL statement", 1, 4},
      {"invalid, saved", [](TZODAVEExprParser& p) { p.InvalidExpressionError(true); },
       "Invalid expression x\n  y found  in SQL statement", 1, 4},
      {"invalid, current", [](TZODAVEExprParser& p) { p.InvalidExpressionError(false); },
       "Invalid expression y found  in SQL statement", 2, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TZODAVEExprParser parser(nullptr);
    parser.SetErrorCode(11949);
    parser.SetErrorContext("SQL statement");
    parser.SetExpression("   x\n  y", 1, 1);
    parser.NextToken();
    parser.MarkSaveToken();
    // Now x at 1:4 is the saved token and y at 2:3 the current one. An error for the saved token
    // takes the place of x and quotes the text from x through y.
    parser.NextToken();
    try {
      row.raise(parser);
      ADD_FAILURE() << "no error";
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), 11949);
      EXPECT_EQ(e.ErrorMessage(), row.message);
      EXPECT_EQ(e.ErrorLine(), row.line);
      EXPECT_EQ(e.ErrorColumn(), row.column);
    }
  }
  TZODAVEExprParser parser(nullptr);
  parser.SetErrorContext("filter expression");
  parser.SetExpression("x", 1, 1);
  parser.NextToken();
  // Steps past x to the end of the text, where there is no found token to name and the message
  // takes its "Missing" form.
  parser.NextToken();
  EXPECT_THROW(parser.ErrorIfNotToken(')'), EZODAVEEngineError);
  try {
    parser.ExpectedExpressionError("expression", false);
  } catch (const EZODAVEEngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Missing expression in filter expression");
  }
}

}  // namespace
}  // namespace orvelle::db
