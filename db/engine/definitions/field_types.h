// What a field definition's data type implies: the bytes of its value in a record, its key bytes, the value size
// of a type without a length, the texts it accepts as default, minimum and maximum, and the two hidden fields of
// every table.
//
//   type  kind            DataSize                       key bytes   default / minimum / maximum text
//   1     string          Length + 1 (wide: 2 x Len + 1) DataSize    any
//   2     date            4                              4           "CURRENT_DATE" or a date
//   3     BLOB            8                              8           only the empty text
//   4     boolean         2                              2           a boolean
//   5     smallint        2                              2           a smallint
//   6     integer         4                              4           an integer
//   7     float           8                              8           a float
//   8     BCD             34                             8           a currency value
//   9     bytes           Length                         DataSize    any
//   10    time            4                              4           "CURRENT_TIME" or a time
//   11    timestamp       8                              8           "CURRENT_TIMESTAMP", "CURRENT_DATE",
//                                                                    "CURRENT_TIME", a date, date-time or time
//   12    word            2                              2           a word (0 .. 65,535)
//   15    varbytes        Length                         DataSize    any
//   18    largeint        8                              8           a largeint
//   other (no stored type) Length                        DataSize    any
// The CURRENT_ words compare without regard to case; the empty text is valid for every type.
//
// Thread safety: pure functions (the text checks read the process-wide format settings). Nothing here raises.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/lib/expr/engine_params.h"

namespace orvelle::db {

// Case conversion of string values (the CharCase byte).
inline constexpr uint8_t fcNoChange = 0;
inline constexpr uint8_t fcLowerCase = 1;
inline constexpr uint8_t fcUpperCase = 2;

// The hidden fields' numbers (-1 and -2 as signed 16-bit numbers) and the record hash's sub-type.
inline constexpr uint16_t kRecordIDFieldNum = 65535;
inline constexpr uint16_t kRecordHashFieldNum = 65534;
inline constexpr uint8_t kSubTypeRecordHash = 100;

// DataSize := the bytes of the value in a record, from DataType, SubType and Length (table above).
void SetFieldDataSize(TZODAVEFieldDefinition& definition);
// DataDecimals := Decimals.
void SetFieldDataDecimals(TZODAVEFieldDefinition& definition);

// The size of a value buffer of the type when no length is given (expression values, custom-function parameters):
// string 513 (wide characters 256, GUID 39), BLOB, bytes and varbytes 513, the fixed sizes otherwise, 0 for codes
// that are no stored type. The engine manager answers the runtime library's GetDataTypeSize with it.
int32_t GetDataTypeSize(uint8_t data_type, uint8_t sub_type);

// The key bytes the field contributes after its null-indicator byte: 8 for BCD, DataSize otherwise.
int32_t GetFieldKeySize(const TZODAVEFieldDefinition& definition);

// True when `text` may stand as default, minimum or maximum of a field of `data_type` (table above).
bool IsValidFieldValueText(std::string_view text, uint8_t data_type);

// The hidden fields every table has without a stored definition; their values stand in the record header at
// Offset itself (no null-indicator byte).
// RecordID: FieldNum 65535, "RecordID", integer, DataSize 4, Offset 5.
TZODAVEFieldDefinition RecordIDFieldDefinition();
// RecordHash: FieldNum 65534, "RecordHash", bytes with sub-type 100, Length and DataSize 16, Offset 9.
TZODAVEFieldDefinition RecordHashFieldDefinition();

}  // namespace orvelle::db
