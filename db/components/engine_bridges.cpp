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
// The record, error, transaction, SQL, custom-function and server-procedure bridges act as without a handler:
// nothing happens, the error response stays 0 and a procedure gives no out-parameters.
//
// Each bridge takes a copy of its handler (event_slot.h) and calls the copy, so a handler assigned meanwhile on
// another thread is either the old or the new one whole.
#include <exception>
#include <string>

#include "db/components/database.h"
#include "db/components/engine_instance.h"
#include "db/components/functions.h"
#include "db/components/session.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/engine_error.h"

namespace orvelle::db {

namespace {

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
    const TZODAVECustomFunctionCall& /*call*/) {
  return {};
}

void TZODAVEEngineInstance::GetCustomFunctionsBridge(
    std::vector<std::unique_ptr<TZODAVEFunctionDefinition>>& function_definitions) {
  functions_->BuildFunctionDefinitions(function_definitions);
}

void TZODAVEEngineInstance::TriggerBridge(uint8_t /*trigger_type*/, TZODAVEEngineSession* /*session*/,
                                          TZODAVEDatabaseManager* /*data_directory*/, TZODAVECursor* /*data_cursor*/,
                                          int32_t /*record_number*/, uint8_t* /*record_buffer*/,
                                          uint8_t* /*old_record_buffer*/) {}

void TZODAVEEngineInstance::ErrorBridge(uint8_t /*error_type*/, TZODAVEEngineSession* /*session*/,
                                        TZODAVEDatabaseManager* /*data_directory*/, TZODAVECursor* /*data_cursor*/,
                                        int32_t /*record_number*/, uint8_t* /*record_buffer*/,
                                        const std::exception& /*e*/, uint8_t& /*response*/) {}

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

void TZODAVEEngineInstance::TransactionTriggerBridge(uint8_t /*trigger_type*/, TZODAVEEngineSession* /*session*/,
                                                     TZODAVEDatabaseManager* /*data_directory*/,
                                                     const rtl::StringList* /*tables*/) {}

void TZODAVEEngineInstance::SQLTriggerBridge(TZODAVEEngineSession* /*session*/,
                                             TZODAVEDatabaseManager* /*data_directory*/, uint8_t /*statement_type*/,
                                             std::string_view /*sql*/, double /*execution_time*/,
                                             int32_t /*rows_affected*/) {}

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

void TZODAVEEngineInstance::ServerProcedureBridge(TZODAVEEngineSession* /*session*/,
                                                  std::string_view /*procedure_name*/,
                                                  const TZODAVEParamSet& /*in_params*/,
                                                  TZODAVEParamSet& /*out_params*/) {}

}  // namespace orvelle::db
