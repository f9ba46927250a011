// EZODAVEEngineError: the exception that carries an engine error code and the context of the failure to the caller.
//
// It is declared at the bottom of the engine so that every layer can raise and catch it. It is a database error of
// the dataset framework (data::EDatabaseError), so a handler of database errors catches it too. The engine root formats
// the message from the code's text and fills the context; the exception keeps copies, so later errors do not change
// a raised one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/data/db_errors.h"

namespace orvelle::db {

// What the engine knew about the failing operation. Empty names and 0 numbers mean "not involved".
struct TZODAVEErrorContext {
  std::string remote_name{};     // Remote (server) name.
  std::string user_name{};       // User name.
  std::string database_name{};   // Database.
  std::string table_name{};      // Table.
  std::string field_name{};      // Field.
  std::string index_name{};      // Index.
  std::string message{};         // Detail message of the engine (parser, trigger ...).
  std::string procedure_name{};  // Server procedure.
  std::string event_name{};      // Scheduled event.
  int32_t line = 0;            // SQL line of a parse error.
  int32_t column = 0;          // SQL column of a parse error.
  int32_t os_error = 0;        // Operating-system error number of the failing call.
  int32_t socket_error = 0;    // Socket error number of the failing remote call.
  int32_t session_id = 0;      // Session concerned.
};

class EZODAVEEngineError : public data::EDatabaseError {
 public:
  // The message is "ZODAVE Engine Error # <code> <error_text>", error_text being the engine's text for the code.
  EZODAVEEngineError(uint16_t error_code, std::string_view error_text, TZODAVEErrorContext context = {});

  uint16_t ErrorCode() const noexcept { return error_code_; }
  int32_t OSErrorCode() const noexcept { return context_.os_error; }
  int32_t SocketErrorCode() const noexcept { return context_.socket_error; }
  const std::string& ErrorRemoteName() const noexcept { return context_.remote_name; }
  const std::string& ErrorUserName() const noexcept { return context_.user_name; }
  const std::string& ErrorDatabaseName() const noexcept { return context_.database_name; }
  const std::string& ErrorTableName() const noexcept { return context_.table_name; }
  const std::string& ErrorFieldName() const noexcept { return context_.field_name; }
  const std::string& ErrorIndexName() const noexcept { return context_.index_name; }
  const std::string& ErrorMessage() const noexcept { return context_.message; }
  const std::string& ErrorProcedureName() const noexcept { return context_.procedure_name; }
  const std::string& ErrorEventName() const noexcept { return context_.event_name; }
  int32_t ErrorSessionID() const noexcept { return context_.session_id; }
  int32_t ErrorLine() const noexcept { return context_.line; }
  int32_t ErrorColumn() const noexcept { return context_.column; }
  const TZODAVEErrorContext& Context() const noexcept { return context_; }

 private:
  uint16_t error_code_;          // The engine error code.
  TZODAVEErrorContext context_;  // Copy of the context at the time of the error.
};

}  // namespace orvelle::db
