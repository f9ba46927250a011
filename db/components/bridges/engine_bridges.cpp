// The bridges from the engine root's hooks to the engine instance's events.
//
// Pass-through bridges (cipher, compression, text index, server events): the engine's arguments go to the event
// unchanged, with this instance as Sender and 8-bit texts as the platform's strings (both UTF-8); var and out
// parameters are the engine's own variables, so what the handler sets reaches the engine. A bridge whose event is
// not assigned does nothing (the optional hooks are unbound then anyway). A handler's exception travels on to the
// engine operation that called the hook, which fails with its own error (the cipher and compression hooks turn
// every failure into their engine error).
//
// The custom functions the engine asks for at activation come from the instance's Functions.
//
// The record lock bridge calls RecordLockTrigger (code 0, locked) or RecordUnlockTrigger (code 1, unlocked) with
// the cursor's TableName and the record number. TriggerSession and TriggerDatabase are the components behind the
// engine objects: the session listed with this instance whose engine session locked, and its database whose open
// database holds the table; null when no component stands behind one (an engine session the server made). A
// handler's engine error travels on unchanged, any other exception becomes the engine's trigger error (11314) with
// the cursor's proper table name and the exception's message, and the lock or unlock fails with it.
//
// Record triggers (codes 0/1 insert, 2/3 update, 4/5 delete; even codes before, odd after), the error bridge
// (0 insert, 1 update, 3 delete), transaction triggers (0 start, 1 commit, 2 rollback) and the SQL trigger hand
// the handler the component objects of callback_objects.h: the program's own session and database when they stand
// behind the engine objects, otherwise ones made for and kept on the engine objects. The record object
// (record_dataset.h) is the cursor's, bound to the engine's record buffers with the table's physical fields:
//   before    with a before handler the record object is bound and put into edit state (unless still editing
//             from an earlier call on the same buffer), so field writes change the engine's buffer; a failing
//             handler ends the edit before its failure passes on.
//   after     an edit still open is ended (Post when modified, else Cancel; the buffer keeps what was written);
//             with an after handler the record object is bound without edit state.
//   error     Action starts as daFail; the handler's record object is bound (buffer as current and old) and put
//             into edit state unless still editing the same buffer; Response becomes the ordinal of Action
//             (0 fail, 1 abort, 2 retry). With daRetry the edit stays open while the engine retries with the
//             record as corrected; otherwise it is ended, as it is when the error handler itself fails (its
//             exception passes on unconverted).
// A handler's engine error, and anything that is not an rtl::Exception, travels on unchanged; any other exception
// becomes the engine's error through the engine root's RaiseError with the handler's message: 11314 (record
// triggers, with the cursor's proper table name), 11315 (transaction triggers) or 11316 (SQL trigger), both with
// the open database's proper name. Nothing happens while no handler of a hook's kind is assigned.
//
// The custom-function bridge hands OnCustomFunction the call's parameters as a parameter collection (its engine
// parameter set checked first, param_definitions.h) and Null as the result, and gives the engine the result block
// of CustomFunctionResult; while OnCustomFunction is unassigned the hook is unbound. A handler's exception travels
// on (the engine's evaluator makes the call's value NULL).
//
// The server-procedure bridge gives no out-parameters while OnServerProcedure is unassigned.
//
// Bridges run on the engine operation's thread (an application thread or a server worker) and take no lock of
// their own. Each bridge takes a copy of its handler (event_slot.h) and calls the copy, so a handler assigned
// meanwhile on another thread is either the old or the new one whole.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <string>

#include "db/components/bridges/callback_objects.h"
#include "db/components/session/database.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/bridges/functions.h"
#include "db/components/params/param_definitions.h"
#include "db/components/params/params.h"
#include "db/components/bridges/record_dataset.h"
#include "db/components/session/session.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/text/value_conversion.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {

namespace {

// The hook codes the engine passes (engine_events.h).
constexpr uint8_t kErrorInsert = 0;
constexpr uint8_t kErrorUpdate = 1;
constexpr uint8_t kErrorDelete = 3;
constexpr uint8_t kTransactionTriggerStart = 0;
constexpr uint8_t kTransactionTriggerCommit = 1;
constexpr uint8_t kTransactionTriggerRollback = 2;

// The engine's errors for a failing transaction and SQL trigger handler (the code table has no names for them).
constexpr uint16_t ZODAVE_TRANSTRIGGERERROR = 11315;
constexpr uint16_t ZODAVE_SQLTRIGGERERROR = 11316;

// The session listed with `instance` whose engine session is `engine_session`; null when none is.
TZODAVESession* ComponentSessionOf(const TZODAVEEngineInstance& instance, TZODAVEEngineSession* engine_session) {
  if (engine_session == nullptr) return nullptr;
  for (int i = 0; i < instance.SessionCount(); ++i) {
    TZODAVESession& session = instance.GetSession(i);
    TZODAVESessionManager* own = session.EngineSession();
    if (own != nullptr && static_cast<TZODAVEEngineSession*>(own) == engine_session) return &session;
  }
  return nullptr;
}

// The database of `session` whose open database is `engine_database`; null when none is.
TZODAVEDatabase* ComponentDatabaseOf(const TZODAVESession* session, const TZODAVEDatabaseManager* engine_database) {
  if (session == nullptr || engine_database == nullptr) return nullptr;
  for (int i = 0; i < session->DatabaseCount(); ++i) {
    TZODAVEDatabase& database = session->Databases(i);
    if (database.Handle() == engine_database) return &database;
  }
  return nullptr;
}

// Whether the record object must be bound to `record_buffer` for a before or error event: it is not editing, or
// it is still editing the buffer of an earlier operation (a retry that succeeded without an after trigger to end
// the edit). Binding ends such an edit on the new buffer, so the earlier operation's buffer is never touched again.
bool NeedsBinding(const zodavetb::TZODAVERecord& record, const uint8_t* record_buffer) {
  return !record.IsRecordEditing() || record.RecordDataSet().RecordBuffer() != record_buffer;
}

// Raises `error_code` through the engine root for a handler's failure with `message`.
[[noreturn]] void RaiseHandlerError(TZODAVEEngineManager& engine, uint16_t error_code, std::string table_name,
                                    std::string database_name, std::string message) {
  TZODAVEErrorContext context;
  context.table_name = std::move(table_name);
  context.database_name = std::move(database_name);
  context.message = std::move(message);
  engine.RaiseError(error_code, context);
  throw EZODAVEEngineError(error_code, context.message, context);  // RaiseError does not return.
}

// The engine parameter set of a custom-function call: its definitions, the value slots they address and the BLOB
// list (checked by ApplyParamDefinitions before anything is read).
TZODAVEParamSet ParamSetOfCall(const TZODAVECustomFunctionCall& call) {
  TZODAVEParamSet set;
  std::size_t value_bytes = 0;
  for (const TZODAVEFieldDefinition* definition : call.InParamDefinitions) {
    set.definitions.push_back(*definition);
    if (definition->DataSize >= 0) {
      value_bytes = std::max(value_bytes, std::size_t{definition->Offset} + 1 +
                                              static_cast<std::size_t>(definition->DataSize));
    }
  }
  if (call.InRecordBuffer != nullptr) set.values.assign(call.InRecordBuffer, call.InRecordBuffer + value_bytes);
  set.blobs.assign(call.InBlobs.begin(), call.InBlobs.end());
  return set;
}

// The handler's result in the engine's form for the expected result type (layout of the result block):
//   Empty or Null                            no block (size 0: the call's value is NULL)
//   BLOB result, or string result of a text  an 8-bit or wide string: its bytes, with a terminating zero for a
//   longer than 512 bytes                    string or memo result (size length + 1), else without (size
//                                            length); any other kind: no block
//   otherwise                                a value of the variant's kind in a zero-filled block of 513 bytes
//                                            (16-bit integer or byte: 2 bytes; integer: 4; single or double: an
//                                            8-byte double; currency: 34-byte BCD, precision 32, 4 places; date:
//                                            the time stamp in milliseconds as a double; Boolean: 2 bytes 0 or 1;
//                                            64-bit integer: 8; a string: its bytes and a zero), converted in place
//                                            to the result type; the block is the result type's size (a string
//                                            result: its text and the zero)
// A value of another kind, a failed conversion, and a text longer than 512 bytes for any other result type give
// no block.
std::optional<std::vector<uint8_t>> CustomFunctionResult(const rtl::Variant& result, uint8_t result_data_type,
                                                         uint8_t result_sub_type) {
  constexpr std::size_t kBlockSize = 513;
  constexpr std::size_t kMaxShortText = 512;
  constexpr uint8_t kMemoSubType = 22;
  if (result.IsEmpty() || result.IsNull()) return {};
  const rtl::TVarType kind = result.VarType();
  const bool is_text = kind == rtl::varString;
  if (result_data_type == kDataTypeBlob ||
      (result_data_type == kDataTypeString && is_text && result.AsString().size() > kMaxShortText)) {
    if (!is_text) return {};
    const std::string bytes = result.AsString();
    std::vector<uint8_t> block(bytes.begin(), bytes.end());
    if (result_data_type == kDataTypeString || result_sub_type == kMemoSubType) block.push_back(0);
    return block;
  }
  std::vector<uint8_t> block(kBlockSize, 0);
  uint8_t source_type = 0;
  uint16_t source_size = 0;
  switch (kind) {
    case rtl::varSmallint:
    case rtl::varByte: {
      const int16_t value = static_cast<int16_t>(result.AsInteger());
      std::memcpy(block.data(), &value, sizeof value);
      source_type = kDataTypeSmallInt;
      source_size = sizeof value;
      break;
    }
    case rtl::varInteger: {
      const int32_t value = result.AsInteger();
      std::memcpy(block.data(), &value, sizeof value);
      source_type = kDataTypeInteger;
      source_size = sizeof value;
      break;
    }
    case rtl::varSingle:
    case rtl::varDouble: {
      const double value = result.AsDouble();
      std::memcpy(block.data(), &value, sizeof value);
      source_type = kDataTypeFloat;
      source_size = sizeof value;
      break;
    }
    case rtl::varCurrency:
      CurrencyToBcdBytes(result.AsCurrency(), block.data(), 4);
      source_type = kDataTypeBcd;
      source_size = rtl::Bcd::kSize;
      break;
    case rtl::varDate: {
      const double value = rtl::DateTimeToTimeStamp(result.AsDateTime());
      std::memcpy(block.data(), &value, sizeof value);
      source_type = kDataTypeTimeStamp;
      source_size = sizeof value;
      break;
    }
    case rtl::varBoolean: {
      const int16_t value = result.AsBoolean() ? 1 : 0;
      std::memcpy(block.data(), &value, sizeof value);
      source_type = kDataTypeBoolean;
      source_size = sizeof value;
      break;
    }
    case rtl::varInt64: {
      const int64_t value = result.AsInt64();
      std::memcpy(block.data(), &value, sizeof value);
      source_type = kDataTypeLargeInt;
      source_size = sizeof value;
      break;
    }
    case rtl::varString: {
      const std::string text = result.AsString();
      if (text.size() > kMaxShortText) return {};
      std::memcpy(block.data(), text.data(), text.size());
      source_type = kDataTypeString;
      source_size = static_cast<uint16_t>(text.size() + 1);
      break;
    }
    default:
      return {};
  }
  const int32_t result_size = GetDataTypeSize(result_data_type, result_sub_type);
  if (result_size <= 0 || static_cast<std::size_t>(result_size) > kBlockSize) return {};
  if (!ConvertFieldValue(source_type, source_size, 4, result_data_type, static_cast<uint16_t>(result_size), 4,
                         block.data())) {
    return {};
  }
  if (result_data_type == kDataTypeString) {
    block.resize(std::strlen(reinterpret_cast<const char*>(block.data())) + 1);
  } else {
    block.resize(static_cast<std::size_t>(result_size));
  }
  return block;
}

std::string ProperDatabaseNameOf(const TZODAVEDatabaseManager* data_directory) {
  return data_directory != nullptr ? data_directory->ProperDatabaseName() : std::string();
}

}  // namespace

TZODAVECipherData TZODAVEEngineInstance::CryptoInitBridge(const uint8_t* key, uint32_t key_len) {
  TZODAVECipherData out_data;
  if (const TCryptoInitEvent handler = events_.OnCryptoInit.Get()) handler(this, key, key_len, out_data);
  return out_data;
}

void TZODAVEEngineInstance::EncryptBlockBridge(TZODAVECipherData& data, uint8_t* block_buffer) {
  if (const TEncryptBlockEvent handler = events_.OnEncryptBlock.Get()) handler(this, data, block_buffer);
}

void TZODAVEEngineInstance::DecryptBlockBridge(TZODAVECipherData& data, uint8_t* block_buffer) {
  if (const TDecryptBlockEvent handler = events_.OnDecryptBlock.Get()) handler(this, data, block_buffer);
}

void TZODAVEEngineInstance::CryptoResetBridge(TZODAVECipherData& data) {
  if (const TCryptoResetEvent handler = events_.OnCryptoReset.Get()) handler(this, data);
}

std::vector<uint8_t> TZODAVEEngineInstance::CompressBridge(const uint8_t* in_buffer, uint32_t in_bytes,
                                                           uint8_t level) {
  std::vector<uint8_t> out_buffer;
  if (const TCompressEvent handler = events_.OnCompress.Get()) handler(this, in_buffer, in_bytes, level, out_buffer);
  return out_buffer;
}

// The engine refuses an output beyond max_out_bytes (codec/compression.h), whatever the handler returns.
std::vector<uint8_t> TZODAVEEngineInstance::DecompressBridge(const uint8_t* in_buffer, uint32_t in_bytes,
                                                             uint32_t /*max_out_bytes*/) {
  std::vector<uint8_t> out_buffer;
  if (const TDecompressEvent handler = events_.OnDecompress.Get()) handler(this, in_buffer, in_bytes, out_buffer);
  return out_buffer;
}

void TZODAVEEngineInstance::TextIndexFilterBridge(std::string_view table_name, std::string_view field_name,
                                                  std::string& text_to_index) {
  if (const TTextIndexFilterEvent handler = events_.OnTextIndexFilter.Get())
    handler(this, std::string(table_name), std::string(field_name), text_to_index);
}

void TZODAVEEngineInstance::TextIndexTokenFilterBridge(std::string_view table_name, std::string_view field_name,
                                                       std::string_view text_index_token, bool& include) {
  if (const TTextIndexTokenFilterEvent handler = events_.OnTextIndexTokenFilter.Get())
    handler(this, std::string(table_name), std::string(field_name), std::string(text_index_token), include);
}

std::optional<std::vector<uint8_t>> TZODAVEEngineInstance::CustomFunctionBridge(
    const TZODAVECustomFunctionCall& call) {
  const TCustomFunctionEvent handler = events_.OnCustomFunction.Get();
  if (!handler) return {};
  TZODAVEParams params;
  ApplyParamDefinitions(params, ParamSetOfCall(call), /*load_values=*/true);
  rtl::Variant result = rtl::Variant::Null();
  handler(this, std::string(call.FunctionName), params, result);
  return CustomFunctionResult(result, call.ResultDataType, call.ResultSubType);
}

void TZODAVEEngineInstance::GetCustomFunctionsBridge(
    std::vector<std::unique_ptr<TZODAVEFunctionDefinition>>& function_definitions) {
  functions_->BuildFunctionDefinitions(function_definitions);
}

void TZODAVEEngineInstance::TriggerBridge(uint8_t trigger_type, TZODAVEEngineSession* session,
                                          TZODAVEDatabaseManager* data_directory, TZODAVECursor* data_cursor,
                                          int32_t record_number, uint8_t* record_buffer,
                                          uint8_t* old_record_buffer) {
  const std::array<TTriggerEvent, 6> handlers{
      events_.BeforeInsertTrigger.Get(), events_.AfterInsertTrigger.Get(), events_.BeforeUpdateTrigger.Get(),
      events_.AfterUpdateTrigger.Get(),  events_.BeforeDeleteTrigger.Get(), events_.AfterDeleteTrigger.Get()};
  bool any = false;
  for (const TTriggerEvent& handler : handlers) any = any || static_cast<bool>(handler);
  if (!any || data_cursor == nullptr || trigger_type >= handlers.size()) return;
  const bool before = trigger_type % 2 == 0;
  const TTriggerEvent& before_handler = handlers[trigger_type - trigger_type % 2];
  const TTriggerEvent& after_handler = handlers[trigger_type - trigger_type % 2 + 1];
  try {
    TZODAVESession* trigger_session = CallbackSessionOf(*this, session);
    TZODAVEDatabase* trigger_database = CallbackDatabaseOf(trigger_session, data_directory);
    zodavetb::TZODAVERecord& record = CallbackRecordOf(*data_cursor);
    if (before) {
      // No private BLOB copies are made for the handler: the record object opens and frees a BLOB for each read,
      // and the engine's update step refuses copies it did not write.
      if (!before_handler) return;
      if (NeedsBinding(record, record_buffer)) {
        record.BindRecord(data_cursor, record_number, record_buffer, old_record_buffer, /*physical_fields=*/true);
        record.BeginRecordEdit();
      }
      try {
        before_handler(this, trigger_session, trigger_database, data_cursor->TableName(), &record);
      } catch (...) {
        if (record.IsRecordEditing()) record.EndRecordEdit();
        throw;
      }
    } else {
      if (record.IsRecordEditing()) record.EndRecordEdit();
      if (!after_handler) return;
      record.BindRecord(data_cursor, record_number, record_buffer, old_record_buffer, /*physical_fields=*/true);
      after_handler(this, trigger_session, trigger_database, data_cursor->TableName(), &record);
    }
  } catch (const EZODAVEEngineError&) {
    throw;
  } catch (const rtl::Exception& e) {
    RaiseHandlerError(Handle(), ZODAVE_TRIGGERERROR, data_cursor->ProperTableName(), {}, e.what());
  }
}

void TZODAVEEngineInstance::ErrorBridge(uint8_t error_type, TZODAVEEngineSession* session,
                                        TZODAVEDatabaseManager* data_directory, TZODAVECursor* data_cursor,
                                        int32_t record_number, uint8_t* record_buffer, const std::exception& e,
                                        uint8_t& response) {
  data::TDataAction action = data::TDataAction::daFail;
  const TErrorEvent insert_handler = events_.OnInsertError.Get();
  const TErrorEvent update_handler = events_.OnUpdateError.Get();
  const TErrorEvent delete_handler = events_.OnDeleteError.Get();
  const TErrorEvent& handler = error_type == kErrorInsert   ? insert_handler
                               : error_type == kErrorUpdate ? update_handler
                               : error_type == kErrorDelete ? delete_handler
                                                            : TErrorEvent{};
  if (handler && data_cursor != nullptr) {
    TZODAVESession* error_session = CallbackSessionOf(*this, session);
    TZODAVEDatabase* error_database = CallbackDatabaseOf(error_session, data_directory);
    zodavetb::TZODAVERecord& record = CallbackRecordOf(*data_cursor);
    if (NeedsBinding(record, record_buffer)) {
      record.BindRecord(data_cursor, record_number, record_buffer, record_buffer, /*physical_fields=*/true);
      record.BeginRecordEdit();
    }
    try {
      handler(this, error_session, error_database, data_cursor->TableName(), &record, e, action);
    } catch (...) {
      // The buffer belongs to the failed operation: no edit may outlive it.
      if (record.IsRecordEditing()) record.EndRecordEdit();
      throw;
    }
  }
  response = static_cast<uint8_t>(action);
  if (action == data::TDataAction::daRetry || data_cursor == nullptr) return;
  if (zodavetb::TZODAVERecord* record = ExistingCallbackRecordOf(*data_cursor);
      record != nullptr && record->IsRecordEditing()) {
    record->EndRecordEdit();
  }
}

void TZODAVEEngineInstance::RecordLockTriggerBridge(uint8_t trigger_type, TZODAVEEngineSession* session,
                                                    TZODAVEDatabaseManager* data_directory, TZODAVECursor* data_cursor,
                                                    int32_t record_number) {
  const TRecordLockTriggerEvent lock_handler = events_.RecordLockTrigger.Get();
  const TRecordLockTriggerEvent unlock_handler = events_.RecordUnlockTrigger.Get();
  const TRecordLockTriggerEvent& handler = trigger_type == kRecordLockTriggerLock     ? lock_handler
                                           : trigger_type == kRecordLockTriggerUnlock ? unlock_handler
                                                                                       : TRecordLockTriggerEvent{};
  if (!handler || data_cursor == nullptr) return;
  TZODAVESession* trigger_session = ComponentSessionOf(*this, session);
  TZODAVEDatabase* trigger_database = ComponentDatabaseOf(trigger_session, data_directory);
  try {
    handler(this, trigger_session, trigger_database, data_cursor->TableName(), record_number);
  } catch (const EZODAVEEngineError&) {
    throw;
  } catch (const std::exception& e) {
    // The handler's own failure fails the lock or unlock as a trigger error of the engine.
    TZODAVEErrorContext context;
    context.table_name = data_cursor->ProperTableName();
    context.message = e.what();
    Handle().RaiseError(ZODAVE_TRIGGERERROR, context);
  }
}

void TZODAVEEngineInstance::TransactionTriggerBridge(uint8_t trigger_type, TZODAVEEngineSession* session,
                                                     TZODAVEDatabaseManager* data_directory,
                                                     const rtl::StringList* tables) {
  const TStartTransactionTriggerEvent start_handler = events_.StartTransactionTrigger.Get();
  const TEndTransactionTriggerEvent commit_handler = events_.CommitTrigger.Get();
  const TEndTransactionTriggerEvent rollback_handler = events_.RollbackTrigger.Get();
  if (!start_handler && !commit_handler && !rollback_handler) return;
  try {
    TZODAVESession* trigger_session = CallbackSessionOf(*this, session);
    TZODAVEDatabase* trigger_database = CallbackDatabaseOf(trigger_session, data_directory);
    if (trigger_type == kTransactionTriggerStart) {
      if (start_handler) start_handler(this, trigger_session, trigger_database, tables);
    } else if (trigger_type == kTransactionTriggerCommit) {
      if (commit_handler) commit_handler(this, trigger_session, trigger_database);
    } else if (trigger_type == kTransactionTriggerRollback) {
      if (rollback_handler) rollback_handler(this, trigger_session, trigger_database);
    }
  } catch (const EZODAVEEngineError&) {
    throw;
  } catch (const rtl::Exception& e) {
    RaiseHandlerError(Handle(), ZODAVE_TRANSTRIGGERERROR, {}, ProperDatabaseNameOf(data_directory), e.what());
  }
}

void TZODAVEEngineInstance::SQLTriggerBridge(TZODAVEEngineSession* session, TZODAVEDatabaseManager* data_directory,
                                             uint8_t statement_type, std::string_view sql, double execution_time,
                                             int32_t rows_affected) {
  const TSQLTriggerEvent handler = events_.SQLTrigger.Get();
  if (!handler) return;
  try {
    TZODAVESession* trigger_session = CallbackSessionOf(*this, session);
    TZODAVEDatabase* trigger_database = CallbackDatabaseOf(trigger_session, data_directory);
    handler(this, trigger_session, trigger_database, MapStatementType(statement_type), std::string(sql),
            execution_time, rows_affected);
  } catch (const EZODAVEEngineError&) {
    throw;
  } catch (const rtl::Exception& e) {
    RaiseHandlerError(Handle(), ZODAVE_SQLTRIGGERERROR, {}, ProperDatabaseNameOf(data_directory), e.what());
  }
}

void TZODAVEEngineInstance::ServerStartBridge() {
  if (const TEngineNotifyEvent handler = events_.OnServerStart.Get()) handler(this);
}

void TZODAVEEngineInstance::ServerStopBridge() {
  if (const TEngineNotifyEvent handler = events_.OnServerStop.Get()) handler(this);
}

void TZODAVEEngineInstance::ServerLogEventBridge(const TZODAVELogRecord& log_record) {
  if (const TServerLogEventEvent handler = events_.OnServerLogEvent.Get()) handler(this, log_record);
}

void TZODAVEEngineInstance::ServerLogCountBridge(int32_t& log_count) {
  if (const TServerLogCountEvent handler = events_.OnServerLogCount.Get()) handler(this, log_count);
}

void TZODAVEEngineInstance::ServerLogRecordBridge(int32_t number, TZODAVELogRecord& log_record) {
  if (const TServerLogRecordEvent handler = events_.OnServerLogRecord.Get()) handler(this, number, log_record);
}

void TZODAVEEngineInstance::ServerConnectBridge(bool is_encrypted, std::string_view connect_address,
                                                std::unique_ptr<rtl::Object>& user_data) {
  if (const TServerConnectEvent handler = events_.OnServerConnect.Get())
    handler(this, is_encrypted, std::string(connect_address), user_data);
}

void TZODAVEEngineInstance::ServerReconnectBridge(bool is_encrypted, std::string_view connect_address,
                                                  rtl::Object* user_data) {
  if (const TServerReconnectEvent handler = events_.OnServerReconnect.Get())
    handler(this, is_encrypted, std::string(connect_address), user_data);
}

void TZODAVEEngineInstance::ServerLoginBridge(std::string_view user_name, rtl::Object* user_data) {
  if (const TServerLoginEvent handler = events_.OnServerLogin.Get()) handler(this, std::string(user_name), user_data);
}

void TZODAVEEngineInstance::ServerLogoutBridge(std::unique_ptr<rtl::Object>& user_data) {
  if (const TServerLogoutEvent handler = events_.OnServerLogout.Get()) handler(this, user_data);
}

void TZODAVEEngineInstance::ServerDisconnectBridge(rtl::Object* user_data, std::string_view last_connect_address) {
  if (const TServerDisconnectEvent handler = events_.OnServerDisconnect.Get())
    handler(this, user_data, std::string(last_connect_address));
}

void TZODAVEEngineInstance::ServerScheduledEventBridge(std::string_view event_name, bool& completed) {
  if (const TServerScheduledEventEvent handler = events_.OnServerScheduledEvent.Get())
    handler(this, std::string(event_name), completed);
}

}  // namespace orvelle::db
