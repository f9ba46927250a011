// How the dataset components raise engine errors.
//
// Every engine error is an EZODAVEEngineError (db/lib/base/engine_error.h): a data::EDatabaseError whose message is
// "ZODAVE Engine Error # <code> <text>", <text> being the engine's text for the code, and which carries a copy of
// the engine root's last-error context. The engine root raises it through its error hook (errors/raise_hook.h),
// which the unit's initialisation binds to MakeComponentEngineError, while the root holds its error lock: two
// threads failing at once each get their own context.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "db/lib/base/engine_error.h"

namespace orvelle::db {

// The exception of an engine error (the engine root's error hook). Never raises but std::bad_alloc.
std::exception_ptr MakeComponentEngineError(uint16_t error_code, const std::string& text,
                                            const TZODAVEErrorContext& context);

// Raises engine error `error_code` through the engine root of the engine instance, which records it as the last
// error and raises its EZODAVEEngineError. REQUIRES: the unit is initialised.
[[noreturn]] void RaiseEngineError(uint16_t error_code);

}  // namespace orvelle::db
