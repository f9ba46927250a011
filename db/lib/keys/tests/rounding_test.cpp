// ROUND and TRUNCATE: the listed cases, and currency rounding checked against Python's decimal module (exact
// half-up rounding of the decimal value).
#include "db/lib/keys/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

// Takes raw units of 1/10,000, so C(15000) is 1.5.
rtl::Currency C(int64_t units) { return rtl::Currency::FromUnits(units); }

TEST(Rounding, FloatTable) {
  struct Case { bool round; int decimals; double x, expected; };
  // 1.25 and 2.5 are exact in binary and are true ties, which must move away from zero. 1e300 at
  // 20 places scales to 1e320, beyond a double's range, so the last two rows need the wider range
  // of long double.
  const Case cases[] = {
      {false, 2, 1.239, 1.23},   {false, 2, -1.239, -1.23}, {false, 0, -1.9, -1.0},  {false, 0, 1.9, 1.0},
      {false, 3, 0.0, 0.0},      {false, 25, 1.5, 1.5},     {false, 1, 123456.78, 123456.7},
      {true, 1, 1.25, 1.3},      {true, 1, -1.25, -1.3},    {true, 0, 2.5, 3.0},     {true, 0, -2.5, -3.0},
      {true, 0, 0.4999, 0.0},    {true, 2, 2.675, 2.67},    // 2.675 is 2.67499999... as a double.
      {true, 3, 1.0005, 1.0},    {true, 25, 0.1, 0.1},      {true, 0, 0.0, 0.0},     {true, 4, -0.00005, -0.0001},
      {false, 20, 1e300, 1e300}, {true, 20, -1e300, -1e300},
  };
  for (const Case& c : cases) {
    const double r = c.round ? RoundFloat(static_cast<uint8_t>(c.decimals), c.x)
                             : TruncateFloat(static_cast<uint8_t>(c.decimals), c.x);
    // Allows a difference of a few units in the last place, since the division by the power of ten
    // is itself rounded.
    EXPECT_DOUBLE_EQ(r, c.expected) << (c.round ? "round " : "truncate ") << c.decimals << " " << c.x;
  }
  // Exact equality is right here: 25 places are cut to 20, so both calls do the same arithmetic.
  EXPECT_EQ(TruncateFloat(25, 1.23456789), TruncateFloat(20, 1.23456789));
  EXPECT_EQ(RoundFloat(25, 1.23456789), RoundFloat(20, 1.23456789));
  // A NaN is not equal to itself, so it cannot be a table row.
  EXPECT_TRUE(std::isnan(RoundFloat(2, std::nan(""))));
}

TEST(Rounding, CurrencyTable) {
  struct Case { bool round; int decimals; int64_t units, expected; };
  // A tie at two places: 12350 + 50 = 12400, divided by 100 is 124, giving 12400, while 12349
  // stays at 123. The last row is close to the lower limit but rounds toward zero, so its result
  // still fits.
  const Case cases[] = {
      {false, 1, 12399, 12000},  {false, 0, 19999, 10000},  {false, 0, -19999, -10000}, {false, 4, 12345, 12345},
      {false, 9, 12345, 12345},  {false, 2, -12399, -12300}, {false, 0, 0, 0},
      {true, 0, 25000, 30000},   {true, 0, -25000, -30000}, {true, 2, 12350, 12400},   {true, 2, -12350, -12400},
      {true, 2, 12349, 12300},   {true, 9, 12345, 12345},   {true, 3, 5, 10},           {true, 3, -5, -10},
      {true, 0, INT64_MIN + 5000, -9223372036854770000},
  };
  for (const Case& c : cases) {
    const rtl::Currency r = c.round ? RoundCurrency(static_cast<uint8_t>(c.decimals), C(c.units))
                                    : TruncateCurrency(static_cast<uint8_t>(c.decimals), C(c.units));
    EXPECT_EQ(r.Units, c.expected) << (c.round ? "round " : "truncate ") << c.decimals << " " << c.units;
  }
  // The largest value ends in 5807 units, so rounding to whole numbers would give
  // 9223372036854780000, above INT64_MAX. The smallest ends in 5808 and fails likewise at the
  // other end.
  EXPECT_THROW(RoundCurrency(0, C(INT64_MAX)), rtl::EOverflowError);
  EXPECT_THROW(RoundCurrency(0, C(INT64_MIN)), rtl::EOverflowError);
}

TEST(Rounding, CurrencyAgreesWithPythonDecimal) {
  std::mt19937_64 rng(31337);
  std::vector<std::pair<int64_t, int>> cases;
  std::ostringstream input;
  for (int i = 0; i < 3000; ++i) {
    int64_t units = static_cast<int64_t>(rng() % 2000000001) - 1000000000;
    // Every third case is large. The shift by 2 keeps it below 2^62, so rounding up cannot
    // overflow and each call must return a value.
    if (i % 3 == 0) units = static_cast<int64_t>(rng() >> 2) * ((i % 2) ? 1 : -1);
    // Runs from 0 to 5, so the limit of 4 places is tested too; the script applies the same limit
    // with min.
    const int decimals = static_cast<int>(rng() % 6);
    cases.emplace_back(units, decimals);
    input << units << ' ' << decimals << '\n';
  }
  // In Python's decimal module ROUND_HALF_UP sends ties away from zero for both signs, and
  // ROUND_DOWN cuts toward zero. A precision of 60 digits holds any 64-bit count exactly.
  const std::string script =
      "import sys\n"
      "from decimal import Decimal, ROUND_HALF_UP, ROUND_DOWN, getcontext\n"
      "getcontext().prec = 60\n"
      "for line in sys.stdin:\n"
      "  u, d = map(int, line.split()); d = min(d, 4)\n"
      "  v = Decimal(u) / 10000; q = Decimal(1).scaleb(-d)\n"
      "  print(int(v.quantize(q, ROUND_HALF_UP) * 10000), int(v.quantize(q, ROUND_DOWN) * 10000))\n";
  const test_support::PythonResult python = test_support::RunPython({.script = script, .input = input.str()});
  ASSERT_TRUE(test_support::PythonSucceeded(python));
  std::istringstream answers(python.out);
  for (const auto& [units, decimals] : cases) {
    int64_t rounded = 0, truncated = 0;
    // The script prints the rounded value first, then the truncated one. A missing answer stops
    // the test instead of comparing against zeros.
    ASSERT_TRUE(answers >> rounded >> truncated);
    EXPECT_EQ(RoundCurrency(static_cast<uint8_t>(decimals), C(units)).Units, rounded) << units << " " << decimals;
    EXPECT_EQ(TruncateCurrency(static_cast<uint8_t>(decimals), C(units)).Units, truncated) << units;
  }
}

}  // namespace
}  // namespace orvelle::db
