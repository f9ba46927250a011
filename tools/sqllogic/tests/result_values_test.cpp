// Result values sorted by rowsort and valuesort and hashed as the file format compares them, against Python: its
// sorted() over byte strings and hashlib's MD5 of the values each followed by a line feed.
#include <gtest/gtest.h>

#include <map>
#include <optional>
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

// The values lie flat, row after row, so columns says where a row ends: eight values with two
// columns are four rows. The number of values must be a multiple of columns.
struct ValuesCase {
  std::size_t columns;
  LogicSortMode mode;
  std::vector<std::string> values;
};

TEST(ResultValues, SortAndHashAgreeWithPython) {
  // Order is by bytes, not by number: "10" comes between "1" and "2", and "-1" before "-2". The
  // value starting with byte 0xC3 must come after "z", which holds only when bytes compare as
  // unsigned. The three rows of the last case share their first column, so later columns decide: 1
  // 1 9, then 1 2 2, then 1 2 3.
  const std::vector<ValuesCase> cases = {
      {1, LogicSortMode::kNoSort, {}},
      {1, LogicSortMode::kNoSort, {"3", "1", "2"}},
      {1, LogicSortMode::kValueSort, {"3", "1", "2", "10", "NULL", "(empty)"}},
      {2, LogicSortMode::kRowSort, {"b", "1", "a", "2", "b", "0", "a", "10"}},
      {3, LogicSortMode::kValueSort, {"z", "y", "x", "-1", "-2", "0"}},
      {2, LogicSortMode::kRowSort, {"\xc3\xa4", "1", "z", "2", "A", "3", "", "4"}},
      {3, LogicSortMode::kRowSort, {"1", "2", "3", "1", "2", "2", "1", "1", "9"}},
  };
  std::string input;
  // Indexed by the value of LogicSortMode, so the order must match the enum. The words must also
  // be those the script compares with, since it leaves the values unsorted for a word it does not
  // know.
  static constexpr const char* kModes[] = {"nosort", "rowsort", "valuesort"};
  for (const ValuesCase& c : cases) {
    input += std::to_string(c.columns) + " " + kModes[static_cast<int>(c.mode)];
    // A tab goes before each value, so a case without values is the head alone and the script gets
    // an empty list, while an empty value stays as an empty field. No value in the table may hold
    // a tab or a line feed, because the script splits there.
    for (const std::string& v : c.values) input += "\t" + v;
    input += "\n";
  }
  // All cases go through a single Python run, so the answers come back as one text and are
  // compared as one.
  const std::string expected = test_support::PythonOutput(kReference, input);
  std::string actual;
  // The loop takes a copy because SortResultValues sorts in place and the table is const.
  for (ValuesCase c : cases) {
    SortResultValues(c.values, c.columns, c.mode);
    // The text must match the script's byte for byte: a tab after each value, then the hash.
    // Without values both sides write the hash alone.
    for (const std::string& v : c.values) actual += v + "\t";
    actual += HashResultValues(c.values) + "\n";
  }
  EXPECT_EQ(actual, expected);
}

// A query record as the file reader gives it.
LogicRecord Query(const std::string& types, LogicSortMode mode, std::vector<std::string> values,
                  const std::string& label = "") {
  LogicRecord record;
  record.kind = LogicRecordKind::kQuery;
  record.types = types;
  record.sort_mode = mode;
  record.label = label;
  // Set even when the values are empty, so that the record says "no rows expected" and not "no
  // result given".
  record.has_result = true;
  record.values = std::move(values);
  return record;
}

// The values are hashed in the order given, so for a sorting mode the caller must pass them
// already sorted, as "1", "2", "3" for valuesort. The hash comes from HashResultValues itself, so
// these cases test the comparison; the digest is checked against Python above.
LogicRecord Hashed(const std::string& types, LogicSortMode mode, const std::vector<std::string>& values) {
  LogicRecord record = Query(types, mode, {});
  record.hashed_count = static_cast<int64_t>(values.size());
  record.hash = HashResultValues(values);
  return record;
}

TEST(ResultValues, CheckQueryResult) {
  struct ValuesCase {
    const char* name;
    LogicRecord record;
    std::vector<std::string> actual;
    int64_t threshold;
    std::string message;  // Empty: the result passes.
  };
  // Positions count from 1, and the row and column follow from the number of type letters: value 4
  // with types "IT" is row 2, column 2. The threshold decides whether a message ends with the
  // actual values: with 0 they are listed, with threshold 3 and four values they are left out.
  const std::vector<ValuesCase> cases = {
      {"listed, equal", Query("IT", LogicSortMode::kNoSort, {"1", "a", "2", "b"}), {"1", "a", "2", "b"}, 0, ""},
      {"nosort keeps the order", Query("IT", LogicSortMode::kNoSort, {"1", "a", "2", "b"}),
       {"2", "b", "1", "a"}, 0, "value 1 (row 1, column 1): expected '1', got '2'; got: 2 b 1 a"},
      {"rowsort sorts the rows", Query("IT", LogicSortMode::kRowSort, {"1", "a", "2", "b"}),
       {"2", "b", "1", "a"}, 0, ""},
      {"valuesort sorts every value", Query("I", LogicSortMode::kValueSort, {"1", "10", "2"}), {"2", "10", "1"},
       0, ""},
      {"a second column differs", Query("IT", LogicSortMode::kNoSort, {"1", "a", "2", "b"}),
       {"1", "a", "2", "c"}, 3, "value 4 (row 2, column 2): expected 'b', got 'c'"},
      {"counts differ", Query("I", LogicSortMode::kNoSort, {"1"}), {"1", "2"}, 0, "expected 1 values, got 2; got: 1 2"},
      {"no rows expected and none given", Query("I", LogicSortMode::kNoSort, {}), {}, 0, ""},
      {"hash, equal after sorting", Hashed("I", LogicSortMode::kValueSort, {"1", "2", "3"}), {"3", "1", "2"}, 2,
       ""},
      {"hash differs", Hashed("I", LogicSortMode::kNoSort, {"1", "2", "3"}), {"1", "2", "4"}, 2,
       "expected 3 values hashing to " + HashResultValues({"1", "2", "3"}) + ", got 3 values hashing to " +
           HashResultValues({"1", "2", "4"})},
  };
  for (const ValuesCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new map for each case keeps a label seen in one from affecting the next.
    std::map<std::string, std::string> labels;
    const std::optional<std::string> problem = CheckQueryResult(c.record, c.actual, c.threshold, labels);
    EXPECT_EQ(problem.value_or(""), c.message);
  }
}

// The map is the state that links the calls: the first result under a label is remembered there,
// and later ones are compared with it after sorting.
TEST(ResultValues, QueriesWithOneLabelMustAgree) {
  std::map<std::string, std::string> labels;
  LogicRecord first = Query("I", LogicSortMode::kRowSort, {});
  first.has_result = false;  // A labelled query may leave its result out.
  first.label = "same";
  LogicRecord second = first;
  // With rowsort and one column, "2", "1" and "1", "2" sort to the same list, so the second call
  // agrees with the first.
  EXPECT_FALSE(CheckQueryResult(first, {"2", "1"}, 0, labels).has_value());
  EXPECT_FALSE(CheckQueryResult(second, {"1", "2"}, 0, labels).has_value());
  EXPECT_EQ(CheckQueryResult(second, {"1", "3"}, 0, labels).value_or("(passed)"),
            "label same: 2 values hashing to " + HashResultValues({"1", "3"}) + ", earlier 2 values hashing to " +
                HashResultValues({"1", "2"}) + "; got: 1 3");
  // Another label has its own entry, so "7" is not compared with the results remembered under
  // "same".
  LogicRecord other = first;
  other.label = "other";
  EXPECT_FALSE(CheckQueryResult(other, {"7"}, 0, labels).has_value());
}

}  // namespace
}  // namespace orvelle::tools
