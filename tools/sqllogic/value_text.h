// A result value as a sqllogictest-format file writes it, by the query's type letter:
//   I  an integer: integers as they are, a FLOAT (or DECIMAL) cut toward zero, a BOOLEAN 1 or 0, a text its
//      leading integer (0 without one)
//   R  a number with three decimals ("-4.750")
//   T  the text; a DATE yyyy-mm-dd, a TIME hh:mm:ss[.zzz], a TIMESTAMP yyyy-mm-dd hh:mm:ss[.zzz], numbers in
//      decimal; every byte outside printable ASCII (below 0x20 or above 0x7E) becomes "@"
// NULL is "NULL" and an empty text "(empty)" whatever the letter. Nothing depends on the process locale: numbers go
// through std::to_chars and the project's neutral conversions.
//
// Pure functions; never raise (except std::bad_alloc).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle::tools {

// One value in the engine's buffer format (db/lib/base/data_type_codes.h): data_type and sub_type as in its field
// definition; bytes holds its value bytes (a string up to its terminator or the end of the view, a BLOB's content,
// the fixed size of the other types). is_null: the field is null (bytes not read).
std::string FormatLogicValue(char letter, uint8_t data_type, uint8_t sub_type, std::string_view bytes, bool is_null);

// A double with three decimals, as the letter R writes it.
std::string FormatLogicReal(double value);

}  // namespace orvelle::tools
