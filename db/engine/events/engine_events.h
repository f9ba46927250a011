// TZODAVEEngineEvents: where the application hooks into record changes, locks, transactions and SQL statements, and
// where it provides the custom functions of filters and SQL. The engine manager derives from it, so the operations
// are the engine manager's; the cipher, compression and full-text hooks and the server's events live beside it.
//
// Trigger-type calls (Trigger, Error, RecordLockTrigger, TransactionTrigger, SQLTrigger): nothing happens while the
// event is unassigned. Otherwise the session's inside-engine flag is set around the handler (engine_session.h) and
// put back on every path; the handler gets the arguments unchanged and its exception travels on to the caller (for
// example into the record operation that fired it). Type codes come from the callers: record lock triggers 0 lock
// and 1 unlock; transaction triggers 0 start, 1 commit, 2 rollback. Error lets the handler set Response: 0 raise
// again, 1 abort silently, 2 repeat the write.
//
// Custom functions: LoadCustomFunctions (run by Initialize) asks OnGetCustomFunctions for the definitions and takes
// ownership of at most kMaxCustomFunctions of them; each is kept as its 260-byte record can hold it (name cut to 128
// bytes at a character boundary, at most 64 parameters). FreeCustomFunctions (run by Reset) frees them. Positions
// are 1-based in the order the handler gave. Names are found ignoring case (per-character simple case mapping).
//
// Thread safety: assign the events and load the functions while the engine is configured or initialised; afterwards
// any thread may fire events and read the functions. The engine takes no lock around a handler: handlers that share
// state serialise it themselves.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/events/engine_session.h"
#include "db/lib/base/engine_services.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

class TZODAVEDatabaseManager;
class TZODAVECursor;

// The most custom functions an engine takes.
inline constexpr int32_t kMaxCustomFunctions = 1024;

// Record triggers (before and after inserts, updates and deletes).
using TZODAVETriggerEvent = std::function<void(
    uint8_t TriggerType, TZODAVEEngineSession* SessionManager, TZODAVEDatabaseManager* DataDirectory,
    TZODAVECursor* DataCursor, int32_t RecordNumber, uint8_t* RecordBuffer, uint8_t* OldRecordBuffer)>;
// A failed record write; the handler sets Response (0 on entry).
using TZODAVEErrorEvent = std::function<void(
    uint8_t ErrorType, TZODAVEEngineSession* SessionManager, TZODAVEDatabaseManager* DataDirectory,
    TZODAVECursor* DataCursor, int32_t RecordNumber, uint8_t* RecordBuffer, const std::exception& E,
    uint8_t& Response)>;
using TZODAVERecordLockTriggerEvent =
    std::function<void(uint8_t TriggerType, TZODAVEEngineSession* SessionManager,
                       TZODAVEDatabaseManager* DataDirectory, TZODAVECursor* DataCursor, int32_t RecordNumber)>;
// Tables: the tables of a restricted transaction; null when the transaction covers the whole database.
using TZODAVETransactionTriggerEvent =
    std::function<void(uint8_t TriggerType, TZODAVEEngineSession* SessionManager,
                       TZODAVEDatabaseManager* DataDirectory, const rtl::StringList* Tables)>;
using TZODAVESQLTriggerEvent = std::function<void(
    TZODAVEEngineSession* SessionManager, TZODAVEDatabaseManager* DataDirectory, uint8_t StatementType,
    std::string_view SQL, double ExecutionTime, int32_t RowsAffected)>;
// Computes a custom function: the arguments in the engine parameter format (engine_params.h), the result as an
// owned buffer in the result type's value format, or nothing for a null result.
using TZODAVEFunctionEvent = std::function<std::optional<std::vector<uint8_t>>(const TZODAVECustomFunctionCall& Call)>;
// Appends the custom function definitions (owned) to FunctionDefinitions.
using TZODAVEGetFunctionsEvent =
    std::function<void(std::vector<std::unique_ptr<TZODAVEFunctionDefinition>>& FunctionDefinitions)>;

class TZODAVEEngineEvents {
 public:
  TZODAVEEngineEvents() = default;
  TZODAVEEngineEvents(const TZODAVEEngineEvents&) = delete;
  TZODAVEEngineEvents& operator=(const TZODAVEEngineEvents&) = delete;

  // --- Trigger-type calls (see the top of this file) ---
  void Trigger(uint8_t trigger_type, TZODAVEEngineSession* session, TZODAVEDatabaseManager* data_directory,
               TZODAVECursor* data_cursor, int32_t record_number, uint8_t* record_buffer,
               uint8_t* old_record_buffer) const;
  // Returns the response the handler set: 0 (also without a handler), 1 or 2.
  uint8_t Error(uint8_t error_type, TZODAVEEngineSession* session, TZODAVEDatabaseManager* data_directory,
                TZODAVECursor* data_cursor, int32_t record_number, uint8_t* record_buffer,
                const std::exception& e) const;
  void RecordLockTrigger(uint8_t trigger_type, TZODAVEEngineSession* session, TZODAVEDatabaseManager* data_directory,
                         TZODAVECursor* data_cursor, int32_t record_number) const;
  void TransactionTrigger(uint8_t trigger_type, TZODAVEEngineSession* session,
                          TZODAVEDatabaseManager* data_directory, const rtl::StringList* tables) const;
  void SQLTrigger(TZODAVEEngineSession* session, TZODAVEDatabaseManager* data_directory, uint8_t statement_type,
                  std::string_view sql, double execution_time, int32_t rows_affected) const;

  // --- Custom functions ---
  // Frees the definitions held, then takes those OnGetCustomFunctions gives (none while it is unassigned); beyond
  // kMaxCustomFunctions they are freed. An exception of the handler travels on and leaves no definition.
  void LoadCustomFunctions();
  void FreeCustomFunctions() noexcept;
  uint16_t FunctionCount() const { return static_cast<uint16_t>(functions_.size()); }
  // The definition at the 1-based position, or null for 0 and positions above FunctionCount.
  const TZODAVEFunctionDefinition* GetFunctionDefinitionByPos(int32_t function_index) const;
  // The first definition, in position order, named `name_of_function` ignoring case; null when none.
  const TZODAVEFunctionDefinition* GetFunctionDefinitionByName(std::string_view name_of_function) const;
  // The result of OnCustomFunction for the call; nothing while it is unassigned or when it gives no result. An
  // exception of the handler travels on (the expression evaluator makes it a null value).
  std::optional<std::vector<uint8_t>> CustomFunction(const TZODAVECustomFunctionCall& call) const;

  TZODAVETriggerEvent OnTrigger;
  TZODAVEErrorEvent OnError;
  TZODAVERecordLockTriggerEvent OnRecordLockTrigger;
  TZODAVETransactionTriggerEvent OnTransactionTrigger;
  TZODAVESQLTriggerEvent OnSQLTrigger;
  TZODAVEFunctionEvent OnCustomFunction;
  TZODAVEGetFunctionsEvent OnGetCustomFunctions;

 private:
  struct Function {
    std::unique_ptr<TZODAVEFunctionDefinition> definition;  // Owned.
    std::string upper_name;                                   // FunctionName upper-cased, for look-ups.
  };
  std::vector<Function> functions_;  // The custom functions in position order (at most kMaxCustomFunctions).
};

}  // namespace orvelle::db
