// Engine events and custom functions.
#include "db/engine/events/engine_events.h"

#include <cassert>

#include "db/lib/expr/function_definition.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

// Passes engine happenings on to the handlers the application has assigned, and keeps the
// application's custom function definitions for look-up. The trigger-type calls test their
// std::function first, since calling an empty one throws std::bad_function_call, and then hold a
// TZODAVEInsideEngineGuard until the handler returns or throws. For custom functions,
// LoadCustomFunctions fills functions_ and the two look-ups hand out pointers into it; those
// pointers end with the next load or FreeCustomFunctions. CustomFunction calls its handler without
// consulting functions_ or setting a session flag.
void TZODAVEEngineEvents::Trigger(uint8_t trigger_type, TZODAVEEngineSession* session,
                                  TZODAVEDatabaseManager* data_directory, TZODAVECursor* data_cursor,
                                  int32_t record_number, uint8_t* record_buffer, uint8_t* old_record_buffer) const {
  if (!OnTrigger) return;
  TZODAVEInsideEngineGuard inside(session);
  OnTrigger(trigger_type, session, data_directory, data_cursor, record_number, record_buffer, old_record_buffer);
}

uint8_t TZODAVEEngineEvents::Error(uint8_t error_type, TZODAVEEngineSession* session,
                                   TZODAVEDatabaseManager* data_directory, TZODAVECursor* data_cursor,
                                   int32_t record_number, uint8_t* record_buffer, const std::exception& e) const {
  // Goes to the handler by reference, so a handler that does not assign it leaves 0, which means
  // raise again.
  uint8_t response = 0;
  if (!OnError) return response;
  TZODAVEInsideEngineGuard inside(session);
  OnError(error_type, session, data_directory, data_cursor, record_number, record_buffer, e, response);
  return response;
}

void TZODAVEEngineEvents::RecordLockTrigger(uint8_t trigger_type, TZODAVEEngineSession* session,
                                            TZODAVEDatabaseManager* data_directory, TZODAVECursor* data_cursor,
                                            int32_t record_number) const {
  if (!OnRecordLockTrigger) return;
  TZODAVEInsideEngineGuard inside(session);
  OnRecordLockTrigger(trigger_type, session, data_directory, data_cursor, record_number);
}

void TZODAVEEngineEvents::TransactionTrigger(uint8_t trigger_type, TZODAVEEngineSession* session,
                                             TZODAVEDatabaseManager* data_directory,
                                             const rtl::StringList* tables) const {
  if (!OnTransactionTrigger) return;
  TZODAVEInsideEngineGuard inside(session);
  OnTransactionTrigger(trigger_type, session, data_directory, tables);
}

void TZODAVEEngineEvents::SQLTrigger(TZODAVEEngineSession* session, TZODAVEDatabaseManager* data_directory,
                                     uint8_t statement_type, std::string_view sql, double execution_time,
                                     int32_t rows_affected) const {
  if (!OnSQLTrigger) return;
  TZODAVEInsideEngineGuard inside(session);
  OnSQLTrigger(session, data_directory, statement_type, sql, execution_time, rows_affected);
}

void TZODAVEEngineEvents::LoadCustomFunctions() {
  FreeCustomFunctions();
  if (!OnGetCustomFunctions) return;
  std::vector<std::unique_ptr<TZODAVEFunctionDefinition>> given;
  OnGetCustomFunctions(given);
  // Built aside and moved into functions_ at the end, so an exception inside the loop leaves
  // functions_ empty, not half filled.
  std::vector<Function> taken;
  for (std::unique_ptr<TZODAVEFunctionDefinition>& definition : given) {
    // Counts accepted definitions, so a null entry met earlier takes no place: of 1025 given with
    // the first one null, the other 1024 are kept. What is left in `given` is freed with it.
    if (taken.size() == static_cast<size_t>(kMaxCustomFunctions)) break;
    if (definition == nullptr) continue;
    // Keep exactly what the definition's record holds, so that what the server sends equals what is used here.
    [[maybe_unused]] const bool read = UnpackFunctionDefinition(PackFunctionDefinition(*definition), *definition);
    assert(read);  // A packed record always reads back.
    // Must follow the round trip, so that the look-up key comes from the name as cut by the
    // record, and precede the move below, which empties `definition`.
    std::string upper_name = rtl::AnsiUpperCase(definition->FunctionName);
    taken.push_back(Function{std::move(definition), std::move(upper_name)});
  }
  functions_ = std::move(taken);
}

void TZODAVEEngineEvents::FreeCustomFunctions() noexcept { functions_.clear(); }

const TZODAVEFunctionDefinition* TZODAVEEngineEvents::GetFunctionDefinitionByPos(int32_t function_index) const {
  // With 3 functions, 1 to 3 pass and 3 reads index 2. The test comes before the cast because 0 -
  // 1 would wrap to a huge index.
  if (function_index < 1 || function_index > static_cast<int32_t>(functions_.size())) return nullptr;
  return functions_[static_cast<size_t>(function_index) - 1].definition.get();
}

const TZODAVEFunctionDefinition* TZODAVEEngineEvents::GetFunctionDefinitionByName(
    std::string_view name_of_function) const {
  // Upper-cased by the same routine as the stored names, so a plain byte comparison is enough and
  // the name is converted once per look-up.
  const std::string upper_name = rtl::AnsiUpperCase(name_of_function);
  for (const Function& function : functions_)
    if (function.upper_name == upper_name) return function.definition.get();
  return nullptr;
}

std::optional<std::vector<uint8_t>> TZODAVEEngineEvents::CustomFunction(const TZODAVECustomFunctionCall& call) const {
  if (!OnCustomFunction) return std::nullopt;
  return OnCustomFunction(call);
}

}  // namespace orvelle::db
