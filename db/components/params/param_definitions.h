// The two conversions between a parameter collection and the engine parameter format (db/lib/expr/engine_params.h):
// what a query hands the statement handle, and what the custom-function and server-procedure hooks and a remote
// procedure call hand back.
//
// Parameter i (from 0, reference parameters in collection order) becomes definition i: FieldNum i + 1, FieldName
// the parameter's name cut to 60 bytes at a character boundary, DataType / SubType, DataSize, DataDecimals (4 for
// BCD only) and Offset of its slot. Per type (a "long" string is one of more than 512 UTF-8 bytes):
//
//   parameter type                         DataType/SubType  DataSize     value bytes (little-endian)
//   ftString, ftFixedChar, ftWideString    1 (ftFixedChar 31) bytes + 1    zero-terminated UTF-8
//   the same, long                         3 / 22            8            BLOB reference
//   ftGuid                                 1 / 50            bytes + 1    zero-terminated text
//   ftBlob .. ftTypedBinary                3 / the table's   8            BLOB reference
//   ftSmallint, ftWord                     5, 12             2            16-bit integer
//   ftBoolean                              4                 2            16-bit 0 or 1
//   ftInteger, ftAutoInc                   6 (/29)           4            32-bit integer
//   ftDate                                 2                 4            day number (1 = 0001-01-01)
//   ftTime                                 10                4            milliseconds since midnight
//   ftFloat, ftCurrency                    7 (/21)           8            IEEE double
//   ftDateTime                             11                8            double: day number * 86,400,000 + ms
//   ftLargeint                             18                8            64-bit integer
//   ftBCD                                  8                 34           the platform's BCD, precision 32, scale 4
//   ftBytes, ftVarBytes                    9, 15             byte count   the bytes of a byte array (0 otherwise)
//
// The flag byte is 1 for a value, 0 for null; a string (not fixed-char) whose text is empty after its trailing
// blanks are removed travels as null. A BLOB reference's bytes go to the set's BLOB list, one entry per reference
// in parameter order (empty for a null one).
//
// Bounds: at most 1,024 parameters and 65,535 value bytes (the sum of DataSize + 1), checked before anything is
// allocated.
// Thread safety: one thread at a time per collection.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/lib/expr/engine_params.h"

namespace orvelle::db {

class TZODAVEParams;

// The text of ours for a parameter set beyond the format's bounds.
inline constexpr std::string_view kParamSetTooLarge =
    "Die Parameter passen nicht in einen Parametersatz (höchstens 1024 Parameter und 65535 Bytes Werte)";

// Replaces `set` with the engine form of `params` and returns the parameter count. Raises EDatabaseError
// "No parameter type for parameter '%s'" for a type without engine type, "Der Typ von Feld '%s' wird nicht
// unterstützt" for a type without a value size, kParamSetTooLarge beyond the bounds; on an error `set` is empty.
uint16_t BuildParamDefinitions(const TZODAVEParams& params, TZODAVEParamSet& set);

// Takes the types, and with load_values also the values, from a set built elsewhere. The set is checked first
// through TZODAVEParamReader (which raises EZODAVEEngineError and nothing changes). With load_values the
// collection is cleared first; definition i goes to the parameter at position i, or to a new one named from its
// FieldName. Byte types are not read back.
void ApplyParamDefinitions(TZODAVEParams& params, const TZODAVEParamSet& set, bool load_values);

}  // namespace orvelle::db
