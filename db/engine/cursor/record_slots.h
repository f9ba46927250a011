// A field's slot in a record buffer (the data file's record layout):
//   Offset       1 byte          null indicator: kSlotHasValue the field has a value, kSlotIsNull null
//   Offset + 1   DataSize bytes  the value; a BLOB field keeps its 32-bit reference in the first 4 of its bytes
// The hidden fields RecordID (FieldNum 65535) and RecordHash (65534) stand in the record header and have no
// indicator: their DataSize value bytes start at Offset itself.
//
// A string value is UTF-8, zero-terminated and zero-filled to DataSize bytes; an empty text is stored as null.
#pragma once

#include <cstdint>

#include "db/engine/definitions/field_types.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/field_buffer.h"
#include "db/lib/eval/comparison_results.h"
#include "db/lib/eval/expr_value_access.h"

namespace orvelle::db {

// The null indicator of a field with a value.
inline constexpr uint8_t kSlotHasValue = 1;
// The null indicator of a null field.
inline constexpr uint8_t kSlotIsNull = 0;

// Whether `definition` is one of the record header's hidden fields, whose slot has no null indicator.
inline bool IsHiddenField(const TZODAVEFieldDefinition& definition) {
  return definition.FieldNum == kRecordIDFieldNum || definition.FieldNum == kRecordHashFieldNum;
}

// Whether a slot comparison decides a field or a constant of `type`: SMALLINT, WORD, INTEGER, LARGEINT or FLOAT.
inline bool IsSlotNumberType(uint8_t type) {
  return type == kDataTypeSmallInt || type == kDataTypeWord || type == kDataTypeInteger ||
         type == kDataTypeLargeInt || type == kDataTypeFloat;
}

// Decides `op` between a number field's slot (`slot` at its null indicator; `data_type` SMALLINT, WORD, INTEGER,
// LARGEINT or FLOAT) and a non-null number, with the evaluator's rules: integers exactly (`integer`), otherwise both
// in extended precision (`extended`, `number`); a null field satisfies only <>.
inline bool DecideSlotNumber(const uint8_t* slot, uint8_t data_type, TZODAVEExprOperator op, bool extended,
                             int64_t integer, long double number) {
  if (slot[0] != kSlotHasValue) return op == TZODAVEExprOperator::eoNE;
  const uint8_t* value = slot + 1;
  int64_t as_integer = 0;
  switch (data_type) {
    case kDataTypeSmallInt: as_integer = LoadFieldValue<int16_t>(value); break;
    case kDataTypeWord: as_integer = LoadFieldValue<uint16_t>(value); break;
    case kDataTypeInteger: as_integer = LoadFieldValue<int32_t>(value); break;
    case kDataTypeFloat: break;
    default: as_integer = LoadFieldValue<int64_t>(value); break;
  }
  if (!extended) return comparison::Decide(op, comparison::Sign3(as_integer, integer));
  const long double as_number = data_type == kDataTypeFloat ? static_cast<long double>(LoadFieldValue<double>(value))
                                                            : static_cast<long double>(as_integer);
  return comparison::Decide(op, comparison::Sign3(as_number, number));
}

// A number field's slot compared with a fixed number, decided as DecideSlotNumber decides it.
struct TZODAVESlotNumberTest {
  uint8_t data_type;       // The field's type.
  TZODAVEExprOperator op;  // The comparison, field first.
  bool extended;           // Compared in extended precision (a FLOAT on either side).
  int64_t integer;         // The constant, when both are integers.
  long double number;      // The constant, in extended precision.

  // The test of a field of `field_type` against `constant` with `op` as written, the field on the left when
  // `field_left`. REQUIRES: IsSlotNumberType of both types; `constant` is a non-null number with its value.
  static TZODAVESlotNumberTest Of(uint8_t field_type, TZODAVEExprOperator op, bool field_left,
                                  const TZODAVEExprToken& constant) {
    const bool extended = field_type == kDataTypeFloat || constant.DataType() == kDataTypeFloat;
    return {field_type,
            field_left ? op : comparison::Mirrored(op),
            extended,
            extended ? 0 : expr_value::IntegerOf(constant),
            !extended                                ? 0.0L
            : constant.DataType() == kDataTypeFloat ? static_cast<long double>(expr_value::DoubleOf(constant))
                                                    : static_cast<long double>(expr_value::IntegerOf(constant))};
  }

  // Decides the test for the field's slot (at its null indicator).
  bool Decide(const uint8_t* slot) const { return DecideSlotNumber(slot, data_type, op, extended, integer, number); }
};

}  // namespace orvelle::db
