// The statement requests of the main port (the table in statement_requests.h).
#include "db/server/requests/statement_requests.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/events/log_record.h"
#include "db/engine/remote/parameter_block_sets.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/shared_blocks.h"
#include "db/engine/remote/version_gates.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/lib/expr/expr_errors.h"
#include "db/lib/expr/expr_pack.h"
#include "db/lib/os/path_routines.h"
#include "db/server/dispatch/server_thread.h"
#include "db/server/requests/cursor_blocks.h"
#include "db/server/requests/request_lookups.h"
#include "db/server/sessions/server_session.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// The rights that let a client write a table: insert, update, delete.
constexpr uint32_t kStatementRequestsWriteRights = 0b1110;

// Looks the handle up among the session's statements and narrows the result to the SQL statement
// class. The dynamic_cast gives null both for an unknown handle and for an object of another
// class, so both cases end in the same error before the reference is formed.
TZODAVEStatementManager& RequestStatement(TZODAVEServerSession& session, int32_t handle) {
  auto* statement = dynamic_cast<TZODAVEStatementManager*>(session.FindStatementManager(handle));
  if (statement == nullptr) session.SessionManager().EngineManager().RaiseError(ZODAVE_REMOTEINVREQUEST);
  return *statement;
}

// The statement's events bound to the session's callbacks for one operation, as the client asked; the statement's
// own handlers come back afterwards.
class StatementEventBinding {
 public:
  // The initializers take the statement's own handlers out, and the body then fills the slots that
  // suit the statement's kind and that the client asked for. The kind is read here, once, so the
  // statement has to be prepared before the binding is made.
  StatementEventBinding(TZODAVEStatementManager& statement, const TZODAVEDatabaseEventHandlers& handlers,
                        bool send_progress, bool send_data_lost, bool send_log)
      : statement_(statement),
        abort_progress_(std::move(statement.OnAbortProgress)),
        progress_(std::move(statement.OnProgress)),
        stepped_progress_(std::move(statement.OnSteppedProgress)),
        data_lost_(std::move(statement.OnDataLost)),
        log_(std::move(statement.OnLog)) {
    // A moved-from handler is not guaranteed to be empty, so each slot is cleared explicitly.
    // Without this an event the client did not ask for could still reach the statement's former
    // handler.
    statement.OnAbortProgress = {};
    statement.OnProgress = {};
    statement.OnSteppedProgress = {};
    statement.OnDataLost = {};
    statement.OnLog = {};
    // A flag that does not fit the kind has no effect. An UPDATE with send_progress and send_log
    // both set gets OnAbortProgress and nothing else, because the log is bound for VERIFY, REPAIR
    // and UPGRADE alone.
    switch (statement.StatementType()) {
      case kStatementSelect:
      case kStatementInsert:
      case kStatementUpdate:
      case kStatementDelete:
        if (send_progress) statement.OnAbortProgress = handlers.abort_progress;
        break;
      case kStatementAlterTable:
      case kStatementCreateIndex:
        if (send_progress) statement.OnProgress = handlers.progress;
        if (send_data_lost) statement.OnDataLost = handlers.data_lost;
        break;
      case kStatementOptimizeTable:
      case kStatementExportTable:
      case kStatementImportTable:
        if (send_progress) statement.OnProgress = handlers.progress;
        break;
      case kStatementVerifyTable:
      case kStatementRepairTable:
      case kStatementUpgradeTable:
        if (send_progress) statement.OnSteppedProgress = handlers.stepped_progress;
        if (send_log) statement.OnLog = handlers.log;
        break;
      default:
        break;
    }
  }
  // Runs when the operation returns and also when it throws, so the session's callbacks do not
  // stay on the statement. The statement must outlive the binding, which is why nothing may
  // destroy it inside the binding's scope.
  ~StatementEventBinding() {
    statement_.OnAbortProgress = std::move(abort_progress_);
    statement_.OnProgress = std::move(progress_);
    statement_.OnSteppedProgress = std::move(stepped_progress_);
    statement_.OnDataLost = std::move(data_lost_);
    statement_.OnLog = std::move(log_);
  }
  // A copy would hold a second set of saved handlers and put them back a second time, so copying
  // is ruled out.
  StatementEventBinding(const StatementEventBinding&) = delete;
  StatementEventBinding& operator=(const StatementEventBinding&) = delete;

 private:
  TZODAVEStatementManager& statement_;
  TZODAVEAbortProgressEvent abort_progress_;
  TZODAVEProgressEvent progress_;
  TZODAVESteppedProgressEvent stepped_progress_;
  TZODAVEDataLostEvent data_lost_;
  TZODAVELogEvent log_;
};

// The rights on the database of a SELECT's result: every right unless the result is live on a configured database.
void GiveResultRights(TZODAVEServerSession& session, TZODAVEStatementManager& statement, TZODAVECursor& cursor) {
  // The rights are stored on the result's database object, where PrepareStatementRequest reads
  // them again to decide whether the client may write. Call this before the table structure is
  // packed.
  TZODAVEDatabaseManager& database = cursor.DatabaseManager();
  const uint32_t rights = statement.IsLiveResult() ? session.GetRights(database.Name()) : kAllDatabaseRights;
  database.SetServerRights(static_cast<int32_t>(rights));
}

// Saving a result onto a table that exists replaces it: that needs the drop right on the target database as well
// as the create right (11288). The target is the result's own database when no name is given.
void CheckReplaceRight(TZODAVEServerSession& session, TZODAVEStatementManager& statement,
                       const std::string& database_name, const std::string& table_name) {
  // Without a name the target is a database that is already open, so nothing has to be opened or
  // closed. The statement's database stands in when there is no result cursor. If the table does
  // not exist yet, nothing is replaced and the drop right is not asked for.
  if (database_name.empty()) {
    TZODAVECursor* result = statement.ResultCursor();
    TZODAVEDatabaseManager& target = result != nullptr ? result->DatabaseManager() : statement.DatabaseManager();
    if (target.TableExists(table_name, /*open_only=*/false, /*is_temporary=*/false)) {
      session.CheckRight(target, kRightDrop);
    }
    return;
  }
  // A named target is opened through the session just for this check, with the path the session
  // gives for that name.
  TZODAVESessionManager& engine_session = session.SessionManager();
  std::string path;
  session.GetPath(database_name, path);
  // The in-memory database is recognized by its trimmed name, and for it the open is told not to
  // compare names.
  const bool memory = rtl::SameText(rtl::Trim(database_name), kInMemoryDatabaseName);
  TZODAVEDatabaseManager& target = engine_session.OpenDatabase(database_name, path, /*keep_shared_tables_open=*/false,
                                                               /*no_remote_call=*/false, /*compare_names=*/!memory);
  // Closes the target on each way out: the early return, the raised error and the normal end. A
  // destructor that lets an exception escape ends the program, so a failing close is swallowed
  // here.
  struct Close {
    TZODAVESessionManager& session;
    TZODAVEDatabaseManager& database;
    ~Close() {
      try {
        session.CloseDatabase(database);
      } catch (...) {  // NOLINT(bugprone-empty-catch): the check's own outcome is the one to report.
      }
    }
  } close{engine_session, target};
  if (!target.TableExists(table_name, /*open_only=*/false, /*is_temporary=*/false)) return;
  // kRightDrop is a bit position, not a mask, hence the shift. The rights are looked up by the
  // name the client sent, while the error names the opened database.
  if ((session.GetRights(database_name) & (1u << kRightDrop)) == 0) {
    engine_session.EngineManager().RaiseError(ZODAVE_REMOTENOTAUTH,
                                              {.user_name = session.UserName(), .database_name = target.Name()});
  }
}

}  // namespace

// Keep this list in step with StatementRequest. A code added here but not handled there gets as
// far as the statement lookup and is then answered as an invalid request.
bool IsStatementRequest(uint16_t code) {
  switch (code) {
    case REQUEST_CREATESTMT:
    case REQUEST_PREPARESTMT:
    case REQUEST_EXECUTESTMT:
    case REQUEST_FREESTMT:
    case REQUEST_SAVERESULT:
      return true;
    default:
      return false;
  }
}

void TZODAVEServerThread::StatementRequest(uint16_t request_code, TZODAVEServerSession& session) {
  ReplyHeader().ResultCode = 0;
  // Create is handled apart because its first parameter is a database handle. The other four
  // requests start with a statement handle, which is read once below, so their handlers continue
  // with the parameter after it.
  if (request_code == REQUEST_CREATESTMT) {
    TZODAVEDatabaseManager& database = RequestDatabase(session, UnpackValue<int32_t>());
    TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(database);
    // The try covers the reply as well as the registration. If either throws, the statement is
    // destroyed, since the client has not been given a handle with which it could free it.
    try {
      const int32_t handle = session.AddStatementManager(statement);
      BeginPack();
      PackValue<int32_t>(handle);
      return EndPack();
    } catch (...) {
      statement.Destroy();
      throw;
    }
  }

  // An unknown handle raises here, outside the try below, so that error goes to the caller and is
  // not logged with a statement text.
  TZODAVEStatementManager& statement = RequestStatement(session, UnpackValue<int32_t>());
  if (request_code == REQUEST_SAVERESULT) {
    std::string database_name, table_name;
    UnpackString(database_name);
    UnpackString(table_name);
    // The parameters are read to the end before any right is checked, so a request cut short fails
    // before a database is opened or a table touched.
    const bool send_progress = UnpackValue<uint8_t>() != 0;
    session.CheckRight(statement.DatabaseManager(), kRightCreate);
    CheckReplaceRight(session, statement, database_name, table_name);
    {
      // Passing three false flags silences every event of the statement. Progress is then set by
      // hand, because for a SELECT the binding would choose OnAbortProgress, while the save is
      // given the plain progress callback. The inner scope puts the old handlers back before the
      // reply is packed.
      StatementEventBinding binding(statement, session.DatabaseEventHandlers(), false, false, false);
      if (send_progress) statement.OnProgress = session.DatabaseEventHandlers().progress;
      statement.SaveResultToTable(database_name, table_name, /*send_progress=*/false);
    }
    BeginPack();
    return EndPack();
  }

  // The errors of these three are logged with the statement's text (kept: a free takes the statement away).
  const std::string sql_text = statement.SQLText();
  try {
    switch (request_code) {
      case REQUEST_PREPARESTMT:
        return PrepareStatementRequest(session, statement);
      case REQUEST_EXECUTESTMT:
        return ExecuteStatementRequest(session, statement);
      case REQUEST_FREESTMT:
        // The statement reference is dangling after this call, so nothing below may use it. The
        // catch block works with the copied text.
        statement.Destroy();
        BeginPack();
        return EndPack();
      default:
        return SendInvalidRequest();
    }
  } catch (const std::exception& error) {
    SendException(error, session.UserName(), sql_text);
  }
}

void TZODAVEServerThread::PrepareStatementRequest(TZODAVEServerSession& session, TZODAVEStatementManager& statement) {
  TZODAVEEngineManager& engine = session.SessionManager().EngineManager();
  const int32_t length = UnpackValue<int32_t>();
  std::string text;
  UnpackString(text);
  // The length travels separately from the string and both must agree: a length of 20 with 18
  // bytes of text is refused. A negative length matches no size and is refused too.
  if (length != static_cast<int32_t>(text.size())) engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
  const bool want_live_result = UnpackValue<uint8_t>() != 0;
  const int32_t max_rows = UnpackValue<int32_t>();
  int32_t line_offset = 0;
  int32_t column_offset = 0;
  // Older clients end the request after the row limit. Reading the offsets regardless would run
  // past their parameters, so both stay 0 for them.
  if (GateOpen(TZODAVEVersionGate::kErrorLineColumn, ClientVersion())) {
    line_offset = UnpackValue<int32_t>();
    column_offset = UnpackValue<int32_t>();
  }
  // These two settings must be in place before the prepare, which works with them. What the client
  // asked for is a wish: the reply reports IsLiveResult as it stands afterwards.
  statement.SetWantLiveResult(want_live_result);
  statement.SetMaxNumOfRows(max_rows);
  statement.PrepareStatement(text, line_offset, column_offset);

  // The trees are packed before the reply begins, so a tree that does not pack leaves no half reply.
  std::vector<std::vector<uint8_t>> trees;
  const bool send_trees = GateOpen(TZODAVEVersionGate::kParameterTokens, ClientVersion());
  if (send_trees) {
    TZODAVEObjectList& parameters = statement.ConstantParameters();
    for (int32_t i = 0; i < parameters.Count(); ++i) {
      std::vector<uint8_t> tree;
      PackExpressionTree(static_cast<const TZODAVEExprToken*>(parameters.GetObject(i)), tree);
      trees.push_back(std::move(tree));
    }
  }
  // Null for every kind but SELECT. The handle then stays 0 and is not sent.
  TZODAVECursor* cursor = statement.StatementType() == kStatementSelect ? statement.ResultCursor() : nullptr;
  int32_t cursor_handle = 0;
  if (cursor != nullptr) {
    GiveResultRights(session, statement, *cursor);
    // Preparing again can give a cursor the session already knows, and that one keeps its handle.
    // The pointers are compared because a handle number alone could belong to a different cursor;
    // on a mismatch the cursor is added and gets a new handle.
    cursor_handle = session.FindCursor(cursor->Handle()) == cursor ? cursor->Handle() : session.AddCursor(*cursor);
  }

  BeginPack();
  PackValue<uint8_t>(statement.StatementType());
  PackValue<uint8_t>(statement.IsLiveResult() ? 1 : 0);
  PackValue<uint8_t>(statement.InPlaceResult() ? 1 : 0);
  PackValue<uint8_t>(statement.SelectAllColumns() ? 1 : 0);
  // The trees are nested inside this gate, so the parameter count precedes them whenever they are
  // sent. A statement without constant parameters still sends a tree count of 0.
  if (GateOpen(TZODAVEVersionGate::kRemoteParameters, ClientVersion())) {
    PackValue<int32_t>(statement.ParametersCount());
    if (send_trees) {
      PackValue<int32_t>(static_cast<int32_t>(trees.size()));
      for (const std::vector<uint8_t>& tree : trees) {
        PackValue<int32_t>(static_cast<int32_t>(tree.size()));
        Pack(tree.data(), static_cast<int32_t>(tree.size()));
      }
    }
  }
  // Other kinds have no cursor to describe, so their reply ends here, with the table name if the
  // client's version expects it.
  if (statement.StatementType() != kStatementSelect) {
    if (GateOpen(TZODAVEVersionGate::kStatementTableName, ClientVersion())) PackString(statement.TableName());
    return EndPack();
  }
  if (cursor == nullptr) engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
  TZODAVEDatabaseManager& result_database = cursor->DatabaseManager();
  if (statement.IsLiveResult()) {
    PackString(result_database.Name());
    if (GateOpen(TZODAVEVersionGate::kResultDatabaseHandle, ClientVersion())) {
      PackValue<int32_t>(result_database.Handle());
    }
  }
  PackResultSetInfo(ReplyWriter(), *cursor, cursor_handle);
  // A second user of a live result's table raises the count to 2, and the flag goes out as 0 with
  // no structure after it. A canned result does not look at the count.
  const bool send_structure = !statement.IsLiveResult() ||
                              (cursor->TableManager() != nullptr && cursor->TableManager()->ClientUseCount() == 1);
  PackValue<uint8_t>(send_structure ? 1 : 0);
  if (send_structure) {
    // Uses the rights GiveResultRights stored above. One of the three bits is enough: rights of
    // 0b0100 give true, 0b0001 gives false.
    const bool may_write = (static_cast<uint32_t>(result_database.ServerRights()) & kStatementRequestsWriteRights) != 0;
    PackTableInfo(ReplyWriter(), *cursor, may_write, ClientVersion());
  }
  PackCursorInfo(ReplyWriter(), *cursor);
  PackValue<uint8_t>(cursor->IndexPos());
  if (statement.IsLiveResult() && !statement.SelectAllColumns()) {
    PackResultSetFields(ReplyWriter(), *cursor, ClientVersion());
  }
  EndPack();
}

void TZODAVEServerThread::ExecuteStatementRequest(TZODAVEServerSession& session, TZODAVEStatementManager& statement) {
  TZODAVEEngineManager& engine = session.SessionManager().EngineManager();
  const TZODAVEParamSet params = ParamSetOfBlock(UnpackParameterBlock(RequestReader(), engine));
  const bool plans = GateOpen(TZODAVEVersionGate::kGeneratePlan, ClientVersion());
  // The && keeps the plan byte unread for clients that do not send it. Reading it anyway would
  // shift the three flags after it by one byte.
  const bool gen_plan = plans && UnpackValue<uint8_t>() != 0;
  const bool send_progress = UnpackValue<uint8_t>() != 0;
  const bool send_data_lost = UnpackValue<uint8_t>() != 0;
  const bool send_log = UnpackValue<uint8_t>() != 0;

  TZODAVECursor* result = nullptr;
  std::string plan;
  {
    // The scope ends with the execution, so the client's callbacks are gone before the log lines
    // and the reply are made. An exception from the statement unwinds through the binding to the
    // catch in StatementRequest.
    StatementEventBinding binding(statement, session.DatabaseEventHandlers(), send_progress, send_data_lost,
                                  send_log);
    statement.ExecuteStatement(result, params, gen_plan, plan);
  }
  const uint8_t kind = statement.StatementType();
  TZODAVEDatabaseManager& database = statement.DatabaseManager();
  std::vector<std::string> transaction_tables;
  // The names are gathered for a restricted transaction alone. An unrestricted one leaves the list
  // empty, which the reply expresses as a count of 0.
  if (kind == kStatementStartTransaction && database.RestrictedTransaction()) {
    for (const TZODAVETableManager* table : database.TransactionTableManagers()) {
      transaction_tables.push_back(table->BaseTableName());
    }
  }
  const bool tables_travel = GateOpen(TZODAVEVersionGate::kTransactionTables, ClientVersion());
  const std::string quoted = " [" + statement.SQLText() + "]";
  // The start is logged under the same gate that sends the table names, while commit and rollback
  // are logged for every client version.
  if (kind == kStatementStartTransaction && tables_travel) {
    LogEvent(TLogCategory::lcInformation, TLogEventType::leNone,
             (database.RestrictedTransaction() ? "Restricted transaction started" : "Transaction started") + quoted);
  } else if (kind == kStatementCommit) {
    LogEvent(TLogCategory::lcInformation, TLogEventType::leNone, "Transaction committed" + quoted);
  } else if (kind == kStatementRollback) {
    LogEvent(TLogCategory::lcInformation, TLogEventType::leNone, "Transaction rolled back" + quoted);
  }

  BeginPack();
  PackDouble(statement.ExecutionTime());
  PackValue<int32_t>(statement.RowsAffected());
  // gen_plan can be true only if the client's version has plans, so older clients get no plan
  // fields and their reply keeps its layout.
  if (gen_plan) {
    PackValue<int32_t>(static_cast<int32_t>(plan.size()));
    PackString(plan);
  }
  if (kind == kStatementSelect) {
    // The execution may hand back no cursor of its own; the one the statement holds is then
    // described instead. Having neither is an error.
    if (result == nullptr) result = statement.ResultCursor();
    if (result == nullptr) engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
    // The rights are worked out again after the execution, from the result and the session's
    // rights as they are now, not as they were at the prepare.
    GiveResultRights(session, statement, *result);
    PackCursorInfo(ReplyWriter(), *result);
  } else if (kind == kStatementStartTransaction && tables_travel) {
    PackValue<int32_t>(static_cast<int32_t>(transaction_tables.size()));
    for (const std::string& name : transaction_tables) PackString(name);
  }
  EndPack();
}

}  // namespace orvelle::db
