// The hand-written file of the SQL engine's runner tests (db/sql/tests/slt/records.test, run as a CTest entry of
// its own): it is well-formed, holds every record kind and every sort mode, and the hash of each hashed result
// equals, by Python's hashlib, the MD5 of the values listed for the same label (sorted as that record's sort mode
// says), and our hash of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "tools/sqllogic/logic_records.h"
#include "tools/sqllogic/result_values.h"

namespace orvelle::tools {
namespace {

// Input: one case per line, "<columns> <rowsort|valuesort|nosort>" then the values, tab-separated. Output: the
// MD5 of the sorted values, each followed by a line feed.
constexpr const char* kHashlib = R"(
import hashlib, sys
for line in sys.stdin.read().split("\n"):
    if not line:
        continue
    head, *values = line.split("\t")
    columns, mode = head.split(" ")
    columns = int(columns)
    if mode == "valuesort":
        values = sorted(values)
    elif mode == "rowsort":
        rows = sorted(values[i:i + columns] for i in range(0, len(values), columns))
        values = [v for row in rows for v in row]
    print(hashlib.md5("".join(v + "\n" for v in values).encode()).hexdigest())
)";

TEST(RecordsFile, EveryRecordKindAndHashesThatPythonConfirms) {
  const char* source = std::getenv("ORVELLE_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const LogicFile file = ReadLogicFile(test_support::ReadFileBytes(std::string(source) +
                                                                   "/db/sql/tests/slt/records.test"));
  EXPECT_TRUE(file.problems.empty());
  std::set<LogicRecordKind> kinds;
  std::set<LogicSortMode> sorts;
  std::set<char> letters;
  bool skip_if = false, only_if = false, error_text = false;
  std::map<std::string, const LogicRecord*> listed;  // The listed result of each label.
  std::vector<const LogicRecord*> hashed;
  for (const LogicRecord& record : file.records) {
    kinds.insert(record.kind);
    for (const LogicCondition& condition : record.conditions) (condition.only_if ? only_if : skip_if) = true;
    error_text = error_text || !record.expected_error.empty();
    if (record.kind != LogicRecordKind::kQuery) continue;
    sorts.insert(record.sort_mode);
    letters.insert(record.types.begin(), record.types.end());
    if (record.hashed_count >= 0) {
      hashed.push_back(&record);
    } else if (!record.label.empty()) {
      listed.emplace(record.label, &record);
    }
  }
  EXPECT_EQ(kinds.size(), 5u);
  EXPECT_EQ(sorts.size(), 3u);
  EXPECT_EQ(letters, (std::set<char>{'I', 'R', 'T'}));
  EXPECT_TRUE(skip_if && only_if && error_text);
  ASSERT_FALSE(hashed.empty());

  static constexpr const char* kModes[] = {"nosort", "rowsort", "valuesort"};
  std::string input;
  std::vector<std::string> ours;
  for (const LogicRecord* record : hashed) {
    SCOPED_TRACE(record->line);
    ASSERT_TRUE(listed.contains(record->label));
    std::vector<std::string> values = listed[record->label]->values;
    ASSERT_EQ(static_cast<int64_t>(values.size()), record->hashed_count);
    input += std::to_string(record->types.size()) + " " + kModes[static_cast<int>(record->sort_mode)];
    for (const std::string& value : values) input += "\t" + value;
    input += "\n";
    SortResultValues(values, record->types.size(), record->sort_mode);
    ours.push_back(HashResultValues(values));
    EXPECT_EQ(ours.back(), record->hash);
  }
  const std::string python = test_support::PythonOutput(kHashlib, input);
  std::string expected;
  for (const LogicRecord* record : hashed) expected += record->hash + "\n";
  EXPECT_EQ(python, expected);
}

}  // namespace
}  // namespace orvelle::tools
