// The statement handle's execution, its execution error and the accessors that reach the query manager and the
// session.
#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/events/engine_session.h"
#include "db/engine/root/engine_manager.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

bool TZODAVEStatementManager::ExecuteStatement(TZODAVECursor*& result_set, const TZODAVEParamSet& params,
                                               bool gen_plan, std::string& plan_text, bool send_progress,
                                               bool send_data_lost, bool send_log) {
  result_set = nullptr;
  plan_text.clear();
  if (IsRemote()) {
    return ExecuteStatementRemote(result_set, params, gen_plan, plan_text, send_progress, send_data_lost, send_log);
  }
  if (FStatementType == kStatementNone || !FQueryManager) ExecuteError("The SQL statement has not been prepared");
  FGeneratePlan = gen_plan;
  FPlan->Clear();
  if (!params.definitions.empty()) SetStatementParameters(params);
  const bool completed = FQueryManager->ExecuteQuery(result_set);
  FExecutionTime = FQueryManager->ExecutionTime();
  FRowsAffected = FQueryManager->RowsAffected();
  // The engine's SQL trigger hears of every execution. Without a handler nothing happens: the session is not looked
  // up for it. The database keeps its session for life, so the cast that finds it is made once per statement.
  if (FDatabaseManager.Engine().OnSQLTrigger) {
    if (!FTriggerSession.has_value()) {
      FTriggerSession = dynamic_cast<TZODAVEEngineSession*>(&FDatabaseManager.Session());
    }
    FDatabaseManager.Engine().SQLTrigger(*FTriggerSession, &FDatabaseManager, FStatementType, FSQLText,
                                         FExecutionTime, FRowsAffected);
  }
  if (FGeneratePlan) plan_text = FPlan->Text();
  return completed;
}

void TZODAVEStatementManager::ExecuteError(std::string_view error_message) const {
  FDatabaseManager.Engine().TZODAVEEngineManager::RaiseError(
      ZODAVE_SQLEXEC, {.database_name = ProperDatabaseName(), .message = std::string(error_message)});
}

TZODAVECursor* TZODAVEStatementManager::ResultCursor() const {
  if (IsRemote()) return FRemoteResultCursor;
  return FQueryManager ? FQueryManager->ResultCursor() : nullptr;
}

uint32_t TZODAVEStatementManager::LocaleID() const {
  if (FStatementType != kStatementSelect) return 0;
  const TZODAVECursor* cursor = ResultCursor();
  return cursor != nullptr ? cursor->LocaleID() : 0;
}

bool TZODAVEStatementManager::IsEncrypted() const { return FDatabaseManager.IsEncrypted(); }

bool TZODAVEStatementManager::Connected() const { return FDatabaseManager.Connected(); }

uint16_t TZODAVEStatementManager::ProgressPercent() const { return FDatabaseManager.ProgressPercent(); }

double TZODAVEStatementManager::RemoteEngineVersion() const { return FDatabaseManager.RemoteEngineVersion(); }

rtl::FormatSettings TZODAVEStatementManager::PlanFormatSettings() const {
  return FPlanFormatSettings ? *FPlanFormatSettings : rtl::DefaultFormatSettings();
}

}  // namespace orvelle::db
