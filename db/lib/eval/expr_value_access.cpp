/*
 * Moves values between a node's buffer and C++ types where a conversion or length check is needed,
 * with the target form taken from the node's own data type. Reads leave the node unchanged.
 * StoreInteger writes only the bytes, while StoreBoolean clears the null flag and SetNullResult
 * sets it, so a caller storing an integer settles the flag itself.
 */
#include "db/lib/eval/expr_value_access.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db::expr_value {


rtl::Currency CurrencyOf(const TZODAVEExprToken& token) { return BcdBytesToCurrency(token.Value()); }

std::string_view TextOf(const TZODAVEExprToken& token) {
  // The smaller size wins, so a DataSize larger than the buffer cannot carry the scan past its
  // end.
  const int32_t limit = std::min(token.DataSize(), token.ValueBufferSize());
  if (limit <= 0 || token.Value() == nullptr) return {};
  return FieldBufferText(token.Value(), static_cast<std::size_t>(limit));
}

void StoreInteger(TZODAVEExprToken& result, int64_t value) {
  uint8_t* out = result.Value();
  switch (result.DataType()) {
    case kDataTypeBoolean:
    case kDataTypeSmallInt:
    case kDataTypeWord:
      // The unsigned cast keeps the bit pattern: -1 becomes 0xFFFF, which reads back as -1 from a
      // SmallInt and 65535 from a Word.
      StoreFieldValue<uint16_t>(out, static_cast<uint16_t>(value));
      return;
    case kDataTypeInteger:
    case kDataTypeDate:
    case kDataTypeTime:
      StoreFieldValue<uint32_t>(out, static_cast<uint32_t>(value));
      return;
    case kDataTypeLargeInt: StoreFieldValue<int64_t>(out, value); return;
    case kDataTypeFloat:
    case kDataTypeTimeStamp:
      StoreFieldValue<double>(out, static_cast<double>(value));
      return;
    default: return;
  }
}

void RaiseNotFinite(double value) {
  // NaN is sorted out first; what remains is an infinity.
  if (std::isnan(value)) rtl::RaiseInvalidFloatOperation();
  rtl::RaiseFloatOverflow();
}

void StoreBoolean(TZODAVEExprToken& result, bool value) {
  StoreFieldValue<uint16_t>(result.Value(), value ? 1 : 0);
  result.SetIsNull(false);
}

void SetNullResult(TZODAVEExprToken& result) {
  result.SetIsNull(true);
  const int32_t count = std::min(result.DataSize(), result.ValueBufferSize());
  if (count > 0) std::memset(result.Value(), 0, static_cast<std::size_t>(count));
}

}  // namespace orvelle::db::expr_value
