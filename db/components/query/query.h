// TZODAVEQuery: the dataset component for SQL. Its SQL text may hold several statements separated by ";"; each is
// cut out by the parameter scanner (":name" becomes "?", the names become Params), prepared through a statement
// handle (TZODAVEStatementManager) and executed in turn. A final SELECT's result cursor opens as the dataset.
//
// Positions. The SQL text is SQL's lines joined with CR LF. Five values describe where the script stands (byte
// positions from 1, lines and columns from 1): the position, line and column where the next statement starts, and
// the line and column where the current statement starts (the offsets the engine adds to its error positions, so
// a parse error in the second statement reports line and column of the whole text). Before a statement is scanned
// the five are saved, so that aaRetry can scan and run the same statement again.
//
// Executing (ExecSQL and Open share it):
//   - a script prepared earlier is unprepared first; RowsAffected and ExecutionTime start at 0, the error action
//     at aaContinue;
//   - for each statement: prepare; install the events of its kind (below) on the handle, only those assigned;
//     kinds SELECT/INSERT/UPDATE/DELETE fire OnGetParams (when there are parameters) and take the values of
//     unbound parameters from the master data source's fields of the same name; BeforeExecute; build the
//     parameter set, execute, add RowsAffected and ExecutionTime, Plan := the statement's plan; AfterExecute;
//   - an error of one statement goes to OnQueryError (when assigned): aaContinue goes on with the next statement,
//     aaRetry runs the same statement again (as often as asked), aaAbort rolls back a transaction the script
//     started and ends silently (rtl::EAbort). Without a handler the error passes on after rolling back such a
//     transaction. START TRANSACTION marks the script's transaction open, COMMIT and ROLLBACK closed;
//   - an empty statement (two ";" in a row) ends the script;
//   - afterwards a script stands on its first statement again (Text, Params).
// Statement kind -> events: 1-4 OnQueryProgress (may abort); 6 OnAlterProgress, OnDataLost; 8 OnOptimizeProgress;
// 9 OnExportProgress; 10 OnImportProgress; 11/12/13 OnVerify/OnRepair/OnUpgrade Progress and Log; 16
// OnIndexProgress, OnDataLost.
//
// Database-use flags: kDBFlagExecuting (0, shared with the open cursor) while executing and while the result is
// open, kDBFlagPrepared (1) while prepared through Prepare. Releasing the last flag unprepares first (the handle
// and with it the result are freed), then lets go of the database.
//
// Errors: "No SQL statement available" (preparing an empty statement text, executing without SQL lines);
// "Circular data links are not allowed"; engine errors (EZODAVEEngineError) of preparing and executing; the
// parameter errors of the parameter conversion ("No parameter type for parameter '%s'").
//
// Ownership: the query owns its SQL and Plan lists, Params, the provider parameters and the data link; the
// statement handle belongs to the database (the query destroys it when unpreparing); the result cursor belongs to
// the statement handle.
//
// Thread safety: one thread at a time, like every dataset. Events fire on the caller's thread.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/engine/component_types.h"
#include "db/components/dataset/db_dataset.h"
#include "db/lib/expr/engine_params.h"
#include "platform/data/params.h"
#include "platform/rtl/string_list.h"

namespace orvelle::data {
class TDataSource;
class TField;
}  // namespace orvelle::data

namespace orvelle::db {

class TZODAVEParam;
class TZODAVEParams;
class TZODAVEQuery;
class TZODAVEStatementManager;

// What OnQueryError asks the script to do next.
enum class TAbortAction : uint8_t { aaContinue, aaRetry, aaAbort };
using enum TAbortAction;

using TAbortProgressEvent = std::function<void(TZODAVEQuery& Sender, uint16_t PercentDone, bool& Abort)>;
using TAbortErrorEvent = std::function<void(TZODAVEQuery& Sender, const std::exception& E, TAbortAction& Action)>;
using TQueryNotifyEvent = std::function<void(TZODAVEQuery& Sender)>;

// The query's database-use flags (db_dataset.h has the others).
inline constexpr int kDBFlagExecuting = kDBFlagOpen;
inline constexpr int kDBFlagPrepared = 1;

// "No SQL statement available".
inline constexpr std::string_view kNoSQLStatementText = "No SQL statement available";

class TZODAVEQuery : public TZODAVEDBDataSet {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVEQuery", &TZODAVEDBDataSet::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // RequestLive false, MaxRowCount -1, ParamCheck true, no SQL.
  explicit TZODAVEQuery(std::string_view name = {}, rtl::Component* owner = nullptr);
  // Closes and unprepares (errors dropped). Never raises.
  ~TZODAVEQuery() override;

  // ---- The SQL text
  // The lines (changing them closes and unprepares the query and scans the first statement; see the top).
  rtl::StringList& SQL() { return *sql_; }
  const rtl::StringList& SQL() const { return *sql_; }
  // Replaces the lines by `text` (split at line ends) in one change; a text equal to the current one does nothing.
  void SetSQL(std::string_view text);
  // The current statement as scanned ("?" in place of parameters).
  const std::string& Text() const { return text_; }
  // The plan text of the statement executed last (filled only with GeneratePlan).
  const rtl::StringList& Plan() const { return *plan_; }
  bool GeneratePlan() const { return generate_plan_; }
  void SetGeneratePlan(bool value) { generate_plan_ = value; }

  // ---- Parameters
  TZODAVEParams& Params() { return *params_; }
  const TZODAVEParams& Params() const { return *params_; }
  // Copies the values of same-named parameters.
  void SetParams(const TZODAVEParams& value);
  // Params.ParamByName: raises "Parameter '%s' nicht gefunden".
  TZODAVEParam& ParamByName(std::string_view name);
  uint16_t ParamCount() const;
  // Re-create Params from the text whenever it is scanned (otherwise ":name" still becomes "?" but Params keep
  // their items).
  bool ParamCheck() const { return param_check_; }
  void SetParamCheck(bool value) { param_check_ = value; }

  // ---- Preparing and executing
  bool Prepared() const { return prepared_; }
  // true = Prepare, false = UnPrepare.
  void SetPrepared(bool value);
  // Holds kDBFlagPrepared and prepares the current statement. Raises "No SQL statement available", engine errors
  // (the flag is then given back). REQUIRES: the query is closed (the framework's inactive check raises).
  void Prepare();
  // Frees the statement handle and gives kDBFlagPrepared back.
  void UnPrepare();
  // Executes the whole text (see the top). A final SELECT leaves the query open on its result.
  void ExecSQL();
  // Copies the open result into a new table NewTableName of the database NewDatabaseName (empty: the result's);
  // nothing unless prepared with an open result. OnSaveProgress fires when assigned.
  void SaveToTable(std::string_view NewDatabaseName, std::string_view NewTableName);

  // ---- Settings
  bool RequestLive() const { return request_live_; }
  void SetRequestLive(bool value);
  int32_t MaxRowCount() const { return max_row_count_; }
  // Also sets the prepared statement's row limit.
  void SetMaxRowCount(int32_t value);
  bool ReadOnly() const { return read_only_; }
  // Requires a closed query.
  void SetReadOnly(bool value);
  std::string EngineVersion() const { return "4.51 Build 1"; }

  // ---- Results of the last execution
  int32_t RowsAffected() const { return rows_affected_; }
  // Seconds.
  double ExecutionTime() const { return execution_time_; }
  TZODAVEStatementManager* StmtHandle() const { return stmt_handle_; }
  bool ResultIsLive() const;
  TSQLStatementType SQLStatementType() const;
  std::string TableName() const;
  uint32_t LocaleID() const;

  // ---- Master-detail
  data::TDataSource* DataSource() const;
  // Raises "Circular data links are not allowed" for a source linked back to the query.
  void SetDataSource(data::TDataSource* value);
  // The master fields named like a parameter, and the query's fields of those names.
  void GetDetailLinkFields(std::vector<data::TField*>& master_fields, std::vector<data::TField*>& detail_fields);

  // ---- Transfers on the open result cursor (the dataset's routines; each raises the framework's closed-dataset
  // error while the query is closed)
  void ImportTable(std::string_view FileToImport, char Delimiter, bool ReadHeaders,
                   const rtl::StringList* FieldsToImport, std::string_view DateFormat, std::string_view TimeFormat,
                   char DecSeparator) override;
  void ExportTable(std::string_view ExportToFile, char Delimiter, bool WriteHeaders,
                   const rtl::StringList* FieldsToExport, std::string_view DateFormat, std::string_view TimeFormat,
                   char DecSeparator) override;
  void LoadFromStream(rtl::Stream& SourceStream) override;
  void SaveToStream(rtl::Stream& DestStream) override;

  // ---- Database binding
  void SetDatabaseName(std::string_view value) override;
  void SetSessionName(std::string_view value) override;
  // Closes and unprepares.
  void CloseForDatabase() override;
  // Releasing the last flag unprepares first.
  bool SetDBFlag(int flag, bool value) override;

  // ---- Provider support of the query's SQL
  // ExecSQL.
  void PSExecute() override { ExecSQL(); }
  // Replaces SQL by a text that is not empty.
  void PSSetCommandText(std::string_view text) override;
  // A copy of Params as the framework's parameters (kept by the query until the next call).
  const data::TParams* PSGetParams() const override;
  // Assigns the values of same-named parameters when there are any, then closes the query.
  void PSSetParams(const data::TParams& params) override;

  // ---- Events
  TQueryNotifyEvent OnSQLChanged;
  TAbortProgressEvent OnQueryProgress;
  TProgressEvent OnSaveProgress;
  TQueryNotifyEvent OnGetParams;
  TQueryNotifyEvent BeforeExecute;
  TQueryNotifyEvent AfterExecute;
  TAbortErrorEvent OnQueryError;

 protected:
  // Runs the execution (or hands out the cursor ExecSQL produced) and returns the result cursor (null: none).
  TZODAVECursor* CreateHandle() override;

 private:
  class DataLink;
  struct ScriptPosition {
    int32_t pos = 1, line = 1, column = 1;  // Where the next statement starts.
    int32_t last_line = 1, last_column = 1;  // Where the current statement starts.
  };

  // The SQL list's change handler (see the top).
  void SQLChanged();
  // Saves the position and scans the statement at it into text_ (Params re-created when `create_params`).
  void ScanStatement(bool create_params);
  bool CreatesParams() const { return param_check_ || IsDesigning(); }
  // Prepares or frees the handle without touching the flags.
  void PrepareHandle();
  void FreeHandle() noexcept;
  // The execution core; returns the last statement's result cursor.
  TZODAVECursor* Execute();
  // One prepared statement: events, parameters, execute; keeps `script_transaction` up to date.
  TZODAVECursor* ExecuteOne(bool& script_transaction);
  // The Send flags of the events installed.
  struct SendFlags {
    bool progress = false, data_lost = false, log = false;
  };
  SendFlags InstallEvents(uint8_t kind);
  void ClearEvents() noexcept;
  // Rolls back the database's transaction when the script started it and it is still open.
  void RollbackScriptTransaction(bool& script_transaction) noexcept;
  void TakeMasterValues();
  // The master changed: reopen an open query.
  void RefreshParams();
  void CheckInactiveForChange();

  std::unique_ptr<rtl::StringList> sql_;           // FSQL.
  std::string sql_text_;                           // SQL's lines joined with CR LF (kept by SQLChanged).
  std::unique_ptr<rtl::StringList> plan_;          // FPlan.
  std::unique_ptr<TZODAVEParams> params_;          // FParams.
  // The parameters' engine form of the last execution: built again for each one, in the room of the last (a
  // statement run again, as a look-up is, allocates nothing for it). Its BLOB copies are freed after each.
  TZODAVEParamSet param_set_;
  std::unique_ptr<data::TParams> ps_params_;       // FPSParams: the provider's parameters.
  std::unique_ptr<DataLink> data_link_;            // FDataLink to the master data source.
  TZODAVEStatementManager* stmt_handle_ = nullptr;  // FStmtHandle (the database owns it; destroyed by FreeHandle).
  bool prepared_ = false;                          // FPrepared.
  bool generate_plan_ = false;                     // FGeneratePlan.
  std::string text_;                               // FText.
  ScriptPosition position_;                        // FSQLTextPos .. FSQLLastTextColumn.
  ScriptPosition saved_position_;                  // Their FSave... twins.
  bool request_live_ = false;                      // FRequestLive.
  int32_t max_row_count_ = -1;                     // FMaxRowCount.
  int32_t rows_affected_ = 0;                      // FRowsAffected.
  double execution_time_ = 0;                      // FExecutionTime.
  bool param_check_ = true;                        // FParamCheck.
  bool read_only_ = false;                         // FReadOnly.
  bool use_existing_handle_ = false;               // FUseExistingHandle: CreateHandle hands out this cursor.
  TZODAVECursor* existing_cursor_ = nullptr;       // The cursor ExecSQL produced (owned by the handle).
  bool result_at_begin_ = false;                   // The last Execute's result is a local canned SELECT result,
                                                   // which the execution leaves at its begin.
};

}  // namespace orvelle::db
