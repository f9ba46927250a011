// Decimal fields with more than four places: the currency value is written with all of the field's places (the
// places beyond the fourth are zeros), never cut back to four. Expected records packed by Python's decimal module.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "db/lib/keys/bcd_routines.h"
#include "platform/testing/hex.h"

namespace orvelle::db {
namespace {

using test_support::Hex;

TEST(BcdPlaces, PlacesBeyondFourAreKept) {
  // `digits`: the precision byte, the sign-and-places byte and the 16 bytes of the 32 digits; the remaining 16
  // bytes of the record are zero.
  struct Case { int64_t units; uint8_t decimals; const char* digits; };
  const Case cases[] = {
      {15000, 6, "200600000000000000000000000001500000"},
      {-15000, 8, "208800000000000000000000000150000000"},
      {123456789, 5, "200500000000000000000000001234567890"},
      {1, 32, "202000010000000000000000000000000000"},
      {1, 40, "202000010000000000000000000000000000"},  // More places than digits count as 32.
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 34> bytes;
    bytes.fill(0xEE);
    CurrencyToBcdBytes(rtl::Currency::FromUnits(c.units), bytes.data(), c.decimals);
    EXPECT_EQ(Hex(bytes.data(), bytes.size()), std::string(c.digits) + std::string(32, '0'))
        << c.units << " places " << int{c.decimals};
    EXPECT_EQ(BcdBytesToCurrency(bytes.data()).Units, c.units) << c.units << " places " << int{c.decimals};
    rtl::Bcd bcd;
    CurrencyToBcd(rtl::Currency::FromUnits(c.units), bcd, c.decimals);
    EXPECT_EQ(bcd.Places(), c.decimals > 32 ? 32 : c.decimals);
  }
}

}  // namespace
}  // namespace orvelle::db
