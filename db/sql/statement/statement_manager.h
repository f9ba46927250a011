// TZODAVEStatementManager: the handle of one SQL statement on one open database. Everything outside the SQL engine
// (the query component, the database server) uses the SQL engine through it: create a handle, prepare a statement
// text, read its parameters, execute it, free the handle.
//
// Modes, fixed by the database's session: locally the handle owns an expression parser, a type verifier and the
// query manager of the prepared statement and does the work itself; for a remote session it owns nothing but a
// statement number on the server: each operation is one request to the server (statement_manager_remote.cpp),
// whose callbacks of progress, stepped progress, log and lost data reach the handle's events while it waits.
//
// Life cycle:
//   Create            registers the new handle with its database (AddStatementManager); the database owns it.
//                     Locally creates the parser, the verifier, an empty query manager and an empty plan.
//   PrepareStatement  any number of times; each replaces the parsed statement (the old query manager and the
//                     parameter list are dropped first). Parses the text (steps 1 to 4 of preparation):
//                     StatementType is the parsed kind afterwards, 0 after a failed prepare.
//   Reset             frees the query manager, parser, verifier and plan, then the parameter list; the database's
//                     Reset calls it. A later PrepareStatement creates them anew.
//   Destroy           takes the handle out of its database and frees it (the destructor runs Reset).
//
// Errors: parse and type errors are engine error 11949 (ZODAVE_SQLPARSE) with the context "SQL statement" while
// the first keyword is read and "<leading keywords> SQL statement" afterwards, the database's proper name and the
// line and column of the offending token including the caller's offsets.
//
// Not thread-safe: a handle runs on its caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/database/database_events.h"
#include "db/engine/database/database_members.h"
#include "db/lib/expr/expr_parser.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/expr/expr_verifier.h"
#include "db/lib/base/object_list.h"
#include "db/lib/base/query_services.h"
#include "platform/rtl/format_settings.h"

namespace orvelle::rtl {
class StringList;
}

namespace orvelle::db {

class TZODAVECursor;
class TZODAVEDatabaseManager;
class TZODAVEEngineSession;
class TZODAVEQueryManager;
class TZODAVEFrameReader;
class TZODAVESessionManager;
struct TZODAVEResultSetFields;

class TZODAVEStatementManager final : public TZODAVEDatabaseStatement, public TZODAVEStatementServices {
 public:
  // Makes a handle on owner, hands it to owner (AddStatementManager) and returns it; the owner owns it.
  // REQUIRES: owner outlives the handle. A remote session asks the server for a statement (its errors raise, and
  // nothing is registered then).
  static TZODAVEStatementManager& Create(TZODAVEDatabaseManager& owner);
  // Takes the handle out of its database and frees it. The handle is gone afterwards.
  void Destroy();
  // Use Create; public only for std::make_unique.
  explicit TZODAVEStatementManager(TZODAVEDatabaseManager& owner);
  // Reset; never raises.
  ~TZODAVEStatementManager() override;
  TZODAVEStatementManager(const TZODAVEStatementManager&) = delete;
  TZODAVEStatementManager& operator=(const TZODAVEStatementManager&) = delete;

  // Frees the prepared state (see the life cycle). Never raises.
  void Reset() override;
  void SetEventHandlers(const TZODAVEStatementEventHandlers& handlers) override;

  // Parses sql_text (taken with its length) and prepares it (its tables opened, names and types resolved, the
  // result form decided). line_offset, column_offset: line and column of the text's first character in the
  // caller's source, added to every reported position. Raises 11949 on a parse or type error, the engine's errors
  // of opening tables (remote: the server's errors). StatementType is 0 after a failure.
  void PrepareStatement(std::string_view sql_text, int32_t line_offset, int32_t column_offset);
  // Only parses sql_text (a syntax check): the query manager holds the parsed statement, nothing is opened and the
  // statement cannot be executed. Errors as PrepareStatement's parse errors.
  void ParseStatement(std::string_view sql_text, int32_t line_offset, int32_t column_offset);
  // After a SELECT: its result (a live result's rows as its table shows them) copied with the indexes into the new
  // table new_table_name of new_database_name (empty: the result cursor's database, the private one for a canned
  // result). 11950 when no SELECT result is open (remote: the server's errors).
  void SaveResultToTable(std::string_view new_database_name, std::string_view new_table_name, bool send_progress);

  // ===== Parameters (statement_manager_params.cpp) =====
  // The prepared statement's parameters in the engine parameter format (engine_params.h): definition i (from 0)
  // named "Param_" + i with the token's type, sub-type, size and decimals; slots in parameter order; BLOB data in
  // set.blobs in parameter order. A string that is empty after its trailing blanks are removed travels as NULL,
  // except a fixed-length CHAR, which keeps its blanks. Returns the count; without "?" 0, no values, no blobs.
  // The set is replaced.
  uint16_t GetStatementParameters(TZODAVEParamSet& set) const;
  // Copies the values of a set built elsewhere into the parameter tokens, for parameters 0 .. min(count,
  // ParametersCount) - 1: each token takes the definition's type and sub-type and its NULL flag; a memo gets its
  // length + 1 (a terminating zero). The whole set is checked first (TZODAVEParamReader: counts, sizes, slots,
  // BLOB lengths inside the buffer), so a malformed set raises before any token changes. Returns 0.
  uint16_t SetStatementParameters(const TZODAVEParamSet& set);

  // ===== Execution (statement_manager_execute.cpp) =====
  // Executes the prepared statement: the plan is cleared and GeneratePlan := gen_plan; a non-empty params set
  // goes through SetStatementParameters; then the query manager's ExecuteQuery. result_set receives a SELECT's
  // result cursor (owned by the query manager), null otherwise; plan_text the plan's text when gen_plan, else "".
  // Returns false when the user aborted the production of a SELECT result. The Send flags only matter remotely.
  // Raises 11950 (execution errors), the server's errors for a remote session, and "not prepared" 11950 before a
  // prepare.
  bool ExecuteStatement(TZODAVECursor*& result_set, const TZODAVEParamSet& params, bool gen_plan,
                        std::string& plan_text, bool send_progress = false, bool send_data_lost = false,
                        bool send_log = false);
  // Raises engine error 11950 (ZODAVE_SQLEXEC) with error_message and the proper database name as table context.
  [[noreturn]] void ExecuteError(std::string_view error_message) const;
  // The result cursor: the query manager's (null without one).
  TZODAVECursor* ResultCursor() const;
  // The result cursor's locale after a SELECT, else 0.
  uint32_t LocaleID() const;
  // The session's.
  bool IsEncrypted() const;
  bool Connected() const;
  uint16_t ProgressPercent() const;
  double RemoteEngineVersion() const;
  // The number format of the plan footer's seconds: the process default unless set.
  rtl::FormatSettings PlanFormatSettings() const;
  void SetPlanFormatSettings(rtl::FormatSettings value) { FPlanFormatSettings = std::move(value); }

  // ===== Services to the expression parser =====
  // The "?" nodes of the statement being parsed, in text order (borrowed from the query manager's trees).
  TZODAVEObjectList& ConstantParameters() override { return *FConstantParameters; }
  // A new query manager of this handle (sub-selects).
  std::unique_ptr<TZODAVEBaseObject> CreateQueryManager() override;

  // ===== Properties =====
  TZODAVEDatabaseManager& DatabaseManager() const { return FDatabaseManager; }
  TZODAVESessionManager* SessionManager() const;
  std::string ProperDatabaseName() const;
  bool IsRemote() const;
  int32_t RemoteID() const { return FRemoteID; }
  // Local mode only (null remotely or after Reset).
  TZODAVEExprParser* ExpressionParser() const { return FExpressionParser.get(); }
  TZODAVEExprVerifier* ExpressionVerifier() const { return FExpressionVerifier.get(); }
  TZODAVEQueryManager* QueryManager() const { return FQueryManager.get(); }
  int32_t ParametersCount() const { return FParametersCount; }
  uint8_t StatementType() const { return FStatementType; }
  double ExecutionTime() const { return FExecutionTime; }
  bool WantLiveResult() const { return FWantLiveResult; }
  void SetWantLiveResult(bool value) { FWantLiveResult = value; }
  int32_t MaxNumOfRows() const { return FMaxNumOfRows; }
  // Stores the value and copies it into the query manager when there is one.
  void SetMaxNumOfRows(int32_t value);
  bool IsLiveResult() const { return FIsLiveResult; }
  bool InPlaceResult() const { return FInplaceResult; }
  bool SelectAllColumns() const { return FSelectAllColumns; }
  const std::string& TableName() const { return FTableName; }
  // The text of the parsed statement (what the engine's SQL trigger receives after an execution).
  const std::string& SQLText() const { return FSQLText; }
  int32_t RowsAffected() const { return FRowsAffected; }
  bool GeneratePlan() const { return FGeneratePlan; }
  // ExecuteStatement sets it from its gen_plan argument; the plan's sections can be written without executing.
  void SetGeneratePlan(bool value) { FGeneratePlan = value; }
  rtl::StringList* Plan() const { return FPlan.get(); }

  TZODAVEAbortProgressEvent OnAbortProgress;
  TZODAVEProgressEvent OnProgress;
  TZODAVESteppedProgressEvent OnSteppedProgress;
  TZODAVEDataLostEvent OnDataLost;
  TZODAVELogEvent OnLog;

 private:
  // The local objects (parser, verifier, plan) when they are missing.
  void CreateLocalObjects();
  void ResetLocal();
  // Remote branches (statement_manager_remote.cpp).
  void CreateRemote();
  void ResetRemote() noexcept;
  void PrepareStatementRemote(std::string_view sql_text, int32_t line_offset, int32_t column_offset);
  bool ExecuteStatementRemote(TZODAVECursor*& result_set, const TZODAVEParamSet& params, bool gen_plan,
                              std::string& plan_text, bool send_progress, bool send_data_lost, bool send_log);
  void SaveResultToTableRemote(std::string_view new_database_name, std::string_view new_table_name,
                               bool send_progress);
  // The received parameter trees dropped (the list of constant parameters emptied first).
  void FreeRemoteParameters() noexcept;
  // A SELECT's result set on the client: the remote cursor over the server's result cursor, opened from the
  // prepare reply at `reply` in its database ("Remote_Query" for a canned result, the live result's own database
  // otherwise), and closed again with that database (no requests: the server frees its side with the statement).
  void OpenRemoteResult(TZODAVEFrameReader& reply, int64_t server_version);
  void CloseRemoteResult() noexcept;
  void ParseStatementLocal(std::string_view sql_text, int32_t line_offset, int32_t column_offset);
  // Preparation after a successful parse: the query manager's live wish and row limit, PrepareQuery, the
  // parameter slots' check, the result flags, the parameter count and the table name.
  void PrepareParsedStatement(uint8_t statement_type);
  // Raises 11949 at the first "?" whose slot does not fit the exchange format (1,024 parameters, 65,535 bytes).
  void CheckParameterSlots() const;

  TZODAVEDatabaseManager& FDatabaseManager;                   // The open database (borrowed; it owns the handle).
  int32_t FRemoteID = 0;                                      // The server's number of this statement.
  std::unique_ptr<TZODAVEExprParser> FExpressionParser;       // The SQL lexer and expression parser (local).
  std::unique_ptr<TZODAVEExprVerifier> FExpressionVerifier;   // The expression type checker (local).
  std::unique_ptr<TZODAVEQueryManager> FQueryManager;         // The parsed statement (local).
  int32_t FParametersCount = 0;                               // "?" placeholders of the prepared statement.
  std::unique_ptr<TZODAVEObjectList> FConstantParameters;     // "?" nodes in text order (not owned).
  std::vector<std::unique_ptr<TZODAVEExprTreeHolder>> FRemoteParameterTrees;  // Their trees as the server sent
                                                              // them (remote).
  uint8_t FStatementType = 0;                                 // Statement kind 1 to 22; 0 before a prepare.
  double FExecutionTime = 0;                                  // Seconds of the last execution.
  bool FWantLiveResult = false;                               // The caller prefers a live SELECT result.
  int32_t FMaxNumOfRows = -1;                                 // Row limit of a SELECT result; -1 none.
  bool FIsLiveResult = false;                                 // The prepared SELECT yields a live result.
  bool FInplaceResult = false;                                // The live result is the source table's cursor.
  bool FSelectAllColumns = false;                             // The select list is a lone "*".
  std::string FTableName;                                     // The table the statement works on.
  std::string FSQLText;                                       // The parsed statement's text.
  int32_t FRowsAffected = 0;                                  // Rows affected by the last execution.
  std::string FRemoteResultDatabaseManagerName;               // Database of a remote result set.
  TZODAVEDatabaseManager* FRemoteResultDatabaseManager = nullptr;  // That database (borrowed from the session).
  TZODAVECursor* FRemoteResultCursor = nullptr;               // Client cursor over a remote result set.
  std::unique_ptr<TZODAVEResultSetFields> FRemoteResultFields;  // Its field mapping with the received trees.
  bool FGeneratePlan = false;                                 // Write the plan text during execution.
  std::unique_ptr<rtl::StringList> FPlan;                     // Plan text lines (local).
  std::optional<rtl::FormatSettings> FPlanFormatSettings;     // Number format of the plan; unset: the default.
  std::optional<TZODAVEEngineSession*> FTriggerSession;       // The database's session as the SQL trigger hears
                                                              // of it (borrowed); found at the first execution
                                                              // with a trigger handler, unset before.
};

}  // namespace orvelle::db
