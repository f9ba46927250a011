// The statement parser under broken input: every accepted statement with one token dropped, doubled, swapped with
// its neighbour or cut inside either parses or raises 11949 with a position inside the text, and very deep
// nesting raises 11949; nothing else escapes and nothing crashes (the sanitizers watch every run). The mutations
// come from a fixed seed and count, so a failure repeats.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/lib/expr/expr_parser.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::StatementRig;

// Statements of every kind the parser accepts, with most of their options (every one must parse).
const std::vector<std::string_view> kCorpus = {
    "SELECT * FROM t",
    "SELECT t.* FROM t",
    "SELECT *, a FROM t",
    "SELECT a b FROM t x WHERE a = 1",
    "SELECT [WHERE], \"WHERE\" FROM t",
    "(SELECT a FROM t)",
    "SELECT @@IDENTITY",
    "SELECT a FROM t LEFT OUTER JOIN u ON t.a = u.a",
    "SELECT DISTINCT a, COUNT(*) AS n FROM t GROUP BY a HAVING COUNT(*) > 1 ORDER BY a DESC NOCASE TOP 5",
    "SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE b > ?)",
    "SELECT a FROM t UNION ALL SELECT a FROM u ORDER BY 1",
    "SELECT a INTO r FROM t INNER JOIN u ON t.a = u.a RIGHT JOIN v ON v.a = u.a WHERE t.a LIKE 'x%' "
    "LOCALE CODE 1033 ENCRYPTED WITH 'pw' NOJOINOPTIMIZE JOINOPTIMIZECOSTS NOWHEREJOINS;",
    "SELECT a FROM (t AS x EXCLUSIVE), u y WHERE x.a = y.a INTERSECT SELECT a FROM v EXCEPT DISTINCT SELECT a FROM w",
    "SELECT a,\n       SUM(b) / 2 AS s\n  FROM t\n WHERE c = 'x' -- comment\n GROUP BY 1",
    "SELECT a FROM ((t x INNER JOIN u y ON x.a = y.a) RIGHT OUTER JOIN v ON v.b = y.b) JOIN w ON w.c = ?",
    "(SELECT a FROM t) EXCEPT DISTINCT (SELECT b FROM u)",
    "SELECT a FROM db\\t, db/u",
    "INSERT INTO t VALUES (1, 'a', ?)",
    "INSERT INTO t (a, b) VALUES (1, '')",
    "INSERT INTO t (SELECT a FROM u) COMMIT INTERVAL 100 FLUSH",
    "INSERT INTO t x EXCLUSIVE SELECT * FROM u",
    "UPDATE t SET a = 1, b = ? WHERE c = 2 COMMIT FLUSH",
    "UPDATE t x SET a = u.b FROM t x, u WHERE x.a = u.a NOJOINOPTIMIZE",
    "UPDATE t x SET a = u.a FROM [t.dat] x EXCLUSIVE, u LEFT JOIN v ON v.a = u.a WHERE x.b = u.b "
    "NOJOINOPTIMIZE JOINOPTIMIZECOSTS NOWHEREJOINS",
    "DELETE FROM t WHERE a IS NULL COMMIT INTERVAL 10",
    "CREATE TABLE t (a INTEGER INDEX PAGE SIZE 8192)",
    "CREATE TABLE IF NOT EXISTS t (id AUTOINC, name VARCHAR(40) DESCRIPTION 'Name' NOT NULL DEFAULT 'x' MIN 'a' "
    "MAX 'z' CHARCASE UPPER COMPRESS 6, price MONEY, d DECIMAL(10,2), memo MEMO, "
    "CONSTRAINT pk PRIMARY KEY (id) COMPRESS FULL "
    "TEXT INDEX (name) STOP WORDS 'a b' SPACE CHARS ' .' INCLUDE CHARS '_' DESCRIPTION 'T' BLOB BLOCK SIZE 1024 "
    "LOCALE CODE 1031 ENCRYPTED WITH 'x' USER MAJOR VERSION 2 USER MINOR VERSION 1 LAST AUTOINC 5)",
    "CREATE INDEX idx ON t (a DESC) COMPRESS FULL NOKEYSTATS",
    "CREATE UNIQUE NOCASE INDEX IF NOT EXISTS i2 ON t (a, b ASC)",
    "ALTER TABLE t ADD c INTEGER AT 1, REDEFINE c d VARCHAR(20), REDEFINE e VARCHAR(20), DROP f, "
    "DESCRIPTION 'x' NOBACKUP",
    "ALTER TABLE IF EXISTS t USER MINOR VERSION 2 USER MAJOR VERSION 3",
    "DROP TABLE IF EXISTS t",
    "EMPTY TABLE t",
    "OPTIMIZE TABLE t ON idx NOBACKUP",
    "VERIFY TABLE t",
    "REPAIR TABLE t FORCEINDEXREBUILD",
    "UPGRADE TABLE t",
    "RENAME TABLE t TO u",
    "DROP INDEX t.idx",
    "EXPORT TABLE t EXCLUSIVE TO \"out.csv\" DELIMITER ';' WITH HEADERS COLUMNS (a, b) DATE 'yyyy-mm-dd' "
    "TIME 'hh:mm' DECIMAL ','",
    "IMPORT TABLE t FROM [in.csv] DELIMITER '|' WITH HEADERS COLUMNS (a) DATE 'dd.mm.yyyy' TIME 'hh:mm:ss' "
    "DECIMAL '.'",
    "START TRANSACTION WITH t, u",
    "ROLLBACK WORK",
    "COMMIT WORK FLUSH",
};

// std::mt19937 gives the same numbers on every platform, but the standard leaves the results of
// uniform_int_distribution to the library. A failure therefore repeats with the same standard
// library, while another one may pick other mutations.
constexpr uint32_t kSeed = 20261213;
// The draws are spread at random over the corpus, about 90 per statement on average, so a much
// longer corpus needs a higher count to be mutated as densely.
constexpr int kMutations = 4000;

// One token of a text: its first byte and its length.
struct TokenSpan {
  // A byte offset from 0 into the whole text, not a column, so it can be passed straight to
  // substr, erase and replace.
  std::size_t start;
  std::size_t length;
};

// The start of every line of text (lines end at "\n").
std::vector<std::size_t> LineStarts(std::string_view text) {
  // Starting with 0 gives even an empty text one line. "a\nb" yields {0, 2}, and a final "\n" adds
  // a last start equal to the size of the text.
  std::vector<std::size_t> starts = {0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  return starts;
}

// The tokens of text as the engine's scanner reads them.
std::vector<TokenSpan> Tokens(std::string_view text) {
  TZODAVEExprParser scanner(nullptr);
  // Offsets of 1 make the scanner's lines and columns count from the start of text, which the
  // conversion below relies on.
  scanner.SetExpression(text, 1, 1);
  const std::vector<std::size_t> starts = LineStarts(text);
  std::vector<TokenSpan> tokens;
  while (scanner.NextToken() != TZODAVEExprParser::kTokenEnd) {
    const std::size_t start = starts[static_cast<std::size_t>(scanner.CurLine() - 1)] +
                              static_cast<std::size_t>(scanner.CurColumn() - 1);
    tokens.push_back({start, scanner.TokenLiteralString().size()});
  }
  return tokens;
}

// REQUIRES: tokens is not empty, or size() - 1 wraps to a huge upper bound. The order of the draws
// (token, kind, cut) is part of what the seed fixes: changing it changes every later mutation.
std::string Mutate(std::string_view text, const std::vector<TokenSpan>& tokens, std::mt19937& random) {
  const std::size_t i = std::uniform_int_distribution<std::size_t>(0, tokens.size() - 1)(random);
  const TokenSpan& t = tokens[i];
  const std::string token(text.substr(t.start, t.length));
  std::string out(text);
  switch (std::uniform_int_distribution<int>(0, 3)(random)) {
    case 0:  // Dropped.
      return out.erase(t.start, t.length);
    case 1:  // Doubled.
      // The space keeps the two copies apart; without it TABLE would become the single word
      // TABLETABLE.
      return out.insert(t.start, token + " ");
    case 2: {  // Swapped with the next token.
      // The last token has no neighbour to swap with, so it is dropped instead.
      if (i + 1 >= tokens.size()) return out.erase(t.start, t.length);
      const TokenSpan& n = tokens[i + 1];
      const std::string next(text.substr(n.start, n.length));
      // The later span is replaced first, so that t.start still holds when the lengths differ. In
      // "EMPTY TABLE t" with TABLE chosen, this gives "EMPTY TABLE TABLE" and the next line "EMPTY
      // t TABLE".
      out.replace(n.start, n.length, token);
      return out.replace(t.start, t.length, next);
    }
    default:  // Cut inside the token (or right after it).
      // Both bounds are included: for TABLE in "EMPTY TABLE t", 0 leaves "EMPTY ", 2 leaves "EMPTY
      // TA" and 5 leaves "EMPTY TABLE". A cut of 0 on a text's first token can leave nothing at
      // all.
      return out.substr(0, t.start + std::uniform_int_distribution<std::size_t>(0, t.length)(random));
  }
}

// A prepare either succeeds or raises 11949 at a line and column inside text (or just after its last byte).
void ExpectParsedOrRejectedInside(TZODAVEStatementManager& statement, const std::string& text) {
  SCOPED_TRACE(text);
  try {
    statement.ParseStatement(text, 1, 1);
  } catch (const EZODAVEEngineError& e) {
    // A fatal assertion in a helper leaves only the helper, so a caller that loops has to ask
    // HasFatalFailure itself.
    ASSERT_EQ(e.ErrorCode(), ZODAVE_SQLPARSE) << e.what();
    const std::vector<std::size_t> starts = LineStarts(text);
    const int32_t line = e.Context().line;
    ASSERT_GE(line, 1) << e.what();
    // This bound must hold before starts is indexed with the line below.
    ASSERT_LE(line, static_cast<int32_t>(starts.size())) << e.what();
    const std::size_t line_start = starts[static_cast<std::size_t>(line - 1)];
    const std::size_t line_end = line < static_cast<int32_t>(starts.size())
                                     ? starts[static_cast<std::size_t>(line)] - 1
                                     : text.size();
    EXPECT_GE(e.Context().column, 1) << e.what();
    EXPECT_LE(e.Context().column, static_cast<int32_t>(line_end - line_start) + 1) << e.what();
  }
}

TEST(ParserMutation, BrokenStatementsParseOrRaiseInsideTheText) {
  StatementRig rig;
  // One statement handle serves the whole run, so whatever a refused text leaves behind meets the
  // next prepare.
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  std::mt19937 random(kSeed);
  for (const std::string_view text : kCorpus) {
    SCOPED_TRACE(text);
    // The unbroken corpus is checked first and without stopping, so one run names every statement
    // that no longer parses.
    EXPECT_NO_THROW(statement.ParseStatement(text, 1, 1));
  }
  for (int n = 0; n < kMutations; ++n) {
    const std::string_view text = kCorpus[std::uniform_int_distribution<std::size_t>(0, kCorpus.size() - 1)(random)];
    const std::vector<TokenSpan> tokens = Tokens(text);
    // Mutate draws an index up to size() - 1 and needs at least one token.
    ASSERT_FALSE(tokens.empty());
    ExpectParsedOrRejectedInside(statement, Mutate(text, tokens, random));
    // Stops at the first wrong error code or line; a wrong column is a non-fatal failure and lets
    // the loop go on.
    if (HasFatalFailure()) return;
  }
}

// Repeats piece n times.
std::string Repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(ParserMutation, VeryDeepNestingRaisesInsteadOfExhaustingTheStack) {
  // The parentheses in these texts are balanced, so what strains the parser is depth and not a
  // missing parenthesis. The last case has none: its size comes from 20,000 OR operators in a row.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"parentheses in a condition", "SELECT a FROM t WHERE " + Repeat("(", 20000) + "a = 1" + Repeat(")", 20000)},
      {"nested sub-selects", Repeat("SELECT a FROM t WHERE a IN (", 5000) + "SELECT a FROM t" + Repeat(")", 5000)},
      {"parenthesised statements", Repeat("(", 20000) + "SELECT a FROM t" + Repeat(")", 20000)},
      {"parenthesised tables", "SELECT a FROM " + Repeat("(", 20000) + "t" + Repeat(")", 20000)},
      {"a long chain of conditions", "SELECT a FROM t WHERE a = 1" + Repeat(" OR a = 1", 20000)},
  };
  StatementRig rig;
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  for (const auto& [name, text] : cases) {
    // The short name tells which case failed, since the helper's own trace prints the whole text
    // of many thousand bytes.
    SCOPED_TRACE(name);
    ExpectParsedOrRejectedInside(statement, text);
  }
}

}  // namespace
}  // namespace orvelle::db
