// The engine's data type and sub-type codes: the bytes a field definition, an expression node and a parameter
// definition carry to say what a value is. They are stored in table files and sent between client and server, so
// the numbers never change.
//
// Value formats in a buffer: a string is NUL-terminated 8-bit text (its size counts the terminator); date, time and
// integer are 32-bit; boolean, smallint and word 16-bit (a boolean is 1 or 0); float and timestamp 64-bit floats;
// largeint a 64-bit integer; BCD the 34-byte decimal record. All little-endian.
#pragma once

#include <cstdint>

namespace orvelle::db {

inline constexpr uint8_t kDataTypeUnknown = 0;
inline constexpr uint8_t kDataTypeString = 1;
inline constexpr uint8_t kDataTypeDate = 2;
inline constexpr uint8_t kDataTypeBlob = 3;
inline constexpr uint8_t kDataTypeBoolean = 4;
inline constexpr uint8_t kDataTypeSmallInt = 5;
inline constexpr uint8_t kDataTypeInteger = 6;
inline constexpr uint8_t kDataTypeFloat = 7;
inline constexpr uint8_t kDataTypeBcd = 8;
inline constexpr uint8_t kDataTypeBytes = 9;
inline constexpr uint8_t kDataTypeTime = 10;
inline constexpr uint8_t kDataTypeTimeStamp = 11;
inline constexpr uint8_t kDataTypeWord = 12;
inline constexpr uint8_t kDataTypeVarBytes = 15;
inline constexpr uint8_t kDataTypeLargeInt = 18;

inline constexpr uint8_t kSubTypeNone = 0;
inline constexpr uint8_t kSubTypeMoney = 21;
inline constexpr uint8_t kSubTypeMemo = 22;
inline constexpr uint8_t kSubTypeGraphic = 26;
inline constexpr uint8_t kSubTypeAutoInc = 29;
inline constexpr uint8_t kSubTypeFixedChar = 31;
inline constexpr uint8_t kSubTypeWideChar = 32;
inline constexpr uint8_t kSubTypeGuid = 50;

// True for the codes above other than kDataTypeUnknown.
constexpr bool IsKnownDataType(uint8_t data_type) {
  switch (data_type) {
    case kDataTypeString: case kDataTypeDate: case kDataTypeBlob: case kDataTypeBoolean: case kDataTypeSmallInt:
    case kDataTypeInteger: case kDataTypeFloat: case kDataTypeBcd: case kDataTypeBytes: case kDataTypeTime:
    case kDataTypeTimeStamp: case kDataTypeWord: case kDataTypeVarBytes: case kDataTypeLargeInt:
      return true;
    default:
      return false;
  }
}

// The size of a value of a fixed-size type (4 for an integer, 34 for BCD ...); 0 for strings, BLOBs, bytes and
// unknown codes, whose size is the field's own.
constexpr int32_t FixedDataTypeSize(uint8_t data_type) {
  switch (data_type) {
    case kDataTypeDate: case kDataTypeInteger: case kDataTypeTime: return 4;
    case kDataTypeBoolean: case kDataTypeSmallInt: case kDataTypeWord: return 2;
    case kDataTypeFloat: case kDataTypeTimeStamp: case kDataTypeLargeInt: return 8;
    case kDataTypeBcd: return 34;
    default: return 0;
  }
}

// The size of a value buffer of the type when no length is given (expression values, custom-function
// parameters): string 513 (wide characters 256, GUID 39), BLOB, bytes and varbytes 513, otherwise the fixed size
// above (0 for unknown codes).
constexpr int32_t DataTypeValueSize(uint8_t data_type, uint8_t sub_type) {
  switch (data_type) {
    case kDataTypeString:
      if (sub_type == kSubTypeWideChar) return 256;
      if (sub_type == kSubTypeGuid) return 39;
      return 513;
    case kDataTypeBlob: case kDataTypeBytes: case kDataTypeVarBytes:
      return 513;
    default:
      return FixedDataTypeSize(data_type);
  }
}

}  // namespace orvelle::db
