// Typed reads and writes of an expression node's value buffer, shared by the operators and the evaluator.
//
// Values are held in the buffer forms of data_type_codes.h (read and written through field_buffer.h), at the start of the node's
// value buffer. Readers take the node's own data type; writers take the result node's data type, so one computed
// number is stored in whatever form the type verifier gave the result.
// REQUIRES for every reader and writer: the node's value buffer holds the type's fixed size (a node keeps at least
// 1,024 bytes whenever its DataSize is not 0; see expr_token.h).
// Thread safety: pure functions on the nodes passed in.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/base/field_buffer.h"
#include "platform/rtl/currency.h"

namespace orvelle::db::expr_value {

// The operand families the operators dispatch on.
enum class Family : uint8_t {
  kText,       // String, and BLOB (the verifier lets only Memo through)
  kInteger,    // SmallInt, Integer, Word, LargeInt
  kFloat,      // Float (any sub-type)
  kDecimal,    // BCD
  kBoolean,
  kDate,
  kTime,
  kTimestamp,
  kBytes,      // Bytes, VarBytes
  kUntyped,    // data type 0
  kOther,      // unused codes
};
// Answered inline: every operator asks it of both operands.
inline Family FamilyOf(uint8_t data_type) {
  switch (data_type) {
    case kDataTypeString:
    case kDataTypeBlob:
      return Family::kText;
    case kDataTypeSmallInt:
    case kDataTypeInteger:
    case kDataTypeWord:
    case kDataTypeLargeInt:
      return Family::kInteger;
    case kDataTypeFloat: return Family::kFloat;
    case kDataTypeBcd: return Family::kDecimal;
    case kDataTypeBoolean: return Family::kBoolean;
    case kDataTypeDate: return Family::kDate;
    case kDataTypeTime: return Family::kTime;
    case kDataTypeTimeStamp: return Family::kTimestamp;
    case kDataTypeBytes:
    case kDataTypeVarBytes:
      return Family::kBytes;
    case kDataTypeUnknown: return Family::kUntyped;
    default: return Family::kOther;
  }
}

// The node's value read as T.
template <typename T>
T Load(const TZODAVEExprToken& token) {
  return LoadFieldValue<T>(token.Value());
}

// An integer or boolean value widened to 64 bits (Word without sign); 0 for other types.
inline int64_t IntegerOf(const TZODAVEExprToken& token) {
  switch (token.DataType()) {
    case kDataTypeBoolean:
    case kDataTypeSmallInt:
      return Load<int16_t>(token);
    case kDataTypeWord: return Load<uint16_t>(token);
    case kDataTypeInteger: return Load<int32_t>(token);
    case kDataTypeLargeInt: return Load<int64_t>(token);
    default: return 0;
  }
}
// A Float or Timestamp value.
inline double DoubleOf(const TZODAVEExprToken& token) { return Load<double>(token); }
// A BCD value as a currency count. Raises rtl::EOverflowError beyond the currency range.
rtl::Currency CurrencyOf(const TZODAVEExprToken& token);
// A text up to its terminator, never beyond DataSize bytes or the buffer.
std::string_view TextOf(const TZODAVEExprToken& token);

// Writes an integer in the result's form: Boolean, SmallInt and Word keep the low 16 bits, Integer, Date and Time
// the low 32, LargeInt all 64; Float and Timestamp take the nearest double. Other types are left unchanged.
void StoreInteger(TZODAVEExprToken& result, int64_t value);
// Writes 1 or 0 in 16 bits and clears the null flag.
void StoreBoolean(TZODAVEExprToken& result, bool value);
// Sets the null flag and zeroes the result's DataSize bytes.
void SetNullResult(TZODAVEExprToken& result);

// CheckedDouble's refusal of a double that is not finite, out of line: rtl::EOverflowError for NaN ("Ungültige
// Gleitkommaoperation") and for an infinity ("Gleitkommaüberlauf").
[[noreturn]] void RaiseNotFinite(double value);

// The double as a checked value: raises as RaiseNotFinite for NaN and for an infinity; else returns it. Answered
// inline, as is StoreFloat: every float result is checked.
inline double CheckedDouble(long double value) {
  const auto d = static_cast<double>(value);
  if (!std::isfinite(d)) RaiseNotFinite(d);
  return d;
}

// Writes a Float or Timestamp result. Raises rtl::EOverflowError when the value as a double is infinite or NaN.
inline void StoreFloat(TZODAVEExprToken& result, long double value) {
  StoreFieldValue<double>(result.Value(), CheckedDouble(value));
}

}  // namespace orvelle::db::expr_value
