/*
 * Checks the conversions between numbers and text, the tests of whether a text is a valid literal
 * of a type, the scaled-integer conversion, and the bit-mask and minimum/maximum helpers. The
 * cases sit mostly at the edges of each type's range, where a wrong width or sign would show. The
 * locale checks change the default format settings shared by the program and put them back
 * afterwards.
 */
#include "db/lib/keys/numeric_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace orvelle::db {
namespace {

TEST(NumericConversion, IntegerTexts) {
  // Written as a subtraction because 2147483648 does not fit an int and so cannot simply be
  // negated.
  EXPECT_EQ(IntToAnsiStr(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(IntToAnsiStr(0), "0");
  EXPECT_EQ(Int64ToAnsiStr(INT64_MAX), "9223372036854775807");
  // A leading space and a $ prefix for hexadecimal are accepted, but a trailing space or an empty
  // text raises.
  EXPECT_EQ(AnsiStrToInt(" 42"), 42);
  EXPECT_EQ(AnsiStrToInt("$FF"), 255);
  EXPECT_THROW(AnsiStrToInt("42 "), rtl::EConvertError);
  EXPECT_THROW(AnsiStrToInt(""), rtl::EConvertError);
  EXPECT_EQ(NegateInteger(5), -5);
  // The positive counterpart of INT32_MIN does not fit 32 bits, so the value comes back unchanged.
  EXPECT_EQ(NegateInteger(INT32_MIN), INT32_MIN);
  // After the largest integer the sequence starts again at 1, not at 0 or a negative number.
  EXPECT_EQ(NextSequenceNumber(2147483647), 1);
  EXPECT_EQ(NextSequenceNumber(-5), -4);
  EXPECT_EQ(NextSequenceNumber(0), 1);
}

TEST(NumericConversion, LiteralChecks) {
  struct Case { bool (*check)(std::string_view); std::string text; bool expected; };
  const Case cases[] = {
      {IsWordText, "-1", false},          {IsWordText, "65536", false},       {IsWordText, "65535", true},
      {IsWordText, "0", true},            {IsSmallIntText, "-32768", true},   {IsSmallIntText, "32768", false},
      {IsSmallIntText, "32767", true},    {IsIntegerText, "2147483648", false}, {IsIntegerText, "-2147483648", true},
      {IsLargeIntText, "2147483648", true}, {IsLargeIntText, "9223372036854775808", false},
      {IsIntegerText, "12a", false},      {IsIntegerText, "", false},
      {IsBooleanText, "true", true},      {IsBooleanText, " true", false},    {IsBooleanText, "1", false},
      {IsFloatText, "1.5", true},         {IsFloatText, "1.5x", false},       {IsFloatText, "-1E5", true},
      {IsCurrencyText, "12.3456", true},  {IsCurrencyText, "abc", false},
      {IsAnsiDateText, "2024-02-29", true}, {IsAnsiDateText, "2023-02-29", false},
      {IsAnsiTimeText, "23:59:59.999", true}, {IsAnsiTimeText, "24:00", false},
      {IsAnsiDateTimeText, "2023-12-31 10:30 PM", true}, {IsAnsiDateTimeText, "2023-12-31 10", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.check(c.text), c.expected) << c.text;

  // Only EXPECT checks stand between the change and the restore: a failing ASSERT would leave the
  // function early and later tests would run with German settings.
  const rtl::FormatSettings saved = rtl::DefaultFormatSettings();
  rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset());
  EXPECT_TRUE(IsLocaleDateText("31.12.2023"));
  EXPECT_FALSE(IsLocaleDateText("2023-12-31x"));
  EXPECT_TRUE(IsLocaleTimeText("23:15"));
  EXPECT_FALSE(IsLocaleTimeText("25:15"));
  EXPECT_TRUE(IsLocaleDateTimeText("31.12.2023 23:15"));
  EXPECT_EQ(FloatToLocaleAnsiStr(1.5), "1,5");
  EXPECT_EQ(ScaledIntegerToCurrency(1502).Units, 15000);  // Built with the user's "," and read back.
  rtl::SetDefaultFormatSettings(saved);
}

TEST(NumericConversion, ScaledIntegers) {
  struct Case { int64_t value; int64_t units; };
  // The last decimal digit gives the number of places for the digits before it. 1502 is 150 with 2
  // places, 1.50 or 15000 units; 12345 is 1234 with 5 places, 0.01234, cut to 0.0123.
  const Case cases[] = {
      {1502, 15000},   {-1502, -15000}, {12345, 123},  // 0.0123 keeps four places.
      {10, 10000},     {7, 0},          {0, 0},       {-3, 0},
      {99999999999990, 99999999999990000},  // 9,999,999,999,999 without decimals.
  };
  for (const Case& c : cases) EXPECT_EQ(ScaledIntegerToCurrency(c.value).Units, c.units) << c.value;
}

TEST(NumericConversion, MasksAndMinMax) {
  uint32_t mask = 0;
  SetBitInMask(mask, 3, true);
  SetBitInMask(mask, 35, true);  // Bit 3 again (modulo 32).
  SetBitInMask(mask, 31, true);
  EXPECT_EQ(mask, 0x80000008u);
  EXPECT_TRUE(IsBitInMask(mask, 3));
  // 67 is 2 * 32 + 3, so reading wraps the bit number just as setting does.
  EXPECT_TRUE(IsBitInMask(mask, 67));
  EXPECT_FALSE(IsBitInMask(mask, 4));
  SetBitInMask(mask, 3, false);
  EXPECT_EQ(mask, 0x80000000u);

  EXPECT_EQ(MaxInteger(-1, 1), 1);
  EXPECT_EQ(MinLargeInt(INT64_MIN, 0), INT64_MIN);
  EXPECT_EQ(MaxSmallInt(-3, -4), -3);
  // Read as signed 16 bits, 65535 would be -1 and win the minimum; the byte case below guards the
  // same way, as 200 would be -56.
  EXPECT_EQ(MinWord(65535, 0), 0);
  EXPECT_EQ(MaxByte(200, 100), 200);
  EXPECT_EQ(MinCurrency(rtl::Currency::FromUnits(-1), rtl::Currency::FromUnits(1)).Units, -1);
  EXPECT_EQ(MaxCurrency(rtl::Currency::FromUnits(-1), rtl::Currency::FromUnits(1)).Units, 1);
  EXPECT_EQ(MaxFloat(1.5, -2.0), 1.5);
  EXPECT_EQ(MinFloat(1.5, -2.0), -2.0);
}

}  // namespace
}  // namespace orvelle::db
