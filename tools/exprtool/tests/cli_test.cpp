// The expression tool as a user runs it: row arguments, expressions given as arguments, with -e, and in a batch
// file or on standard input; its output lines, its exit status, and its refusal of bad row values. The tool is
// started by Python's subprocess with an argument list.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle {
namespace {

// Runs the tool once per request and prints, per run, "<exit status> <bytes>" on a line and then that many bytes:
// its standard output, then (after a line "--stderr--" when there is any) its standard error. The requests come
// on standard input as a JSON list of {"args": [...], "input": "..."}.
constexpr const char* kRunTool = R"(
import json, subprocess, sys
tool = sys.argv[1]
for request in json.load(sys.stdin):
    r = subprocess.run([tool] + request["args"], input=request["input"].encode(), capture_output=True)
    out = r.stdout + (b"--stderr--\n" + r.stderr if r.stderr else b"")
    sys.stdout.buffer.write(b"%d %d\n" % (r.returncode, len(out)) + out)
)";

struct ToolRun {
  std::string out;
  int status = -1;
};

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      json += "\\u00";
      json += kHex[(c >> 4) & 15];
      json += kHex[c & 15];
    } else {
      json += c;
    }
  }
  return json + "\"";
}

// Runs the tool once per request (arguments, standard input) in one Python process.
std::vector<ToolRun> RunTool(const std::vector<std::pair<std::vector<std::string>, std::string>>& requests) {
  std::string json = "[";
  for (const auto& [args, input] : requests) {
    json += json.size() > 1 ? ",{\"args\":[" : "{\"args\":[";
    for (std::size_t i = 0; i < args.size(); ++i) json += (i > 0 ? "," : "") + JsonString(args[i]);
    json += "],\"input\":" + JsonString(input) + "}";
  }
  json += "]";
  const test_support::PythonResult r =
      test_support::RunPython({.script = kRunTool, .args = {ORVELLE_EXPRTOOL}, .input = json});
  EXPECT_TRUE(test_support::PythonSucceeded(r));
  std::vector<ToolRun> runs;
  std::size_t pos = 0;
  while (pos < r.out.size()) {
    const std::size_t line_end = r.out.find('\n', pos);
    if (line_end == std::string::npos) break;
    ToolRun run;
    std::size_t length = 0;
    if (std::sscanf(r.out.substr(pos, line_end - pos).c_str(), "%d %zu", &run.status, &length) != 2) break;
    run.out = r.out.substr(line_end + 1, length);
    pos = line_end + 1 + length;
    runs.push_back(std::move(run));
  }
  EXPECT_EQ(runs.size(), requests.size());
  runs.resize(requests.size());
  return runs;
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string expected;
  int status = 0;
  std::string input = {};
};

TEST(ExprTool, ArgumentsAndOutput) {
  const std::vector<Case> cases = {
      {"integer column", {"Qty=Integer:41", "Qty + 1"}, "ok\tInteger\tNOT NULL\t42\n"},
      {"row after the expression", {"Qty * 2", "Qty=SmallInt:-4"}, "ok\tInteger\tNOT NULL\t-8\n"},
      {"null column", {"N=Integer", "N + 1", "N = N"}, "ok\tInteger\tNULL\t\nok\tBoolean\tNOT NULL\tTRUE\n"},
      {"text and sizes", {"Name=String(20):Smith", "UPPER(Name) + '!'"}, "ok\tString\tNOT NULL\tSMITH!\n"},
      {"text with colon and blanks", {"T=String:a: b ", "LENGTH(T)"}, "ok\tInteger\tNOT NULL\t5\n"},
      {"float division", {"7 / 2"}, "ok\tFloat\tNOT NULL\t3.5\n"},
      {"currency and decimals", {"P=Currency:2.5", "A=BCD(2):10.25", "P * 3", "A + A"},
       "ok\tCurrency\tNOT NULL\t7.5\nok\tBCD\tNOT NULL\t20.5\n"},
      {"date", {"D=Date:2024-02-28", "D + 1"}, "ok\tDate\tNOT NULL\t2024-02-29\n"},
      {"not a type is an expression", {"a=Integer:1", "b=Integer:1", "a=b"}, "ok\tBoolean\tNOT NULL\tTRUE\n"},
      {"forced expression", {"Integer=Integer:3", "-e", "Integer=Integer"}, "ok\tBoolean\tNOT NULL\tTRUE\n"},
      {"error with position", {"Qty=Integer:1", "Qty +\n  Missing"},
       "error\t2\t3\tExpected column name but instead found Missing in filter expression\n", 1},
      {"type error", {"Name=String:x", "Name - 1"},
       "error\t1\t1\tExpected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, "
       "or Timestamp expression but instead found Name in filter expression\n", 1},
      {"bad row value", {"Qty=Integer:abc", "Qty"}, "--stderr--\nexprtool: 'abc' is no Integer value of Qty\n", 2},
      {"no expression", {"Qty=Integer:1"}, "--stderr--\n", 2},
      {"rewritten as a filter", {"-r", "N=String(20):Smith", "N = 'Sm*'", "N LIKE 'Sx%'", "N = 'Smi'"},
       "ok\tBoolean\tNOT NULL\tTRUE\nok\tBoolean\tNOT NULL\tFALSE\nok\tBoolean\tNOT NULL\tFALSE\n"},
      {"not rewritten", {"N=String(20):Smith", "N = 'Sm*'"}, "ok\tBoolean\tNOT NULL\tFALSE\n"},
      {"standard input", {"X=Integer:2", "-f", "-"}, "ok\tInteger\tNOT NULL\t3\nok\tBoolean\tNOT NULL\tFALSE\n", 0,
       "X + 1\n\nX > 2\r\n"},
  };
  std::vector<std::pair<std::vector<std::string>, std::string>> requests;
  for (const Case& c : cases) requests.emplace_back(c.args, c.input);
  const std::vector<ToolRun> runs = RunTool(requests);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const ToolRun& run = runs[i];
    SCOPED_TRACE(c.name);
    if (c.expected == "--stderr--\n") {
      EXPECT_EQ(run.out.rfind("--stderr--\n", 0), 0u) << run.out;
    } else {
      EXPECT_EQ(run.out, c.expected);
    }
    EXPECT_EQ(run.status, c.status);
  }
}

TEST(ExprTool, BatchFile) {
  test_support::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string file = dir / "lines.txt";
  test_support::WriteFileBytes(file, "Qty * 2\n\nQty MOD 0\n'ab' LIKE 'a%'\nQty +\n");
  const ToolRun run = RunTool({{{"Qty=Integer:21", "-f", file}, ""}}).front();
  EXPECT_EQ(run.out,
            "ok\tInteger\tNOT NULL\t42\n"
            "ok\tInteger\tNULL\t\n"
            "ok\tBoolean\tNOT NULL\tTRUE\n"
            "error\t1\t6\tMissing expression in filter expression\n");
  EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace orvelle
