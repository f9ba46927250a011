/*
 * Checks how doubles, int64 values and Currency amounts become text. Tables with written-out
 * results come first, then reference rows read from CSV files, then comparisons in which two
 * routes through the formatter have to agree. Those comparisons guard the shortcuts: a faster
 * route may decline a value, but may not write other digits than the exact one. Settings are
 * passed explicitly until the last test, which replaces the process-wide value and puts the German
 * preset back when it is done.
 */
#include "platform/rtl/format_float.h"

#include "platform/rtl/format_float_digits.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "german_settings.h"
#include "reference_data.h"

namespace orvelle::rtl {
namespace {

using reference::DataPath;
using reference::German;
using reference::SplitFields;

// Settings with "." and "," (as the references of Python write numbers).
const FormatSettings& Point() {
  // Built on the first call and shared from then on. A test that needs other fields takes a copy
  // and changes that, as the currency placement test does.
  static const FormatSettings settings = [] {
    FormatSettings s;
    s.DecimalSeparator = ".";
    s.ThousandSeparator = ",";
    return s;
  }();
  return settings;
}

// The export value formats under the German preset.
TEST(FormatFloat, ExportValueFormats) {
  EXPECT_EQ(FormatFloat("0", 1234, German()), "1234");
  EXPECT_EQ(FormatFloat("0.00", 1234.5, German()), "1234,50");
  EXPECT_EQ(FormatFloat("0.00 €", 12.3, German()), "12,30 €");
  // A double holds 53 significant bits, so the nearest one to INT64_MAX is 9223372036854775808.
  // The final 7 appears only if the integer is formatted without passing through a double.
  EXPECT_EQ(FormatFloat("#,###,##0", INT64_MAX, German()), "9.223.372.036.854.775.807");
  // The magnitude of INT64_MIN does not fit in an int64, so negating the value in its own type
  // before writing the digits would overflow.
  EXPECT_EQ(FormatFloat("#,###,##0", INT64_MIN, German()), "-9.223.372.036.854.775.808");
  EXPECT_EQ(FormatFloat("#,###,##0", std::int64_t{1000000000000000000}, German()), "1.000.000.000.000.000.000");
  // One comma in the pattern is enough to group the whole number; the positions of further commas
  // make no difference to the text.
  EXPECT_EQ(FormatFloat("#,##0", INT64_MAX, German()), "9.223.372.036.854.775.807");
  EXPECT_EQ(FormatFloat("#,###,##0.00", INT64_MAX, German()), "9.223.372.036.854.775.807,00");
  EXPECT_EQ(FormatFloat("0", INT64_MIN, German()), "-9223372036854775808");
  EXPECT_EQ(FormatFloat("#,###,##0.00", 1234567.891, German()), "1.234.567,89");
}

TEST(FormatFloat, PatternTable) {
  struct Case {
    const char* pattern;
    double value;
    const char* expected;
  };
  // In a pattern "." and "," are fixed marks, and the settings supply the text written for them.
  // Digits fill the places from the right and surplus ones go in front: 123456 under "00-00" gives
  // "1234-56". Rounding looks at the stored binary value: 0.125 is an exact tie and gives "0,13",
  // while 1.005 is stored slightly below its decimal text and gives "1,00". Sections follow the
  // rounded value: -0.001 rounds to zero, so it takes the third section ("null"), or the first
  // when there are only two.
  const Case cases[] = {
      // digits and optional digits
      {"0", 0, "0"},
      {"0", -0.4, "0"},
      {"#", 0, ""},
      {"#.##", 0, ""},
      {"#.##", 1, "1"},
      {"#.##", 0.5, ",5"},
      {"0.##", 1.5, "1,5"},
      {"0.##", 1.999, "2"},
      {"0.0#", 1.5, "1,5"},
      {"0.0#", 1, "1,0"},
      {"000", 7, "007"},
      {"#00", 7, "07"},
      {"00", 12345, "12345"},
      {"00-00", 1234, "12-34"},
      {"00-00", 123456, "1234-56"},
      {".00", 1.5, "1,50"},
      // rounding: half away from zero on the exact value of the double
      {"0.00", 0.125, "0,13"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0", 3.5, "4"},
      {"0.00", 1.005, "1,00"},
      {"0.00", 99.995, "100,00"},
      {"0.0", 0.05, "0,1"},
      {"0.00", -0.004, "0,00"},
      // grouping
      {"#,##0", 999, "999"},
      {"#,##0", 1000, "1.000"},
      {"#,##0", -1234567, "-1.234.567"},
      {"#,##0.00", 0.5, "0,50"},
      {"0,000", 1234567, "1.234.567"},
      {"#,##0", 1e20, "100.000.000.000.000.000.000"},
      // literals
      {"0.00 €", -12.3, "-12,30 €"},
      {"\"EUR \"0.00", 5, "EUR 5,00"},
      {"'#'0", 5, "#5"},
      {"0 'Stück'", 3, "3 Stück"},
      {"0%", 50, "50%"},
      // sections
      {"0.00;(0.00)", -1.5, "(1,50)"},
      {"0.00;(0.00)", 1.5, "1,50"},
      {"0.00;(0.00);'null'", 0, "null"},
      {"0.00;(0.00);'null'", -0.001, "null"},
      {"0.00;;'null'", -1.5, "-1,50"},
      {"0.00;(0.00)", -0.001, "0,00"},
      {"0.0;-0.0;\"zero\";ignored", 0, "zero"},
      {"\"a;b\"0", 1, "a;b1"},
      // scientific
      {"0.00E+00", 1234.5, "1,23E+03"},
      {"0.00E+00", 0.000123, "1,23E-04"},
      {"0.00E-00", 1234.5, "1,23E03"},
      {"0.00e-0", 0.000123, "1,23e-4"},
      {"0.00E+00", 0, "0,00E+00"},
      {"00.0E+0", 12345, "12,3E+3"},
      {"0.###E+000", 1.5, "1,5E+000"},
      {"0.00E+00", -9.999, "-1,00E+01"},
      // empty pattern: general text
      {"", 1234.5, "1234,5"},
      {"", 0.000015, "1,5E-5"},
  };
  for (const Case& c : cases) {
    // The table's scientific rows carry rounding into the exponent: -9.999 to three digits becomes
    // 10.0 and is written "-1,00E+01". The places before the point set the scale, so 12345 under
    // "00.0E+0" gives "12,3E+3".
    EXPECT_EQ(FormatFloat(c.pattern, c.value, German()), c.expected) << "pattern " << c.pattern << " value " << c.value;
  }
}

TEST(FormatFloat, NonFiniteValues) {
  const double inf = std::numeric_limits<double>::infinity();
  // Infinity and NaN bypass the pattern: no decimals, grouping or currency text is added, and only
  // the minus sign of negative infinity survives.
  EXPECT_EQ(FormatFloat("0.00", inf, German()), "INF");
  EXPECT_EQ(FormatFloat("0.00", -inf, German()), "-INF");
  EXPECT_EQ(FormatFloat("0.00", std::nan(""), German()), "NAN");
  EXPECT_EQ(FloatToStr(std::nan(""), German()), "NAN");
  EXPECT_EQ(FloatToStrF(-inf, TFloatFormat::ffCurrency, 15, 2, German()), "-INF");
}

TEST(FormatFloat, CurrencyAndInt64FormsAreExact) {
  // Currency counts ten-thousandths in an integer, so its maximum has 19 significant digits, more
  // than a double can carry. The last digits, 5807, are right only if the amount stays an integer
  // up to the text.
  const Currency max = Currency::Max();
  EXPECT_EQ(FormatFloat("#,##0.0000", max, German()), "922.337.203.685.477,5807");
  EXPECT_EQ(FormatFloat("#,##0.00", max, German()), "922.337.203.685.477,58");
  EXPECT_EQ(FormatFloat("0.00", Currency::FromUnits(125), German()), "0,01");     // 0.0125
  EXPECT_EQ(FormatFloat("0.00", Currency::FromUnits(-1250), German()), "-0,13");  // -0.125: half away from zero
  EXPECT_EQ(FormatCurr("0.00 €", Currency::FromUnits(123000), German()), "12,30 €");
  EXPECT_EQ(FormatFloat("", Currency::FromUnits(-1234500), German()), "-123,45");
  EXPECT_EQ(FormatFloat("", INT64_MAX, German()), "9223372036854775807");
  // These calls check that each integer type finds an overload without ambiguity and keeps its
  // value. 4000000000u does not fit in a 32-bit int; narrowed to one it would turn into
  // -294967296.
  EXPECT_EQ(FormatFloat("0", 42, German()), "42");  // plain int
  EXPECT_EQ(FormatFloat("0.0", -7, German()), "-7,0");
  EXPECT_EQ(FormatFloat("#,##0", 4000000000u, German()), "4.000.000.000");
  EXPECT_EQ(FormatFloat("#,##0", -9000000000000000000LL, German()), "-9.000.000.000.000.000.000");
  EXPECT_EQ(FormatFloat("0", std::int16_t{-5}, German()), "-5");
}

TEST(FormatFloat, FloatToStrGeneral) {
  struct Case {
    double value;
    const char* expected;
  };
  // The general form keeps 15 significant digits, which turns 0.30000000000000004 into "0,3" and
  // makes 2/3 end in 7. It changes to scientific notation when the integer part needs more than 15
  // digits (999999999999999 stays plain, 1e15 does not) and for small values (0.0001 stays plain,
  // 0.00001 does not). Negative zero loses its sign. The digits come from the stored value, not
  // from the shortest text that reads back, so 5e-324 gives "4,94065645841247E-324".
  const Case cases[] = {
      {0, "0"},          {-0.0, "0"},          {1234.5, "1234,5"},     {-1234.5, "-1234,5"},
      {0.1, "0,1"},      {1.0 / 3, "0,333333333333333"}, {2.0 / 3, "0,666666666666667"},
      {1e15, "1E15"},    {999999999999999, "999999999999999"}, {123456789012345678.0, "1,23456789012346E17"},
      {0.0001, "0,0001"}, {0.00001, "1E-5"}, {0.000015, "1,5E-5"},   {-2.5e-10, "-2,5E-10"},
      {1e300, "1E300"},  {5e-324, "4,94065645841247E-324"}, {100, "100"}, {0.30000000000000004, "0,3"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value, German()), c.expected) << c.value;
  EXPECT_EQ(FloatToStr(1234.5, Point()), "1234.5");
}

TEST(FormatFloat, FloatToStrFKinds) {
  FormatSettings s = German();
  struct Case {
    double value;
    TFloatFormat format;
    int precision;
    int digits;
    const char* expected;
  };
  // The meaning of digits depends on the format. For fixed, number and currency it is the count of
  // decimals. For the exponent form precision counts significant digits and digits is the minimum
  // width of the exponent: 5 and 2 give "1,2346E+03". In the general form 1234567 has more integer
  // digits than precision 4 allows, so it turns scientific, and digits 2 changes "E6" to "E+06". A
  // fixed value too large for its precision turns scientific as well: 1e20 at 15 gives "1E20".
  const Case cases[] = {
      {1234.5678, TFloatFormat::ffFixed, 15, 2, "1234,57"},
      {-1234.5678, TFloatFormat::ffFixed, 15, 0, "-1235"},
      {0.004, TFloatFormat::ffFixed, 15, 2, "0,00"},
      {-0.004, TFloatFormat::ffFixed, 15, 2, "0,00"},
      {1234567.891, TFloatFormat::ffNumber, 15, 2, "1.234.567,89"},
      {1234.5678, TFloatFormat::ffExponent, 5, 2, "1,2346E+03"},
      {-0.00012, TFloatFormat::ffExponent, 3, 0, "-1,20E-4"},
      {0, TFloatFormat::ffExponent, 4, 2, "0,000E+00"},
      {1234.5678, TFloatFormat::ffGeneral, 6, 0, "1234,57"},
      {1234567, TFloatFormat::ffGeneral, 4, 0, "1,235E6"},
      {1234567, TFloatFormat::ffGeneral, 4, 2, "1,235E+06"},
      {1234.5, TFloatFormat::ffCurrency, 15, 2, "1.234,50 €"},
      {-1234.5, TFloatFormat::ffCurrency, 15, 2, "-1.234,50 €"},
      {1e20, TFloatFormat::ffFixed, 15, 2, "1E20"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, s), c.expected) << c.value;
  }
}

TEST(FormatFloat, CurrencyPlacementOfEveryFormat) {
  FormatSettings s = Point();
  s.CurrencyString = "$";
  // The index is the CurrencyFormat value, so the order of these texts is part of the check.
  const char* positive[] = {"$1.50", "1.50$", "$ 1.50", "1.50 $"};
  for (int f = 0; f < 4; ++f) {
    s.CurrencyFormat = static_cast<std::uint8_t>(f);
    EXPECT_EQ(FloatToStrF(1.5, TFloatFormat::ffCurrency, 15, 2, s), positive[f]) << f;
  }
  // Indexed by NegCurrFormat, which alone decides the layout of a negative amount: CurrencyFormat
  // is still 3 from the loop above (symbol last, after a space), yet entry 1 puts the symbol in
  // front. Entries 0, 4, 14 and 15 show the sign by brackets and write no minus.
  const char* negative[] = {"($1.50)", "-$1.50", "$-1.50", "$1.50-",  "(1.50$)",  "-1.50$",   "1.50-$",  "1.50$-",
                            "-1.50 $", "-$ 1.50", "1.50 $-", "$ 1.50-", "$ -1.50", "1.50- $", "($ 1.50)", "(1.50 $)"};
  for (int f = 0; f < 16; ++f) {
    s.NegCurrFormat = static_cast<std::uint8_t>(f);
    EXPECT_EQ(FloatToStrF(-1.5, TFloatFormat::ffCurrency, 15, 2, s), negative[f]) << f;
  }
}

TEST(FormatFloat, CurrToStrF) {
  const Currency c = Currency::FromUnits(-12345678);  // -1234.5678
  // The general form does not use its digits argument as a count of decimals: 0 still shows all
  // four here, and 50000 units below give "5" because trailing zeros are dropped.
  EXPECT_EQ(CurrToStrF(c, TFloatFormat::ffGeneral, 0, German()), "-1234,5678");
  EXPECT_EQ(CurrToStrF(c, TFloatFormat::ffFixed, 2, German()), "-1234,57");
  EXPECT_EQ(CurrToStrF(c, TFloatFormat::ffNumber, 3, German()), "-1.234,568");
  EXPECT_EQ(CurrToStrF(c, TFloatFormat::ffCurrency, 2, German()), "-1.234,57 €");
  EXPECT_EQ(CurrToStrF(Currency::Max(), TFloatFormat::ffFixed, 4, German()), "922337203685477,5807");
  EXPECT_EQ(CurrToStrF(Currency::FromUnits(50000), TFloatFormat::ffGeneral, 0, German()), "5");
}

// Rounding of doubles against Python's decimal module at the exact binary value (data/format_float_rounding.py).
TEST(FormatFloat, RoundingMatchesPythonDecimal) {
  std::ifstream in(DataPath("format_float_rounding.csv"));
  ASSERT_TRUE(in);
  std::string line;
  // The first line is read and dropped, so it is neither checked nor counted as a row.
  std::getline(in, line);
  int rows = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f = SplitFields(line, ';');
    if (f.size() == 5) f.emplace_back();
    // A failed ASSERT leaves the test, which is needed here because the code below indexes f[0] to
    // f[5].
    ASSERT_EQ(f.size(), 6u) << line;
    double value = 0;
    // from_chars expects "." whatever the C locale is and yields the double nearest to the text,
    // so the formatter starts from a well-defined binary value.
    std::from_chars(f[0].data(), f[0].data() + f[0].size(), value);
    SCOPED_TRACE(line);
    // An empty second field marks a row without fixed-point references; such a row checks only the
    // exponent and general forms.
    if (!f[1].empty()) {
      EXPECT_EQ(FormatFloat("0.00", value, Point()), f[1]);
      EXPECT_EQ(FormatFloat("0.000", value, Point()), f[2]);
      EXPECT_EQ(FormatFloat("#,##0.00", value, Point()), f[3]);
      // At precision 18 the fixed form has to agree with the pattern "0.00", so both are held
      // against the same column.
      EXPECT_EQ(FloatToStrF(value, TFloatFormat::ffFixed, 18, 2, Point()), f[1]);
    }
    EXPECT_EQ(FloatToStrF(value, TFloatFormat::ffExponent, 15, 3, Point()), f[4]);
    EXPECT_EQ(FloatToStr(value, Point()), f[5]);
    ++rows;
  }
  // Without a minimum, a truncated data file would let the loop pass after checking little or
  // nothing.
  EXPECT_GT(rows, 250);
}

// The digits every double formatter starts from are the exact value of the double (data/format_float_exact.py).
TEST(FormatFloat, DigitsAreTheExactValueOfTheDouble) {
  std::ifstream in(DataPath("format_float_exact.csv"));
  ASSERT_TRUE(in);
  std::string line;
  std::getline(in, line);
  int rows = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f = SplitFields(line, ';');
    ASSERT_EQ(f.size(), 3u) << line;
    double value = 0;
    std::from_chars(f[0].data(), f[0].data() + f[0].size(), value);
    const detail::DecimalNumber n = detail::DecimalFromDouble(value);
    EXPECT_EQ(n.digits, f[1]) << f[0];
    EXPECT_EQ(n.exponent, std::stoi(f[2])) << f[0];
    // The digits hold no sign, so the negated value has to yield the same string; the sign is kept
    // apart, in the negative field.
    EXPECT_EQ(detail::DecimalFromDouble(-value).digits, f[1]) << f[0];
    ++rows;
  }
  // The count is exact, so adding or removing rows in the data file means changing this number
  // too.
  EXPECT_EQ(rows, 200);
}

// The short way of rounding a double to a number of places equals rounding its exact digits, or declines: at
// halfway values, at the edges of the 18 digits kept and of the double's range, and over a sweep of magnitudes.
TEST(FormatFloat, ShortRoundingEqualsRoundingTheExactDigits) {
  // 4503599627370495.5 is the largest double with a fraction of one half. 9007199254740993.0 has
  // no double of its own and is stored as the even neighbour ending in 2. 0.049999999999999996 is
  // the double just below the one for 0.05, so at one decimal the two round apart, to 0.0 and 0.1.
  std::vector<double> values = {0.0,     -0.0,       0.125,  2.5,     1.005,   0.5,      -0.5,   0.015,
                                99.995,  999999.995, 1e-5,   5e-324,  1e-300,  0.004999, 0.005,  1234.5678,
                                1e15,    9.5e15,     1e16,   1e17,    9.999999999999999e17,  1e18,   1.7976931348623157e308,
                                4503599627370495.5,   9007199254740993.0, 0.049999999999999996, 123456789.125};
  std::srand(2718);
  for (int i = 0; i < 4000; ++i) {
    // The first quotient moves in steps of 1/RAND_MAX; the second adds steps of 1e-12 and so
    // varies the lower digits.
    const double mantissa = static_cast<double>(std::rand()) / RAND_MAX + static_cast<double>(std::rand()) / 1e12;
    const int exponent = std::rand() % 44 - 24;  // 1e-24 .. 1e19
    values.push_back((i % 2 == 0 ? 1 : -1) * mantissa * std::pow(10.0, exponent));
    // Eighths are exact in binary and so produce true ties, such as 0.125 at two decimals or 0.5
    // at none, which the random products above would hardly ever hit.
    values.push_back(static_cast<double>(std::rand() % 2000000 - 1000000) / 8.0);  // exact halves and eighths
  }
  int short_ways = 0;
  for (const double value : values) {
    for (int decimals = 0; decimals <= 18; ++decimals) {
      // RoundDecimal changes its argument in place, so the exact digits are fetched again for each
      // count of decimals. Reusing them after rounding to 0 places would leave no fraction to
      // round to 1.
      detail::DecimalNumber exact = detail::DecimalFromDouble(value);
      detail::RoundDecimal(exact, 18, decimals, detail::DecimalRounding::kHalfAwayFromZero);
      detail::DecimalNumber rounded;
      // False means the short way declined, not that it failed: there is no result to compare, and
      // the caller has to use the exact digits.
      if (!detail::RoundedDecimalFromDouble(value, decimals, rounded)) continue;
      ++short_ways;
      ASSERT_EQ(rounded.digits, exact.digits) << value << " to " << decimals;
      ASSERT_EQ(rounded.exponent, exact.exponent) << value << " to " << decimals;
      ASSERT_EQ(rounded.negative, exact.negative) << value << " to " << decimals;
    }
  }
  // The 27 listed and 8000 generated values at 19 counts of decimals make 152513 attempts. The
  // bound keeps a short way that declines nearly everything from passing unnoticed.
  EXPECT_GT(short_ways, 100000);  // the short way is the usual one
  detail::DecimalNumber unused;
  EXPECT_FALSE(detail::RoundedDecimalFromDouble(1e18, 0, unused));     // 19 digits
  EXPECT_FALSE(detail::RoundedDecimalFromDouble(1e16, 2, unused));     // 17 + 2 digits
  EXPECT_FALSE(detail::RoundedDecimalFromDouble(1e300, 0, unused));
  // The pattern texts of both ways agree, negative sections and values that round to zero included.
  EXPECT_EQ(FormatFloat("0.00", -0.004, Point()), "0.00");
  // The value rounds to zero, so neither the brackets of the second section nor a minus may
  // appear.
  EXPECT_EQ(FormatFloat("0.00;(0.00)", -0.004, Point()), "0.00");
  EXPECT_EQ(FormatFloat("#,##0.00 €", -1234567.125, German()), "-1.234.567,13 €");
  // 18 digits before the point and two after it exceed the 18 the short way keeps, so the text has
  // to come from the exact digits.
  EXPECT_EQ(FormatFloat("0.00", 1e17, Point()), "100000000000000000.00");
}

// A plain pattern (literal text, digits with at most one point, literal text) is written straight from the digits;
// the same pattern given a negative section "-<pattern>" takes the general walk over the pattern's tokens. Both write
// the same text for every value, doubles and int64 alike.
TEST(FormatFloat, PlainPatternsWriteWhatTheGeneralWalkWrites) {
  const char* const patterns[] = {"0",      "0.00",     "#,##0.00", "0.00 €", "\"EUR \"#,##0.0#", "000",
                                  "#.##",   "0.0#",     "#,##0",    "#",      "0.000000000000000000"};
  std::vector<double> doubles = {0.0, -0.0, 0.004, -0.004, 0.005, 0.125, -2.5, 99.995, 1234567.891, 1e15, 1e17, 1e20};
  std::vector<std::int64_t> integers = {0, 1, -1, 999, 1000, -1234567, INT64_MAX, INT64_MIN};
  std::srand(1618);
  for (int i = 0; i < 300; ++i) {
    const double mantissa = static_cast<double>(std::rand()) / RAND_MAX;
    doubles.push_back((i % 2 == 0 ? 1 : -1) * mantissa * std::pow(10.0, std::rand() % 24 - 8));
    // With a 31-bit RAND_MAX the shift of at most 31 stays below 2^62, so neither the shift nor
    // the change of sign overflows. The growing shift spreads the values over many lengths.
    integers.push_back((i % 2 == 0 ? 1 : -1) * (static_cast<std::int64_t>(std::rand()) << (i % 32)));
  }
  for (const char* pattern : patterns) {
    SCOPED_TRACE(pattern);
    // The second section writes the minus as literal text. For -2.5, "0.00;-0.00" therefore gives
    // "-2,50", as the plain pattern does with its automatic sign.
    const std::string general = std::string(pattern) + ";-" + pattern;
    for (const double value : doubles) {
      ASSERT_EQ(FormatFloat(pattern, value, German()), FormatFloat(general, value, German())) << value;
    }
    for (const std::int64_t value : integers) {
      ASSERT_EQ(FormatFloat(pattern, value, German()), FormatFloat(general, value, German())) << value;
    }
  }
}

// A pattern parsed once writes what FormatFloat writes with the pattern's text, for every kind of pattern.
TEST(FormatFloat, ParsedPatternWritesWhatFormatFloatWrites) {
  const char* const patterns[] = {"",       "0",         "0.00 €",         "#,##0.00",  "00-00",
                                  "0.00E+00", "0.00;(0.00);'null'", "#.##", "\"EUR \"0.0#"};
  const double doubles[] = {0.0, -0.004, 1.005, -1234567.891, 1e20, 0.000123, std::nan(""),
                            std::numeric_limits<double>::infinity()};
  const std::int64_t integers[] = {0, -7, 1234, INT64_MAX, INT64_MIN};
  for (const char* pattern : patterns) {
    SCOPED_TRACE(pattern);
    const FloatPattern parsed(pattern);
    // The checks run on the copy, so copying has to carry over all that Format and AppendTo need
    // from the parsed pattern.
    const FloatPattern copy = parsed;
    EXPECT_EQ(copy.Pattern(), pattern);
    for (const double value : doubles) EXPECT_EQ(copy.Format(value, German()), FormatFloat(pattern, value, German()));
    for (const std::int64_t value : integers) {
      EXPECT_EQ(copy.Format(value, German()), FormatFloat(pattern, value, German()));
    }
    // Appending writes the same after what the text holds.
    for (const double value : doubles) {
      // The doubles append to a very short string and the integers below to a longer one, so
      // appending is tried with different amounts already held; in both cases the earlier text
      // must stay untouched.
      std::string out = "x;";
      copy.AppendTo(out, value, German());
      EXPECT_EQ(out, "x;" + FormatFloat(pattern, value, German())) << value;
    }
    for (const std::int64_t value : integers) {
      std::string out = "a text longer than the short-text room;";
      copy.AppendTo(out, value, German());
      EXPECT_EQ(out, "a text longer than the short-text room;" + FormatFloat(pattern, value, German())) << value;
    }
  }
  // A default-constructed pattern is usable as it is and writes the general text.
  EXPECT_EQ(FloatPattern().Format(1234.5, German()), "1234,5");
  std::string out = "=";
  FloatPattern().AppendTo(out, 1234.5, German());
  EXPECT_EQ(out, "=1234,5");
}

TEST(FormatFloat, DefaultSettingsForm) {
  SetDefaultFormatSettings(FormatSettings::GermanPreset());
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1.234,50");
  EXPECT_EQ(FloatToStr(0.5), "0,5");
  FormatSettings point = Point();
  // Calls without a settings argument read the process-wide value when they run, so the same call
  // now gives the other separators.
  SetDefaultFormatSettings(point);
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1,234.50");
  // Later tests in this process would otherwise inherit the point settings.
  SetDefaultFormatSettings(FormatSettings::GermanPreset());
}

}  // namespace
}  // namespace orvelle::rtl
