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

namespace orvelle::db {

// The null indicator of a field with a value.
inline constexpr uint8_t kSlotHasValue = 1;
// The null indicator of a null field.
inline constexpr uint8_t kSlotIsNull = 0;

// Whether `definition` is one of the record header's hidden fields, whose slot has no null indicator.
inline bool IsHiddenField(const TZODAVEFieldDefinition& definition) {
  return definition.FieldNum == kRecordIDFieldNum || definition.FieldNum == kRecordHashFieldNum;
}

}  // namespace orvelle::db
