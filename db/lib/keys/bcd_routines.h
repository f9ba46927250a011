// Currency values and the 34-byte BCD record of decimal fields (layout in platform/rtl/bcd.h: precision byte,
// sign-and-places byte, 32 bytes of packed digits, high nibble first).
//
// Decimal arithmetic of the engine goes through currency values: a BCD reads as a currency value (precision 0 is
// 0) and a currency value is written with precision 32 and the field's decimals.
// Thread safety: pure functions.
#pragma once

#include <cstdint>

#include "platform/rtl/bcd.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {

// `bcd` := the value with precision 32 and `decimals` places: fewer than 4 round half away from zero, more than 4
// are filled with zeros (a DECIMAL field of 6 places stores 6), more than 32 count as 32. Raises
// rtl::EOverflowError when the value does not fit.
void CurrencyToBcd(rtl::Currency c, rtl::Bcd& bcd, uint8_t decimals);
// A record as a currency value: 0 when the precision byte is 0, else the exact value. Raises rtl::EOverflowError
// outside the currency range. (The runtime's conversion already reads precision 0 as 0.)
using rtl::BcdToCurrency;

// The same on a field buffer of rtl::Bcd::kSize bytes. REQUIRES: bytes holds 34 bytes. The reader raises
// rtl::EConvertError for a malformed record.
void CurrencyToBcdBytes(rtl::Currency c, uint8_t* bytes, uint8_t decimals);
rtl::Currency BcdBytesToCurrency(const uint8_t* bytes);

}  // namespace orvelle::db
