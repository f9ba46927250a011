// Currency values to BCD records and back, checked against records packed by Python from the decimal value.
#include "db/lib/keys/bcd_routines.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <sstream>
#include <string>
#include <vector>

#include "db/lib/keys/key_encoding.h"
#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using test_support::Hex;

TEST(BcdRoutines, AgreesWithPythonPacking) {
  const int64_t units[] = {0,      1,       -1,      15000,      -15000,     123456789,  -123456789,
                           5,      -5,      49999,   50000,      12345678901234, INT64_MAX, INT64_MIN + 1,
                           99995,  -99995,  10000,   -10000};
  std::ostringstream input;
  std::vector<std::pair<int64_t, int>> cases;
  for (int64_t u : units)
    for (int d = 0; d <= 4; ++d) {
      cases.emplace_back(u, d);
      input << u << ' ' << d << '\n';
    }
  // Precision 32, `d` places, the value rounded half away from zero, 32 digits packed two per byte.
  const std::string script =
      "import sys\n"
      "from decimal import Decimal, ROUND_HALF_UP, getcontext\n"
      "getcontext().prec = 80\n"
      "for line in sys.stdin:\n"
      "  u, d = map(int, line.split())\n"
      "  v = (Decimal(u) / 10000).quantize(Decimal(1).scaleb(-d), ROUND_HALF_UP)\n"
      "  digits = str(abs(int(v.scaleb(d)))).rjust(32, \"0\")\n"
      "  rec = bytes([32, (0x80 if v < 0 else 0) | d]) + bytes(int(digits[i]) * 16 + int(digits[i + 1]) for i in range(0, 32, 2))\n"
      "  rec = rec + bytes(34 - len(rec))\n"
      "  print(rec.hex(), int(v * 10000))\n";
  const test_support::PythonResult python = test_support::RunPython({.script = script, .input = input.str()});
  ASSERT_TRUE(test_support::PythonSucceeded(python));
  std::istringstream answers(python.out);
  for (const auto& [u, d] : cases) {
    std::string expected_hex, back_text;
    ASSERT_TRUE(answers >> expected_hex >> back_text);
    int64_t back = 0;
    const auto parsed = std::from_chars(back_text.data(), back_text.data() + back_text.size(), back);
    const bool in_range = parsed.ec == std::errc() && parsed.ptr == back_text.data() + back_text.size();
    std::array<uint8_t, 34> bytes;
    bytes.fill(0xEE);
    CurrencyToBcdBytes(rtl::Currency::FromUnits(u), bytes.data(), static_cast<uint8_t>(d));
    EXPECT_EQ(Hex(bytes.data(), 34), expected_hex) << u << " places " << d;
    if (in_range) {
      EXPECT_EQ(BcdBytesToCurrency(bytes.data()).Units, back) << u << " places " << d;
    } else {
      // Rounded beyond the currency range: reading it back is an overflow, not a wrapped value.
      EXPECT_THROW(BcdBytesToCurrency(bytes.data()), rtl::EOverflowError) << u << " places " << d;
    }
  }
}

TEST(BcdRoutines, ZeroRecordsAndKeys) {
  std::array<uint8_t, 34> zero{};
  EXPECT_EQ(BcdBytesToCurrency(zero.data()).Units, 0);
  rtl::Bcd bcd;
  EXPECT_EQ(BcdToCurrency(bcd).Units, 0);
  CurrencyToBcd(rtl::Currency::FromUnits(15000), bcd, 2);
  EXPECT_EQ(bcd.precision, 32);
  EXPECT_EQ(bcd.Places(), 2);
  EXPECT_EQ(BcdToCurrency(bcd).Units, 15000);
  // A decimal field is keyed through its currency value.
  uint8_t key[8];
  EncodeCurrencyKey(key, BcdToCurrency(bcd).Units);
  EXPECT_EQ(key[6], 0x3A);
  EXPECT_EQ(key[7], 0x98);
  // A malformed record is refused.
  std::array<uint8_t, 34> bad{};
  bad[0] = 2;
  bad[2] = 0xAB;
  EXPECT_THROW(BcdBytesToCurrency(bad.data()), rtl::EConvertError);
}

}  // namespace
}  // namespace orvelle::db
