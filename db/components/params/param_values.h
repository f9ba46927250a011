// The value bytes of one parameter of a fixed-size type, shared by the engine parameter format and the legacy
// "Data" reader (both use the platform's field-buffer layout for these types; little-endian, unaligned):
//
//   ftSmallint / ftWord / ftBoolean   2   int16 / uint16 / int16 0 or 1 (any nonzero reads as true)
//   ftInteger, ftAutoInc              4   int32
//   ftDate                            4   int32 day number (0001-01-01 = 1, 1899-12-30 = 693,594)
//   ftTime                            4   int32 milliseconds since midnight (read back on 1899-12-30)
//   ftFloat, ftCurrency               8   IEEE double (a currency parameter reads back as a currency value)
//   ftDateTime                        8   double: day number * 86,400,000 + milliseconds
//   ftLargeint                        8   int64
//   ftBCD                             34  the platform's BCD record, precision 32, 4 places (0 when unreadable)
//
// Thread safety: pure functions over the parameter passed.
#pragma once

#include <cstdint>

#include "platform/data/field_type.h"

namespace orvelle::db {

class TZODAVEParam;

// The value size of a fixed-size type above; 0 for every other type.
int32_t FixedParamValueSize(data::TFieldType type);

// Writes the parameter's value in the layout of its type. REQUIRES: FixedParamValueSize(param.DataType()) > 0 and
// `dest` holds that many bytes.
void EncodeParamValue(const TZODAVEParam& param, uint8_t* dest);

// Sets the parameter's value from `size` bytes in the layout of `type` (the parameter's type stays). Raises
// EDatabaseError "Der Typ von Feld '%s' wird nicht unterstützt" for a type not in the table and when `size` is
// smaller than the type's value size (nothing is read then).
void DecodeParamValue(TZODAVEParam& param, data::TFieldType type, const uint8_t* source, int32_t size);

// The parameter type of an engine data type and subtype: strings by subtype (31 fixed char, 50 GUID), BLOBs by
// the BLOB subtype table (22 .. 36), 6/29 auto-increment, 7/21 currency, otherwise the data type's field type.
data::TFieldType ParamTypeOfEngineType(uint8_t data_type, uint8_t sub_type);

// Sets the parameter's type and keeps its value, null state and bound flag.
void SetParamTypeKeepingValue(TZODAVEParam& param, data::TFieldType type);

}  // namespace orvelle::db
