/*
 * Checks the packed decimal record and its conversions to and from currency amounts, texts,
 * doubles and 64-bit integers. The first three tests take their inputs and expected results from
 * the rows that Rows picks by their first field; the later ones carry their own values. In the two
 * currency conversions a row may hold "overflow" in place of a result, and then the conversion has
 * to fail. The last two tests build records that break the limits, first as raw bytes and then by
 * setting the fields, to show that both ways in are guarded.
 */
#include "platform/rtl/bcd.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "reference_data.h"

namespace orvelle::rtl {
namespace {

// The rows of data/bcd_cases.csv (written by data/bcd_cases.py with Python's decimal module), split at ";".
std::vector<std::vector<std::string>> Rows(const std::string& kind) {
  // A file that cannot be opened raises nothing here: the first getline fails and the result is
  // empty.
  std::ifstream in(reference::DataPath("bcd_cases.csv"));
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Cuts at each ";" and keeps empty fields: "a;;b" gives "a", "" and "b".
    for (std::size_t p; (p = line.find(';', start)) != std::string::npos; start = p + 1) {
      fields.push_back(line.substr(start, p - start));
    }
    // The rest after the last ";" is added even when it is empty, so fields[0] exists for a blank
    // line too.
    fields.push_back(line.substr(start));
    if (fields[0] == kind) rows.push_back(std::move(fields));
  }
  return rows;
}

// Two upper-case digits per byte, high nibble first, so a packed byte 0x12 reads as its decimal
// digits "12".
std::string Hex(const Bcd& bcd) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (std::uint8_t b : bcd.ToBytes()) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// Text that does not start with a number, or is out of range, gives 0, since from_chars then
// leaves the value alone.
std::int64_t ToInt64(const std::string& s) {
  std::int64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

FormatSettings Point() { return FormatSettings(); }  // decimal separator "."

TEST(Bcd, CurrencyToBcdMatchesPythonDecimal) {
  const auto rows = Rows("to_bcd");
  // Without a lower bound, a missing data file would let the loop run zero times and the test
  // pass.
  ASSERT_GE(rows.size(), 20u);
  for (const auto& r : rows) {
    const Currency value = Currency::FromUnits(ToInt64(r[1]));
    const int precision = std::stoi(r[2]);
    const int places = std::stoi(r[3]);
    // The expected field holds either the word "overflow" or the whole record in hexadecimal, so
    // unused digits and the sign byte are compared as well.
    if (r[4] == "overflow") {
      EXPECT_THROW(CurrencyToBcd(value, precision, places), EOverflowError) << r[1] << " " << r[2] << " " << r[3];
      continue;
    }
    const Bcd bcd = CurrencyToBcd(value, precision, places);
    EXPECT_EQ(Hex(bcd), r[4]) << r[1] << " " << r[2] << " " << r[3];
    // The bytes read back as the same record.
    const auto bytes = bcd.ToBytes();
    EXPECT_EQ(Bcd::FromBytes(bytes.data()), bcd);
  }
}

TEST(Bcd, BcdToCurrencyIsExactAndRoundsHalfAwayFromZero) {
  const auto rows = Rows("to_currency");
  ASSERT_GE(rows.size(), 10u);
  for (const auto& r : rows) {
    const Bcd bcd = StrToBcd(r[1], Point());
    Currency value;
    // Both forms share one limit: the Try form answers false where the other raises.
    if (r[2] == "overflow") {
      EXPECT_FALSE(TryBcdToCurrency(bcd, value)) << r[1];
      EXPECT_THROW(BcdToCurrency(bcd), EOverflowError) << r[1];
      continue;
    }
    EXPECT_EQ(BcdToCurrency(bcd).Units, ToInt64(r[2])) << r[1];
  }
}

TEST(Bcd, TextsAndComparisonsMatchPythonDecimal) {
  for (const auto& r : Rows("to_str")) EXPECT_EQ(BcdToStr(StrToBcd(r[1], Point()), Point()), r[2]) << r[1];
  for (const auto& r : Rows("compare")) {
    EXPECT_EQ(BcdCompare(StrToBcd(r[1], Point()), StrToBcd(r[2], Point())), std::stoi(r[3])) << r[1] << " " << r[2];
    // Swapping the operands must turn the sign around; equal values give 0 both ways.
    EXPECT_EQ(BcdCompare(StrToBcd(r[2], Point()), StrToBcd(r[1], Point())), -std::stoi(r[3]));
  }
  for (const auto& r : Rows("from_double")) {
    double x = 0;
    // from_chars reads "." whatever the C locale is, so the input is the same on each machine.
    std::from_chars(r[1].data(), r[1].data() + r[1].size(), x);
    const Bcd bcd = DoubleToBcd(x);
    EXPECT_EQ(BcdToStr(bcd, Point()), r[2]) << r[1];
    // Compared without a tolerance: the decimal digits have to be enough to give back the
    // identical double.
    EXPECT_EQ(BcdToDouble(bcd), x) << r[1];
  }
}

TEST(Bcd, TheNineteenDigitCurrencyLimitsSurviveARoundTrip) {
  // One unit is 0.0001, so the last two values are the smallest amounts on either side of zero.
  for (const Currency c : {Currency::Max(), Currency::Min(), Currency::FromUnits(1), Currency::FromUnits(-1)}) {
    EXPECT_EQ(BcdToCurrency(CurrencyToBcd(c)), c);
    // 19 digits with 4 places leave 15 before the separator, exactly what the largest amount
    // needs.
    EXPECT_EQ(BcdToCurrency(CurrencyToBcd(c, 19, 4)), c);
  }
  EXPECT_EQ(BcdToStr(CurrencyToBcd(Currency::Max()), Point()), "922337203685477.5807");
}

TEST(Bcd, TextFormsFollowTheDecimalSeparator) {
  const FormatSettings german = FormatSettings::GermanPreset();
  const Bcd bcd = StrToBcd("-1234,50", german);
  EXPECT_EQ(BcdToStr(bcd, german), "-1234,5");
  EXPECT_EQ(BcdToStr(bcd, Point()), "-1234.5");
  EXPECT_EQ(BcdToCurrency(StrToBcd(" 2.5 ", german)).Units, 25000);  // "." is accepted as well
  // The trailing zero of "-1234,50" is dropped: the digits 12345 remain, one of them a decimal
  // place.
  EXPECT_EQ(bcd.precision, 5);
  EXPECT_EQ(bcd.Places(), 1);
  EXPECT_TRUE(bcd.IsNegative());
  // Covers missing digits, a repeated separator or sign, letters, an exponent, and 65 digits where
  // the record holds 64.
  const std::string bads[] = {"", "-", "1,2,3", "1.2.3", "abc", "1e5", "--1", std::string(65, '9')};
  for (const std::string& bad : bads) {
    Bcd out;
    EXPECT_FALSE(TryStrToBcd(bad, out, german)) << bad;
  }
  try {
    StrToBcd("x1", german);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x1' is not a valid BCD value");
  }
}

TEST(Bcd, NormalizeAndIntegers) {
  const Bcd value = StrToBcd("12.345", Point());
  // Two places cut 12.345 in the middle, and the half goes away from zero, to 12.35.
  EXPECT_EQ(BcdToStr(NormalizeBcd(value, 10, 2), Point()), "12.35");
  EXPECT_EQ(NormalizeBcd(value, 10, 2).precision, 10);
  // Six places would store 12.345000, but the text leaves out the trailing zeros.
  EXPECT_EQ(BcdToStr(NormalizeBcd(value, 8, 6), Point()), "12.345");
  // Three digits with two places leave one before the separator, and 12 needs two.
  EXPECT_THROW(NormalizeBcd(value, 3, 2), EOverflowError);
  // The magnitude of INT64_MIN does not fit a positive int64, so a plain negation on the way would
  // overflow.
  EXPECT_EQ(BcdToStr(Int64ToBcd(INT64_MIN), Point()), "-9223372036854775808");
  EXPECT_EQ(BcdCompare(Int64ToBcd(7), StrToBcd("7.000", Point())), 0);
}

TEST(Bcd, MalformedRecordsAreRejected) {
  std::array<std::uint8_t, Bcd::kSize> bytes{};
  const struct {
    std::uint8_t precision;
    std::uint8_t sign_places;
    std::uint8_t first_digits;
  } cases[] = {
      {65, 0, 0x12},  // more digits than the record holds
      {4, 5, 0x12},   // places beyond the precision
      {2, 0, 0x1A},   // a nibble above 9
  };
  // The remaining digit bytes stay zero, which are valid digits, so a refusal comes from the field
  // under test.
  for (const auto& c : cases) {
    bytes[0] = c.precision;
    bytes[1] = c.sign_places;
    bytes[2] = c.first_digits;
    EXPECT_THROW(Bcd::FromBytes(bytes.data()), EConvertError);
  }
  bytes[0] = 2;
  // The top bit is the sign and the low bits count the places: 0x81 with the digits 1 and 5 reads
  // as -1.5.
  bytes[1] = 0x81;
  bytes[2] = 0x15;
  bytes[3] = 0xFF;  // beyond the precision: not read
  EXPECT_EQ(BcdToStr(Bcd::FromBytes(bytes.data()), Point()), "-1.5");
  EXPECT_THROW(DoubleToBcd(1.0 / 0.0), EOverflowError);
}

// Records built by hand are checked by every operation before it reads a digit.
TEST(Bcd, HandBuiltRecordsBeyondTheLimitsAreRefused) {
  const struct {
    const char* name;
    std::uint8_t precision;
    std::uint8_t sign_places;
  } cases[] = {
      {"one digit more than the record holds", 65, 0},
      {"the largest precision byte", 255, 2},
      {"places beyond the precision", 4, 5},
      {"the largest places with no digits", 0, 0x3F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bcd bcd;
    bcd.precision = c.precision;
    bcd.sign_special_places = c.sign_places;
    // Fills in valid digits, so that the precision or the places must cause the error.
    bcd.fraction.fill(0x11);
    Currency currency;
    EXPECT_THROW(BcdToStr(bcd, Point()), EConvertError);
    EXPECT_THROW(BcdToCurrency(bcd), EConvertError);
    // The Try form answers false for an amount out of range, but a malformed record still raises.
    EXPECT_THROW(TryBcdToCurrency(bcd, currency), EConvertError);
    EXPECT_THROW(BcdToDouble(bcd), EConvertError);
    EXPECT_THROW(NormalizeBcd(bcd, 10, 2), EConvertError);
    EXPECT_THROW(BcdCompare(bcd, Int64ToBcd(1)), EConvertError);
  }
  Bcd bcd;
  // Digits count from 0, so kMaxPrecision itself is the first index past the end.
  EXPECT_THROW(bcd.SetDigit(Bcd::kMaxPrecision, 1), EConvertError);
  EXPECT_THROW(static_cast<void>(bcd.Digit(-1)), EConvertError);
  bcd.precision = 64;
  bcd.fraction.fill(0x99);
  EXPECT_EQ(BcdToStr(bcd, Point()), std::string(64, '9'));  // the full record is still read
}

}  // namespace
}  // namespace orvelle::rtl
