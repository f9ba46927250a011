// The runner as a user runs it on files. Parsing only: the small .test file kept beside this test parses; a file
// with records the parser rejects lists each at its line and column in the file (found here by searching the
// file's text) and fails; format problems are listed. Executing: each record that does not pass is listed at its
// line with the engine's message, the counts follow per file, on a temporary folder and on "Memory" alike. A
// missing file, a missing argument and an unknown option are usage errors. The tool is started by Python's
// subprocess with an argument list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"
#include "tools/sqllogic/result_values.h"

namespace orvelle {
namespace {

// Prints the exit status on the first line, then the tool's standard output.
constexpr const char* kRunTool = R"(
import subprocess, sys
r = subprocess.run(sys.argv[1:], capture_output=True)
sys.stdout.buffer.write(b"%d\n" % r.returncode + r.stdout)
)";

struct ToolRun {
  int status = -1;
  std::vector<std::string> lines;
};

ToolRun RunTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ORVELLE_SQLLOGIC};
  argv.insert(argv.end(), args.begin(), args.end());
  const test_support::PythonResult r = test_support::RunPython({.script = kRunTool, .args = argv});
  EXPECT_TRUE(test_support::PythonSucceeded(r));
  ToolRun run;
  std::size_t pos = 0;
  while (pos < r.out.size()) {
    const std::size_t end = r.out.find('\n', pos);
    const std::string line = r.out.substr(pos, end - pos);
    if (run.status < 0 && pos == 0) {
      run.status = std::atoi(line.c_str());
    } else {
      run.lines.push_back(line);
    }
    pos = end == std::string::npos ? r.out.size() : end + 1;
  }
  return run;
}

// "line:column" of the first occurrence of needle in text (1-based, columns in bytes).
std::string PositionOf(const std::string& text, const std::string& needle) {
  const std::size_t at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  const std::size_t line_start = text.rfind('\n', at);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n'));
  const std::size_t column = at - (line_start == std::string::npos ? 0 : line_start + 1) + 1;
  return std::to_string(line) + ":" + std::to_string(column);
}

// The line of the first occurrence of needle in text.
std::string LineOf(const std::string& text, const std::string& needle) {
  const std::string position = PositionOf(text, needle);
  return position.substr(0, position.find(':'));
}

TEST(SqlLogicTool, TheSampleFileParsesAndListsOnlyTheExpectedRejection) {
  const std::string path = "parse_sample.test";
  const std::string text = test_support::ReadFileBytes(path);
  const ToolRun run = RunTool({"--parse-only", path});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_TRUE(run.lines[0].starts_with(path + ":" + PositionOf(text, "OUTER JOIN") + ": ")) << run.lines[0];
  EXPECT_TRUE(run.lines[0].ends_with(" [statement error]")) << run.lines[0];
  // 9 statements and queries run; the skipif and onlyif records are skipped; the halt stops before the last.
  EXPECT_EQ(run.lines[1], path + ": 9 statements, 1 rejected (1 expected), 2 skipped, halted");
}

TEST(SqlLogicTool, RejectedRecordsAreListedAtTheirPositionInTheFile) {
  // CR LF line ends, a statement over several lines, a query whose SQL the parser rejects, a record with a format
  // problem and a second file in the same run.
  const std::string bad =
      "statement ok\r\n"
      "CREATE TABLE t (a INTEGER)\r\n"
      "\r\n"
      "statement ok\r\n"
      "SELECT a\r\n"
      "  FROM t\r\n"
      "  WHERE a = 1 RANGE 1 TO 5\r\n"
      "\r\n"
      "query I nosort\r\n"
      "SELECT a FROM t FULL OUTER JOIN u ON t.a = u.a\r\n"
      "----\r\n"
      "1\r\n"
      "\r\n"
      "query X\r\n"
      "SELECT 1\r\n"
      "\r\n"
      "statement ok\r\n"
      "DELETE FROM t WHERE a > 1\r\n";
  const std::string good = "statement ok\nDELETE FROM t\n";
  test_support::TempDir dir("orvelle-sqllogic");
  const std::string bad_path = dir.path() + "/bad.test";
  const std::string good_path = dir.path() + "/good.test";
  test_support::WriteFileBytes(bad_path, bad);
  test_support::WriteFileBytes(good_path, good);

  const ToolRun run = RunTool({"--parse-only", bad_path, good_path});
  EXPECT_EQ(run.status, 1);
  ASSERT_EQ(run.lines.size(), 5u);
  EXPECT_EQ(run.lines[0], bad_path + ":" + LineOf(bad, "query X") + ": format: " +
                              "expected \"query <types T, I or R> [<sort mode>] [<label>]\"");
  EXPECT_TRUE(run.lines[1].starts_with(bad_path + ":" + PositionOf(bad, "RANGE") + ": ")) << run.lines[1];
  EXPECT_TRUE(run.lines[2].starts_with(bad_path + ":" + PositionOf(bad, "OUTER") + ": ")) << run.lines[2];
  EXPECT_FALSE(run.lines[2].ends_with("[statement error]")) << run.lines[2];
  EXPECT_EQ(run.lines[3], bad_path + ": 4 statements, 2 rejected (0 expected), 0 skipped");
  EXPECT_EQ(run.lines[4], good_path + ": 1 statements, 0 rejected (0 expected), 0 skipped");
}

TEST(SqlLogicTool, ExecutionListsTheRecordsThatFailAndCountsPerFile) {
  // Records whose outcome does not depend on what the engine executes: SQL the parser rejects.
  const std::string text =
      "statement error\n"
      "SELEC 1\n"
      "\n"
      "statement error no such words\n"
      "SELEC 2\n"
      "\n"
      "statement ok\n"
      "SELECT a\n"
      "  FROM t WHERE\n"
      "\n"
      "query I\n"
      "SELECT FROM\n"
      "----\n"
      "1\n"
      "\n"
      "query Q\n"
      "SELECT 1\n"
      "\n"
      "skipif orvelle\n"
      "statement ok\n"
      "SELECT 1\n"
      "\n"
      "halt\n"
      "\n"
      "statement ok\n"
      "never read\n";
  test_support::TempDir dir("orvelle-sqllogic");
  const std::string path = dir.path() + "/records.test";
  test_support::WriteFileBytes(path, text);
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"--memory"}}) {
    SCOPED_TRACE(options.empty() ? "temporary folder" : "Memory");
    std::vector<std::string> args = options;
    args.push_back(path);
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.lines.size(), 5u);
    EXPECT_EQ(run.lines[0], path + ":" + LineOf(text, "query Q") + ": format: " +
                                "expected \"query <types T, I or R> [<sort mode>] [<label>]\"");
    const std::string second_error = path + ":" + LineOf(text, "statement error no such words") + ": ";
    EXPECT_TRUE(run.lines[1].starts_with(second_error + "expected an error with \"no such words\", got: "))
        << run.lines[1];
    EXPECT_TRUE(run.lines[2].starts_with(path + ":" + LineOf(text, "statement ok") + ": ")) << run.lines[2];
    EXPECT_NE(run.lines[2].find("line 9"), std::string::npos) << run.lines[2];
    EXPECT_TRUE(run.lines[3].starts_with(path + ":" + LineOf(text, "query I") + ": ")) << run.lines[3];
    EXPECT_EQ(run.lines[4], path + ": 1 passed, 3 failed, 1 skipped, halted");
  }
}

TEST(SqlLogicTool, ExecutedResultsAreComparedByValueAndByHash) {
  const std::string text =
      "hash-threshold 3\n"
      "\n"
      "statement ok\n"
      "CREATE TABLE t (a INTEGER, b VARCHAR(10))\n"
      "\n"
      "statement ok\n"
      "INSERT INTO t VALUES (1, 'one')\n"
      "\n"
      "statement ok\n"
      "INSERT INTO t VALUES (2, 'two')\n"
      "\n"
      "query IT rowsort\n"
      "SELECT a, b FROM t\n"
      "----\n"
      "1\n"
      "one\n"
      "2\n"
      "two\n"
      "\n"
      "query I nosort\n"
      "SELECT a FROM t ORDER BY a DESC\n"
      "----\n"
      "1\n"
      "2\n"
      "\n"
      "query IT rowsort hashed\n"
      "SELECT a, b FROM t\n"
      "----\n"
      "4 values hashing to 00000000000000000000000000000000\n"
      "\n"
      "query II nosort\n"
      "SELECT a FROM t\n"
      "----\n"
      "1\n";
  test_support::TempDir dir("orvelle-sqllogic");
  const std::string path = dir.path() + "/results.test";
  test_support::WriteFileBytes(path, text);
  const ToolRun run = RunTool({path});
  EXPECT_EQ(run.status, 1);
  ASSERT_EQ(run.lines.size(), 4u);
  EXPECT_EQ(run.lines[0], path + ":" + LineOf(text, "query I nosort") +
                              ": value 1 (row 1, column 1): expected '1', got '2'; got: 2 1");
  // Our hash of the rows (Python's hashlib agrees, tools.sqllogic.result_values).
  EXPECT_EQ(run.lines[1], path + ":" + LineOf(text, "query IT rowsort hashed") +
                              ": expected 4 values hashing to 00000000000000000000000000000000, got 4 values "
                              "hashing to " + tools::HashResultValues({"1", "one", "2", "two"}));
  EXPECT_EQ(run.lines[2], path + ":" + LineOf(text, "query II") + ": expected 2 columns, got 1");
  EXPECT_EQ(run.lines[3], path + ": 4 passed, 3 failed, 0 skipped");
}

TEST(SqlLogicTool, UsageErrors) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"no file", {}},
      {"a file that does not exist", {"no-such-file.test"}},
      {"an unknown option", {"--fast", "parse_sample.test"}},
      {"an option without a file", {"--memory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunTool(c.args).status, 2);
  }
}

}  // namespace
}  // namespace orvelle
