/*
 * Formats the code and text into the base class's message and moves the by-value context into the
 * exception's own member.
 */
#include "db/lib/base/engine_error.h"

#include <string>

namespace orvelle::db {

EZODAVEEngineError::EZODAVEEngineError(uint16_t error_code, std::string_view error_text, TZODAVEErrorContext context)
    : data::EDatabaseError("ZODAVE Engine Error # " + std::to_string(error_code) + " " + std::string(error_text)),
      error_code_(error_code),
      context_(std::move(context)) {}

}  // namespace orvelle::db
