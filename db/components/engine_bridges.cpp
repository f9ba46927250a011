// The bridges from the engine root's hooks to the engine instance's events.
#include "db/components/engine_instance.h"

#include "platform/data/db_errors.h"

namespace orvelle::db {

TZODAVECipherData TZODAVEEngineInstance::CryptoInitBridge(const uint8_t* /*key*/, uint32_t /*key_len*/) { return {}; }

void TZODAVEEngineInstance::EncryptBlockBridge(TZODAVECipherData& /*data*/, uint8_t* /*block_buffer*/) {}

void TZODAVEEngineInstance::DecryptBlockBridge(TZODAVECipherData& /*data*/, uint8_t* /*block_buffer*/) {}

void TZODAVEEngineInstance::CryptoResetBridge(TZODAVECipherData& /*data*/) {}

std::vector<uint8_t> TZODAVEEngineInstance::CompressBridge(const uint8_t* /*in_buffer*/, uint32_t /*in_bytes*/,
                                                           uint8_t /*level*/) {
  return {};
}

std::vector<uint8_t> TZODAVEEngineInstance::DecompressBridge(const uint8_t* /*in_buffer*/, uint32_t /*in_bytes*/,
                                                             uint32_t /*max_out_bytes*/) {
  return {};
}

void TZODAVEEngineInstance::TextIndexFilterBridge(std::string_view /*table_name*/, std::string_view /*field_name*/,
                                                  std::string& /*text_to_index*/) {}

void TZODAVEEngineInstance::TextIndexTokenFilterBridge(std::string_view /*table_name*/, std::string_view /*field_name*/,
                                                       std::string_view /*text_index_token*/, bool& /*include*/) {}

std::optional<std::vector<uint8_t>> TZODAVEEngineInstance::CustomFunctionBridge(
    const TZODAVECustomFunctionCall& /*call*/) {
  return {};
}

void TZODAVEEngineInstance::GetCustomFunctionsBridge(
    std::vector<std::unique_ptr<TZODAVEFunctionDefinition>>& /*function_definitions*/) {}

void TZODAVEEngineInstance::TriggerBridge(uint8_t /*trigger_type*/, TZODAVEEngineSession* /*session*/,
                                          TZODAVEDatabaseManager* /*data_directory*/, TZODAVECursor* /*data_cursor*/,
                                          int32_t /*record_number*/, uint8_t* /*record_buffer*/,
                                          uint8_t* /*old_record_buffer*/) {}

void TZODAVEEngineInstance::ErrorBridge(uint8_t /*error_type*/, TZODAVEEngineSession* /*session*/,
                                        TZODAVEDatabaseManager* /*data_directory*/, TZODAVECursor* /*data_cursor*/,
                                        int32_t /*record_number*/, uint8_t* /*record_buffer*/,
                                        const std::exception& /*e*/, uint8_t& /*response*/) {}

void TZODAVEEngineInstance::RecordLockTriggerBridge(uint8_t /*trigger_type*/, TZODAVEEngineSession* /*session*/,
                                                    TZODAVEDatabaseManager* /*data_directory*/,
                                                    TZODAVECursor* /*data_cursor*/, int32_t /*record_number*/) {}

void TZODAVEEngineInstance::TransactionTriggerBridge(uint8_t /*trigger_type*/, TZODAVEEngineSession* /*session*/,
                                                     TZODAVEDatabaseManager* /*data_directory*/,
                                                     const rtl::StringList* /*tables*/) {}

void TZODAVEEngineInstance::SQLTriggerBridge(TZODAVEEngineSession* /*session*/,
                                             TZODAVEDatabaseManager* /*data_directory*/, uint8_t /*statement_type*/,
                                             std::string_view /*sql*/, double /*execution_time*/,
                                             int32_t /*rows_affected*/) {}

void TZODAVEEngineInstance::ServerStartBridge() {}

void TZODAVEEngineInstance::ServerStopBridge() {}

void TZODAVEEngineInstance::ServerLogEventBridge(const TZODAVELogRecord& /*log_record*/) {}

void TZODAVEEngineInstance::ServerLogCountBridge(int32_t& /*log_count*/) {}

void TZODAVEEngineInstance::ServerLogRecordBridge(int32_t /*number*/, TZODAVELogRecord& /*log_record*/) {}

void TZODAVEEngineInstance::ServerConnectBridge(bool /*is_encrypted*/, std::string_view /*connect_address*/,
                                                std::unique_ptr<rtl::Object>& /*user_data*/) {}

void TZODAVEEngineInstance::ServerReconnectBridge(bool /*is_encrypted*/, std::string_view /*connect_address*/,
                                                  rtl::Object* /*user_data*/) {}

void TZODAVEEngineInstance::ServerLoginBridge(std::string_view /*user_name*/, rtl::Object* /*user_data*/) {}

void TZODAVEEngineInstance::ServerLogoutBridge(std::unique_ptr<rtl::Object>& /*user_data*/) {}

void TZODAVEEngineInstance::ServerDisconnectBridge(rtl::Object* /*user_data*/,
                                                   std::string_view /*last_connect_address*/) {}

void TZODAVEEngineInstance::ServerScheduledEventBridge(std::string_view /*event_name*/, bool& /*completed*/) {}

void TZODAVEEngineInstance::ServerProcedureBridge(TZODAVEEngineSession* /*session*/,
                                                  std::string_view /*procedure_name*/,
                                                  const TZODAVEParamSet& /*in_params*/,
                                                  TZODAVEParamSet& /*out_params*/) {}

}  // namespace orvelle::db
