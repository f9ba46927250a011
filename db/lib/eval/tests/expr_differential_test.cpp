// The expression language against SQLite: expr_differential.py generates 10,000 expressions with a fixed seed on
// the subset where the two dialects agree, translates each for SQLite and prints SQLite's value over one row; each
// is evaluated here over the same row through the routine the expression tool uses, as verified and as rewritten
// for index use (folded constants, prefix comparisons), and must give the same value, null flag and type family
// (floats within one unit in the last place).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db/lib/eval/expr_row_evaluation.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

constexpr int kExpressionCount = 10000;
constexpr int kShownMismatches = 20;

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// The family of an engine type name, as the generator names families.
std::string FamilyOf(const std::string& type) {
  static const std::map<std::string, std::string> families = {
      {"SmallInt", "int"}, {"Word", "int"},   {"Integer", "int"},  {"LargeInt", "int"},
      {"Float", "float"},  {"String", "text"}, {"Boolean", "bool"}};
  const auto it = families.find(type);
  return it == families.end() ? type : it->second;
}

double ParseDouble(const std::string& text) {
  double value = NAN;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Equal, or two floats at most one unit in the last place apart.
bool SameValue(const std::string& family, const std::string& expected, const std::string& got) {
  if (expected == got) return true;
  if (family != "float") return false;
  const double e = ParseDouble(expected);
  const double g = ParseDouble(got);
  return g == e || g == std::nextafter(e, INFINITY) || g == std::nextafter(e, -INFINITY);
}

TEST(ExprDifferential, AgreesWithSqlite) {
  const test_support::PythonResult run =
      test_support::RunPython({.script = test_support::PythonScriptFile(
                                   test_support::TestDataPath("data/expr_differential.py")),
                               .args = {std::to_string(kExpressionCount)}});
  ASSERT_TRUE(test_support::PythonSucceeded(run));

  std::istringstream lines(run.out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  const std::vector<std::string> row_fields = SplitTabs(line);
  ASSERT_EQ(row_fields.front(), "ROW");
  std::vector<ExprRowColumn> row;
  for (std::size_t i = 1; i < row_fields.size(); ++i) {
    std::string error;
    auto column = ParseRowArgument(row_fields[i], error);
    ASSERT_TRUE(column.has_value()) << error;
    row.push_back(std::move(*column));
  }

  int count = 0;
  int mismatches = 0;
  while (std::getline(lines, line)) {
    const std::vector<std::string> f = SplitTabs(line);
    ASSERT_EQ(f.size(), 4u) << line;
    const std::string& text = f[0];
    const std::string& family = f[1];
    const bool expected_null = f[2] == "1";
    const std::string& expected = f[3];
    ++count;
    for (const bool rewrite : {false, true}) {
      const ExprRowResult result = EvaluateExpressionOverRow(text, row, {.rewrite = rewrite});
      const bool same = result.ok && result.is_null == expected_null && FamilyOf(result.type) == family &&
                        (expected_null || SameValue(family, expected, result.value));
      if (same) continue;
      if (++mismatches <= kShownMismatches) {
        ADD_FAILURE() << text << "\n  sqlite: " << family << (expected_null ? " NULL" : " " + expected)
                      << "\n  engine" << (rewrite ? " (rewritten)" : "") << ": "
                      << (result.ok ? result.type + (result.is_null ? " NULL" : " " + result.value)
                                    : "error " + result.error + " @" + std::to_string(result.line) + ":" +
                                          std::to_string(result.column));
      }
    }
  }
  EXPECT_EQ(count, kExpressionCount);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace orvelle::db
