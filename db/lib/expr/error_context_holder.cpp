/*
 * Combines the stored code and names with the caller's message and position into one engine error;
 * the stored context words are not added here.
 */
#include "db/lib/expr/error_context_holder.h"

#include <utility>

#include "db/lib/base/engine_error.h"
#include "db/lib/base/engine_services.h"

namespace orvelle::db {

void ErrorContextHolder::RaiseLanguageError(std::string message, int32_t line, int32_t column) const {
  TZODAVEErrorContext context;
  context.database_name = error_db_name_;
  context.table_name = error_table_name_;
  context.message = std::move(message);
  context.line = line;
  context.column = column;
  RaiseEngineError(error_code_, context);
}

}  // namespace orvelle::db
