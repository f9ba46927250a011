/*
 * Checks calendar and clock arithmetic on TDateTime, a floating-point day count whose zero is
 * 1899-12-30 and whose fraction is the time of day. The tests convert between this value, calendar
 * fields, day numbers that count 0001-01-01 as 1, and time stamps in milliseconds. Ordinary dates
 * are compared with a CSV file, while limits, leap years and negative values have tables and cases
 * of their own. The last test replaces the clock behind Now and clears it again before it ends.
 */
#include "platform/rtl/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_datetime.h"
#include "reference_data.h"

namespace orvelle::rtl {
namespace {

using reference::DataPath;
using reference::SplitFields;

// Day numbers, ISO weeks, weekdays and days of the year against Python's datetime (data/date_time_calendar.py).
TEST(DateTime, CalendarMatchesPythonDatetime) {
  std::ifstream in(DataPath("date_time_calendar.csv"));
  ASSERT_TRUE(in) << DataPath("date_time_calendar.csv");
  std::string line;
  std::getline(in, line);  // header
  int rows = 0;
  while (std::getline(in, line)) {
    // Columns: year, month, day, day number, ISO year, ISO week, ISO weekday, day of the year,
    // formatted date.
    auto f = SplitFields(line, ',');
    ASSERT_EQ(f.size(), 9u) << line;
    const int y = std::stoi(f[0]), m = std::stoi(f[1]), d = std::stoi(f[2]);
    const std::int32_t ordinal = std::stoi(f[3]);
    SCOPED_TRACE(line);
    TDateTime value = EncodeDate(y, m, d);
    EXPECT_EQ(DateToDayNumber(value), ordinal);
    EXPECT_EQ(YmdToDayNumber(y, m, d), ordinal);
    int yy = 0, mm = 0, dd = 0;
    DayNumberToYmd(ordinal, yy, mm, dd);
    // Packs the three fields into one number, so a single check covers them: 2023-12-03 becomes
    // 20231203.
    EXPECT_EQ(yy * 10000 + mm * 100 + dd, y * 10000 + m * 100 + d);
    DecodeDate(DayNumberToDate(ordinal), yy, mm, dd);
    EXPECT_EQ(yy * 10000 + mm * 100 + dd, y * 10000 + m * 100 + d);
    int iso_year = 0;
    // Also fills iso_year, so it has to run before the next check. The ISO year can differ from
    // the calendar year: 2024-12-30 lies in week 1 of 2025.
    EXPECT_EQ(WeekOfTheYear(value, iso_year), std::stoi(f[5]));
    EXPECT_EQ(iso_year, std::stoi(f[4]));
    EXPECT_EQ(DayOfTheWeek(value), std::stoi(f[6]));
    // Turns the ISO numbering, Monday 1 to Sunday 7, into Sunday 1 to Saturday 7: 7 % 7 + 1 = 1
    // and 6 % 7 + 1 = 7.
    EXPECT_EQ(DayOfWeek(value), std::stoi(f[6]) % 7 + 1);  // Sunday = 1
    EXPECT_EQ(DayOfTheYear(value), std::stoi(f[7]));
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd", value), f[8]);
    ++rows;
  }
  // Without a lower limit, a file cut short after its header would pass with nothing compared.
  EXPECT_GE(rows, 600);
}

TEST(DateTime, BufferFormsOfThePlatform) {
  EXPECT_EQ(DateToDayNumber(0.0), 693594);
  EXPECT_EQ(DateToDayNumber(EncodeDate(1, 1, 1)), 1);
  EXPECT_EQ(DateToDayNumber(EncodeDate(9999, 12, 31)), 3652059);
  // Day number 693594 times the 86400000 milliseconds of a day.
  EXPECT_EQ(DateTimeToTimeStamp(0.0), 59926521600000.0);
  const TDateTime value = EncodeDateTime(2023, 12, 31, 23, 5, 9, 17);
  const double stamp = DateTimeToTimeStamp(value);
  // 23:05:09.017 is 83109 seconds and 17 milliseconds after midnight.
  EXPECT_EQ(stamp, 738885.0 * 86400000.0 + 83109017.0);
  EXPECT_EQ(TimeStampToDateTime(stamp), value);
  std::int32_t day = 0;
  std::int32_t ms = 0;
  SplitTimeStamp(stamp, day, ms);
  EXPECT_EQ(day, 738885);  // date(2023, 12, 31).toordinal()
  EXPECT_EQ(ms, 83109017);
  // The day part is ignored; only the time of day counts.
  EXPECT_EQ(TimeToMilliseconds(value), 83109017);
  EXPECT_EQ(TimeToMilliseconds(MillisecondsToTime(83109017)), 83109017);
  EXPECT_EQ(DayNumberToDate(693594), 0.0);
  // A time stamp without a valid day is refused by the checked form.
  EXPECT_EQ(CheckedTimeStampToDateTime(stamp), value);
  try {
    ValidateTimeStamp(0);
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'0.0' ist kein gültiger Zeitstempel");
  }
  EXPECT_THROW(CheckedTimeStampToDateTime(-5000.0), EConvertError);
  EXPECT_THROW(ValidateTimeStamp(std::numeric_limits<double>::quiet_NaN()), EConvertError);
  // The smallest stamp accepted: day number 1 at midnight. Zero and -5000 above fall before it.
  EXPECT_NO_THROW(ValidateTimeStamp(86400000.0));  // 0001-01-01
}

TEST(DateTime, EncodeDecodeTable) {
  struct Case {
    int y, m, d, h, n, s, z;
    bool valid;
  };
  // Each invalid row breaks a single field, so a failure points to one check. 1900 is no leap year
  // because it divides by 100 but not by 400, while 2000 is one. The year has to lie between 1 and
  // 9999.
  const Case cases[] = {
      {2023, 12, 3, 14, 5, 9, 7, true},   {2024, 2, 29, 0, 0, 0, 0, true},   {2023, 2, 29, 0, 0, 0, 0, false},
      {1900, 2, 29, 0, 0, 0, 0, false},   {2000, 2, 29, 23, 59, 59, 999, true}, {1, 1, 1, 0, 0, 0, 0, true},
      {0, 12, 31, 0, 0, 0, 0, false},     {10000, 1, 1, 0, 0, 0, 0, false},  {2023, 13, 1, 0, 0, 0, 0, false},
      {2023, 0, 1, 0, 0, 0, 0, false},    {2023, 4, 31, 0, 0, 0, 0, false},  {2023, 1, 1, 24, 0, 0, 0, false},
      {2023, 1, 1, 0, 60, 0, 0, false},   {2023, 1, 1, 0, 0, 60, 0, false},  {2023, 1, 1, 0, 0, 0, 1000, false},
      {1899, 12, 29, 6, 0, 0, 0, true},   {1, 1, 1, 12, 0, 0, 0, true},      {9999, 12, 31, 23, 59, 59, 999, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d << " " << c.h << ":" << c.n << ":" << c.s);
    TDateTime value = 0;
    ASSERT_EQ(TryEncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.z, value), c.valid);
    if (!c.valid) {
      // The throwing form has to refuse the same rows as the Try form.
      EXPECT_THROW(EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.z), EConvertError);
      continue;
    }
    int y, m, d, h, n, s, z;
    DecodeDateTime(value, y, m, d, h, n, s, z);
    EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, z}), (std::vector<int>{c.y, c.m, c.d, c.h, c.n, c.s, c.z}));
  }
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  try {
    EncodeTime(25, 0, 0, 0);
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Ungültiges Argument für Zeitkodierung");
  }
}

TEST(DateTime, NegativeValuesKeepThePlatformsMirroredTime) {
  // -1.25 is 1899-12-29 06:00: the fraction is the time of the day before the zero date.
  int y, m, d, h, n, s, z;
  DecodeDateTime(-1.25, y, m, d, h, n, s, z);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, z}), (std::vector<int>{1899, 12, 29, 6, 0, 0, 0}));
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  // One hour later on the time line is 07:00 of the same day: -1.2916...
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", IncHour(-1.25)), "1899-12-29 07:00");
  // Crosses the zero date, where the direction of the fraction changes. 06:00 plus 20 hours is
  // 02:00 on the next day; simply adding 20/24 to -1.25 would give about -0.4167, which reads as
  // 10:00.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", IncHour(-1.25, 20)), "1899-12-30 02:00");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", IncMinute(0.5, -(12 * 60 + 30))), "1899-12-29 23:30");
  // Linear milliseconds run evenly through the zero date. 1899-12-29 06:00 lies 18 hours before
  // it, so the result is -18 * 3600000 = -64800000 and not -1.25 days.
  EXPECT_EQ(DateTimeToLinearMs(-1.25), -64800000);
  EXPECT_EQ(LinearMsToDateTime(-64800000), -1.25);
}

TEST(DateTime, DecodingRoundsToMillisecondsAcrossMidnight) {
  // 0.4 ms before midnight is nearer to 00:00:00.000 than to 23:59:59.999, so the carry runs
  // through day, month and year.
  const TDateTime almost = EncodeDate(2023, 12, 31) + (86400000.0 - 0.4) / 86400000.0;
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", almost), "2024-01-01 00:00:00.000");
  // Time and date are read by separate functions. Both must round the same way, or the old day
  // would be paired with the new midnight.
  EXPECT_EQ(TimeToMilliseconds(almost), 0);
  EXPECT_EQ(DateToDayNumber(almost), YmdToDayNumber(2024, 1, 1));
  // Just before 1899-12-30 the same rounding moves forward to that day's midnight.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -0.99999999999), "1899-12-31 00:00");
}

TEST(DateTime, IncMonthClampsTheDay) {
  struct Case {
    int y, m, d, months;
    const char* expected;
  };
  // A day the target month lacks becomes that month's last day: 2023-08-31 minus 18 months lands
  // in February 2022 and gives the 28th. The time of day is kept.
  const Case cases[] = {
      {2024, 1, 31, 1, "2024-02-29 13:45"},  {2023, 1, 31, 1, "2023-02-28 13:45"},
      {2023, 3, 31, -1, "2023-02-28 13:45"}, {2023, 12, 15, 1, "2024-01-15 13:45"},
      {2023, 1, 15, -1, "2022-12-15 13:45"}, {2023, 5, 31, 13, "2024-06-30 13:45"},
      {2024, 2, 29, -12, "2023-02-28 13:45"}, {2023, 8, 31, -18, "2022-02-28 13:45"},
      {1, 1, 1, 0, "0001-01-01 13:45"},      {9999, 11, 30, 1, "9999-12-30 13:45"},
  };
  for (const Case& c : cases) {
    TDateTime value = EncodeDateTime(c.y, c.m, c.d, 13, 45, 0, 0);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", IncMonth(value, c.months)), c.expected)
        << c.y << "-" << c.m << "-" << c.d << " + " << c.months;
  }
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", IncYear(EncodeDate(2024, 2, 29), 1)), "2025-02-28");
  // The result would fall in year 10000; the next line would fall before year 1.
  EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
  EXPECT_THROW(IncMonth(EncodeDate(1, 1, 31), -1), EConvertError);
  // This is 24000000000 months, more than a 32-bit int holds. It has to be refused rather than
  // wrap to a plausible date.
  EXPECT_THROW(IncYear(EncodeDate(2000, 1, 1), 2000000000), EConvertError);
}

TEST(DateTime, PartsAndSteps) {
  const TDateTime value = EncodeDateTime(2023, 12, 3, 14, 5, 9, 7);
  EXPECT_EQ(YearOf(value), 2023);
  EXPECT_EQ(MonthOf(value), 12);
  EXPECT_EQ(DayOf(value), 3);
  EXPECT_EQ(HourOf(value), 14);
  EXPECT_EQ(MinuteOf(value), 5);
  EXPECT_EQ(SecondOf(value), 9);
  EXPECT_EQ(MilliSecondOf(value), 7);
  EXPECT_EQ(DateOf(value), EncodeDate(2023, 12, 3));
  // Compared in milliseconds, since the fraction left after taking off a large day count need not
  // equal the directly encoded time bit for bit.
  EXPECT_EQ(TimeToMilliseconds(TimeOf(value)), TimeToMilliseconds(EncodeTime(14, 5, 9, 7)));
  EXPECT_EQ(DayOfWeek(value), 1);  // a Sunday
  EXPECT_EQ(DayOfTheWeek(value), 7);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", IncDay(value, 29)), "2024-01-01 14:05:09.007");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", IncWeek(value, -1)), "2023-11-26 14:05:09.007");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", IncSecond(value, 3600 * 10)), "2023-12-04 00:05:09.007");
  // 7 ms minus 8 ms borrows from the seconds, so 09.007 becomes 08.999.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", IncMilliSecond(value, -8)), "2023-12-03 14:05:08.999");
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  // A month outside 1 to 12 gives 0 and no exception.
  EXPECT_EQ(DaysInMonth(2024, 13), 0);
  EXPECT_EQ(DaysInYear(2023), 365);
}

TEST(DateTime, OutOfRangeValuesDecodeAsZeroDate) {
  // Starting at -1 shows that a failed decode really writes zeros: untouched variables would add
  // up to -3.
  int y = -1, m = -1, d = -1;
  EXPECT_FALSE(TryDecodeDate(-700000.0, y, m, d));
  EXPECT_EQ(y + m + d, 0);
  // The last valid day, 9999-12-31, is 3652059 - 693594 = 2958465, so 3e6 lies past it. The first
  // valid day is -693593.
  EXPECT_FALSE(TryDecodeDate(3e6, y, m, d));
  EXPECT_FALSE(TryDecodeDate(1e300, y, m, d));
  EXPECT_FALSE(TryDecodeDate(std::numeric_limits<double>::quiet_NaN(), y, m, d));
  EXPECT_EQ(WeekOfTheYear(1e300), 0);
  EXPECT_EQ(DayOfTheYear(-1e300), 0);
}

TEST(DateTime, TestClockDrivesNowDateAndTime) {
  SetTestClock(EncodeDateTime(2023, 12, 3, 14, 5, 9, 0));
  EXPECT_TRUE(IsTestClockSet());
  EXPECT_EQ(Now(), EncodeDateTime(2023, 12, 3, 14, 5, 9, 0));
  EXPECT_EQ(Date(), EncodeDate(2023, 12, 3));
  EXPECT_EQ(TimeToMilliseconds(Time()), TimeToMilliseconds(EncodeTime(14, 5, 9, 0)));
  EXPECT_EQ(CurrentYear(), 2023);
  // Ten hours in milliseconds, enough to carry 14:05 past midnight into the next day.
  AdvanceTestClock(10 * 3600 * 1000);
  EXPECT_EQ(Now(), EncodeDateTime(2023, 12, 4, 0, 5, 9, 0));
  // The checks above are EXPECT, not ASSERT, so this line is reached even when one fails and later
  // tests do not inherit the fixed clock.
  ClearTestClock();
  EXPECT_FALSE(IsTestClockSet());
  // The test clock stood in 2023, so a later year shows that the real clock is back.
  EXPECT_GE(CurrentYear(), 2024);
}

}  // namespace
}  // namespace orvelle::rtl
