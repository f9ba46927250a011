// How a raised engine error becomes an exception.
//
// The engine root records the error's context and then asks the installed factory for the exception object, while
// its error section is held; it throws the object after leaving the section. By default the factory makes
// db/lib's EZODAVEEngineError (message "ZODAVE Engine Error # <code> <text>", the context copied). The dataset
// components install their own factory at their initialisation, so nothing in the engine depends on them.
// Thread safety: installing and reading the factory are atomic; install it before engine errors can be raised.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "db/lib/base/engine_error.h"

namespace orvelle::db {

// Makes (does not throw) the exception of an engine error. `text` is the code's formatted message.
using TZODAVEEngineErrorFactory = std::exception_ptr (*)(uint16_t error_code, const std::string& text,
                                                         const TZODAVEErrorContext& context);

// Installs `factory`; nullptr brings back the default.
void SetEngineErrorFactory(TZODAVEEngineErrorFactory factory) noexcept;
// The exception the installed factory makes.
std::exception_ptr MakeEngineError(uint16_t error_code, const std::string& text, const TZODAVEErrorContext& context);

}  // namespace orvelle::db
