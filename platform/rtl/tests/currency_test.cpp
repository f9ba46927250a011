/*
 * Checks Currency, a 64-bit count of ten-thousandths, in conversions from double and text, back to
 * text, and in arithmetic. Most expectations compare Units, which keeps them exact. Results
 * between two units go to the nearest one, and exact halves go to the even one. A value out of
 * range raises EOverflowError or makes TryStrToCurr return false. Texts are read and written with
 * German settings, so the comma is the decimal separator.
 */
#include "platform/rtl/currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/exceptions.h"
#include "german_settings.h"

namespace orvelle::rtl {
namespace {

using reference::German;

// From double: banker's rounding on the exact value of the double. Expected units worked out with Python's
// decimal module: Decimal(x).quantize(Decimal("0.0001"), ROUND_HALF_EVEN).
TEST(Currency, FromDoubleRoundsHalfEvenOnTheExactValue) {
  // Expected units from Python: Decimal(x).quantize(Decimal("0.0001"), ROUND_HALF_EVEN) * 10000, where Decimal(x)
  // is the exact value of the double (shown in the comments).
  struct Case {
    double value;
    // Expected count of ten-thousandths, so 15000 stands for 1.5.
    std::int64_t units;
  };
  const Case cases[] = {
      {0, 0},
      {1.5, 15000},
      {12.3, 123000},
      {-12.3, -123000},
      {0.00005, 1},          // 0.0000500000000000000023960868...: above the half
      {0.00015, 1},          // 0.000149999999999999986859...: below the half
      {0.00025, 3},          // 0.000250000000000000005204...: above the half
      {-0.00025, -3},
      {0.00048828125, 5},    // exact: 4.8828125 units
      {1.00005, 10001},      // 1.000050000000000105515...
      {0.000150000000000000015, 2},
      {922337203685477.5, 9223372036854775000},
      {-922337203685477.5, -9223372036854775000},
  };
  for (const Case& c : cases) EXPECT_EQ(Currency::FromDouble(c.value).Units, c.units) << c.value;
  // Needs 9223372036854780000 units, above the INT64_MAX of 9223372036854775807. The rows with
  // 922337203685477.5 still fit.
  EXPECT_THROW(Currency::FromDouble(922337203685478.0), EOverflowError);
  try {
    // NaN raises the same exception type as an overflow, so the message is checked to tell the two
    // apart.
    Currency::FromDouble(std::nan(""));
    ADD_FAILURE() << "no exception";
  } catch (const EOverflowError& e) {
    EXPECT_STREQ(e.what(), "Ungültige Gleitkommaoperation");
  }
  EXPECT_THROW(Currency::FromDouble(std::numeric_limits<double>::infinity()), EOverflowError);
}

TEST(Currency, ExactHalvesGoToEven) {
  // Values whose tail is exactly half a unit: 0.00005 x 2^k is not exact, but a text is.
  struct Case {
    const char* text;
    std::int64_t units;
  };
  // 0,00015 is 1.5 units and goes up to 2, while 0,00025 is 2.5 units and goes down to 2. The
  // doubles written with the same digits gave 1 and 3 above, because they are not exact halves.
  // 0,000051 is 0.51 units, past the half, and becomes 1.
  const Case cases[] = {
      {"0,00005", 0},  {"0,00015", 2},   {"0,00025", 2},   {"-0,00015", -2},    {"0,000051", 1},
      {"1,23455", 12346}, {"1,23465", 12346}, {"12,3", 123000}, {"-0,5", -5000}, {"1E2", 1000000},
      {"1,5E-4", 2},   {" 7 ", 70000},   {"922337203685477,5807", INT64_MAX},
      {"-922337203685477,5808", INT64_MIN},
  };
  for (const Case& c : cases) {
    Currency value;
    ASSERT_TRUE(TryStrToCurr(c.text, value, German())) << c.text;
    EXPECT_EQ(value.Units, c.units) << c.text;
  }
}

TEST(Currency, TextsThatFail) {
  // "1.5" fails because the point is not the German decimal separator. The two long numbers lie
  // one unit beyond INT64_MAX and INT64_MIN.
  const char* bad[] = {"", "abc", "1.5", "922337203685477,5808", "-922337203685477,5809", "1E20", "1,2,3", "€ 5"};
  for (const char* text : bad) {
    Currency value;
    EXPECT_FALSE(TryStrToCurr(text, value, German())) << text;
  }
  try {
    StrToCurr("x1", German());
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x1' ist kein gültiger Gleitkommawert");
  }
}

TEST(Currency, GeneralText) {
  struct Case {
    std::int64_t units;
    const char* text;
  };
  // Trailing zeros are dropped, but a zero stays before the comma: -5000 units give "-0,5".
  // INT64_MIN has a row of its own because its positive counterpart does not fit in 64 bits.
  const Case cases[] = {
      {0, "0"},          {123400, "12,34"},       {-5000, "-0,5"},     {1000000, "100"},
      {1, "0,0001"},     {INT64_MAX, "922337203685477,5807"}, {INT64_MIN, "-922337203685477,5808"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CurrToStr(Currency::FromUnits(c.units), German()), c.text);
    Currency back;
    ASSERT_TRUE(TryStrToCurr(c.text, back, German()));
    EXPECT_EQ(back.Units, c.units);
  }
  // Default settings write a point, which shows that the separator comes from the argument.
  FormatSettings point;
  EXPECT_EQ(CurrToStr(Currency::FromUnits(123400), point), "12.34");
}

TEST(Currency, ArithmeticIsCheckedAndRounded) {
  const Currency a = Currency::FromUnits(123456);  // 12.3456
  const Currency b = Currency::FromUnits(20000);   // 2
  EXPECT_EQ((a + b).Units, 143456);
  EXPECT_EQ((a - b).Units, 103456);
  EXPECT_EQ((-a).Units, -123456);
  // Both operands carry the factor 10000, so the product is scaled back once: 123456 * 20000 /
  // 10000 = 246912. The quotient is scaled up instead: 123456 * 10000 / 20000 = 61728.
  EXPECT_EQ((a * b).Units, 246912);
  EXPECT_EQ((a / b).Units, 61728);
  // A plain integer carries no scale, so the units are simply multiplied.
  EXPECT_EQ((a * 3).Units, 370368);
  EXPECT_EQ((Currency::FromUnits(5) / 2).Units, 2);   // 2.5 units -> 2 (even)
  EXPECT_EQ((Currency::FromUnits(7) / 2).Units, 4);   // 3.5 units -> 4 (even)
  EXPECT_EQ((Currency::FromUnits(-7) / 2).Units, -4);
  EXPECT_EQ((Currency::FromUnits(15000) * Currency::FromUnits(1)).Units, 2);  // 1.5 x 0.0001 = 0.00015 -> 0.0002
  EXPECT_EQ(Currency::FromInt64(-3).Units, -30000);
  EXPECT_THROW(Currency::Max() + Currency::FromUnits(1), EOverflowError);
  EXPECT_THROW(Currency::Min() - Currency::FromUnits(1), EOverflowError);
  // Negating the minimum gives 9223372036854775808, one more than the maximum.
  EXPECT_THROW(-Currency::Min(), EOverflowError);
  EXPECT_THROW(Currency::Max() * b, EOverflowError);
  try {
    a / Currency();
    ADD_FAILURE() << "no exception";
  } catch (const EOverflowError& e) {
    EXPECT_STREQ(e.what(), "Gleitkomma-Division durch Null");
  }
  EXPECT_THROW(a / std::int64_t{0}, EOverflowError);
  // The argument fits in 64 bits, but ten thousand times that does not.
  EXPECT_THROW(Currency::FromInt64(INT64_MAX / 1000), EOverflowError);
  EXPECT_LT(b, a);
  EXPECT_EQ(Currency::FromUnits(7), Currency::FromUnits(7));
  EXPECT_EQ(a.ToDouble(), 12.3456);
}

}  // namespace
}  // namespace orvelle::rtl
