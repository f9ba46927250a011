// The engine's data type codes and sub-type codes, as field definitions and expression tokens carry them.
//
// Every engine layer holds a value in the buffer form of its type:
//   code  type        buffer form
//   1     String      8-bit text, zero-terminated; size n + 1 (WIDECHAR reserves 2 x n + 1)
//   2     Date        int32 day number, 0001-01-01 = 1, 1899-12-30 = 693,594
//   3     BLOB        not held in a buffer by value
//   4     Boolean     16-bit, 0 false, any other value true
//   5     SmallInt    int16
//   6     Integer     int32
//   7     Float       IEEE 754 double
//   8     BCD         the 34-byte BCD record, 0..4 decimals
//   9     Bytes       n raw bytes
//   10    Time        int32 milliseconds since midnight, 0..86,399,999
//   11    Timestamp   double: day number x 86,400,000 + milliseconds of the day
//   12    Word        uint16
//   15    VarBytes    raw bytes
//   18    LargeInt    int64
// Code 0 is an untyped value; 13, 14, 16 and 17 are unused. Buffers hold values in the machine's byte order.
#pragma once

#include <cstdint>

namespace orvelle::db::data_type {

inline constexpr uint8_t kUnknown = 0;
inline constexpr uint8_t kString = 1;
inline constexpr uint8_t kDate = 2;
inline constexpr uint8_t kBlob = 3;
inline constexpr uint8_t kBoolean = 4;
inline constexpr uint8_t kSmallInt = 5;
inline constexpr uint8_t kInteger = 6;
inline constexpr uint8_t kFloat = 7;
inline constexpr uint8_t kBcd = 8;
inline constexpr uint8_t kBytes = 9;
inline constexpr uint8_t kTime = 10;
inline constexpr uint8_t kTimestamp = 11;
inline constexpr uint8_t kWord = 12;
inline constexpr uint8_t kVarBytes = 15;
inline constexpr uint8_t kLargeInt = 18;

// Sub-types: a flavour of the same buffer form.
inline constexpr uint8_t kMoneySubType = 21;      // Float shown as currency.
inline constexpr uint8_t kMemoSubType = 22;       // BLOB of text.
inline constexpr uint8_t kGraphicSubType = 26;    // BLOB of a picture.
inline constexpr uint8_t kAutoIncSubType = 29;    // Integer given out by the engine.
inline constexpr uint8_t kFixedCharSubType = 31;  // CHAR(n): fixed-length text.
inline constexpr uint8_t kWideCharSubType = 32;   // WIDECHAR(n).
inline constexpr uint8_t kGuidSubType = 50;       // GUID text.

// The size of the buffer form of the fixed-size types (Date 4, Boolean 2, ...); 0 for texts, bytes, BLOBs and
// unknown codes.
constexpr int FixedSize(uint8_t type) {
  switch (type) {
    case kBoolean:
    case kSmallInt:
    case kWord:
      return 2;
    case kDate:
    case kInteger:
    case kTime:
      return 4;
    case kFloat:
    case kTimestamp:
    case kLargeInt:
      return 8;
    case kBcd:
      return 34;
    default:
      return 0;
  }
}

}  // namespace orvelle::db::data_type
