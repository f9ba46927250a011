// Rounding and truncation.
#include "db/lib/keys/rounding.h"

#include <cmath>

#include "platform/rtl/exceptions.h"

namespace orvelle::db {

namespace {

// Every product up to 10^20 is exact, since 5^20 fits in 47 bits, so the loop adds no rounding
// error of its own.
long double PowerOfTen(int n) {
  long double p = 1.0L;
  for (int i = 0; i < n; ++i) p *= 10.0L;
  return p;
}

constexpr int64_t kUnitOf[] = {10000, 1000, 100, 10, 1};  // Units of the last kept place, by decimals.

}  // namespace

double TruncateFloat(uint8_t decimals, double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  const int d = decimals > 20 ? 20 : decimals;
  if (d == 0) return static_cast<double>(std::trunc(static_cast<long double>(x)));
  const long double p = PowerOfTen(d);
  return static_cast<double>(std::trunc(static_cast<long double>(x) * p) / p);
}

double RoundFloat(uint8_t decimals, double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  const int d = decimals > 20 ? 20 : decimals;
  const long double p = PowerOfTen(d);
  const long double scaled = static_cast<long double>(x) * p;
  // The half takes the sign of x before the cut, so ties move away from zero: -1.25 at one place
  // scales to -12.5, becomes -13.0 and returns -1.3.
  const long double whole = x > 0 ? std::trunc(scaled + 0.5L) : std::trunc(scaled - 0.5L);
  return static_cast<double>(whole / p);
}

rtl::Currency TruncateCurrency(uint8_t decimals, rtl::Currency c) {
  const int64_t unit = kUnitOf[decimals > 4 ? 4 : decimals];
  // Integer division drops the remainder toward zero for both signs: -12399 at two places is
  // -12399 / 100 = -123, then -12300.
  return rtl::Currency::FromUnits(c.Units / unit * unit);
}

rtl::Currency RoundCurrency(uint8_t decimals, rtl::Currency c) {
  const int64_t unit = kUnitOf[decimals > 4 ? 4 : decimals];
  if (unit == 1 || c.Units == 0) return c;
  // 128 bits are needed because units + half can pass INT64_MAX and -units does not fit 64 bits
  // for INT64_MIN. The range is checked only after scaling back.
  const __int128 half = unit / 2;
  const __int128 units = c.Units;
  const __int128 kept = units > 0 ? (units + half) / unit : -((-units + half) / unit);
  const __int128 result = kept * unit;
  if (result > INT64_MAX || result < INT64_MIN) throw rtl::EOverflowError("Currency overflow");
  return rtl::Currency::FromUnits(static_cast<int64_t>(result));
}

}  // namespace orvelle::db
