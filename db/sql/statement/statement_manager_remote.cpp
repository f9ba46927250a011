// The remote branches of the statement handle: each operation is one request to the server, sent through the
// remote client of the database's session while the handle serves the server's callbacks.
//
//   Create   REQUEST_CREATESTMT (790)  the database's RemoteID                  -> the statement's RemoteID
//   Reset    REQUEST_FREESTMT (820)    RemoteID; failures are dropped (a handle can always be freed)
//   Prepare  REQUEST_PREPARESTMT (800) RemoteID, text length (4), text, WantLiveResult (1), MaxNumOfRows (4),
//                                      [servers from 4.09: line and column offset (4 each)]
//            reply: StatementType, IsLiveResult, InPlaceResult, SelectAllColumns (1 each); [from 4.04
//            ParametersCount (4); from 4.47 the tree count (4), then per tree its size (4) and the packed tree];
//            for other kinds than SELECT [from 4.01] the TableName
//   Execute  REQUEST_EXECUTESTMT (810) RemoteID, parameter block, [from 4.11 GenPlan (1)], SendProgress,
//                                      SendDataLost, SendLog (1 each)
//            reply: ExecutionTime (8), RowsAffected (4), [from 4.11 with GenPlan: plan length (4), plan text];
//            START TRANSACTION [from 4.06]: count (4) and table names, which the database's own transaction mirrors;
//            COMMIT and ROLLBACK end the database's own transaction
//   Save     REQUEST_SAVERESULT (830)  RemoteID, database name, table name, SendProgress (1)
// Callbacks while a request waits (each read bounded by its message): 2 progress (percent 2), 3 progress that may
// abort (percent 2, abort 1; answered with abort), 4 stepped progress (step, percent 2), 5 log (text), 6 lost data
// (cause 1, context, continue 1, stop asking 1; answered with continue and stop asking). An unassigned event answers
// what the server sent.
//
// Received parameter trees are unpacked, renumbered for old servers and validated before the handle takes them; a
// count or size the reply does not hold is refused with 11308 before anything is allocated.
//
// A SELECT's result set is a remote cursor (cursor_remote.h) over the server's result cursor: the prepare reply
// holds a live result's database name and (from 4.24) handle, the result-set description, then what a cursor
// open's reply holds, and for a live result without "*" the field mapping; each execute reply ends with its state.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/parameter_block_sets.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_database_requests.h"
#include "db/engine/remote/remote_request.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/shared_blocks.h"
#include "db/engine/remote/version_gates.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/expr/expr_errors.h"
#include "db/lib/expr/expr_pack.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

namespace {

constexpr uint16_t kProgressCallback = 2;
constexpr uint16_t kAbortProgressCallback = 3;
constexpr uint16_t kSteppedProgressCallback = 4;
constexpr uint16_t kLogCallback = 5;
constexpr uint16_t kDataLostCallback = 6;
// The client's database of a canned result set.
constexpr std::string_view kRemoteQueryDatabase = "Remote_Query";
// An item's length bytes: the least any item takes of a reply.
constexpr int32_t kItemBytes = 4;

// Serves the statement callbacks of one exchange with the handle's events.
TZODAVECallbackServer StatementCallbacks(TZODAVEStatementManager& statement) {
  return [&statement](uint16_t type, TZODAVEFrameReader& params, TZODAVECallbackAnswer& answer) {
    switch (type) {
      case kProgressCallback: {
        const auto percent = params.UnpackValue<uint16_t>();
        if (statement.OnProgress) statement.OnProgress(percent);
        return true;
      }
      case kAbortProgressCallback: {
        const auto percent = params.UnpackValue<uint16_t>();
        bool abort = params.UnpackValue<uint8_t>() != 0;
        if (statement.OnAbortProgress) statement.OnAbortProgress(percent, abort);
        answer.Begin().PackValue<uint8_t>(abort ? 1 : 0);
        return true;
      }
      case kSteppedProgressCallback: {
        std::string step;
        params.UnpackString(step);
        const auto percent = params.UnpackValue<uint16_t>();
        if (statement.OnSteppedProgress) statement.OnSteppedProgress(step, percent);
        return true;
      }
      case kLogCallback: {
        std::string text;
        params.UnpackString(text);
        if (statement.OnLog) statement.OnLog(text);
        return true;
      }
      case kDataLostCallback: {
        const auto cause = params.UnpackValue<uint8_t>();
        std::string context;
        params.UnpackString(context);
        bool go_on = params.UnpackValue<uint8_t>() != 0;
        bool stop_asking = params.UnpackValue<uint8_t>() != 0;
        if (statement.OnDataLost) statement.OnDataLost(cause, context, go_on, stop_asking);
        TZODAVEFrameWriter& out = answer.Begin();
        out.PackValue<uint8_t>(go_on ? 1 : 0);
        out.PackValue<uint8_t>(stop_asking ? 1 : 0);
        return true;
      }
      default:
        return false;
    }
  };
}

[[noreturn]] void RaiseBadReply(TZODAVEEngineManager& engine) {
  engine.TZODAVEEngineManager::RaiseError(ZODAVE_REMOTEINVREQUEST);
}

}  // namespace

void TZODAVEStatementManager::CreateRemote() {
  TZODAVERemoteRequest request(RemoteClientOf(FDatabaseManager), REQUEST_CREATESTMT);
  request.Params().PackValue<int32_t>(FDatabaseManager.RemoteID());
  request.SendReceive(StatementCallbacks(*this));
  request.CheckForException();
  FRemoteID = request.Reply().UnpackValue<int32_t>();
}

void TZODAVEStatementManager::FreeRemoteParameters() noexcept {
  FConstantParameters->Clear();
  FRemoteParameterTrees.clear();
  FParametersCount = 0;
}

void TZODAVEStatementManager::ResetRemote() noexcept {
  FreeRemoteParameters();
  CloseRemoteResult();
  if (FRemoteID == 0) return;
  try {
    TZODAVERemoteRequest request(RemoteClientOf(FDatabaseManager), REQUEST_FREESTMT);
    request.Params().PackValue<int32_t>(FRemoteID);
    request.SendReceive(StatementCallbacks(*this));
    request.CheckForException();
  } catch (...) {  // NOLINT(bugprone-empty-catch): freeing the server's statement never fails the handle.
  }
  FRemoteID = 0;
}

void TZODAVEStatementManager::PrepareStatementRemote(std::string_view sql_text, int32_t line_offset,
                                                     int32_t column_offset) {
  // After a Reset the server's statement is gone: the handle asks for a new one.
  if (FRemoteID == 0) CreateRemote();
  TZODAVERemoteClient& client = RemoteClientOf(FDatabaseManager);
  TZODAVEEngineManager& engine = FDatabaseManager.Engine();
  const int64_t server = client.RemoteEngineVersion();
  FSQLText.assign(sql_text);
  TZODAVERemoteRequest request(client, REQUEST_PREPARESTMT);
  TZODAVEFrameWriter& params = request.Params();
  params.PackValue<int32_t>(FRemoteID);
  params.PackValue<int32_t>(static_cast<int32_t>(sql_text.size()));
  params.PackString(sql_text);
  params.PackValue<uint8_t>(FWantLiveResult ? 1 : 0);
  params.PackValue<int32_t>(FMaxNumOfRows);
  if (GateOpen(TZODAVEVersionGate::kErrorLineColumn, server)) {
    params.PackValue<int32_t>(line_offset);
    params.PackValue<int32_t>(column_offset);
  }
  request.SendReceive(StatementCallbacks(*this));
  request.CheckForException();

  TZODAVEFrameReader& reply = request.Reply();
  const auto statement_type = reply.UnpackValue<uint8_t>();
  FIsLiveResult = reply.UnpackValue<uint8_t>() != 0;
  FInplaceResult = reply.UnpackValue<uint8_t>() != 0;
  FSelectAllColumns = reply.UnpackValue<uint8_t>() != 0;
  if (GateOpen(TZODAVEVersionGate::kRemoteParameters, server)) {
    FreeRemoteParameters();
    const int32_t parameters = reply.UnpackValue<int32_t>();
    if (parameters < 0 || parameters > kMaxEngineParams) RaiseBadReply(engine);
    if (GateOpen(TZODAVEVersionGate::kParameterTokens, server)) {
      const int32_t trees = reply.UnpackValue<int32_t>();
      // A size and a tree item each.
      if (trees < 0 || trees > kMaxEngineParams || trees > reply.Remaining() / (2 * kItemBytes)) {
        RaiseBadReply(engine);
      }
      for (int32_t i = 0; i < trees; ++i) {
        const int32_t size = reply.UnpackValue<int32_t>();
        if (size < 0 || size > reply.Remaining() - kItemBytes) RaiseBadReply(engine);
        std::vector<uint8_t> packed(static_cast<size_t>(size));
        if (reply.Unpack(packed.data(), packed.size()) != size) RaiseBadReply(engine);
        auto tree = std::make_unique<TZODAVEExprTreeHolder>(
            ReceiveExpressionTree(packed.data(), size, static_cast<int32_t>(server)));
        if (tree->get() == nullptr) RaiseBadReply(engine);
        FConstantParameters->Add(tree->get());
        FRemoteParameterTrees.push_back(std::move(tree));
      }
    }
    FParametersCount = parameters;
  }
  FTableName.clear();
  if (statement_type == kStatementSelect) {
    CloseRemoteResult();
    OpenRemoteResult(reply, server);
  } else if (GateOpen(TZODAVEVersionGate::kStatementTableName, server)) {
    reply.UnpackString(FTableName);
  }
  FStatementType = statement_type;
}

void TZODAVEStatementManager::OpenRemoteResult(TZODAVEFrameReader& reply, int64_t server_version) {
  TZODAVESessionManager* session = SessionManager();
  if (session == nullptr) {
    FDatabaseManager.Engine().TZODAVEEngineManager::RaiseError(ZODAVE_REMOTECONNECT,
                                                               {.database_name = ProperDatabaseName()});
  }
  std::string name(kRemoteQueryDatabase);
  if (FIsLiveResult) reply.UnpackString(name);
  TZODAVEDatabaseManager& database = session->OpenDatabase(name, "", /*keep_shared_tables_open=*/false,
                                                           /*no_remote_call=*/true, /*compare_names=*/false);
  FRemoteResultDatabaseManager = &database;
  FRemoteResultDatabaseManagerName = name;
  if (FIsLiveResult && GateOpen(TZODAVEVersionGate::kResultDatabaseHandle, server_version)) {
    const int32_t handle = reply.UnpackValue<int32_t>();
    if (database.RemoteID() == 0) database.SetRemoteID(handle);
  }
  TZODAVECursor& cursor = TZODAVECursor::Create(database, /*no_remote_call=*/true);
  FRemoteResultCursor = &cursor;
  const TZODAVEResultSetInfo info = UnpackResultSetInfo(reply);
  cursor.SetRemoteID(info.cursor_handle);
  cursor.SetTableName(info.table_name);
  cursor.SetExclusive(info.exclusive);
  cursor.SetTemporary(info.temporary);
  cursor.SetResultSet(info.result_set);
  cursor.SetSourceTable(info.source_table);
  cursor.OpenCursorFromReply(reply);
  if (FIsLiveResult && !FSelectAllColumns) {
    FRemoteResultFields = std::make_unique<TZODAVEResultSetFields>(
        UnpackResultSetFields(reply, FDatabaseManager.Engine(), server_version));
    cursor.SetFieldMapping(FRemoteResultFields->fields);
  }
}

void TZODAVEStatementManager::CloseRemoteResult() noexcept {
  if (FRemoteResultCursor != nullptr) {
    try {
      FRemoteResultCursor->CloseCursor();
    } catch (...) {  // NOLINT(bugprone-empty-catch): closing the client's copy never fails the handle.
    }
    FRemoteResultCursor->Destroy();
    FRemoteResultCursor = nullptr;
  }
  FRemoteResultFields.reset();
  if (FRemoteResultDatabaseManager != nullptr) {
    if (TZODAVESessionManager* session = SessionManager()) {
      try {
        session->CloseDatabase(*FRemoteResultDatabaseManager, /*no_remote_call=*/true);
      } catch (...) {  // NOLINT(bugprone-empty-catch): as above.
      }
    }
    FRemoteResultDatabaseManager = nullptr;
  }
  FRemoteResultDatabaseManagerName.clear();
}

bool TZODAVEStatementManager::ExecuteStatementRemote(TZODAVECursor*& result_set, const TZODAVEParamSet& params,
                                                     bool gen_plan, std::string& plan_text, bool send_progress,
                                                     bool send_data_lost, bool send_log) {
  TZODAVERemoteClient& client = RemoteClientOf(FDatabaseManager);
  TZODAVEEngineManager& engine = FDatabaseManager.Engine();
  const int64_t server = client.RemoteEngineVersion();
  if (FStatementType == kStatementNone) ExecuteError("The SQL statement has not been prepared");
  // The set is checked before anything of it is sent.
  const TZODAVEParameterBlock block = BlockOfParamSet(params);
  TZODAVERemoteRequest request(client, REQUEST_EXECUTESTMT);
  TZODAVEFrameWriter& out = request.Params();
  out.PackValue<int32_t>(FRemoteID);
  PackParameterBlock(out, block);
  const bool plans = GateOpen(TZODAVEVersionGate::kGeneratePlan, server);
  if (plans) out.PackValue<uint8_t>(gen_plan ? 1 : 0);
  out.PackValue<uint8_t>(send_progress ? 1 : 0);
  out.PackValue<uint8_t>(send_data_lost ? 1 : 0);
  out.PackValue<uint8_t>(send_log ? 1 : 0);
  request.SendReceive(StatementCallbacks(*this));
  request.CheckForException();

  TZODAVEFrameReader& reply = request.Reply();
  FExecutionTime = reply.UnpackDouble();
  FRowsAffected = reply.UnpackValue<int32_t>();
  if (plans && gen_plan) {
    const int32_t length = reply.UnpackValue<int32_t>();
    reply.UnpackString(plan_text);
    if (length != static_cast<int32_t>(plan_text.size())) RaiseBadReply(engine);
  }
  switch (FStatementType) {
    case kStatementSelect:
      if (FRemoteResultCursor == nullptr) RaiseBadReply(engine);
      FRemoteResultCursor->TakeResultState(reply);
      result_set = FRemoteResultCursor;
      return true;
    case kStatementStartTransaction: {
      rtl::StringList tables;
      if (GateOpen(TZODAVEVersionGate::kTransactionTables, server)) {
        const int32_t count = reply.UnpackValue<int32_t>();
        if (count < 0 || count > reply.Remaining() / kItemBytes) RaiseBadReply(engine);
        for (int32_t i = 0; i < count; ++i) {
          std::string name;
          reply.UnpackString(name);
          tables.Add(name);
        }
      }
      // The database mirrors the server's transaction.
      if (!FDatabaseManager.InTransaction()) {
        FDatabaseManager.StartTransaction(/*no_remote_call=*/true, tables.Count() > 0 ? &tables : nullptr);
      }
      break;
    }
    case kStatementRollback:
      if (FDatabaseManager.InTransaction()) FDatabaseManager.RollbackTransaction(/*no_remote_call=*/true);
      break;
    case kStatementCommit:
      if (FDatabaseManager.InTransaction()) {
        FDatabaseManager.CommitTransaction(/*force_flush=*/false, /*release_locks=*/true, /*no_remote_call=*/true);
      }
      break;
    default:
      break;
  }
  result_set = nullptr;
  return true;
}

void TZODAVEStatementManager::SaveResultToTableRemote(std::string_view new_database_name,
                                                      std::string_view new_table_name, bool send_progress) {
  TZODAVERemoteRequest request(RemoteClientOf(FDatabaseManager), REQUEST_SAVERESULT);
  TZODAVEFrameWriter& params = request.Params();
  params.PackValue<int32_t>(FRemoteID);
  params.PackString(new_database_name);
  params.PackString(new_table_name);
  params.PackValue<uint8_t>(send_progress ? 1 : 0);
  request.SendReceive(StatementCallbacks(*this));
  request.CheckForException();
}

}  // namespace orvelle::db
