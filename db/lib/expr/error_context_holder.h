// ErrorContextHolder: the error settings that the engine's language readers share (the expression parser, the type
// verifier, the import tokenizer): the engine error code every error carries, the database and table named in it,
// and the context words that end every message after " in ".
//
// A reader inherits it, so its owner sets the four values on the reader itself (SetErrorCode, SetErrorContext ...),
// and raises through RaiseLanguageError, which puts them into the engine error.
// Not thread-safe: it belongs to one reader on its caller's thread.
#pragma once

#include <cstdint>
#include <string>

namespace orvelle::db {

class ErrorContextHolder {
 public:
  explicit ErrorContextHolder(uint16_t error_code = 0) : error_code_(error_code) {}

  uint16_t ErrorCode() const noexcept { return error_code_; }
  void SetErrorCode(uint16_t value) { error_code_ = value; }
  const std::string& ErrorDBName() const noexcept { return error_db_name_; }
  void SetErrorDBName(std::string value) { error_db_name_ = std::move(value); }
  const std::string& ErrorTableName() const noexcept { return error_table_name_; }
  void SetErrorTableName(std::string value) { error_table_name_ = std::move(value); }
  // The words after " in " in every message, e.g. "filter expression" or "import data".
  const std::string& ErrorContext() const noexcept { return error_context_; }
  void SetErrorContext(std::string value) { error_context_ = std::move(value); }

 protected:
  ~ErrorContextHolder() = default;

  // Raises EZODAVEEngineError (through the engine services) with ErrorCode(), ErrorDBName(), ErrorTableName(),
  // message as the context's message, and line and column. message is taken as it is: callers end it in
  // " in " + ErrorContext().
  [[noreturn]] void RaiseLanguageError(std::string message, int32_t line, int32_t column) const;

 private:
  uint16_t error_code_;            // Engine error code of every error raised.
  std::string error_db_name_;      // Database named in errors.
  std::string error_table_name_;   // Table named in errors.
  std::string error_context_;      // Words after " in " in every message.
};

}  // namespace orvelle::db
