// Transactions of a database over all its tables or over a list of them.
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"

namespace orvelle::db {

void TZODAVEDatabaseManager::StartTransaction(bool /*no_remote_call*/, const rtl::StringList* /*tables_list*/) {
  RaiseNotAvailableYet("StartTransaction");
}

void TZODAVEDatabaseManager::CommitTransaction(bool /*force_flush*/, bool /*release_locks*/,
                                               bool /*no_remote_call*/) {
  RaiseNotAvailableYet("CommitTransaction");
}

void TZODAVEDatabaseManager::RollbackTransaction(bool /*no_remote_call*/) {
  RaiseNotAvailableYet("RollbackTransaction");
}

void TZODAVEDatabaseManager::CheckTransaction() {
  if (in_transaction_) CommitTransaction(/*force_flush=*/true, /*release_locks=*/true, /*no_remote_call=*/false);
}

void TZODAVEDatabaseManager::JoinDatabaseTransaction(TZODAVETableManager& /*table_manager*/, bool is_result_set) {
  if (!in_transaction_ || restricted_transaction_ || is_result_set) return;
  RaiseNotAvailableYet("StartTransaction");
}

}  // namespace orvelle::db
