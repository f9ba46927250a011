// ROUND and TRUNCATE of the expression language for floating-point and currency values.
//
// Floats are scaled by 10^decimals (at most 20) in extended precision; currency values are computed exactly on
// their 64-bit count of 1/10,000 (at most 4 decimals). Rounding goes half away from zero; truncation toward zero.
// Thread safety: pure functions.
#pragma once

#include <cstdint>

#include "platform/rtl/currency.h"

namespace orvelle::db {

// x cut toward zero after `decimals` places (above 20 count as 20). 0, NaN and infinities come back unchanged.
double TruncateFloat(uint8_t decimals, double x);
// x rounded half away from zero at `decimals` places (above 20 count as 20).
double RoundFloat(uint8_t decimals, double x);
// c cut toward zero after `decimals` places (above 4 count as 4).
rtl::Currency TruncateCurrency(uint8_t decimals, rtl::Currency c);
// c rounded half away from zero at `decimals` places (above 4 count as 4). Raises rtl::EOverflowError when the
// rounded value leaves the currency range.
rtl::Currency RoundCurrency(uint8_t decimals, rtl::Currency c);

}  // namespace orvelle::db
