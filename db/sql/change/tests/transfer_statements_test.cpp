// EXPORT TABLE and IMPORT TABLE through the statement handle: the files read back with Python's csv module, the
// COLUMNS list, WITH HEADERS, another delimiter, a field the table lacks, and files imported into a fresh table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sql/tests/support/execution_rig.h"
#include "platform/rtl/format_settings.h"
#include "platform/testing/python_oracle.h"
#include "db/sql/tests/support/statement_outcome.h"

namespace orvelle::db {
namespace {

using sql_testing::ExecutionRig;
using sql_testing::Outcome;

// Every record of a delimited file as Python's csv module reads it: fields joined by "|", one record a line.
constexpr const char* kReadCsv = R"(import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    for record in csv.reader(f, delimiter=sys.argv[2]):
        print('|'.join(record))
)";

// Splits the script's output at line breaks, one entry a record. A final line break adds no empty
// entry, and empty output gives an empty vector. A field that itself held a line break would come
// back as two entries, so the tables here have none.
std::vector<std::string> CsvRecords(const std::string& path, const std::string& delimiter) {
  const std::string out = test_support::PythonOutput(kReadCsv, {}, {path, delimiter});
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    lines.push_back(out.substr(start, end - start));
    // Without a line break the substr above has already taken the whole rest. Stop here, since
    // npos + 1 wraps to 0 and the loop would begin again at the first line.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Fills t with a plain value, a value holding the default delimiter and a NULL, and leaves u empty
// with the same columns as the import's target. A failed ASSERT returns from this function only,
// so the calling test would still go on.
void MakeTable(ExecutionRig& rig) {
  for (const std::string sql : {"CREATE TABLE t (a INTEGER, s VARCHAR(20))", "INSERT INTO t VALUES (1, 'plain')",
                                "INSERT INTO t VALUES (2, 'with, comma')", "INSERT INTO t VALUES (3, NULL)",
                                "CREATE TABLE u (a INTEGER, s VARCHAR(20))"}) {
    // rfind with position 0 matches only at the start of the outcome, so npos means that it
    // doesn't begin with "error".
    ASSERT_EQ(Outcome(rig, sql).rfind("error", 0), std::string::npos) << sql;
  }
}

TEST(TransferStatements, ExportIsReadBackByPythonsCsv) {
  struct Case {
    std::string options;                // After TO file.
    std::string outcome;                // Of the EXPORT.
    std::string delimiter;              // For the reader.
    std::vector<std::string> records;   // As Python reads them.
  };
  // A NULL is read back as an empty field ("3|"). The header line isn't counted: four records,
  // still "affected 3". COLUMNS sets the order of the fields, and its names match in either case:
  // (s, A) turns "1|plain" into "plain|1".
  const std::vector<Case> cases = {
      {"", "affected 3", ",", {"1|plain", "2|with, comma", "3|"}},
      {"WITH HEADERS", "affected 3", ",", {"a|s", "1|plain", "2|with, comma", "3|"}},
      {"DELIMITER ';' COLUMNS (s, A)", "affected 3", ";", {"plain|1", "with, comma|2", "|3"}},
      {"COLUMNS (a, nosuch)", "error 9985", ",", {}},
  };
  ExecutionRig rig(/*in_memory=*/false);
  MakeTable(rig);
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // The counter gives each case a file name of its own, so no case reads what another one wrote.
    const std::string path = rig.DataFolder() + "/out" + std::to_string(n++) + ".txt";
    EXPECT_EQ(Outcome(rig, "EXPORT TABLE t TO \"" + path + "\" " + c.options), c.outcome);
    // Empty records mark the case whose statement fails, which has no file content to compare.
    if (c.records.empty()) continue;
    EXPECT_EQ(CsvRecords(path, c.delimiter), c.records);
  }
}

TEST(TransferStatements, ImportFillsATableFromAFile) {
  struct Case {
    std::string export_options;
    std::string import_options;
    std::string outcome;
    std::vector<std::string> rows;  // Of SELECT a, s FROM u afterwards.
  };
  // The empty field of row 3 must come back as NULL, and a column left out of COLUMNS is NULL in
  // every row. The last case exports normally and fails only in the import, which must leave u
  // without rows.
  const std::vector<Case> cases = {
      {"", "", "affected 3", {"1|plain", "2|with, comma", "3|NULL"}},
      {"WITH HEADERS", "WITH HEADERS", "affected 3", {"1|plain", "2|with, comma", "3|NULL"}},
      {"COLUMNS (a)", "COLUMNS (a)", "affected 3", {"1|NULL", "2|NULL", "3|NULL"}},
      {"DELIMITER '\t' COLUMNS (s, a)", "DELIMITER '\t' COLUMNS (s, a)", "affected 3",
       {"1|plain", "2|with, comma", "3|NULL"}},
      {"", "COLUMNS (nosuch)", "error 9985", {}},
  };
  ExecutionRig rig(/*in_memory=*/false);
  MakeTable(rig);
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import_options);
    const std::string path = rig.DataFolder() + "/in" + std::to_string(n++) + ".txt";
    ASSERT_EQ(Outcome(rig, "EXPORT TABLE t TO \"" + path + "\" " + c.export_options), "affected 3");
    // All cases share one u, so the rows of the case before must go first. Otherwise the counts
    // would add up, and the failing import would seem to have left rows.
    ASSERT_EQ(Outcome(rig, "EMPTY TABLE u").rfind("affected", 0), 0U);
    EXPECT_EQ(Outcome(rig, "IMPORT TABLE u FROM \"" + path + "\" " + c.import_options), c.outcome);
    std::vector<std::string> rows;
    EXPECT_EQ(Outcome(rig, "SELECT a, s FROM u", &rows), "rows " + std::to_string(c.rows.size()));
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(TransferStatements, DatesAndTimesReadBackWithTheFormatsTheyWereWrittenWith) {
  struct Case {
    std::string formats;  // DATE and TIME options of both statements.
    std::string written;  // The record as Python reads it.
  };
  // Day 5 and month 3 differ, so a swapped order shows up in the text. The timestamp is written as
  // the date format, a space and the time format.
  const std::vector<Case> cases = {
      {"DATE 'dd/mm/yyyy' TIME 'hh:mm:ss'", "1|05/03/2024|13:30:05|05/03/2024 13:30:05"},
      {"DATE 'yyyy/mm/dd' TIME 'hh:mm:ss'", "1|2024/03/05|13:30:05|2024/03/05 13:30:05"},
      {"DATE 'dd.mm.yyyy' TIME 'hh.mm.ss'", "1|05.03.2024|13.30.05|05.03.2024 13.30.05"},
      {"DATE 'mm-dd-yyyy' TIME 'hh:mm:ss'", "1|03-05-2024|13:30:05|03-05-2024 13:30:05"},
  };
  // The user's separators differ from every format's: "." for dates, "." for times.
  struct RestoreSettings {
    // Saved before the defaults change below and put back by the destructor, so that a failed
    // ASSERT, which leaves the test early, restores them too. Being declared before the rig, it is
    // destroyed after it.
    rtl::FormatSettings saved = rtl::DefaultFormatSettings();
    ~RestoreSettings() { rtl::SetDefaultFormatSettings(saved); }
  } restore;
  rtl::FormatSettings user = rtl::FormatSettings::GermanPreset();
  user.TimeSeparator = ".";
  rtl::SetDefaultFormatSettings(user);
  ExecutionRig rig(/*in_memory=*/false);
  for (const std::string sql :
       {"CREATE TABLE d (a INTEGER, d DATE, t TIME, ts TIMESTAMP)",
        "INSERT INTO d VALUES (1, '2024-03-05', '13:30:05', '2024-03-05 13:30:05')",
        "CREATE TABLE e (a INTEGER, d DATE, t TIME, ts TIMESTAMP)"}) {
    ASSERT_EQ(Outcome(rig, sql).rfind("error", 0), std::string::npos) << sql;
  }
  // The reference rows come through the same kind of SELECT as the imported ones, so the
  // comparison doesn't depend on how the rig prints dates and times.
  std::vector<std::string> original;
  ASSERT_EQ(Outcome(rig, "SELECT a, d, t, ts FROM d", &original), "rows 1");
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formats);
    const std::string path = rig.DataFolder() + "/dates" + std::to_string(n++) + ".txt";
    EXPECT_EQ(Outcome(rig, "EXPORT TABLE d TO \"" + path + "\" " + c.formats), "affected 1");
    // Checks the file by itself. The round trip alone would also pass if export and import ignored
    // the formats in the same way.
    EXPECT_EQ(CsvRecords(path, ","), std::vector<std::string>{c.written});
    ASSERT_EQ(Outcome(rig, "EMPTY TABLE e").rfind("affected", 0), 0U);
    EXPECT_EQ(Outcome(rig, "IMPORT TABLE e FROM \"" + path + "\" " + c.formats), "affected 1");
    std::vector<std::string> rows;
    EXPECT_EQ(Outcome(rig, "SELECT a, d, t, ts FROM e", &rows), "rows 1");
    EXPECT_EQ(rows, original);
  }
}

}  // namespace
}  // namespace orvelle::db
