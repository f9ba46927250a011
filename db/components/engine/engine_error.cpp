/*
 * One function packs a code, its text and the error context into an exception pointer without
 * throwing; the other hands a code to the engine root, whose RaiseError does the throwing.
 */
#include "db/components/engine/engine_error.h"

#include "db/components/engine/engine_instance.h"
#include "db/components/engine/unit_globals.h"

namespace orvelle::db {

std::exception_ptr MakeComponentEngineError(uint16_t error_code, const std::string& text,
                                            const TZODAVEErrorContext& context) {
  return std::make_exception_ptr(EZODAVEEngineError(error_code, text, context));
}

void RaiseEngineError(uint16_t error_code) {
  GetEngineInstance()->Handle().RaiseError(error_code);
  __builtin_unreachable();  // RaiseError always raises.
}

}  // namespace orvelle::db
