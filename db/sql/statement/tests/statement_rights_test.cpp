// The right each statement kind needs, the rights check of a server session (and none elsewhere), the read right
// a server session's source table checks when it opens, and the handle's execution error.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/statement/statement_objects.h"
#include "db/sql/tests/support/session_rig.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::ErrorOf;
using sql_testing::SessionRig;

// The rights' ordinals as the session's check receives them.
enum Right : uint8_t { kRead, kInsert, kUpdate, kDelete, kCreate, kAlter, kDrop, kRename, kMaintain, kBackup, kRestore };

// Some kinds share a right with another: emptying a table needs delete, an export read, an import
// insert, and creating or dropping an index the same right as for a table. Transaction statements
// need none, and neither does 23, a number outside the named kinds listed here.
TEST(StatementRights, EveryKindAndItsRight) {
  const std::vector<std::pair<uint8_t, std::optional<uint8_t>>> cases = {
      {kStatementNone, std::nullopt},
      {kStatementSelect, kRead},
      {kStatementInsert, kInsert},
      {kStatementUpdate, kUpdate},
      {kStatementDelete, kDelete},
      {kStatementCreateTable, kCreate},
      {kStatementAlterTable, kAlter},
      {kStatementEmptyTable, kDelete},
      {kStatementOptimizeTable, kMaintain},
      {kStatementExportTable, kRead},
      {kStatementImportTable, kInsert},
      {kStatementVerifyTable, kMaintain},
      {kStatementRepairTable, kMaintain},
      {kStatementUpgradeTable, kMaintain},
      {kStatementDropTable, kDrop},
      {kStatementRenameTable, kRename},
      {kStatementCreateIndex, kCreate},
      {kStatementDropIndex, kDrop},
      {kStatementStartTransaction, std::nullopt},
      {kStatementRollback, std::nullopt},
      {kStatementCommit, std::nullopt},
      {kStatementBackup, kBackup},
      {kStatementRestore, kRestore},
      {23, std::nullopt},
  };
  for (const auto& [kind, right] : cases) {
    SCOPED_TRACE(StatementTypeText(kind));
    EXPECT_EQ(StatementRight(kind), right);
  }
}

// Runs five statements locally and on a server, ten combinations. A check is expected only where
// both conditions hold, so START TRANSACTION stays unchecked even on a server.
TEST(StatementRights, OnlyAServerSessionChecksAndOnlyKindsWithARight) {
  struct Case {
    const char* text;
    std::optional<uint8_t> checked;
  };
  const std::vector<Case> cases = {
      {"SELECT * FROM t", kRead},
      {"INSERT INTO t VALUES (1)", kInsert},
      {"CREATE TABLE t (a INTEGER)", kCreate},
      {"DROP INDEX t.i", kDrop},
      {"START TRANSACTION", std::nullopt},
  };
  for (const bool server : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + (server ? " on a server" : " locally"));
      SessionRig rig(/*in_memory=*/true, server);
      std::vector<uint8_t> checked;
      // Recording and returning counts as consent; a handler refuses by throwing, as the next test
      // does.
      rig.session->OnCheckRights = [&](TZODAVEDatabaseManager& database, uint8_t right) {
        EXPECT_EQ(&database, rig.database);
        checked.push_back(right);
      };
      // Parsing comes first because the right follows from the kind of statement the parser found.
      rig.statement->ParseStatement(c.text, 1, 1);
      rig.statement->QueryManager()->CheckStatementRights(*rig.database);
      if (server && c.checked) {
        // Compares the whole list, so a second check of the same right would fail too.
        EXPECT_EQ(checked, std::vector<uint8_t>{*c.checked});
      } else {
        EXPECT_TRUE(checked.empty());
      }
    }
  }
}

TEST(StatementRights, AServerSessionsSourceTableChecksTheReadRightWhenItOpens) {
  SessionRig rig(/*in_memory=*/true, /*is_server=*/true);
  // The table has to exist, because this test really opens it, while the previous one only parses
  // and checks.
  rig.CreateTable("items", {{"ID", kDataTypeInteger}});
  std::vector<uint8_t> checked;
  rig.session->OnCheckRights = [&](TZODAVEDatabaseManager&, uint8_t right) { checked.push_back(right); };
  // 0x7FF sets the eleven low bits, as many as Right has ordinals. The test expects this mask back
  // unchanged from the database manager the table opened.
  rig.session->OnGetRights = [](std::string_view, uint32_t& rights) { rights = 0x7FF; };
  rig.statement->ParseStatement("SELECT * FROM items", 1, 1);
  TZODAVESourceTable& table = rig.statement->QueryManager()->SourceTable(0);
  table.Open(nullptr, /*want_live=*/false);
  // Exactly one entry over parsing and opening together: the read right is asked for once.
  EXPECT_EQ(checked, std::vector<uint8_t>{kRead});
  ASSERT_NE(table.DatabaseManager(), nullptr);
  EXPECT_EQ(table.DatabaseManager()->ServerRights(), 0x7FF);
  // A refused right leaves the table closed.
  rig.session->OnCheckRights = [](TZODAVEDatabaseManager&, uint8_t) { throw EZODAVEEngineError(9999, "refused"); };
  // Parses again to get a source table that has not been opened, now under the handler that
  // throws.
  rig.statement->ParseStatement("SELECT * FROM items", 1, 1);
  TZODAVESourceTable& refused = rig.statement->QueryManager()->SourceTable(0);
  EXPECT_TRUE(ErrorOf([&] { refused.Open(nullptr, false); }).has_value());
  // The refusal must leave neither a cursor nor a database manager behind, the two things a
  // successful open would have set.
  EXPECT_EQ(refused.Cursor(), nullptr);
  EXPECT_EQ(refused.DatabaseManager(), nullptr);
}

TEST(StatementRights, ExecuteErrorRaisesTheExecutionCodeWithTheDatabase) {
  SessionRig rig;
  // The text passed in has to arrive unchanged in the error's context, next to the database name
  // the handle adds.
  const auto error = ErrorOf([&] { rig.statement->ExecuteError("Something failed"); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->ErrorCode(), ZODAVE_SQLEXEC);
  EXPECT_EQ(error->Context().message, "Something failed");
  EXPECT_EQ(error->Context().database_name, rig.database->ProperDatabaseName());
  // An unprepared handle cannot execute.
  TZODAVECursor* result = nullptr;
  std::string plan;
  // Nothing was parsed or prepared on this rig's statement, so executing raises the same code as
  // ExecuteError and leaves the caller's result pointer null.
  const auto unprepared = ErrorOf([&] { rig.statement->ExecuteStatement(result, {}, false, plan); });
  ASSERT_TRUE(unprepared.has_value());
  EXPECT_EQ(unprepared->ErrorCode(), ZODAVE_SQLEXEC);
  EXPECT_EQ(result, nullptr);
}

}  // namespace
}  // namespace orvelle::db
