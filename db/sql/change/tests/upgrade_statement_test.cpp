// UPGRADE TABLE through the statement handle on real tables of the older formats, written by the engine's
// independent generator (db/engine/tests/tools/old_tables.py): the upgrade's log lines reach the handle's OnLog
// exactly as the generator's model expects them, and the rows read back through SQL afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "db/engine/cursor/tests/index_walk.h"
#include "db/engine/cursor/tests/repair_checks.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "db/sql/tests/support/statement_outcome.h"
#include "db/sql/tests/support/statement_rig.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using sql_testing::ExecutionRig;
using Rows = std::vector<std::string>;

// Writes the old table `table` of `version` and `kind` into folder and returns the log lines its model expects of
// the upgrade (dates as "<date>").
Rows WriteOldTable(const std::string& folder, const std::string& table, int version, const std::string& kind) {
  const test_support::PythonResult r = test_support::RunPython(
      {.script = test_support::PythonScriptFile(engine_testing::EngineToolsFolder() + "/old_tables.py"),
       .args = {"--dir", folder, "--table", table, "--version", std::to_string(version), "--case", kind,
                "--print-model"}});
  EXPECT_TRUE(test_support::PythonSucceeded(r));
  std::istringstream in(r.out);
  std::string line;
  std::string section;
  Rows log;
  while (std::getline(in, line)) {
    if (line.starts_with("== ")) {
      section = line.substr(3);
    } else if (section == "log") {
      log.push_back(line);
    }
  }
  return log;
}

// Runs sql on a handle of its own (freed at once, so that it keeps no table open), collecting its log lines with
// the dates masked.
Rows LogOf(ExecutionRig& rig, const std::string& sql) {
  Rows lines;
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(rig.Database());
  statement.OnLog = [&](std::string_view line) { lines.push_back(engine_testing::MaskLogDate(line)); };
  const auto error = sql_testing::ErrorOf([&] {
    statement.PrepareStatement(sql, 0, 0);
    TZODAVECursor* result = nullptr;
    std::string plan;
    EXPECT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
  });
  statement.Destroy();
  EXPECT_FALSE(error.has_value()) << error->ErrorMessage();
  return lines;
}

// The rows of a SELECT (run on a handle of its own), sorted.
Rows SortedRows(ExecutionRig& rig, const std::string& sql) {
  Rows rows;
  EXPECT_EQ(sql_testing::Outcome(rig, sql, &rows).rfind("rows ", 0), 0U) << sql;
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(UpgradeStatement, AnOldTableIsUpgradedWithItsLogAndReadBack) {
  struct Case {
    int version;
    std::string kind;
    std::string query;  // Read back after the upgrade ...
    Rows rows;          // ... its rows, sorted.
  };
  // noblobs: slot 2 deleted, the field "RecordID" renamed "_RecordID"; twoblobs: three rows; full: slots 2 and 5
  // deleted, the auto-increment value that the old table kept as NULL reads 0 (an old auto-increment field has
  // no null indicator).
  const Rows kNoBlobs = {"1|1.5|a", "3|NULL|c"};
  const std::vector<Case> cases = {
      {0, "noblobs", "SELECT Nr, Wert, _RecordID FROM t", kNoBlobs},
      {5, "noblobs", "SELECT Nr, Wert, _RecordID FROM t", kNoBlobs},
      {1, "twoblobs", "SELECT Nr FROM t", {"1", "2", "3"}},
      {4, "full", "SELECT ID FROM t WHERE ID > 0", {"1", "3", "4"}},
      {5, "full", "SELECT ID FROM t", {"0", "1", "3", "4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " version " + std::to_string(c.version));
    ExecutionRig rig(/*in_memory=*/false);
    const Rows expected_log = WriteOldTable(rig.DataFolder(), "t", c.version, c.kind);
    ASSERT_GT(expected_log.size(), 3U);
    EXPECT_EQ(LogOf(rig, "UPGRADE TABLE t"), expected_log);
    EXPECT_EQ(SortedRows(rig, c.query), c.rows);
    // Once upgraded, the table is of the current version: one line, nothing changed.
    EXPECT_EQ(LogOf(rig, "UPGRADE TABLE t").size(), 1U);
    EXPECT_EQ(SortedRows(rig, c.query), c.rows);
  }
}

}  // namespace
}  // namespace orvelle::db
