/*
 * Converts a single value by first choosing a helper from the target type, then letting that
 * helper accept or refuse the source type. Integer sources, and every source of an integer target
 * except SmallInt into Word, pass through WholeValueOf as 64-bit integers, so one Clamp can narrow
 * them to any range. A refused pair returns before anything is stored. The range flag is cleared
 * once on entry and after that only ever set.
 */
#include "db/lib/eval/clamped_conversion.h"

#include <cmath>
#include <optional>

#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/field_buffer.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {


constexpr int64_t kMSecsPerDay = 86'400'000;
// 2^63 as a double: the first value beyond a signed 64-bit integer.
constexpr double kTwoPow63 = 9223372036854775808.0;

template <typename T>
T Load(const void* bytes) {
  return LoadFieldValue<T>(static_cast<const uint8_t*>(bytes));
}
template <typename T>
void Store(void* bytes, T value) {
  StoreFieldValue<T>(static_cast<uint8_t*>(bytes), value);
}

// Boolean, Float and BCD are left out because callers admit or refuse them separately.
bool IsIntegerType(uint8_t type) {
  return type == kDataTypeSmallInt || type == kDataTypeInteger || type == kDataTypeWord || type == kDataTypeLargeInt;
}

// A float as a 64-bit integer after `whole` (truncation or rounding). Raises for NaN and values beyond 64 bits.
template <typename Whole>
int64_t FloatToInt64(double value, Whole whole) {
  // Tested first so that NaN raises the invalid-operation error; it would also fail the range test
  // below and be reported as an overflow.
  if (std::isnan(value)) rtl::RaiseInvalidFloatOperation();
  const double w = whole(value);
  // The bounds differ because -2^63 fits a signed 64-bit integer and 2^63 does not. The test must
  // precede the cast, which is undefined for values out of range.
  if (!(w >= -kTwoPow63 && w < kTwoPow63)) rtl::RaiseFloatOverflow();
  return static_cast<int64_t>(w);
}

// The source as an integer, Float and BCD truncated toward zero; empty for types that are not numbers.
std::optional<int64_t> WholeValueOf(uint8_t type, const void* source) {
  switch (type) {
    case kDataTypeBoolean: return Load<int16_t>(source) != 0 ? 1 : 0;
    case kDataTypeSmallInt: return Load<int16_t>(source);
    case kDataTypeWord: return Load<uint16_t>(source);
    case kDataTypeInteger: return Load<int32_t>(source);
    case kDataTypeLargeInt: return Load<int64_t>(source);
    case kDataTypeFloat: return FloatToInt64(Load<double>(source), [](double v) { return std::trunc(v); });
    // Integer division drops the fraction toward zero: a count of -19,999 (-1.9999) gives -1.
    case kDataTypeBcd: return BcdBytesToCurrency(static_cast<const uint8_t*>(source)).Units / rtl::Currency::kScale;
    default: return std::nullopt;
  }
}

int64_t Clamp(int64_t value, int64_t low, int64_t high, bool& out_of_range) {
  if (value < low) {
    out_of_range = true;
    return low;
  }
  if (value > high) {
    out_of_range = true;
    return high;
  }
  return value;
}

// Integer targets: which sources convert and the range that clamps them.
bool AssignInteger(uint8_t from_type, const void* source, uint8_t to_type, void* target, bool& out_of_range) {
  // Boolean is not counted as a number here; the cases that accept it name it themselves. Each
  // case checks the source type before it dereferences WholeValueOf, whose result is empty for
  // other types.
  const bool from_number = IsIntegerType(from_type) || from_type == kDataTypeFloat || from_type == kDataTypeBcd;
  switch (to_type) {
    case kDataTypeBoolean:
      if (!IsIntegerType(from_type)) return false;
      Store<int16_t>(target, *WholeValueOf(from_type, source) != 0 ? 1 : 0);
      return true;
    case kDataTypeSmallInt:
      // A source already of the target's type is refused too, so equal types are not copied. The
      // Word, Integer and LargeInt cases do the same.
      if (from_type != kDataTypeBoolean && (!from_number || from_type == kDataTypeSmallInt)) return false;
      Store<int16_t>(target,
                     static_cast<int16_t>(Clamp(*WholeValueOf(from_type, source), INT16_MIN, INT16_MAX, out_of_range)));
      return true;
    case kDataTypeWord:
      // Must come before the general path, which would clamp a negative SmallInt to 0 and set the
      // flag.
      if (from_type == kDataTypeSmallInt) {
        Store<uint16_t>(target, Load<uint16_t>(source));
        return true;
      }
      if (from_type != kDataTypeBoolean && (!from_number || from_type == kDataTypeWord)) return false;
      Store<uint16_t>(target,
                      static_cast<uint16_t>(Clamp(*WholeValueOf(from_type, source), 0, UINT16_MAX, out_of_range)));
      return true;
    case kDataTypeInteger:
      if (from_type != kDataTypeBoolean && (!from_number || from_type == kDataTypeInteger)) return false;
      Store<int32_t>(target,
                     static_cast<int32_t>(Clamp(*WholeValueOf(from_type, source), INT32_MIN, INT32_MAX, out_of_range)));
      return true;
    case kDataTypeLargeInt:
      if (from_type != kDataTypeBoolean && (!from_number || from_type == kDataTypeLargeInt)) return false;
      // Needs no clamp: integer sources fit 64 bits, and a Float that does not has already raised
      // in FloatToInt64.
      Store<int64_t>(target, *WholeValueOf(from_type, source));
      return true;
    default:
      return false;
  }
}

void AssignFloat(uint8_t from_type, const void* source, void* target) {
  if (IsIntegerType(from_type)) {
    Store<double>(target, static_cast<double>(*WholeValueOf(from_type, source)));
  } else if (from_type == kDataTypeBcd) {
    const rtl::Currency c = BcdBytesToCurrency(static_cast<const uint8_t*>(source));
    Store<double>(target, static_cast<double>(c.Units) / static_cast<double>(rtl::Currency::kScale));
  }
}

void AssignDecimal(uint8_t from_type, const void* source, uint8_t to_decimals, void* target, bool& out_of_range) {
  int64_t units = 0;
  if (IsIntegerType(from_type)) {
    // Clamping before the multiplication keeps the product within 64 bits. With a scale of 10,000
    // the limit is 922,337,203,685,477, so a larger LargeInt becomes that value and sets the flag.
    const int64_t limit = INT64_MAX / rtl::Currency::kScale;
    units = Clamp(*WholeValueOf(from_type, source), -limit, limit, out_of_range) * rtl::Currency::kScale;
  } else if (from_type == kDataTypeFloat) {
    // Rounded to the nearest count, a tie to the even neighbour (the default rounding mode).
    units = FloatToInt64(Load<double>(source) * static_cast<double>(rtl::Currency::kScale),
                         [](double v) { return std::nearbyint(v); });
  } else {
    return;
  }
  CurrencyToBcdBytes(rtl::Currency::FromUnits(units), static_cast<uint8_t*>(target), to_decimals);
}

void AssignDate(const void* source, void* target, bool& out_of_range) {
  // Rounding before the division lets a count just short of midnight reach the next day:
  // 86,399,999.6 becomes 86,400,000, which is day 1 and not day 0.
  const int64_t msecs = FloatToInt64(Load<double>(source), [](double v) { return std::nearbyint(v); });
  int64_t day = msecs / kMSecsPerDay;
  // Division truncates toward zero, so a negative count with part of a day left over moves down
  // one: -1 gives day 0 with remainder -1, hence day -1, which the clamp raises to 1.
  if (msecs % kMSecsPerDay < 0) --day;
  Store<int32_t>(target, static_cast<int32_t>(Clamp(day, 1, INT32_MAX, out_of_range)));
}

}  // namespace

void AssignConvertedValue(uint8_t from_type, const void* source, uint8_t to_type, uint8_t to_decimals, void* target,
                          bool& out_of_range) {
  // Cleared before the dispatch so that a flag left set by an earlier call does not survive a pair
  // that has no conversion.
  out_of_range = false;
  switch (to_type) {
    case kDataTypeFloat: AssignFloat(from_type, source, target); return;
    case kDataTypeBcd: AssignDecimal(from_type, source, to_decimals, target, out_of_range); return;
    case kDataTypeDate:
      if (from_type == kDataTypeTimeStamp) AssignDate(source, target, out_of_range);
      return;
    case kDataTypeTimeStamp:
      if (from_type == kDataTypeDate) {
        // Multiplied as doubles because the product outgrows 32 bits: day 693,594 gives
        // 59,926,521,600,000.
        Store<double>(target, static_cast<double>(Load<int32_t>(source)) * static_cast<double>(kMSecsPerDay));
      }
      return;
    default:
      // The result can be ignored: false means that nothing was stored and the flag is still
      // clear.
      AssignInteger(from_type, source, to_type, target, out_of_range);
      return;
  }
}

}  // namespace orvelle::db
