// The import tokenizer: token kinds, texts and positions of the cases that matter, its errors with their exact
// messages, lines and columns, and records split as Python's csv module splits them.
#include "db/lib/text/import_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/lib/base/engine_error.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

// Checks the import tokenizer by comparing token lists, single token checks, raised errors and
// joined records with expected values. PrepareImport gives a parser its delimiter, error context
// and text; Tokens and Records then call NextToken until kTokenEnd. The parser leaves line
// counting to its caller, so the reading loops call IncLine after each line feed token, and the
// expected positions depend on that. The error code below is an input: it is handed to the parser
// and must come back in the exception. The last test takes its expected records from Python's csv
// module.
constexpr uint16_t kImportErrorCode = 11309;

void PrepareImport(TZODAVEImportParser& parser, std::string_view text, char delimiter = ',') {
  // A fatal assertion needs a void function and leaves only this helper: the calling test would go
  // on with a parser that has no text.
  ASSERT_TRUE(parser.SetFieldDelimiter(delimiter));
  parser.SetErrorCode(kImportErrorCode);
  parser.SetErrorContext("import data");
  parser.SetErrorDBName("Shop");
  parser.SetErrorTableName("Orders");
  parser.SetExpression(text);
}

// For a delimiter token, kind is the delimiter byte itself, such as ',' or ';'. Line and column
// are 1-based and give the start of the token, which for a quoted value is its opening quote. The
// defaulted comparison lets whole vectors be compared at once.
struct Token {
  uint8_t kind;
  std::string text;
  int32_t line;
  int32_t column;
  bool operator==(const Token&) const = default;
};

// GoogleTest finds this operator through the namespace of Token and uses it in failure messages.
// The kind is converted to int because a uint8_t would be printed as a character.
std::ostream& operator<<(std::ostream& out, const Token& t) {
  return out << "{" << int{t.kind} << ", \"" << t.text << "\", " << t.line << ":" << t.column << "}";
}

// Every token up to the end, as the import reads them: IncLine after each LF.
std::vector<Token> Tokens(std::string_view text, char delimiter) {
  TZODAVEImportParser parser(nullptr);
  PrepareImport(parser, text, delimiter);
  std::vector<Token> tokens;
  for (;;) {
    const uint8_t kind = parser.NextToken();
    // Recorded before the end test, so each expected list closes with a token of kind 0 and the
    // position where the text ends.
    tokens.push_back({kind, parser.TokenAsString(), parser.CurLine(), parser.CurColumn()});
    if (kind == kTokenEnd) break;
    // Called after the token is recorded: the line feed still belongs to the line it ends, and the
    // next token starts counting on the new one.
    if (kind == kTokenLineFeed) parser.IncLine();
  }
  return tokens;
}

TEST(ImportParser, TokenKindsTextsAndPositions) {
  struct Case {
    const char* name;
    std::string text;
    char delimiter;
    std::vector<Token> tokens;
  };
  // Columns count source bytes, not bytes of the resulting text. In the first case the space at
  // column 3 is skipped and the quoted value starts at 4; the value d"e takes six bytes from
  // column 11 to 16, so the carriage return stands at 17. The NUL case passes an explicit length,
  // since a string built from the plain literal would stop at the NUL itself.
  const Case cases[] = {
      {"quoted values and a line end",
       "a, 'b,c' ,\"d\"\"e\"\r\n",
       ',',
       {{1, "a", 1, 1},
        {',', ",", 1, 2},
        {3, "b,c", 1, 4},
        {',', ",", 1, 10},
        {4, "d\"e", 1, 11},
        {13, "\r", 1, 17},
        {10, "\n", 1, 18},
        {0, "", 2, 1}}},
      {"two delimiters in a row", "a,,b", ',', {{1, "a", 1, 1}, {',', ",", 1, 2}, {',', ",", 1, 3}, {1, "b", 1, 4}, {0, "", 1, 5}}},
      {"a bare value keeps its trailing spaces", "x   ,y", ',', {{1, "x   ", 1, 1}, {',', ",", 1, 5}, {1, "y", 1, 6}, {0, "", 1, 7}}},
      {"empty text", "", ',', {{0, "", 1, 1}}},
      {"other delimiter", "a;b,c", ';', {{1, "a", 1, 1}, {';', ";", 1, 2}, {1, "b,c", 1, 3}, {0, "", 1, 6}}},
      {"tabs belong to values", "\ta\t,b", ',', {{1, "\ta\t", 1, 1}, {',', ",", 1, 4}, {1, "b", 1, 5}, {0, "", 1, 6}}},
      {"tab delimiter", "a\t b", '\t', {{1, "a", 1, 1}, {'\t', "\t", 1, 2}, {1, "b", 1, 4}, {0, "", 1, 5}}},
      {"doubled quotes in a bare value", "ab''c\"\"d", ',', {{1, "ab'c\"d", 1, 1}, {0, "", 1, 9}}},
      {"doubled single quote", "'it''s'", ',', {{3, "it's", 1, 1}, {0, "", 1, 8}}},
      {"a NUL ends the text", std::string("a\0b", 3), ',', {{1, "a", 1, 1}, {0, "", 1, 2}}},
      {"lines and columns",
       "ab,cd\r\n  ef\n",
       ',',
       {{1, "ab", 1, 1},
        {',', ",", 1, 3},
        {1, "cd", 1, 4},
        {13, "\r", 1, 6},
        {10, "\n", 1, 7},
        {1, "ef", 2, 3},
        {10, "\n", 2, 5},
        {0, "", 3, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Tokens(c.text, c.delimiter), c.tokens);
  }
}

TEST(ImportParser, EndRepeatsAndSetExpressionStartsAgain) {
  TZODAVEImportParser parser(nullptr);
  PrepareImport(parser, "a\n");
  EXPECT_EQ(parser.NextToken(), kTokenValue);
  EXPECT_EQ(parser.NextToken(), kTokenLineFeed);
  parser.IncLine();
  EXPECT_EQ(parser.NextToken(), kTokenEnd);
  // Reading past the end is allowed and keeps returning kTokenEnd.
  EXPECT_EQ(parser.NextToken(), kTokenEnd);
  EXPECT_TRUE(parser.CheckToken('\0'));
  EXPECT_EQ(parser.CurLine(), 2);
  parser.SetExpression("b");
  EXPECT_EQ(parser.CurLine(), 1);
  // Until the first NextToken the current token reads as kTokenEnd, so a loop has to fetch a token
  // before it tests for the end.
  EXPECT_EQ(parser.Token(), kTokenEnd);
  EXPECT_EQ(parser.NextToken(), kTokenValue);
  EXPECT_EQ(parser.TokenLiteralString(), "b");
  // A text read in pieces goes on counting lines where the previous piece stopped.
  parser.SetExpression("c\nd", 41);
  EXPECT_EQ(parser.NextToken(), kTokenValue);
  EXPECT_EQ(parser.CurLine(), 41);
  EXPECT_EQ(parser.NextToken(), kTokenLineFeed);
  parser.IncLine();
  EXPECT_EQ(parser.NextToken(), kTokenValue);
  EXPECT_EQ(parser.CurLine(), 42);
  EXPECT_EQ(parser.CurColumn(), 1);
}

TEST(ImportParser, TokenChecks) {
  TZODAVEImportParser parser(nullptr);
  PrepareImport(parser, "Null,'null'\r");
  parser.NextToken();
  // A bare word answers to CheckTokenSymbol and a quoted one to CheckTokenString, both without
  // regard to case. This is how a bare Null is told apart from the quoted text 'null'.
  EXPECT_TRUE(parser.CheckTokenSymbol("NULL"));
  EXPECT_FALSE(parser.CheckTokenString("NULL"));
  parser.NextToken();
  EXPECT_TRUE(parser.CheckToken(','));
  parser.NextToken();
  EXPECT_FALSE(parser.CheckTokenSymbol("NULL"));
  EXPECT_TRUE(parser.CheckTokenString("NULL"));
  // The literal form keeps the quotes, whereas TokenAsString returns the value without them.
  EXPECT_EQ(parser.TokenLiteralString(), "'null'");
  parser.NextToken();
  EXPECT_TRUE(parser.CheckToken('\r'));
}

TEST(ImportParser, DelimiterMustBeOneDistinctAsciiByte) {
  struct Case {
    char delimiter;
    bool accepted;
  };
  // Bytes 1, 3 and 4 are refused because they equal the token kinds of bare, single-quoted and
  // double-quoted values; a delimiter token with such a kind could not be told from a value. NUL,
  // LF and CR clash with the end and line-end kinds in the same way.
  const Case cases[] = {{',', true}, {';', true}, {'\t', true}, {'|', true}, {'"', true},
                        {'\0', false}, {'\x01', false}, {'\x03', false}, {'\x04', false}, {'\n', false},
                        {'\r', false}, {'\xC3', false}, {'\xFF', false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{static_cast<unsigned char>(c.delimiter)});
    TZODAVEImportParser parser(nullptr);
    EXPECT_EQ(parser.SetFieldDelimiter(c.delimiter), c.accepted);
    // A refused delimiter leaves the default comma in place.
    EXPECT_EQ(parser.FieldDelimiter(), c.accepted ? c.delimiter : ',');
  }
}

// What a case does once its leading tokens are read. With kReadAll the tokenizer itself has to
// raise; the others call one of the parser's error methods at the current token.
enum class Action { kReadAll, kExpectedComma, kExpectedValue, kInvalidExpression, kInvalid };

TEST(ImportParser, ErrorsCarryCodeMessageLineAndColumn) {
  struct Case {
    const char* name;
    std::string text;
    int tokens_before;  // Tokens read before the action.
    Action action;
    std::string message;
    int32_t line;
    int32_t column;
  };
  const Case cases[] = {
      {"unterminated single quote", "'abc\r\n", 0, Action::kReadAll, "Expected ' but instead found 'ab in import data",
       1, 1},
      {"unterminated double quote on line 2", "x,\r\n  \"abc\r\n", 0, Action::kReadAll,
       "Expected \" but instead found \"ab in import data", 2, 3},
      // A line feed inside quotes ends the value before its closing quote, bare or not (the rule of this parser;
      // the table import's own description calls a bare LF no line end).
      {"a bare line feed inside double quotes", "x,\"a\nb\"\r\n", 0, Action::kReadAll,
       "Expected \" but instead found \" in import data", 1, 3},
      {"a bare line feed inside single quotes", "'a\nb'", 0, Action::kReadAll,
       "Expected ' but instead found ' in import data", 1, 1},
      {"a quote at the end", "a,'", 0, Action::kReadAll, "Expected ' but instead found  in import data", 1, 3},
      {"a quote before the end", "a,'x", 0, Action::kReadAll, "Expected ' but instead found ' in import data", 1, 3},
      {"expected delimiter at a line end", "a\r\n", 2, Action::kExpectedComma, "Missing , in import data", 1, 2},
      {"expected delimiter at a value", "'a' 'c'", 2, Action::kExpectedComma,
       "Expected , but instead found 'c' in import data", 1, 5},
      {"expected value at the end", "a", 2, Action::kExpectedValue, "Missing value in import data", 1, 2},
      {"expected value at a line end", "a,\r\n", 3, Action::kExpectedValue,
       "Expected value but instead found \r in import data", 1, 3},
      {"invalid expression", "1,12x", 3, Action::kInvalidExpression, "Invalid expression 12x found  in import data", 1,
       3},
      {"invalid condition", "1,2\n3", 5, Action::kInvalid, "Invalid number of fields in import data", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEImportParser parser(nullptr);
    PrepareImport(parser, c.text);
    try {
      for (int i = 0; i < c.tokens_before; ++i) {
        // Line feeds among the leading tokens must be counted too, or the reported line would stay
        // at 1.
        if (parser.NextToken() == kTokenLineFeed) parser.IncLine();
      }
      switch (c.action) {
        case Action::kReadAll:
          while (parser.NextToken() != kTokenEnd) {
            if (parser.Token() == kTokenLineFeed) parser.IncLine();
          }
          break;
        case Action::kExpectedComma:
          // There is no break because the call is expected to raise; if it returned, control would
          // run on into the next case.
          parser.ExpectedTokenError(',');
        case Action::kExpectedValue:
          parser.ExpectedExpressionError("value");
        case Action::kInvalidExpression:
          parser.InvalidExpressionError();
        case Action::kInvalid:
          parser.InvalidError("Invalid number of fields");
      }
      // Reached only when nothing was raised; without it such a case would pass unnoticed.
      ADD_FAILURE() << "no error raised";
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), kImportErrorCode);
      EXPECT_EQ(e.ErrorMessage(), c.message);
      EXPECT_EQ(e.ErrorLine(), c.line);
      EXPECT_EQ(e.ErrorColumn(), c.column);
      EXPECT_EQ(e.ErrorDatabaseName(), "Shop");
      EXPECT_EQ(e.ErrorTableName(), "Orders");
    }
  }
}

// Records as the import reads them: a value token fills the current field, a delimiter starts the next one, LF
// ends the record. Fields are joined with 0x1F and records end with LF, as the Python script prints them.
std::string Records(std::string_view text) {
  TZODAVEImportParser parser(nullptr);
  PrepareImport(parser, text);
  std::string out;
  // A record starts with one empty field, so a line without delimiters still has one field. The
  // flush below returns to this state.
  std::vector<std::string> fields(1);
  auto flush = [&] {
    for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "\x1F" : "") + fields[i];
    out += "\n";
    fields.assign(1, "");
  };
  for (;;) {
    const uint8_t kind = parser.NextToken();
    // Fields collected since the last line feed are dropped here, so the text has to end with a
    // line feed for its last record to appear.
    if (kind == kTokenEnd) break;
    if (kind == kTokenLineFeed) {
      flush();
      parser.IncLine();
    } else if (parser.CheckToken(parser.FieldDelimiter())) {
      // The new field stays empty unless a value follows, so ",,," gives four empty fields.
      fields.emplace_back();
    } else if (kind != kTokenCarriageReturn) {
      fields.back() = parser.TokenAsString();
    }
  }
  return out;
}

TEST(ImportParser, RecordsAgreeWithPythonCsv) {
  // Within the common ground: double quotes only, nothing after a closing quote but spaces and the delimiter, no
  // line breaks inside quotes, no doubled quotes in bare values, no empty lines.
  const std::string text =
      "1,Anna,\"Berlin, Mitte\",12.50\r\n"
      "2, Bob ,\"say \"\"hi\"\"\",\r\n"
      ",,,\r\n"
      "  \"\",x  y  ,\"\"\"\"\r\n"
      "3,\xC3\xA4\xC3\xB6\xC3\xBC,\"\xE2\x82\xAC 5\",\tz\r\n"
      "last,line,without,break";
  // skipinitialspace matches the tokenizer, which skips spaces before a value but keeps those
  // after a bare one: " Bob " becomes "Bob ". newline='' hands the line ends to the csv module
  // untranslated.
  const std::string expected = test_support::PythonOutput(
      "import csv, io, sys\n"
      "data = sys.stdin.buffer.read().decode('utf-8')\n"
      "for row in csv.reader(io.StringIO(data, newline=''), skipinitialspace=True):\n"
      "    sys.stdout.buffer.write(('\\x1f'.join(row) + '\\n').encode('utf-8'))\n",
      text);
  // Records needs the added line feed to write the last record, whereas Python returns that row
  // without one.
  EXPECT_EQ(Records(text + "\n"), expected);
}

}  // namespace
}  // namespace orvelle::db
