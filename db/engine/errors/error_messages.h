// The texts of engine errors: messages filled from the last-error context, constant names, the code an exception
// carries, and the texts of table-format versions.
//
// Messages are formatted with the runtime's Format ("%s" takes a text, "%u" an unsigned number; a negative
// number is written as its 32-bit pattern) and cut to at most kMaxErrorMessageBytes bytes, never inside a UTF-8
// character. None of these routines raises. Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "db/lib/base/engine_error.h"

namespace orvelle::db {

// The message of every code that has none of its own, 0 and 11284 included.
inline constexpr std::string_view kUnknownErrorMessage = "An unknown error occurred";
// The longest message in bytes (the original buffer held 254 characters and a terminating zero).
inline constexpr size_t kMaxErrorMessageBytes = 254;

// The message of `error_code` with its placeholders filled from `context` (os_error stands for the last
// operating-system error number).
std::string FormatErrorMessage(uint16_t error_code, const TZODAVEErrorContext& context);
// The constant name of a code ("ZODAVE_NONE" for 0), or an empty text for a code without one.
std::string TranslateErrorConstant(uint16_t value);
// The code an EZODAVEEngineError carries; ZODAVE_OSUNKNOWN (11047) for every other exception.
uint16_t ConvertExceptionToCode(const std::exception& e);

// Table-format version bytes: 0 "1.00", 1 "1.02", 2 "1.04", 3 "1.08", 4 "2.00", 5 "3.00", 6 "4.00" (the current
// format). ValidVersion: a byte below 7. VersionToStr: the text, or empty for any other byte.
inline constexpr uint8_t kCurrentTableVersion = 6;
constexpr bool ValidVersion(uint8_t version_byte) { return version_byte <= kCurrentTableVersion; }
std::string VersionToStr(uint8_t version_byte);

}  // namespace orvelle::db
