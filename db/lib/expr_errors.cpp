/*
 * Reports malformed data by throwing an engine error with code ZODAVE_REMOTEINVREQUEST and the
 * caller's message.
 */
#include "db/lib/expr_errors.h"

#include "db/lib/engine_error.h"

namespace orvelle::db {

void RaiseMalformedData(const std::string& message) {
  TZODAVEErrorContext context;
  context.message = message;
  throw EZODAVEEngineError(ZODAVE_REMOTEINVREQUEST, message, std::move(context));
}

}  // namespace orvelle::db
