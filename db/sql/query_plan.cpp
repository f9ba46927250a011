// The plan text of an execution: wrapped plan lines and its sections.
#include "db/sql/query_manager.h"
#include "db/sql/statement_manager.h"

namespace orvelle::db {

// The line is dropped unread. The plan members call ExecuteError directly with one fixed text, so
// the message does not tell which section was asked for.
void TZODAVEQueryManager::AddPlanLine(std::string_view /*line*/) {
  FStatementManager.ExecuteError("The plan text is not built");
}

// Raises before any text is added, so a plan request fails at its first section and leaves no
// partial plan from these members.
void TZODAVEQueryManager::WritePlanHeader() { FStatementManager.ExecuteError("The plan text is not built"); }

void TZODAVEQueryManager::WriteTablesInvolved() { FStatementManager.ExecuteError("The plan text is not built"); }

void TZODAVEQueryManager::WriteLiveResultPlan() { FStatementManager.ExecuteError("The plan text is not built"); }

void TZODAVEQueryManager::WriteCannedResultPlan() { FStatementManager.ExecuteError("The plan text is not built"); }

// Raises the same way for either value of first_pass.
void TZODAVEQueryManager::WriteWhereHeader(bool /*first_pass*/) {
  FStatementManager.ExecuteError("The plan text is not built");
}

void TZODAVEQueryManager::WriteScanExpressionPlan() {
  FStatementManager.ExecuteError("The plan text is not built");
}

void TZODAVEQueryManager::WritePlanFooter() { FStatementManager.ExecuteError("The plan text is not built"); }

}  // namespace orvelle::db
