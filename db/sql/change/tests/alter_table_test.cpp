// ALTER TABLE through the statement handle on a folder database: each statement of a table against the table's
// structure and rows read back through a cursor afterwards (fields, primary and secondary indexes, full-text index,
// description, backup files), the errors with their messages, the bounds of the definition slots, and the events
// the alteration sends to the handle.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/definitions/field_types.h"
#include "db/lib/base/engine_error.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "db/sql/tests/support/statement_outcome.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::ErrorOf;
using sql_testing::ExecutionRig;
using sql_testing::Outcome;

// t: two columns, the automatic primary index, two rows. k: the same with a user-defined primary key on a.
void MakeTables(ExecutionRig& rig) {
  const std::vector<std::string> statements = {
      "CREATE TABLE t (a INTEGER, b VARCHAR(10))", "INSERT INTO t VALUES (1, 'x')", "INSERT INTO t VALUES (2, 'y')",
      "CREATE TABLE k (a INTEGER, b VARCHAR(10), PRIMARY KEY (a))", "INSERT INTO k VALUES (1, 'x')",
      "INSERT INTO k VALUES (2, 'y')"};
  for (const std::string& sql : statements) ASSERT_EQ(Outcome(rig, sql).rfind("error", 0), std::string::npos) << sql;
}

// The name of a key field of the table open in cursor (fields are numbered by position after an alteration).
std::string KeyFieldName(TZODAVECursor& cursor, uint16_t field_num) {
  if (field_num == kRecordIDFieldNum) return "RecordID";
  if (field_num == kRecordHashFieldNum) return "RecordHash";
  return cursor.GetPhysicalFieldDefinitionByPos(field_num).FieldName;
}

std::string KeyText(TZODAVECursor& cursor, const TZODAVEIndexDefinition& index) {
  std::string text = "(";
  for (int32_t j = 0; j < index.KeyFieldCount; ++j) {
    if (j > 0) text += ",";
    text += KeyFieldName(cursor, index.KeyFields[static_cast<std::size_t>(j)]);
    if (index.KeyDescendingFields[static_cast<std::size_t>(j)]) text += " desc";
  }
  return text + ")";
}

// How many files of the folder end in extension.
int32_t FilesEndingIn(const std::string& folder, std::string_view extension) {
  int32_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == extension) ++count;
  }
  return count;
}

// The table's structure and rows in one line: "fields <name:type[/length]>... pk <key> ix <name key>... text <key>
// [stop <words>] [encrypted] desc <description> rows <row>;<row>..." (rows in primary index order, fields joined by
// "|").
std::string TableState(ExecutionRig& rig, std::string_view table) {
  TZODAVECursor& cursor = TZODAVECursor::Create(rig.Database());
  cursor.SetTableName(table);
  cursor.OpenCursor();
  std::string state = "fields";
  for (uint16_t pos = 1; pos <= cursor.PhysicalFieldCount(); ++pos) {
    const TZODAVEFieldDefinition& field = cursor.GetPhysicalFieldDefinitionByPos(pos);
    state += " " + field.FieldName + ":" + std::to_string(field.DataType);
    if (field.Length != 0) state += "/" + std::to_string(field.Length);
  }
  state += " pk " + KeyText(cursor, cursor.GetIndexDefinition(0));
  for (uint8_t pos = 1; pos <= cursor.IndexCount(); ++pos) {
    const TZODAVEIndexDefinition& index = cursor.GetIndexDefinition(pos);
    state += " ix " + index.IndexName + (index.KeyUnique ? "!" : "") + KeyText(cursor, index);
  }
  const TZODAVEIndexDefinition& text = cursor.GetIndexDefinition(static_cast<uint8_t>(kTextIndexSlot));
  if (text.KeyFieldCount > 0) {
    state += " text " + KeyText(cursor, text) + " stop";
    const TZODAVELocaleStringList& words = cursor.TextStopWords();
    for (int i = 0; i < words.Count(); ++i) state += " " + words[i];
  }
  if (cursor.Encrypted()) state += " encrypted";
  state += " desc '" + cursor.Description() + "' rows";
  const std::vector<std::string> rows = CursorRows(cursor);
  for (std::size_t i = 0; i < rows.size(); ++i) state += (i == 0 ? " " : ";") + rows[i];
  cursor.CloseCursor();
  cursor.Destroy();
  return state;
}

constexpr std::string_view kT = "fields a:6 b:1/10 pk (RecordID) desc '' rows 1|x;2|y";
constexpr std::string_view kK = "fields a:6 b:1/10 pk (a) desc '' rows 1|x;2|y";

struct AlterCase {
  std::string sql;
  std::string outcome;         // "ok" or "error <code> <message part>".
  std::string table;           // The table read back afterwards.
  std::string state;           // Its TableState.
  bool hold_open = false;      // Another cursor holds t open while the statement runs.
  int32_t data_backups = -1;   // Data backup files in the folder afterwards; -1: not checked.
};

// "ok", or "error <code> <message>" of the statement run on its own handle.
std::string RunAlter(ExecutionRig& rig, const std::string& sql) {
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(rig.Database());
  const auto error = ErrorOf([&] {
    statement.PrepareStatement(sql, 0, 0);
    TZODAVECursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
  });
  statement.Destroy();
  if (!error) return "ok";
  return "error " + std::to_string(error->ErrorCode()) + " " + error->ErrorMessage();
}

TEST(AlterTable, EachItemChangesTheTableAsWritten) {
  const std::string dup = "error 11949 Duplicate A column not allowed";
  const std::vector<AlterCase> cases = {
      // Columns added first, last, at the end for an AT beyond the columns.
      {"ALTER TABLE t ADD c INTEGER AT 1", "ok", "t",
       "fields c:6 a:6 b:1/10 pk (RecordID) desc '' rows NULL|1|x;NULL|2|y"},
      {"ALTER TABLE t ADD c INTEGER AT 0", "ok", "t",
       "fields a:6 b:1/10 c:6 pk (RecordID) desc '' rows 1|x|NULL;2|y|NULL"},
      {"ALTER TABLE t ADD COLUMN c INTEGER AT 2, ADD d SMALLINT AT 9", "ok", "t",
       "fields a:6 c:6 b:1/10 d:5 pk (RecordID) desc '' rows 1|NULL|x|NULL;2|NULL|y|NULL"},
      // REDEFINE: a new name and type, a type alone (values converted), a move alone.
      {"ALTER TABLE t REDEFINE b c VARCHAR(20)", "ok", "t", "fields a:6 c:1/20 pk (RecordID) desc '' rows 1|x;2|y"},
      {"ALTER TABLE t REDEFINE a VARCHAR(5)", "ok", "t", "fields a:1/5 b:1/10 pk (RecordID) desc '' rows 1|x;2|y"},
      {"ALTER TABLE t REDEFINE b AT 1", "ok", "t", "fields b:1/10 a:6 pk (RecordID) desc '' rows x|1;y|2"},
      {"ALTER TABLE t REDEFINE IF EXISTS zz INTEGER", "ok", "t", std::string(kT)},
      {"ALTER TABLE t REDEFINE zz INTEGER", "error 11949 Expected column name", "t", std::string(kT)},
      // DROP, with IF EXISTS for a column that is not there.
      {"ALTER TABLE t DROP b", "ok", "t", "fields a:6 pk (RecordID) desc '' rows 1;2"},
      {"ALTER TABLE t DROP COLUMN IF EXISTS zz, DROP a", "ok", "t", "fields b:1/10 pk (RecordID) desc '' rows x;y"},
      {"ALTER TABLE t DROP zz", "error 11949 Expected column name", "t", std::string(kT)},
      // A duplicate column; IF NOT EXISTS skips it without altering (the held table would refuse an alteration, as
      // it refuses a new index).
      {"ALTER TABLE t ADD A INTEGER", dup, "t", std::string(kT)},
      {"ALTER TABLE t ADD IF NOT EXISTS A INTEGER", "ok", "t", std::string(kT), /*hold_open=*/true},
      {"ALTER TABLE t ADD c INTEGER", "error 11013", "t", std::string(kT), /*hold_open=*/true},
      {"CREATE INDEX ix ON t (b)", "error 11013", "t", std::string(kT), /*hold_open=*/true},
      {"CREATE INDEX ix ON t (b)", "ok", "t", "fields a:6 b:1/10 pk (RecordID) ix ix(b) desc '' rows 1|x;2|y"},
      // Primary keys.
      {"ALTER TABLE k ADD PRIMARY KEY (b)",
       "error 11949 Cannot REDEFINE an existing primary index using the ADD keyword", "k", std::string(kK)},
      {"ALTER TABLE k DROP PRIMARY KEY", "ok", "k", "fields a:6 b:1/10 pk (RecordID) desc '' rows 1|x;2|y"},
      {"ALTER TABLE k DROP PRIMARY KEY, ADD PRIMARY KEY (b DESC)", "ok", "k",
       "fields a:6 b:1/10 pk (b desc) desc '' rows 2|y;1|x"},
      {"ALTER TABLE k REDEFINE PRIMARY KEY (b DESC)", "ok", "k", "fields a:6 b:1/10 pk (b desc) desc '' rows 2|y;1|x"},
      {"ALTER TABLE t ADD PRIMARY KEY (b DESC)", "ok", "t", "fields a:6 b:1/10 pk (b desc) desc '' rows 2|y;1|x"},
      {"ALTER TABLE t ADD PRIMARY KEY (zz)", "error 11949 Expected column name", "t", std::string(kT)},
      // A column's PRIMARY KEY option counts as ADD PRIMARY KEY.
      {"ALTER TABLE k ADD c INTEGER PRIMARY KEY",
       "error 11949 Cannot REDEFINE an existing primary index using the ADD keyword", "k", std::string(kK)},
      {"ALTER TABLE k DROP PRIMARY KEY, ADD c INTEGER PRIMARY KEY", "ok", "k",
       "fields a:6 b:1/10 c:6 pk (c) desc '' rows 1|x|NULL"},
      // A column's UNIQUE option: a unique secondary index named after it (the second row's NULL collides with the
      // first's, and with nobody to ask the row is dropped).
      {"ALTER TABLE t ADD c INTEGER UNIQUE", "ok", "t",
       "fields a:6 b:1/10 c:6 pk (RecordID) ix c!(c) desc '' rows 1|x|NULL"},
      // A missing table.
      {"ALTER TABLE IF EXISTS gone ADD c INTEGER", "ok", "t", std::string(kT)},
      {"ALTER TABLE gone ADD c INTEGER", "error 11010", "t", std::string(kT)},
      // Table options alone.
      {"ALTER TABLE t DESCRIPTION 'about t'", "ok", "t", "fields a:6 b:1/10 pk (RecordID) desc 'about t' rows 1|x;2|y"},
      {"ALTER TABLE t TEXT INDEX (b) STOP WORDS 'the a' SPACE CHARS ' ,'", "ok", "t",
       "fields a:6 b:1/10 pk (RecordID) text (b) stop a the desc '' rows 1|x;2|y"},
      // Backups of the replaced files stay unless NOBACKUP.
      {"ALTER TABLE t ADD c INTEGER", "ok", "t", "fields a:6 b:1/10 c:6 pk (RecordID) desc '' rows 1|x|NULL;2|y|NULL",
       false, 1},
      {"ALTER TABLE t ADD c INTEGER NOBACKUP", "ok", "t",
       "fields a:6 b:1/10 c:6 pk (RecordID) desc '' rows 1|x|NULL;2|y|NULL", false, 0},
  };
  for (const AlterCase& c : cases) {
    SCOPED_TRACE(c.sql);
    ExecutionRig rig(/*in_memory=*/false);
    MakeTables(rig);
    TZODAVECursor* holder = nullptr;
    if (c.hold_open) {
      holder = &TZODAVECursor::Create(rig.Database());
      holder->SetTableName("t");
      holder->OpenCursor();
    }
    const std::string outcome = RunAlter(rig, c.sql);
    if (holder != nullptr) {
      holder->CloseCursor();
      holder->Destroy();
    }
    EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << outcome;
    EXPECT_EQ(TableState(rig, c.table), c.state);
    if (c.data_backups >= 0) {
      EXPECT_EQ(FilesEndingIn(rig.DataFolder(), ".dbk"), c.data_backups);
    }
  }
}

TEST(AlterTable, DataLostQuestionsAndProgressReachTheHandle) {
  struct EventCase {
    std::string sql;
    bool go_on;             // The handle's answer to every question.
    std::string questions;  // "<cause> <context>;" per question asked.
    std::string state;      // TableState of t afterwards.
  };
  const std::vector<EventCase> cases = {
      {"ALTER TABLE t DROP b", true, "3 b;3 b;", "fields a:6 pk (RecordID) desc '' rows 1;2"},
      {"ALTER TABLE t DROP b", false, "3 b;", std::string(kT)},
      {"ALTER TABLE t REDEFINE b INTEGER", true, "4 b;4 b;", "fields a:6 b:6 pk (RecordID) desc '' rows 1|NULL;2|NULL"},
      {"ALTER TABLE t REDEFINE b INTEGER", false, "4 b;", std::string(kT)},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.sql + (c.go_on ? " (go on)" : " (stop)"));
    ExecutionRig rig(/*in_memory=*/false);
    MakeTables(rig);
    std::string questions;
    std::vector<uint16_t> progress;
    TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(rig.Database());
    statement.OnDataLost = [&](uint8_t cause, std::string_view context, bool& continue_operation, bool&) {
      questions += std::to_string(cause) + " " + std::string(context) + ";";
      continue_operation = c.go_on;
    };
    statement.OnProgress = [&](uint16_t percent) { progress.push_back(percent); };
    const auto error = ErrorOf([&] {
      statement.PrepareStatement(c.sql, 0, 0);
      TZODAVECursor* result = nullptr;
      std::string plan;
      statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    });
    statement.Destroy();
    EXPECT_FALSE(error.has_value()) << error->ErrorCode() << " " << error->ErrorMessage();
    EXPECT_EQ(questions, c.questions);
    EXPECT_EQ(TableState(rig, "t"), c.state);
    if (c.go_on) {
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.back(), 100);
    }
  }
}

// The slots hold 1,024 columns and, besides the full-text index, 31 indexes; the first item beyond them fails at
// its own position and the table stays as it was.
TEST(AlterTable, ItemsBeyondTheSlotsFailAtTheFirstThatDoesNotFit) {
  struct BoundCase {
    std::string what;
    std::string item;    // One item; "%" stands for its number.
    int32_t items;       // How many of them the statement carries.
    int32_t first_bad;   // The item (from 1) the error names; 0: none fails.
    std::string message;
    std::size_t rows;    // Rows left when none fails (NULLs of new unique columns collide: one row stays).
  };
  const std::vector<BoundCase> cases = {
      // t has two columns: 1,022 more fill the slots.
      {"columns", "ADD c% INTEGER", 1030, 1023, "Maximum number of columns (1024) exceeded", 0},
      {"columns exactly filled", "ADD c% INTEGER", 1022, 0, "", 2},
      // The primary index takes one slot: 30 secondary indexes fill the rest.
      {"indexes", "ADD c% INTEGER UNIQUE", 40, 31, "Maximum number of indexes (31) exceeded", 0},
      {"indexes exactly filled", "ADD c% INTEGER UNIQUE", 30, 0, "", 1},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExecutionRig rig(/*in_memory=*/false);
    MakeTables(rig);
    // One item per line from line 2 on, so that the error's line names the item.
    std::string sql = "ALTER TABLE t";
    for (int32_t i = 1; i <= c.items; ++i) {
      std::string item = c.item;
      item.replace(item.find('%'), 1, std::to_string(i));
      sql += (i == 1 ? "\n" : ",\n") + item;
    }
    TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(rig.Database());
    const auto error = ErrorOf([&] {
      statement.PrepareStatement(sql, 1, 1);
      TZODAVECursor* result = nullptr;
      std::string plan;
      statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    });
    statement.Destroy();
    if (c.first_bad == 0) {
      EXPECT_FALSE(error.has_value()) << error->ErrorMessage();
      TZODAVECursor& cursor = TZODAVECursor::Create(rig.Database());
      cursor.SetTableName("t");
      cursor.OpenCursor();
      EXPECT_EQ(cursor.PhysicalFieldCount(), c.items + 2);
      EXPECT_EQ(cursor.IndexCount(), c.item.find("UNIQUE") != std::string::npos ? c.items : 0);
      EXPECT_EQ(CursorRows(cursor).size(), c.rows);
      cursor.CloseCursor();
      cursor.Destroy();
      continue;
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode(), 11949);
    EXPECT_NE(error->ErrorMessage().find(c.message), std::string::npos) << error->ErrorMessage();
    EXPECT_EQ(error->ErrorLine(), c.first_bad + 1);
    EXPECT_EQ(TableState(rig, "t"), kT);
  }
}

// A prepared ALTER TABLE works on the table as it is when it runs: again after its own execution (the column it
// added is there now), and after another statement changed the table between preparation and execution (the
// values stay with their columns).
TEST(AlterTable, EachExecutionStartsFromTheTableAsItIsThen) {
  struct RerunCase {
    std::string prepared;           // Prepared once on its own handle.
    std::string in_between;         // Run on another handle after the preparation ("" for none).
    std::vector<std::string> runs;  // The outcome of each execution of the prepared statement.
    std::string state;              // TableState of t at the end.
  };
  const std::vector<RerunCase> cases = {
      {"ALTER TABLE t ADD c INTEGER AT 1", "", {"ok", "error 11949 Duplicate c column not allowed"},
       "fields c:6 a:6 b:1/10 pk (RecordID) desc '' rows NULL|1|x;NULL|2|y"},
      {"ALTER TABLE t ADD IF NOT EXISTS c INTEGER AT 1", "", {"ok", "ok"},
       "fields c:6 a:6 b:1/10 pk (RecordID) desc '' rows NULL|1|x;NULL|2|y"},
      {"ALTER TABLE t REDEFINE b AT 1", "ALTER TABLE t ADD z INTEGER AT 1", {"ok"},
       "fields b:1/10 z:6 a:6 pk (RecordID) desc '' rows x|NULL|1;y|NULL|2"},
      {"ALTER TABLE t DROP a", "ALTER TABLE t REDEFINE b AT 1", {"ok"}, "fields b:1/10 pk (RecordID) desc '' rows x;y"},
  };
  for (const RerunCase& c : cases) {
    SCOPED_TRACE(c.prepared);
    ExecutionRig rig(/*in_memory=*/false);
    MakeTables(rig);
    TZODAVEStatementManager& statement = rig.NewStatement();
    statement.PrepareStatement(c.prepared, 0, 0);
    if (!c.in_between.empty()) {
      ASSERT_EQ(RunAlter(rig, c.in_between), "ok");
    }
    for (const std::string& expected : c.runs) {
      const auto error = ErrorOf([&] {
        TZODAVECursor* result = nullptr;
        std::string plan;
        statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
      });
      const std::string outcome =
          error ? "error " + std::to_string(error->ErrorCode()) + " " + error->ErrorMessage() : "ok";
      EXPECT_EQ(outcome.substr(0, expected.size()), expected) << outcome;
    }
    EXPECT_EQ(TableState(rig, "t"), c.state);
  }
}

// The encryption of a table is kept with its password unless the statement sets it: ENCRYPTED WITH '' takes it
// away, another password puts the table under that one.
TEST(AlterTable, EncryptionIsKeptUnlessTheStatementSetsIt) {
  struct EncryptionCase {
    std::string sql;
    std::string table;
    std::string state;
  };
  const std::vector<EncryptionCase> cases = {
      {"ALTER TABLE e ADD c INTEGER", "e", "fields a:6 c:6 pk (RecordID) encrypted desc '' rows 1|NULL"},
      {"ALTER TABLE e DESCRIPTION 'still secret'", "e",
       "fields a:6 pk (RecordID) encrypted desc 'still secret' rows 1"},
      {"ALTER TABLE e ENCRYPTED WITH ''", "e", "fields a:6 pk (RecordID) desc '' rows 1"},
      {"ALTER TABLE t ENCRYPTED WITH 'other'", "t", "fields a:6 b:1/10 pk (RecordID) encrypted desc '' rows 1|x;2|y"},
  };
  for (const EncryptionCase& c : cases) {
    SCOPED_TRACE(c.sql);
    ExecutionRig rig(/*in_memory=*/false);
    MakeTables(rig);
    rig.Session().AddPassword("secret");
    rig.Session().AddPassword("other");
    ASSERT_EQ(Outcome(rig, "CREATE TABLE e (a INTEGER, ENCRYPTED WITH 'secret')"), "affected 0");
    ASSERT_EQ(Outcome(rig, "INSERT INTO e VALUES (1)"), "affected 1");
    EXPECT_EQ(RunAlter(rig, c.sql), "ok");
    EXPECT_EQ(TableState(rig, c.table), c.state);
  }
}

}  // namespace
}  // namespace orvelle::db
