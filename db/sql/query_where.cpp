// WHERE conditions: verification, the table sets of expressions and the passes that turn conditions into filters.
#include "db/sql/query_manager.h"
#include "db/sql/statement_manager.h"

namespace orvelle::db {

// A bool method such as GetReferencedTables ends in NotBuilt without a return statement, so that
// call must leave by an exception and control does not come back to the caller.
void TZODAVEQueryManager::VerifyWhereExpression(bool /*allow_unknown_types*/, bool /*setup_parameters*/) {
  NotBuilt("WHERE verification");
}

void TZODAVEQueryManager::VerifyScanExpression(bool /*allow_unknown_types*/, bool /*setup_parameters*/) {
  NotBuilt("Scan verification");
}

// Takes over the condition tree. It has to be freed before NotBuilt, because nothing after that
// call runs and the tree would leak; the caller must not touch it afterwards.
void TZODAVEQueryManager::AddWhereCondition(TZODAVEExprToken* condition) {
  FreeExpressionTree(condition);
  NotBuilt("WHERE conditions");
}

void TZODAVEQueryManager::AddScanExpression(TZODAVEExprToken* condition) {
  FreeExpressionTree(condition);
  NotBuilt("Scan conditions");
}

void TZODAVEQueryManager::AddTempScanExpression(TZODAVEExprToken* condition) {
  FreeExpressionTree(condition);
  NotBuilt("Temporary scan conditions");
}

bool TZODAVEQueryManager::GetReferencedTables(TZODAVEExprToken* /*expression*/, std::string& /*tables*/) {
  NotBuilt("Table sets");
}

// BeginDataChange calls this first, so the error ends an UPDATE or DELETE before any cursor is
// refreshed and before the automatic transaction is created.
void TZODAVEQueryManager::ResetWhereState() { FStatementManager.ExecuteError("WHERE execution is not built"); }

void TZODAVEQueryManager::ApplyWhereConditions(bool /*first_pass*/) {
  FStatementManager.ExecuteError("WHERE execution is not built");
}

void TZODAVEQueryManager::OptimizeWhereCondition(bool /*first_pass*/, const TZODAVEExprToken& /*condition*/,
                                                 TZODAVESourceTable& /*table*/) {
  FStatementManager.ExecuteError("WHERE execution is not built");
}

}  // namespace orvelle::db
