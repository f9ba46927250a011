// TZODAVEQuery: executing the SQL text statement by statement (see query.h for the rules), ExecSQL and the
// cursor-creation step of Open.
#include <exception>
#include <string>

#include "db/components/session/database.h"
#include "db/components/params/param_definitions.h"
#include "db/components/params/params.h"
#include "db/components/query/query.h"
#include "db/engine/cursor/cursor.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {

namespace {

// Statement kinds of the statement handle (StatementType).
constexpr uint8_t kSelect = 1;
constexpr uint8_t kDelete = 4;
constexpr uint8_t kAlterTable = 6;
constexpr uint8_t kOptimizeTable = 8;
constexpr uint8_t kExportTable = 9;
constexpr uint8_t kImportTable = 10;
constexpr uint8_t kVerifyTable = 11;
constexpr uint8_t kRepairTable = 12;
constexpr uint8_t kUpgradeTable = 13;
constexpr uint8_t kCreateIndex = 16;
constexpr uint8_t kStartTransaction = 18;
constexpr uint8_t kRollback = 19;
constexpr uint8_t kCommit = 20;

}  // namespace

// Hooks up just those handle callbacks for which the application has assigned an event, and
// reports them in the returned flags. ExecuteOne passes the flags to ExecuteStatement, so each
// flag must be set together with its callback. A statement kind without events of its own gets
// empty flags.
TZODAVEQuery::SendFlags TZODAVEQuery::InstallEvents(uint8_t kind) {
  TZODAVEStatementManager& handle = *stmt_handle_;
  SendFlags send;
  auto progress = [&](const TProgressEvent& event, void (TZODAVEDataSet::*forward)(uint16_t)) {
    if (!event) return;
    // The lambda captures this and the forward pointer by value because it outlives this call: it
    // runs later, inside ExecuteStatement.
    handle.OnProgress = [this, forward](uint16_t percent_done) { (this->*forward)(percent_done); };
    send.progress = true;
  };
  auto stepped = [&](const TDataSetSteppedProgressEvent& event,
                     void (TZODAVEDataSet::*forward)(std::string_view, uint16_t)) {
    if (!event) return;
    handle.OnSteppedProgress = [this, forward](std::string_view step, uint16_t percent_done) {
      (this->*forward)(step, percent_done);
    };
    send.progress = true;
  };
  auto log = [&](const TDataSetLogEvent& event, void (TZODAVEDataSet::*forward)(std::string_view)) {
    if (!event) return;
    handle.OnLog = [this, forward](std::string_view message) { (this->*forward)(message); };
    send.log = true;
  };
  auto data_lost = [&] {
    if (!OnDataLost) return;
    handle.OnDataLost = [this](uint8_t cause, std::string_view context, bool& go_on, bool& stop_asking) {
      DoDataLost(cause, context, go_on, stop_asking);
    };
    send.data_lost = true;
  };
  switch (kind) {
    // Kinds 1 to 4 share one progress event, which unlike the others can also ask for an abort
    // through its reference parameter.
    case kSelect:
    case 2:
    case 3:
    case kDelete:
      if (OnQueryProgress) {
        handle.OnAbortProgress = [this](uint16_t percent_done, bool& abort) {
          OnQueryProgress(*this, percent_done, abort);
        };
        send.progress = true;
      }
      break;
    case kAlterTable:
      progress(OnAlterProgress, &TZODAVEDataSet::DoAlterProgress);
      data_lost();
      break;
    case kOptimizeTable:
      progress(OnOptimizeProgress, &TZODAVEDataSet::DoOptimizeProgress);
      break;
    case kExportTable:
      progress(OnExportProgress, &TZODAVEDataSet::DoExportProgress);
      break;
    case kImportTable:
      progress(OnImportProgress, &TZODAVEDataSet::DoImportProgress);
      break;
    case kVerifyTable:
      stepped(OnVerifyProgress, &TZODAVEDataSet::DoVerifyProgress);
      log(OnVerifyLog, &TZODAVEDataSet::DoVerifyLog);
      break;
    case kRepairTable:
      stepped(OnRepairProgress, &TZODAVEDataSet::DoRepairProgress);
      log(OnRepairLog, &TZODAVEDataSet::DoRepairLog);
      break;
    case kUpgradeTable:
      stepped(OnUpgradeProgress, &TZODAVEDataSet::DoUpgradeProgress);
      log(OnUpgradeLog, &TZODAVEDataSet::DoUpgradeLog);
      break;
    case kCreateIndex:
      progress(OnIndexProgress, &TZODAVEDataSet::DoIndexProgress);
      data_lost();
      break;
    default:
      break;
  }
  return send;
}

// Runs from the guard's destructor in ExecuteOne, also while an exception unwinds, so it must not
// throw and has to accept a query whose handle is already gone.
void TZODAVEQuery::ClearEvents() noexcept {
  if (stmt_handle_ == nullptr) return;
  stmt_handle_->OnAbortProgress = nullptr;
  stmt_handle_->OnProgress = nullptr;
  stmt_handle_->OnSteppedProgress = nullptr;
  stmt_handle_->OnLog = nullptr;
  stmt_handle_->OnDataLost = nullptr;
}

// Undoes a transaction that a START TRANSACTION in the script opened and no later statement ended.
// The flag is cleared before the rollback, so a second call does nothing, and a transaction the
// application started itself is left alone.
void TZODAVEQuery::RollbackScriptTransaction(bool& script_transaction) noexcept {
  if (!script_transaction) return;
  script_transaction = false;
  TZODAVEDatabase* database = Database();
  if (database == nullptr || !database->InTransaction()) return;
  try {
    database->Rollback();
  } catch (...) {
    // The error that ended the script is the one the caller sees.
    rtl::HandleException(std::current_exception());
  }
}

// Runs the prepared statement once and returns its cursor, or null if it yields none. The guard is
// created before InstallEvents, so the callbacks come off the handle whether the statement
// succeeds or throws.
TZODAVECursor* TZODAVEQuery::ExecuteOne(bool& script_transaction) {
  TZODAVEStatementManager& handle = *stmt_handle_;
  const uint8_t kind = handle.StatementType();
  struct EventsCleared {
    TZODAVEQuery& query;
    ~EventsCleared() { query.ClearEvents(); }
  } events_cleared{*this};
  const SendFlags send = InstallEvents(kind);
  // Holds for kinds 1 to 4 only. The application fills its parameters first and the master's
  // values are taken after that, both before BuildParamDefinitions reads them.
  if (kind >= kSelect && kind <= kDelete) {
    if (OnGetParams && ParamCount() > 0) OnGetParams(*this);
    TakeMasterValues();
  }
  if (BeforeExecute) BeforeExecute(*this);
  // Emptied before the execution, so a statement that throws does not leave the plan of the one
  // before it.
  plan_->Clear();
  std::string plan_text;
  TZODAVECursor* result = nullptr;
  {
    // The BLOB copies go on every path; the set's room stays for the next execution.
    struct BlobsFreed {
      TZODAVEParamSet& set;
      ~BlobsFreed() { set.blobs.clear(); }
    } blobs_freed{param_set_};
    BuildParamDefinitions(*params_, param_set_);
    handle.ExecuteStatement(result, param_set_, generate_plan_, plan_text, send.progress, send.data_lost, send.log);
  }
  // Totals over the whole script: Execute zeroes both once at its start. Two statements that
  // change 3 and 2 rows report 5.
  rows_affected_ += handle.RowsAffected();
  execution_time_ += handle.ExecutionTime();
  plan_->SetText(plan_text);
  // Reached only when the statement did not throw, so a failed COMMIT leaves the flag set and the
  // transaction can still be rolled back.
  if (kind == kStartTransaction) script_transaction = true;
  if (kind == kRollback || kind == kCommit) script_transaction = false;
  return result;
}

TZODAVECursor* TZODAVEQuery::Execute() {
  if (sql_->Count() == 0) data::DatabaseError(kNoSQLStatementText, Name());
  const auto length = static_cast<int32_t>(sql_text_.size());
  // A script prepared earlier starts again from its first statement.
  if (prepared_ && position_.pos <= length) FreeHandle();
  rows_affected_ = 0;
  execution_time_ = 0;
  result_at_begin_ = false;
  TAbortAction action = aaContinue;
  bool script = false;
  bool script_transaction = false;
  TZODAVECursor* result = nullptr;

  // However the execution ends, a script stands on its first statement again.
  struct Rewind {
    TZODAVEQuery& query;
    const bool& script;
    ~Rewind() {
      if (!script) return;
      query.position_ = ScriptPosition{};
      // A destructor must not let an exception out, least of all while another one is unwinding,
      // so a scan error goes to the general handler.
      try {
        query.ScanStatement(query.CreatesParams());
      } catch (...) {
        rtl::HandleException(std::current_exception());
      }
    }
  } rewind{*this, script};

  for (;;) {
    // Only the last statement's cursor counts. The reset also makes a failed last statement, whose
    // error the handler accepted, return null instead of an earlier cursor.
    result = nullptr;
    try {
      PrepareHandle();
      // Text left after the prepared statement marks a script. With 40 characters, position 25
      // means more follows, while 41 means this was the last statement.
      if (position_.pos <= length) script = true;
      result = ExecuteOne(script_transaction);
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      bool handled = false;
      if (OnQueryError && !IsDesigning()) {
        try {
          std::rethrow_exception(error);
        } catch (const rtl::EAbort&) {
          // A silent abort is not the statement's error to judge.
        } catch (const std::exception& e) {
          OnQueryError(*this, e, action);
          handled = true;
        } catch (...) {
        }
      }
      // Without a handler's verdict the original error goes on to the caller. With aaAbort the
      // handler has already dealt with it, so a silent abort ends the execution. Both roll back
      // the script's transaction first.
      if (!handled || action == aaAbort) {
        RollbackScriptTransaction(script_transaction);
        if (!handled) std::rethrow_exception(error);
        rtl::Abort();
      }
      // A retry sets the scan position back, and ScanStatement below reads on from there. Any
      // other answer that gets here leaves the position alone and goes on with the following text.
      if (action == aaRetry) position_ = saved_position_;
    }
    if (AfterExecute) AfterExecute(*this);
    if (position_.pos > length) break;
    ScanStatement(CreatesParams());
    // Nothing but a remainder without a statement was left. The test comes before FreeHandle, so
    // the last real statement keeps its handle and cursor.
    if (text_.empty()) break;
    FreeHandle();
  }
  if (result != nullptr && result->ReadOnly()) read_only_ = true;
  // A canned result's last step in the execution is to stand at its begin (a live or remote one is not placed).
  result_at_begin_ = result != nullptr && !script && stmt_handle_ != nullptr &&
                     stmt_handle_->StatementType() == kSelect && !stmt_handle_->IsRemote() &&
                     !stmt_handle_->IsLiveResult();
  return result;
}

// While ExecSQL opens the query on a cursor it already has, that cursor is handed out as it is.
// Executing here would run the SQL a second time.
TZODAVECursor* TZODAVEQuery::CreateHandle() {
  if (use_existing_handle_) return existing_cursor_;
  TZODAVECursor* result = Execute();
  SetHandleAtBegin(result_at_begin_);
  return result;
}

void TZODAVEQuery::ExecSQL() {
  CheckInactive();
  SetDBFlag(kDBFlagExecuting, true);
  TZODAVECursor* result = nullptr;
  try {
    result = Execute();
  } catch (...) {
    SetDBFlag(kDBFlagExecuting, false);
    throw;
  }
  // Without a final SELECT there is nothing to open, so the executing flag is taken back and the
  // query stays closed.
  if (result == nullptr || stmt_handle_ == nullptr || stmt_handle_->StatementType() != kSelect) {
    SetDBFlag(kDBFlagExecuting, false);
    return;
  }
  // A final SELECT: the query opens on the cursor the execution produced.
  use_existing_handle_ = true;
  existing_cursor_ = result;
  try {
    Open();
  } catch (...) {
    // The borrowed cursor must be forgotten on failure too, or the next Open would return it
    // instead of executing the SQL.
    use_existing_handle_ = false;
    existing_cursor_ = nullptr;
    SetDBFlag(kDBFlagExecuting, false);
    throw;
  }
  use_existing_handle_ = false;
  existing_cursor_ = nullptr;
}

}  // namespace orvelle::db
