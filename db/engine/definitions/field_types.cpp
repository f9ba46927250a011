/*
 * Derives from a field's data type how many bytes its value and its key take and which texts may
 * serve as its limits or default. The sizes build on each other: GetFieldKeySize reads the
 * DataSize that SetFieldDataSize has stored, so a definition must be sized first. The two hidden
 * fields come with their sizes filled in and need no such call.
 */
#include "db/engine/definitions/field_types.h"

#include "db/lib/base/data_type_codes.h"
#include "db/lib/keys/numeric_conversion.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

void SetFieldDataSize(TZODAVEFieldDefinition& definition) {
  definition.DataSize = definition.Length;
  switch (definition.DataType) {
    case kDataTypeString:
      // Both forms add one byte for the terminator: Length 20 gives 21, or 41 for wide characters.
      definition.DataSize = definition.SubType == kSubTypeWideChar ? 2 * definition.Length + 1 : definition.Length + 1;
      break;
    case kDataTypeBlob:
      definition.DataSize = 8;
      break;
    case kDataTypeBytes:
    case kDataTypeVarBytes:
      break;
    default:
      // A fixed size overrides whatever Length held, so an integer with Length 9 still gets 4; a
      // result of 0 leaves DataSize at Length.
      if (const int32_t fixed = FixedDataTypeSize(definition.DataType); fixed != 0) definition.DataSize = fixed;
      break;
  }
}

void SetFieldDataDecimals(TZODAVEFieldDefinition& definition) { definition.DataDecimals = definition.Decimals; }

int32_t GetDataTypeSize(uint8_t data_type, uint8_t sub_type) { return DataTypeValueSize(data_type, sub_type); }

int32_t GetFieldKeySize(const TZODAVEFieldDefinition& definition) {
  return definition.DataType == kDataTypeBcd ? 8 : definition.DataSize;
}

bool IsValidFieldValueText(std::string_view text, uint8_t data_type) {
  if (data_type == kDataTypeString || data_type == kDataTypeBytes || data_type == kDataTypeVarBytes) return true;
  // Tested ahead of the switch, so an empty text passes even for a BLOB, which refuses every other
  // text.
  if (text.empty()) return true;
  switch (data_type) {
    case kDataTypeDate:
      return rtl::SameText(text, "CURRENT_DATE") || IsAnsiDateText(text);
    case kDataTypeBlob:
      return false;
    case kDataTypeBoolean:
      return IsBooleanText(text);
    case kDataTypeSmallInt:
      return IsSmallIntText(text);
    case kDataTypeInteger:
      return IsIntegerText(text);
    case kDataTypeFloat:
      return IsFloatText(text);
    case kDataTypeBcd:
      return IsCurrencyText(text);
    case kDataTypeTime:
      return rtl::SameText(text, "CURRENT_TIME") || IsAnsiTimeText(text);
    case kDataTypeTimeStamp:
      return rtl::SameText(text, "CURRENT_TIMESTAMP") || rtl::SameText(text, "CURRENT_DATE") ||
             rtl::SameText(text, "CURRENT_TIME") || IsAnsiDateText(text) || IsAnsiDateTimeText(text) ||
             IsAnsiTimeText(text);
    case kDataTypeWord:
      return IsWordText(text);
    case kDataTypeLargeInt:
      return IsLargeIntText(text);
    default:
      return true;
  }
}

TZODAVEFieldDefinition RecordIDFieldDefinition() {
  TZODAVEFieldDefinition d;
  d.FieldNum = kRecordIDFieldNum;
  d.FieldName = "RecordID";
  d.DataType = kDataTypeInteger;
  d.DataSize = 4;
  d.Offset = 5;
  return d;
}

TZODAVEFieldDefinition RecordHashFieldDefinition() {
  TZODAVEFieldDefinition d;
  d.FieldNum = kRecordHashFieldNum;
  d.FieldName = "RecordHash";
  d.DataType = kDataTypeBytes;
  d.SubType = kSubTypeRecordHash;
  d.Length = 16;
  d.DataSize = 16;
  // RecordID takes bytes 5 to 8, so the hash follows it directly and ends at byte 24.
  d.Offset = 9;
  return d;
}

}  // namespace orvelle::db
