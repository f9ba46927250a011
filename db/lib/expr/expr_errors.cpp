/*
 * Raises malformed-data errors under one fixed engine code, filling in only the message.
 */
#include "db/lib/expr/expr_errors.h"

#include "db/lib/base/engine_services.h"

namespace orvelle::db {

void RaiseMalformedData(const std::string& message) {
  TZODAVEErrorContext context;
  context.message = message;
  RaiseEngineError(ZODAVE_REMOTEINVREQUEST, context);
}

}  // namespace orvelle::db
