// Result values sorted by rowsort and valuesort and hashed as the file format compares them, against Python: its
// sorted() over byte strings and hashlib's MD5 of the values each followed by a line feed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/python_oracle.h"
#include "tools/sqllogic/result_values.h"

namespace orvelle::tools {
namespace {

// Input: one case per line, "<columns> <mode>\t<value>\t<value>...". Output per case: the sorted values joined
// with tabs, a tab, and the MD5 of the sorted values.
constexpr const char* kReference = R"(
import hashlib, sys
for line in sys.stdin.buffer.read().split(b"\n"):
    if not line:
        continue
    head, *values = line.split(b"\t")
    columns, mode = head.split(b" ")
    columns = int(columns)
    if mode == b"valuesort":
        values = sorted(values)
    elif mode == b"rowsort":
        rows = sorted(values[i:i + columns] for i in range(0, len(values), columns))
        values = [v for row in rows for v in row]
    digest = hashlib.md5(b"".join(v + b"\n" for v in values)).hexdigest().encode()
    sys.stdout.buffer.write(b"\t".join(values + [digest]) + b"\n")
)";

struct Case {
  std::size_t columns;
  LogicSortMode mode;
  std::vector<std::string> values;
};

TEST(ResultValues, SortAndHashAgreeWithPython) {
  const std::vector<Case> cases = {
      {1, LogicSortMode::kNoSort, {}},
      {1, LogicSortMode::kNoSort, {"3", "1", "2"}},
      {1, LogicSortMode::kValueSort, {"3", "1", "2", "10", "NULL", "(empty)"}},
      {2, LogicSortMode::kRowSort, {"b", "1", "a", "2", "b", "0", "a", "10"}},
      {3, LogicSortMode::kValueSort, {"z", "y", "x", "-1", "-2", "0"}},
      {2, LogicSortMode::kRowSort, {"\xc3\xa4", "1", "z", "2", "A", "3", "", "4"}},
      {3, LogicSortMode::kRowSort, {"1", "2", "3", "1", "2", "2", "1", "1", "9"}},
  };
  std::string input;
  static constexpr const char* kModes[] = {"nosort", "rowsort", "valuesort"};
  for (const Case& c : cases) {
    input += std::to_string(c.columns) + " " + kModes[static_cast<int>(c.mode)];
    for (const std::string& v : c.values) input += "\t" + v;
    input += "\n";
  }
  const std::string expected = test_support::PythonOutput(kReference, input);
  std::string actual;
  for (Case c : cases) {
    SortResultValues(c.values, c.columns, c.mode);
    for (const std::string& v : c.values) actual += v + "\t";
    actual += HashResultValues(c.values) + "\n";
  }
  EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace orvelle::tools
