/*
 * Runs tables of texts through the readers for integers, floats, dates, times and booleans, and
 * compares the value, the refusal or the error message with what is expected. The tables use the
 * Try forms, which return false on bad text; the throwing forms are checked mainly through
 * MessageOf, the Def forms for their fallback value. What a text means depends on the
 * FormatSettings, mostly the German ones with a decimal comma and dotted dates. Tests whose dates
 * lack a full year first fix the clock in June 2023 and clear it at the end.
 */
#include "platform/rtl/parse.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/format_float.h"
#include "german_settings.h"

namespace orvelle::rtl {
namespace {

using reference::German;

// Runs f and returns the text of the EConvertError it throws. An exception of any other type
// passes through and fails the calling test.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "no exception";
}

TEST(Parse, IntegersTable) {
  struct Case {
    const char* text;
    bool ok32;
    std::int32_t value32;
    bool ok64;
    std::int64_t value64;
  };
  // Hexadecimal digits fill the bit pattern of the target width: $FFFFFFFF is -1 in 32 bits but
  // 4294967295 in 64, and $100000000 no longer fits the smaller type. Decimal texts keep to the
  // signed range. Leading spaces are skipped, while a trailing space, a tab or a second sign makes
  // the text invalid.
  const Case cases[] = {
      {"42", true, 42, true, 42},
      {"  -42", true, -42, true, -42},
      {"+7", true, 7, true, 7},
      {"007", true, 7, true, 7},
      {"$FF", true, 255, true, 255},
      {"0x1f", true, 31, true, 31},
      {"0X1F", true, 31, true, 31},
      {"x10", true, 16, true, 16},
      {"X10", true, 16, true, 16},
      {"-$10", true, -16, true, -16},
      {"$FFFFFFFF", true, -1, true, 0xFFFFFFFF},
      {"$80000000", true, INT32_MIN, true, 0x80000000},
      {"$100000000", false, 0, true, 0x100000000},
      {"$FFFFFFFFFFFFFFFF", false, 0, true, -1},
      {"2147483647", true, INT32_MAX, true, INT32_MAX},
      {"-2147483648", true, INT32_MIN, true, INT32_MIN},
      {"2147483648", false, 0, true, 2147483648LL},
      {"9223372036854775807", false, 0, true, INT64_MAX},
      {"-9223372036854775808", false, 0, true, INT64_MIN},
      {"9223372036854775808", false, 0, false, 0},
      {"99999999999999999999999", false, 0, false, 0},
      {"", false, 0, false, 0},
      {"   ", false, 0, false, 0},
      {"-", false, 0, false, 0},
      {"$", false, 0, false, 0},
      {"0x", false, 0, false, 0},
      {"42 ", false, 0, false, 0},
      {"4 2", false, 0, false, 0},
      {"+-5", false, 0, false, 0},
      {"--5", false, 0, false, 0},
      {"1.0", false, 0, false, 0},
      {"1e3", false, 0, false, 0},
      {"\t5", false, 0, false, 0},
      {"$G", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    std::int32_t v32 = 0;
    std::int64_t v64 = 0;
    EXPECT_EQ(TryStrToInt(c.text, v32), c.ok32) << "'" << c.text << "'";
    if (c.ok32) {
      EXPECT_EQ(v32, c.value32) << c.text;
    }
    EXPECT_EQ(TryStrToInt64(c.text, v64), c.ok64) << "'" << c.text << "'";
    if (c.ok64) {
      EXPECT_EQ(v64, c.value64) << c.text;
    }
  }
  EXPECT_EQ(MessageOf([] { StrToInt("abc"); }), "'abc' ist kein gültiger Integerwert");
  EXPECT_EQ(MessageOf([] { StrToInt64("1,5"); }), "'1,5' ist kein gültiger Integerwert");
  EXPECT_EQ(StrToIntDef("x", 9), 9);
  EXPECT_EQ(StrToInt64Def("12", 9), 12);
}

TEST(Parse, FloatsTable) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // Too small and too large differ: 1E-400 is accepted as zero, 1E400 is refused. A thousands
  // point, as in 1.234,5, is refused too, but the digits on one side of the comma may be missing.
  const Case cases[] = {
      {"1,5", true, 1.5},        {" -1,5 ", true, -1.5},    {"+2", true, 2},          {",5", true, 0.5},
      {"5,", true, 5},           {"1,5E3", true, 1500},     {"1,5e-3", true, 0.0015}, {"2E+2", true, 200},
      {"0,1", true, 0.1},        {"-0", true, -0.0},        {"1E400", false, 0},      {"1E-400", true, 0},
      {"1.5", false, 0},         {"1.234,5", false, 0},     {"", false, 0},           {",", false, 0},
      {"E5", false, 0},          {"1E", false, 0},          {"1,5,5", false, 0},      {"abc", false, 0},
      {"1 5", false, 0},         {"0x10", false, 0},        {"INF", false, 0},        {"NAN", false, 0},
      {"0,30000000000000004", true, 0.30000000000000004},
      {"2,2250738585072011e-308", true, 2.2250738585072011e-308},
  };
  for (const Case& c : cases) {
    // A start value that no row expects, so a reader that reports success without storing a result
    // is caught.
    double v = 12345;
    EXPECT_EQ(TryStrToFloat(c.text, v, German()), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
      // -0.0 == 0.0 holds in floating point, so only the sign bit tells whether the minus of "-0"
      // was kept.
      EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text;
    }
  }
  // The largest double written out in full, and one digit more.
  const std::string max_text = "17976931348623157" + std::string(292, '0') + ",0";
  // 17 digits and 292 zeros make a number of 309 digits, 1.7976931348623157e308. One more zero
  // below makes it ten times as large and out of range.
  EXPECT_EQ(StrToFloat(max_text, German()), 1.7976931348623157e308);
  double too_big = 0;
  EXPECT_FALSE(TryStrToFloat("17976931348623157" + std::string(293, '0'), too_big, German()));
  EXPECT_FALSE(TryStrToFloat("1" + std::string(400, '0'), too_big, German()));
  FormatSettings point;
  EXPECT_EQ(StrToFloat("1234.5", point), 1234.5);
  double unused = 0;
  EXPECT_FALSE(TryStrToFloat("1234,5", unused, point));
  EXPECT_EQ(MessageOf([] { StrToFloat("1.5", German()); }), "'1.5' ist kein gültiger Gleitkommawert");
}

// Every double written by FloatToStrF with 17 digits reads back as itself; the C-library reading of the same text
// in C form is the reference.
TEST(Parse, FloatsRoundTripAgainstCReading) {
  // A fixed nonzero seed gives the same values on each run; zero would stay zero through the
  // shifts and exclusive ors below.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 2000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    double value = 0;
    // Takes the 64 generated bits as a double's bit pattern, which spreads the values over a wide
    // range of exponents and both signs.
    std::memcpy(&value, &state, sizeof value);
    if (!std::isfinite(value)) continue;
    // 17 significant digits are enough to tell any two doubles apart, so the comparison below can
    // demand exact equality.
    std::string text = FloatToStrF(value, TFloatFormat::ffExponent, 17, 0, German());
    double parsed = 0;
    ASSERT_TRUE(TryStrToFloat(text, parsed, German())) << text;
    EXPECT_EQ(parsed, value) << text;
  }
}

TEST(Parse, DatesTable) {
  // Rows without a full year depend on this date: "3.12" takes the year 2023, and the two-digit
  // years are placed around it.
  SetTestClock(EncodeDateTime(2023, 6, 15, 12, 0, 0, 0));
  struct Case {
    const char* text;
    const char* expected;  // yyyy-mm-dd, or nullptr when invalid
  };
  // The century window applies to short years only: 73 is 2023 - 50 and becomes 1973, 72 becomes
  // 2072 and 0 becomes 2000, but the four digits of 0099 mean the year 99. Days are checked
  // against the calendar, so 29.2 passes in 2024 and fails in 2023.
  const Case cases[] = {
      {"03.12.2023", "2023-12-03"},
      {"3.12.2023", "2023-12-03"},
      {" 3 . 12 . 2023 ", "2023-12-03"},
      {"03.12.2023.", "2023-12-03"},
      {"3.12", "2023-12-03"},  // day and month of the current year
      {"3.12.23", "2023-12-03"},
      {"3.12.73", "1973-12-03"},  // century window 50 in 2023: 1973..2072
      {"3.12.72", "2072-12-03"},
      {"3.12.00", "2000-12-03"},
      {"1.1.0", "2000-01-01"},
      {"1.1.0099", "0099-01-01"},
      {"29.2.2024", "2024-02-29"},
      {"29.2.2023", nullptr},
      {"32.1.2023", nullptr},
      {"1.13.2023", nullptr},
      {"3.12.", nullptr},
      {"3/12/2023", nullptr},
      {"", nullptr},
      {"3.12.2023 14:05", nullptr},
      {"03.12.20231", nullptr},
      {"abc", nullptr},
  };
  for (const Case& c : cases) {
    TDateTime v = 0;
    bool ok = TryStrToDate(c.text, v, German());
    EXPECT_EQ(ok, c.expected != nullptr) << "'" << c.text << "'";
    // A null expected must not reach the string comparison, even when a bad text was wrongly
    // accepted.
    if (ok && c.expected) {
      EXPECT_EQ(FormatDateTime("yyyy-mm-dd", v, German()), c.expected) << c.text;
    }
  }
  // Order of the short date format.
  FormatSettings us;
  us.ShortDateFormat = "M/d/yyyy";
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", StrToDate("12/3/2023", us), us), "2023-12-03");
  FormatSettings iso;
  iso.ShortDateFormat = "yyyy-MM-dd";
  iso.DateSeparator = "-";
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", StrToDate("2023-12-3", iso), iso), "2023-12-03");
  // Window 0: the current century.
  FormatSettings window = German();
  // With the window of 50 this text would give 1999.
  window.TwoDigitYearCenturyWindow = 0;
  EXPECT_EQ(FormatDateTime("yyyy", StrToDate("1.1.99", window), window), "2099");
  EXPECT_EQ(MessageOf([] { StrToDate("31.02.2023", German()); }), "'31.02.2023' ist kein gültiges Datum");
  ClearTestClock();
}

TEST(Parse, TimesTable) {
  struct Case {
    const char* text;
    const char* expected;  // hh:nn:ss.zzz, or nullptr when invalid
  };
  // The part after the comma counts milliseconds and is not a decimal fraction: ",5" is 005 and
  // ",1000" is out of range. With AM or PM the hour runs from 1 to 12, where 12 AM is midnight and
  // 12 PM noon. Minutes may be left out, but not after a colon.
  const Case cases[] = {
      {"14:05", "14:05:00.000"},     {"14:05:09", "14:05:09.000"}, {"14:05:09,5", "14:05:09.005"},
      {"14:05:09,250", "14:05:09.250"}, {"14", "14:00:00.000"},   {" 9 : 5 ", "09:05:00.000"},
      {"2:05 PM", "14:05:00.000"},   {"2:05 pm", "14:05:00.000"},  {"12:00 AM", "00:00:00.000"},
      {"12:30 PM", "12:30:00.000"},  {"AM 9:15", "09:15:00.000"},  {"13:00 PM", nullptr},
      {"0:10 AM", nullptr},          {"24:00", nullptr},           {"12:60", nullptr},
      {"12:", nullptr},              {"", nullptr},                {"12:00 XM", nullptr},
      {"12.00", nullptr},            {"12:00:00,1000", nullptr},
  };
  for (const Case& c : cases) {
    TDateTime v = 0;
    bool ok = TryStrToTime(c.text, v, German());
    EXPECT_EQ(ok, c.expected != nullptr) << "'" << c.text << "'";
    if (ok && c.expected) {
      EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", v, German()), c.expected) << c.text;
    }
  }
  EXPECT_EQ(MessageOf([] { StrToTime("25:00", German()); }), "'25:00' ist keine gültige Zeit");
}

TEST(Parse, DateTimes) {
  SetTestClock(EncodeDateTime(2023, 6, 15, 12, 0, 0, 0));
  struct Case {
    const char* text;
    const char* expected;
  };
  // A time alone leaves the date part at day zero, which prints as 1899-12-30; a date alone gets
  // midnight.
  const Case cases[] = {
      {"03.12.2023 14:05:09", "2023-12-03 14:05:09"},
      {"03.12.2023", "2023-12-03 00:00:00"},
      {"14:05", "1899-12-30 14:05:00"},
      {"12:30", "1899-12-30 12:30:00"},
      {"29.12.1899 06:00", "1899-12-29 06:00:00"},
      {"3.12 2:00 PM", "2023-12-03 14:00:00"},
      {"03.12.2023 25:00", nullptr},
      {"03.12.2023 x", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    TDateTime v = 0;
    bool ok = TryStrToDateTime(c.text, v, German());
    EXPECT_EQ(ok, c.expected != nullptr) << "'" << c.text << "'";
    if (ok && c.expected) {
      EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", v, German()), c.expected) << c.text;
    }
  }
  // Before day zero the whole part carries the sign and the fraction still counts forward from
  // midnight: one day back is -1, and 06:00 adds a quarter in magnitude, giving -1.25 rather than
  // -0.75.
  EXPECT_EQ(StrToDateTime("29.12.1899 06:00", German()), -1.25);
  // What DateTimeToStr writes, StrToDateTime reads.
  const TDateTime value = EncodeDateTime(2023, 12, 3, 14, 5, 9, 0);
  EXPECT_EQ(StrToDateTime(DateTimeToStr(value, German()), German()), value);
  EXPECT_EQ(MessageOf([] { StrToDateTime("x", German()); }), "'x' ist kein gültiges Datum und Zeit");
  ClearTestClock();
}

// Hostile texts: digits glued to a date are never its time, a year has at most four digits, and an exponent of any
// length reads as an underflow (zero) or an overflow (refused).
TEST(Parse, HostileDateAndNumberTexts) {
  SetTestClock(EncodeDateTime(2023, 6, 15, 12, 0, 0, 0));
  enum class Reader { kFloat, kDate, kDateTime };
  struct Case {
    Reader reader;
    const char* text;
    const char* expected;  // nullptr: refused; floats as std::to_chars writes them
  };
  // Leading zeros count towards the length: 0003 and 0012 pass with four digits, 002023 is refused
  // with six.
  const Case cases[] = {
      {Reader::kDateTime, "01.01.10000", nullptr},
      {Reader::kDateTime, "03.12.20231", nullptr},
      {Reader::kDateTime, "03.12.002023", nullptr},
      {Reader::kDate, "01.01.10000", nullptr},
      {Reader::kDate, "03.12.02023", nullptr},
      {Reader::kDateTime, "03.12.2023 01:00", "2023-12-03 01:00:00"},
      {Reader::kDateTime, "03.12.2023.01:00", "2023-12-03 01:00:00"},  // after the date separator
      {Reader::kDateTime, "03.12.23 1", "2023-12-03 01:00:00"},
      {Reader::kDateTime, "0003.0012.0999 1", "0999-12-03 01:00:00"},
      {Reader::kFloat, "1E-100001", "0"},
      {Reader::kFloat, "-1E-100001", "-0"},
      {Reader::kFloat, "1,5E-99999999999999999999", "0"},
      {Reader::kFloat, "0E999999", "0"},
      {Reader::kFloat, "0,000E99999999999999999999", "0"},
      {Reader::kFloat, "1E100001", nullptr},
      {Reader::kFloat, "1E999999", nullptr},
      {Reader::kFloat, "-1E99999999999999999999", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string result;
    bool ok = false;
    if (c.reader == Reader::kFloat) {
      double v = 0;
      ok = TryStrToFloat(c.text, v, German());
      char digits[32];
      // to_chars writes no terminating zero, so the string is built from the returned end pointer;
      // 32 characters hold the shortest form of any double.
      result.assign(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    } else {
      TDateTime v = 0;
      ok = c.reader == Reader::kDate ? TryStrToDate(c.text, v, German()) : TryStrToDateTime(c.text, v, German());
      result = FormatDateTime("yyyy-mm-dd hh:nn:ss", v, German());
    }
    EXPECT_EQ(ok, c.expected != nullptr);
    if (ok && c.expected != nullptr) {
      EXPECT_EQ(result, c.expected);
    }
  }
  ClearTestClock();
}

TEST(Parse, Booleans) {
  struct Case {
    const char* text;
    bool ok;
    bool value;
  };
  // Besides True and False, whatever their case, a number is accepted: zero is false, other values
  // are true. The German word is refused even under German settings.
  const Case cases[] = {
      {"True", true, true}, {"true", true, true},   {"FALSE", true, false}, {"0", true, false},
      {"-1", true, true},   {"2", true, true},      {" True ", true, true}, {"0,0", true, false},
      {"", false, false},   {"Wahr", false, false}, {"yes", false, false},
  };
  // TryStrToBool gets no settings below and falls back to these defaults; "0,0" is a number only
  // with the decimal comma.
  SetDefaultFormatSettings(FormatSettings::GermanPreset());
  for (const Case& c : cases) {
    bool v = !c.value;
    EXPECT_EQ(TryStrToBool(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_EQ(BoolToStr(true), "-1");
  EXPECT_EQ(BoolToStr(false), "0");
  EXPECT_EQ(BoolToStr(true, true), "True");
  EXPECT_EQ(BoolToStr(false, true), "False");
  EXPECT_EQ(MessageOf([] { StrToBool("ja"); }), "'ja' ist kein gültiger Boolescher Wert");
  EXPECT_TRUE(StrToBoolDef("ja", true));
  FormatSettings point;
  // Zero in the point form is a valid false; the German settings refuse the same text, as the
  // point is not their decimal separator.
  EXPECT_FALSE(StrToBool("0.0", point));
  EXPECT_THROW(StrToBool("0.0", German()), EConvertError);
  EXPECT_EQ(StrToFloatDef("1.5", 7, German()), 7);
  EXPECT_EQ(StrToFloatDef("1.5", 7, point), 1.5);
}

}  // namespace
}  // namespace orvelle::rtl
