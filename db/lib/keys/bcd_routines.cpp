// Currency values to and from BCD records.
#include "db/lib/keys/bcd_routines.h"

#include <cstring>

namespace orvelle::db {

// Converts currency values to decimal records and back; the buffer forms add byte copying around
// the record forms.
void CurrencyToBcd(rtl::Currency c, rtl::Bcd& bcd, uint8_t decimals) {
  bcd = rtl::Bcd();
  constexpr uint8_t kPrecision = 32;
  bcd = rtl::CurrencyToBcd(c, kPrecision, decimals > kPrecision ? kPrecision : decimals);
}

void CurrencyToBcdBytes(rtl::Currency c, uint8_t* bytes, uint8_t decimals) {
  // Cleared before the conversion, so an overflow raised there leaves a record that reads back as
  // 0.
  std::memset(bytes, 0, rtl::Bcd::kSize);
  rtl::Bcd bcd;
  CurrencyToBcd(c, bcd, decimals);
  bcd.ToBytes(bytes);
}

rtl::Currency BcdBytesToCurrency(const uint8_t* bytes) {
  if (bytes[0] == 0) return rtl::Currency();
  return rtl::BcdToCurrency(rtl::Bcd::FromBytes(bytes));
}

}  // namespace orvelle::db
