/*
 * Checks the conversion of dates, times, booleans, floats and currency to a fixed text form and
 * back. Tables pair inputs with results, and a kind number in each row selects which reader is
 * called. Readers reject bad text by throwing rtl::EConvertError, whose message quotes the whole
 * input. The number tests run twice, under two different default format settings that the fixture
 * installs and afterwards restores.
 */
#include "db/lib/text/neutral_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/format_settings.h"

namespace orvelle::db {
namespace {

using rtl::EncodeDate;
using rtl::EncodeDateTime;
using rtl::EncodeTime;

TEST(NeutralText, WritesDatesAndTimes) {
  struct Case { std::string actual, expected; };
  // The flag selects the 24-hour form. Seconds appear only when seconds or milliseconds are
  // nonzero. Milliseconds follow the point as a plain integer, not as a decimal fraction: 5 ms
  // gives ".5" and 250 ms gives ".250". In the 12-hour form, hours 0 and 12 are both written as
  // 12, and only AM or PM tells them apart.
  const Case cases[] = {
      {DateToAnsiString(EncodeDate(99, 3, 7)), "0099-03-07"},
      {DateToAnsiString(EncodeDate(2023, 12, 31)), "2023-12-31"},
      {DateToAnsiString(EncodeDate(1, 1, 1)), "0001-01-01"},
      {TimeToAnsiString(true, EncodeTime(9, 5, 0, 0)), "09:05"},
      {TimeToAnsiString(true, EncodeTime(9, 5, 7, 0)), "09:05:07"},
      {TimeToAnsiString(true, EncodeTime(9, 5, 7, 5)), "09:05:07.5"},
      {TimeToAnsiString(true, EncodeTime(9, 5, 7, 250)), "09:05:07.250"},
      {TimeToAnsiString(true, EncodeTime(9, 5, 0, 5)), "09:05:00.5"},
      {TimeToAnsiString(false, EncodeTime(0, 0, 0, 0)), "12:00 AM"},
      {TimeToAnsiString(false, EncodeTime(12, 0, 0, 0)), "12:00 PM"},
      {TimeToAnsiString(false, EncodeTime(12, 30, 0, 0)), "12:30 PM"},
      {TimeToAnsiString(false, EncodeTime(13, 5, 7, 0)), "01:05:07 PM"},
      {TimeToAnsiString(false, EncodeTime(23, 59, 59, 999)), "11:59:59.999 PM"},
      {DateTimeToAnsiString(true, EncodeDateTime(2023, 12, 31, 23, 5, 9, 17)), "2023-12-31 23:05:09.17"},
      {DateTimeToAnsiString(false, EncodeDateTime(2023, 12, 31, 0, 30, 0, 0)), "2023-12-31 12:30 AM"},
      {DateTimeToAnsiString(true, EncodeDateTime(1850, 6, 1, 6, 0, 0, 0)), "1850-06-01 06:00"},
      {BooleanToAnsiString(true), "True"},
      {BooleanToAnsiString(false), "False"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
}

TEST(NeutralText, ReadsDatesAndTimes) {
  struct Case { std::string text; int kind; rtl::TDateTime expected; };  // kind 0 date, 1 time, 2 date-time
  // Digits after the point are a millisecond count, so ".5" reads as 5 ms and ".500" as 500 ms,
  // matching the writer. PM adds 12 to hours below 12 (1:15 becomes 13:15, 0:15 becomes 12:15) and
  // leaves 12 alone, while AM turns 12 into 0. The marker may also stand before the time. The
  // date-time reader accepts a date alone or a time alone.
  const Case cases[] = {
      {"2024-02-29", 0, EncodeDate(2024, 2, 29)},
      {"2023-1-5", 0, EncodeDate(2023, 1, 5)},
      {"0001-01-01", 0, EncodeDate(1, 1, 1)},
      {"9999-12-31", 0, EncodeDate(9999, 12, 31)},
      {" 2023-01-05", 0, EncodeDate(2023, 1, 5)},  // Leading blanks of a number are skipped.
      {"10:30", 1, EncodeTime(10, 30, 0, 0)},
      {"09:05:00.5", 1, EncodeTime(9, 5, 0, 5)},
      {"09:05:00.500", 1, EncodeTime(9, 5, 0, 500)},
      {"10:30:15.250 pm", 1, EncodeTime(22, 30, 15, 250)},
      {"12:15 AM", 1, EncodeTime(0, 15, 0, 0)},
      {"12:15 PM", 1, EncodeTime(12, 15, 0, 0)},
      {"1:15 PM", 1, EncodeTime(13, 15, 0, 0)},
      {"0:15 PM", 1, EncodeTime(12, 15, 0, 0)},
      {"AM 7:00", 1, EncodeTime(7, 0, 0, 0)},
      {"2023-12-31", 2, EncodeDate(2023, 12, 31)},
      {"10:30", 2, EncodeTime(10, 30, 0, 0)},
      {"2023-12-31 10:30 PM", 2, EncodeDateTime(2023, 12, 31, 22, 30, 0, 0)},
      {"2023-12-31 23:05:09.17", 2, EncodeDateTime(2023, 12, 31, 23, 5, 9, 17)},
      {"1850-06-01 06:00", 2, EncodeDateTime(1850, 6, 1, 6, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    const rtl::TDateTime v = c.kind == 0   ? AnsiStringToDate(c.text)
                             : c.kind == 1 ? AnsiStringToTime(c.text)
                                           : AnsiStringToDateTime(c.text);
    EXPECT_DOUBLE_EQ(v, c.expected) << c.text;
  }
  // Written texts read back.
  for (rtl::TDateTime v : {EncodeDateTime(2023, 12, 31, 23, 5, 9, 17), EncodeDateTime(99, 3, 7, 0, 0, 0, 1),
                           EncodeDateTime(1850, 6, 1, 12, 0, 0, 0)}) {
    // The value with 1 ms after midnight is written as "0099-03-07 00:00:00.1", or with
    // "12:00:00.1 AM", so the round trip fails if ".1" is read as 100 ms or 12 AM as noon.
    EXPECT_DOUBLE_EQ(AnsiStringToDateTime(DateTimeToAnsiString(true, v)), v);
    EXPECT_DOUBLE_EQ(AnsiStringToDateTime(DateTimeToAnsiString(false, v)), v);
  }
}

TEST(NeutralText, RejectsWithTheEngineMessages) {
  struct Case { std::string text; int kind; std::string message; };  // kind 0 date, 1 time, 2 date-time, 3 boolean
  // These rows sit just outside the accepted ranges: years run from 1 to 9999, milliseconds end at
  // 999, and an hour with PM may not exceed 12. A time needs its minutes, and a trailing blank is
  // refused although a leading one is skipped. When only the time part is wrong, as in "2023-12-31
  // 25:00", the message still quotes the full text and speaks of a date and time.
  const Case cases[] = {
      {"2023-02-29", 0, "'2023-02-29' is not a valid date"},
      {"2023/01/05", 0, "'2023/01/05' is not a valid date"},
      {"2023-13-01", 0, "'2023-13-01' is not a valid date"},
      {"0-01-01", 0, "'0-01-01' is not a valid date"},
      {"10000-01-01", 0, "'10000-01-01' is not a valid date"},
      {"2023-01-05 ", 0, "'2023-01-05 ' is not a valid date"},
      {"10", 1, "'10' is not a valid time"},
      {"24:00", 1, "'24:00' is not a valid time"},
      {"10:60", 1, "'10:60' is not a valid time"},
      {"13:15 PM", 1, "'13:15 PM' is not a valid time"},
      {"10:30:00.1000", 1, "'10:30:00.1000' is not a valid time"},
      {"2023-12-31 25:00", 2, "'2023-12-31 25:00' is not a valid date and time"},
      {"31.12.2023", 2, "'31.12.2023' is not a valid date and time"},
      {" TRUE", 3, "' TRUE' is not a valid boolean"},
      {"yes", 3, "'yes' is not a valid boolean"},
  };
  for (const Case& c : cases) {
    try {
      if (c.kind == 0) AnsiStringToDate(c.text);
      if (c.kind == 1) AnsiStringToTime(c.text);
      if (c.kind == 2) AnsiStringToDateTime(c.text);
      if (c.kind == 3) AnsiStringToBoolean(c.text);
      // Reached only when the selected reader returned normally, so a silently accepted text fails
      // the test.
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_EQ(AnsiStringToBoolean("tRuE"), 1);
  EXPECT_EQ(AnsiStringToBoolean("FALSE"), 0);
}

// The parameter picks the settings: true installs the German preset, false the default-constructed
// ones.
class NeutralNumbers : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Save before replacing: TearDown puts this copy back, and without it later tests would run
    // under the last settings installed here.
    saved_ = rtl::DefaultFormatSettings();
    rtl::SetDefaultFormatSettings(GetParam() ? rtl::FormatSettings::GermanPreset() : rtl::FormatSettings());
  }
  void TearDown() override { rtl::SetDefaultFormatSettings(saved_); }
  rtl::FormatSettings saved_;
};

TEST_P(NeutralNumbers, UsePointWhateverTheUserSettings) {
  EXPECT_EQ(FloatToAnsiString(1234.5), "1234.5");
  EXPECT_EQ(FloatToAnsiString(-0.1), "-0.1");
  EXPECT_EQ(FloatToAnsiString(1e20), "1E20");
  EXPECT_EQ(FloatToAnsiString(1.5e-5), "1.5E-5");
  // Must hold under the German preset too, where a point taken as thousands separator would give
  // 12345.
  EXPECT_DOUBLE_EQ(AnsiStringToFloat("1234.5"), 1234.5);
  EXPECT_DOUBLE_EQ(AnsiStringToFloat(FloatToAnsiString(0.1)), 0.1);
  // Units are ten-thousandths: 123400 / 10000 is 12.34, and trailing zeros are dropped.
  EXPECT_EQ(CurrencyToAnsiString(rtl::Currency::FromUnits(123400)), "12.34");
  EXPECT_EQ(CurrencyToAnsiString(rtl::Currency::FromUnits(-5000)), "-0.5");
  EXPECT_EQ(AnsiStringToCurrency("12.34").Units, 123400);
  EXPECT_THROW(AnsiStringToFloat("abc"), rtl::EConvertError);
  EXPECT_THROW(AnsiStringToCurrency("1.2.3"), rtl::EConvertError);
  // Under a "," locale both separators read.
  if (GetParam()) {
    EXPECT_DOUBLE_EQ(AnsiStringToFloat("1,5"), 1.5);
  }
}

INSTANTIATE_TEST_SUITE_P(EnglishAndGerman, NeutralNumbers, ::testing::Bool());

}  // namespace
}  // namespace orvelle::db
