// Reading sqllogictest-format files: every record kind with its fields, conditions and which engine they let run a
// record, comments and blank lines between records, CR LF line ends, and the format problems (each with its line)
// after which reading goes on with the next record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/sqllogic/logic_records.h"

namespace orvelle::tools {
namespace {

// A record written out in one line, the tests' view of what was read.
std::string Describe(const LogicRecord& r) {
  // The names are indexed by the enum's numeric value, so both arrays must follow the order in
  // which LogicRecordKind and LogicSortMode declare their values. A value added or moved there
  // needs the same change here, or the text names the wrong kind or reads past the array.
  static constexpr const char* kKinds[] = {"statement ok", "statement error", "query", "hash-threshold", "halt"};
  static constexpr const char* kSorts[] = {"nosort", "rowsort", "valuesort"};
  std::string text = std::to_string(r.line) + " " + kKinds[static_cast<int>(r.kind)];
  for (const LogicCondition& c : r.conditions) text += std::string(c.only_if ? " onlyif " : " skipif ") + c.engine;
  if (r.kind == LogicRecordKind::kHashThreshold) text += " " + std::to_string(r.threshold);
  if (!r.expected_error.empty()) text += " error=" + r.expected_error;
  if (r.kind == LogicRecordKind::kQuery) {
    text += " types=" + r.types + " " + kSorts[static_cast<int>(r.sort_mode)];
    if (!r.label.empty()) text += " label=" + r.label;
  }
  // A sql_line of 0 stands for a record without SQL, such as halt, which then prints no "sql@"
  // part. The number is that of the first SQL line, so it pins the reader's line counting
  // separately from the record's own line.
  if (r.sql_line > 0) text += " sql@" + std::to_string(r.sql_line) + "=[" + r.sql + "]";
  // has_result is tested apart from the values: a query with no result section prints nothing
  // here, while one whose result is present but empty would still print " result=".
  if (r.has_result) {
    text += " result=";
    // A negative hashed_count marks a listed result, zero or more a hashed one. The brackets
    // around each listed value show where it ends, so the row "1\tx\t2.500" must arrive as
    // <1><x><2.500> and not as one value.
    if (r.hashed_count >= 0) {
      text += std::to_string(r.hashed_count) + "#" + r.hash;
    } else {
      for (const std::string& v : r.values) text += "<" + v + ">";
    }
  }
  return text;
}

// Both lists are compared whole and in order, so a record too many, or a problem reported twice,
// fails the case just as a missing one does.
struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> records;   // Describe of each record.
  std::vector<std::string> problems;  // "<line> <message>".
};

TEST(LogicRecords, ReadsEveryRecordKindAndReportsEveryProblem) {
  // The second half has upper-case letters, while the hashed-result case expects lower case
  // throughout. Equality there shows that the reader converts the digits.
  const std::string hash = "0123456789abcdef0123456789ABCDEF";
  const std::vector<Case> cases = {
      {"statements over several lines, comments and extra blank lines",
       "# comment\n\nstatement ok\nCREATE TABLE t (a INTEGER)\n\n\n\nstatement error\nSELECT\n  a\n",
       {"3 statement ok sql@4=[CREATE TABLE t (a INTEGER)]", "8 statement error sql@9=[SELECT\n  a]"},
       {}},
      {"statement error keeps its expected text",
       "statement error no such table\nSELECT 1\n",
       {"1 statement error error=no such table sql@2=[SELECT 1]"},
       {}},
      {"queries: types, sort modes, label, listed values and tab-separated rows",
       "query ITR rowsort lbl\nSELECT 1, 'x', 2.5\n----\n1\tx\t2.500\n\n"
       "query T valuesort\nSELECT 'a'\n----\n(empty)\nNULL\n\nquery I\nSELECT 1\n",
       {"1 query types=ITR rowsort label=lbl sql@2=[SELECT 1, 'x', 2.5] result=<1><x><2.500>",
        "6 query types=T valuesort sql@7=[SELECT 'a'] result=<(empty)><NULL>",
        "12 query types=I nosort sql@13=[SELECT 1]"},
       {}},
      {"a hashed result, its hash in lower case",
       "query II nosort\nSELECT a, b FROM t\n----\n30 values hashing to " + hash + "\n",
       {"1 query types=II nosort sql@2=[SELECT a, b FROM t] result=30#" + std::string(
            "0123456789abcdef0123456789abcdef")},
       {}},
      {"conditions, hash-threshold and halt, CR LF line ends",
       "hash-threshold 8\r\n\r\nskipif x\r\nonlyif orvelle\r\nstatement ok\r\nDELETE FROM t\r\n\r\n"
       "onlyif y\r\nhalt\r\n\r\nstatement ok\r\nDELETE FROM u\r\n",
       {"1 hash-threshold 8", "5 statement ok skipif x onlyif orvelle sql@6=[DELETE FROM t]", "9 halt onlyif y",
        "11 statement ok sql@12=[DELETE FROM u]"},
       {}},
      {"format problems; reading goes on after each",
       "statement maybe\nSELECT 1\n\nquery\nSELECT 1\n\nquery IX\nSELECT 1\n\nquery I sideways\nSELECT 1\n\n"
       "query I nosort a b\nSELECT 1\n\nhash-threshold many\n\nloop i 1 10\n\nstatement ok\n\nskipif\n"
       "statement ok\nDELETE FROM t\n",
       {"23 statement ok sql@24=[DELETE FROM t]"},
       {"1 expected \"statement ok\" or \"statement error\"",
        "4 expected \"query <types T, I or R> [<sort mode>] [<label>]\"",
        "7 expected \"query <types T, I or R> [<sort mode>] [<label>]\"", "10 unknown sort mode \"sideways\"",
        "13 expected \"query <types T, I or R> [<sort mode>] [<label>]\"", "16 expected a count after hash-threshold",
        "18 unknown record \"loop\"", "20 the record has no SQL", "22 expected an engine name after skipif"}},
      {"words after a condition's engine are a remark, the condition holds",
       "skipif mysql # not compatible\nonlyif orvelle   -- ours\nstatement ok\nDELETE FROM t\n\n"
       "skipif postgresql\t# aggregate\tsyntax\nquery I nosort\nSELECT 1\n",
       {"3 statement ok skipif mysql onlyif orvelle sql@4=[DELETE FROM t]",
        "7 query skipif postgresql types=I nosort sql@8=[SELECT 1]"},
       {}},
      {"bad hash lines",
       "query I\nSELECT 1\n----\n3 values hashing to abc\n\nquery II\nSELECT 1, 2\n----\n3 values hashing to " +
           hash + "\n\nquery I\nSELECT 1\n----\n-1 values hashing to " + hash + "\n",
       {},
       {"4 expected \"<n> values hashing to <32 hexadecimal digits>\"",
        "9 the hashed value count is no multiple of the 2 result columns",
        "14 expected \"<n> values hashing to <32 hexadecimal digits>\""}},
      {"a condition without its record", "statement ok\nDELETE FROM t\n\nskipif x\n",
       {"1 statement ok sql@2=[DELETE FROM t]"},
       {"4 skipif or onlyif without a record"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One call gives both lists, so a case can show that a bad record is reported and that the
    // records around it are still read.
    const LogicFile file = ReadLogicFile(c.text);
    std::vector<std::string> records;
    for (const LogicRecord& r : file.records) records.push_back(Describe(r));
    std::vector<std::string> problems;
    for (const LogicFormatProblem& p : file.problems) problems.push_back(std::to_string(p.line) + " " + p.message);
    // EXPECT instead of ASSERT lets a failing case show its records and its problems together, and
    // lets the remaining cases run.
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(problems, c.problems);
  }
}

// LogicRecordApplies is called on condition lists built by hand, so a fault in the reader cannot
// hide one here. By the table, a record runs when no skipif names the engine and each onlyif does,
// with case ignored in the name.
TEST(LogicRecords, ConditionsDecideWhichEngineRunsARecord) {
  struct ConditionCase {
    const char* name;
    std::vector<LogicCondition> conditions;
    bool applies;
  };
  // The cases with two conditions show that the whole list counts. In the last one the first
  // skipif names another engine and only the second names this one, so a check that stopped after
  // the first condition would wrongly let the record run.
  const std::vector<ConditionCase> cases = {
      {"no condition", {}, true},
      {"skipif this engine, any case", {{.only_if = false, .engine = "ORVELLE"}}, false},
      {"skipif another engine", {{.only_if = false, .engine = "other"}}, true},
      {"onlyif this engine", {{.only_if = true, .engine = "orvelle"}}, true},
      {"onlyif another engine", {{.only_if = true, .engine = "other"}}, false},
      {"onlyif this, skipif another", {{.only_if = true, .engine = "orvelle"}, {.only_if = false, .engine = "x"}},
       true},
      {"skipif another, skipif this", {{.only_if = false, .engine = "x"}, {.only_if = false, .engine = "orvelle"}},
       false},
  };
  for (const ConditionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LogicRecordApplies(c.conditions, "orvelle"), c.applies);
  }
}

}  // namespace
}  // namespace orvelle::tools
