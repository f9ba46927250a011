// The rights table of the statement kinds and the rights check of a server session.
#include <array>
#include <optional>

#include "db/engine/database/database_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {

namespace {

// The rights' ordinals as the session's rights check receives them.
enum class TStatementRightCode : uint8_t {
  kRead = 0, kInsert = 1, kUpdate = 2, kDelete = 3, kCreate = 4, kAlter = 5, kDrop = 6, kRename = 7,
  kMaintain = 8, kBackup = 9, kRestore = 10, kNone = 0xFF
};

// The right of each statement kind 1 to 22, in kind order.
constexpr std::array<TStatementRightCode, 22> kKindRights = {
    TStatementRightCode::kRead,      // SELECT
    TStatementRightCode::kInsert,    // INSERT
    TStatementRightCode::kUpdate,    // UPDATE
    TStatementRightCode::kDelete,    // DELETE
    TStatementRightCode::kCreate,    // CREATE TABLE
    TStatementRightCode::kAlter,     // ALTER TABLE
    TStatementRightCode::kDelete,    // EMPTY TABLE
    TStatementRightCode::kMaintain,  // OPTIMIZE TABLE
    TStatementRightCode::kRead,      // EXPORT TABLE
    TStatementRightCode::kInsert,    // IMPORT TABLE
    TStatementRightCode::kMaintain,  // VERIFY TABLE
    TStatementRightCode::kMaintain,  // REPAIR TABLE
    TStatementRightCode::kMaintain,  // UPGRADE TABLE
    TStatementRightCode::kDrop,      // DROP TABLE
    TStatementRightCode::kRename,    // RENAME TABLE
    TStatementRightCode::kCreate,    // CREATE INDEX
    TStatementRightCode::kDrop,      // DROP INDEX
    TStatementRightCode::kNone,      // START TRANSACTION
    TStatementRightCode::kNone,      // ROLLBACK
    TStatementRightCode::kNone,      // COMMIT
    TStatementRightCode::kBackup,    // BACKUP
    TStatementRightCode::kRestore,   // RESTORE
};

}  // namespace

std::optional<uint8_t> StatementRight(uint8_t statement_type) {
  if (statement_type == 0 || statement_type > kKindRights.size()) return std::nullopt;
  const TStatementRightCode right = kKindRights[statement_type - 1];
  if (right == TStatementRightCode::kNone) return std::nullopt;
  return static_cast<uint8_t>(right);
}

void TZODAVEQueryManager::CheckStatementRights(TZODAVEDatabaseManager& database_manager) {
  const std::optional<uint8_t> right = StatementRight(FQueryType);
  if (!right) return;
  TZODAVESessionManager* session = FStatementManager.SessionManager();
  if (session == nullptr || !session->IsServer()) return;
  session->DoCheckRights(database_manager, *right);
}

}  // namespace orvelle::db
