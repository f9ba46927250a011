// Placeholders of the execution side (result sets, result columns, INSERT and the definition statements): each
// raises "... is not built" until its body exists in its own file, which then replaces it here.
#include "db/sql/query_manager.h"
#include "db/sql/statement_manager.h"

namespace orvelle::db {

namespace {

// Builds the message from the caller's words, so "Row reads" gives "Row reads is not built", and
// raises it through the statement manager as an execution error. The [[noreturn]] promise lets the
// bool and pointer members below end without a return statement. It holds only while ExecuteError
// never returns; coming back from here would be undefined behaviour.
[[noreturn]] void ExecutionNotBuilt(const TZODAVEQueryManager& query, std::string_view what) {
  query.StatementManager().ExecuteError(std::string(what) + " is not built");
}

}  // namespace

bool TZODAVEQueryManager::ExecuteQuery(TZODAVECursor*& result_set) {
  // Cleared before the raise, so a caller that catches the error finds null here and not an old
  // cursor.
  result_set = nullptr;
  ExecutionNotBuilt(*this, "Query execution");
}

// The preparation-side members call NotBuilt, and the execution-side ones call ExecutionNotBuilt.
// A body that replaces one of these must return a value on every path.
bool TZODAVEQueryManager::IsLiveResultPossible() const { NotBuilt("Live results"); }

bool TZODAVEQueryManager::IsSingleRowResult() const { NotBuilt("Single-row results"); }

bool TZODAVEQueryManager::IsSimpleFunctionResult() { NotBuilt("Simple function results"); }

void TZODAVEQueryManager::FindOrderByIndex() { NotBuilt("ORDER BY indexes"); }

void TZODAVEQueryManager::OpenResultTarget() { NotBuilt("Result targets"); }

void TZODAVEQueryManager::CreateResultTable() { NotBuilt("Result tables"); }

void TZODAVEQueryManager::MapLiveResultFields() { NotBuilt("Live result fields"); }

// Raised as an execution error, unlike the checks above, because this runs rows and does not
// analyse the statement.
bool TZODAVEQueryManager::ExecuteSelectRows() { ExecutionNotBuilt(*this, "SELECT execution"); }

void TZODAVEQueryManager::ExecuteIdentitySelect() { ExecutionNotBuilt(*this, "The identity select"); }

// The five row members from here to RefreshRow share one text, so the message alone does not tell
// which of them was called.
bool TZODAVEQueryManager::ReadFirstRow() { ExecutionNotBuilt(*this, "Row reads"); }

bool TZODAVEQueryManager::ReadNextRow() { ExecutionNotBuilt(*this, "Row reads"); }

bool TZODAVEQueryManager::ReadPriorRow() { ExecutionNotBuilt(*this, "Row reads"); }

bool TZODAVEQueryManager::ReadLastRow() { ExecutionNotBuilt(*this, "Row reads"); }

bool TZODAVEQueryManager::RefreshRow() { ExecutionNotBuilt(*this, "Row reads"); }

// The abort flag is not written, so it keeps the value the caller gave it. The notification
// members and ProgressPercent share the text "Progress".
void TZODAVEQueryManager::NotifyAbortProgress(uint16_t /*percent_done*/, bool& /*abort*/) {
  ExecutionNotBuilt(*this, "Progress");
}

void TZODAVEQueryManager::NotifyProgress(uint16_t /*percent_done*/) { ExecutionNotBuilt(*this, "Progress"); }

void TZODAVEQueryManager::NotifySteppedProgress(std::string_view /*step*/, uint16_t /*percent_done*/) {
  ExecutionNotBuilt(*this, "Progress");
}

// Both answer flags are left as the caller set them, since the raise comes before any decision
// about going on.
void TZODAVEQueryManager::NotifyDataLost(uint8_t /*cause*/, std::string_view /*context_info*/,
                                         bool& /*continue_operation*/, bool& /*stop_asking*/) {
  ExecutionNotBuilt(*this, "Progress");
}

void TZODAVEQueryManager::NotifyLog(std::string_view /*log_message*/) { ExecutionNotBuilt(*this, "Progress"); }

uint16_t TZODAVEQueryManager::ProgressPercent() const { ExecutionNotBuilt(*this, "Progress"); }

void TZODAVEQueryManager::ResolveSelectColumns() { NotBuilt("Result columns"); }

// The count passed by reference stays unchanged, so no columns are added before the raise.
void TZODAVEQueryManager::ExpandTableColumns(TZODAVESourceTable& /*table*/, int32_t& /*count*/, int32_t /*column*/,
                                             int32_t /*line*/) {
  NotBuilt("Result columns");
}

std::string TZODAVEQueryManager::BuildColumnCaption(std::string_view /*column_name*/, std::string_view /*given_name*/,
                                                    const TZODAVEResultField& /*field*/,
                                                    TZODAVEResultCalculation /*kind*/) const {
  NotBuilt("Column captions");
}

// Raises even when the name matches nothing, so a null result cannot be taken as "no such column".
// The number is not written.
TZODAVEResultField* TZODAVEQueryManager::FindResultColumn(bool /*include_aggregates*/, std::string_view /*name*/,
                                                          uint16_t& /*number*/, std::string_view /*qualifier*/) const {
  NotBuilt("Result column look-ups");
}

// As with the result column look-up, field_num keeps its old value and no null comes back to mean
// "not found".
TZODAVESourceTable* TZODAVEQueryManager::FindSourceTableForField(std::string_view /*qualifier*/,
                                                                 std::string_view /*field_name*/,
                                                                 uint16_t& /*field_num*/, bool /*allow_star*/) const {
  NotBuilt("Column look-ups");
}

// Raises for any name, known or not, so callers cannot use it to test whether a correlation name
// exists.
TZODAVESourceTable* TZODAVEQueryManager::FindSourceTableByAlias(std::string_view /*name*/) const {
  NotBuilt("Correlation name look-ups");
}

void TZODAVEQueryManager::CheckOrderByColumns() { NotBuilt("ORDER BY columns"); }

void TZODAVEQueryManager::CheckGroupByColumns() { NotBuilt("GROUP BY columns"); }

void TZODAVEQueryManager::CheckDistinctColumns() { NotBuilt("DISTINCT columns"); }

bool TZODAVEQueryManager::VerifySelectField(TZODAVEExprToken& /*field_token*/) { NotBuilt("Column resolution"); }

// The token is left untouched, so a condition's column stays unresolved when the error leaves
// here.
bool TZODAVEQueryManager::ResolveConditionField(TZODAVEExprToken& /*field_token*/) {
  NotBuilt("Column resolution");
}

// The three column readers from here on raise before they store anything in the token, so it keeps
// the value it had before the call.
void TZODAVEQueryManager::ReadSourceColumnValue(TZODAVEExprToken& /*field_token*/) {
  ExecutionNotBuilt(*this, "Column readers");
}

void TZODAVEQueryManager::ReadFilterColumnValue(TZODAVEExprToken& /*field_token*/) {
  ExecutionNotBuilt(*this, "Column readers");
}

void TZODAVEQueryManager::ReadResultColumnValue(TZODAVEExprToken& /*field_token*/,
                                                const uint8_t* /*record_buffer*/) {
  ExecutionNotBuilt(*this, "Column readers");
}

// PrepareDataChange calls this with is_insert false for an UPDATE, after the join steps and before
// the values and the WHERE condition are verified. An UPDATE that gets this far therefore stops
// here, with its tables already opened and linked.
void TZODAVEQueryManager::ResolveUpdateFields(bool /*is_insert*/) { NotBuilt("INSERT columns"); }

void TZODAVEQueryManager::AddAllUpdateFields(TZODAVESourceTable& /*table*/) { NotBuilt("INSERT columns"); }

// Runs second in the UPDATE steps, after ResolveUpdateFields, which pairs with it: the columns
// come first, then their values. PrepareDataChange passes true for both flags.
void TZODAVEQueryManager::VerifyUpdateValues(bool /*allow_unknown_types*/, bool /*setup_parameters*/) {
  NotBuilt("INSERT values");
}

// Neither the field nor the value is read, so nothing reaches a record before the raise.
void TZODAVEQueryManager::StoreUpdateValue(const TZODAVEUpdateField& /*field*/, TZODAVEExprToken& /*value*/) {
  ExecutionNotBuilt(*this, "Storing values");
}

void TZODAVEQueryManager::ExecuteInsertValues() { ExecutionNotBuilt(*this, "INSERT execution"); }

void TZODAVEQueryManager::ExecuteCreateTable() { ExecutionNotBuilt(*this, "CREATE TABLE execution"); }

void TZODAVEQueryManager::ExecuteCreateIndex() { ExecutionNotBuilt(*this, "CREATE INDEX execution"); }

}  // namespace orvelle::db
