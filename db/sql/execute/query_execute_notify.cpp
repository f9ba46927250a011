// The query's reports to its statement handle: progress, abort questions, data-lost questions and log lines.
#include <string_view>

#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {

// Passes the query's reports to whichever handlers are set on FStatementManager and drops those
// without one; a by-reference answer then keeps the caller's value, so a row walk that starts with
// abort false runs on.
void TZODAVEQueryManager::NotifyAbortProgress(uint16_t percent_done, bool& abort) {
  if (FStatementManager.OnAbortProgress) FStatementManager.OnAbortProgress(percent_done, abort);
}

void TZODAVEQueryManager::NotifyProgress(uint16_t percent_done) {
  if (FStatementManager.OnProgress) FStatementManager.OnProgress(percent_done);
}

void TZODAVEQueryManager::NotifySteppedProgress(std::string_view step, uint16_t percent_done) {
  if (FStatementManager.OnSteppedProgress) FStatementManager.OnSteppedProgress(step, percent_done);
}

// Set both answers to the wanted defaults before the call, as they are also what an unhandled
// question returns.
void TZODAVEQueryManager::NotifyDataLost(uint8_t cause, std::string_view context_info, bool& continue_operation,
                                         bool& stop_asking) {
  if (FStatementManager.OnDataLost) FStatementManager.OnDataLost(cause, context_info, continue_operation, stop_asking);
}

void TZODAVEQueryManager::NotifyLog(std::string_view log_message) {
  if (FStatementManager.OnLog) FStatementManager.OnLog(log_message);
}

// The step between a row walk's reports, where 0 counts as 1: with 5, a report at 10 percent is
// followed by one at 15 or later.
uint16_t TZODAVEQueryManager::ProgressPercent() const { return FStatementManager.ProgressPercent(); }

}  // namespace orvelle::db
