// Date-time values and the calendar arithmetic on them.
//
// A TDateTime is a double: whole days since 1899-12-30 plus the fraction of the day, in local time. A negative
// value counts days before 1899-12-30, and its fraction is still the time of that day (-1.25 is 1899-12-29 06:00).
// Every decoding first rounds the value to whole milliseconds, so 23:59:59.9999 reads as the next day's 00:00.
// Valid dates are the Gregorian calendar from 0001-01-01 to 9999-12-31; all arithmetic is done in 64-bit integers.
// All functions are thread-safe.
//
// The engine's buffer forms of these values (field buffers, records):
//   date        int32 day number, 0001-01-01 = 1, 1899-12-30 = 693,594 (the same count as Python's date.toordinal)
//   time        int32 milliseconds since midnight
//   time stamp  double milliseconds: day number x 86,400,000 + milliseconds of the day
//               (1899-12-30 00:00 = 59,926,521,600,000)
#pragma once

#include <cstdint>

namespace orvelle::rtl {

using TDateTime = double;

inline constexpr std::int32_t kDateDelta = 693594;         // Day number of 1899-12-30, the zero date.
inline constexpr std::int64_t kMSecsPerDay = 86400000;
inline constexpr std::int32_t kSecsPerDay = 86400;
inline constexpr TDateTime kMinDateTime = -693593.0;             // 0001-01-01 00:00
inline constexpr TDateTime kMaxDateTime = 2958465.99999999;      // 9999-12-31 23:59:59.999

// --- Encoding and decoding ---------------------------------------------------------------------------------------

// True and the value when year 1..9999, month 1..12 and day 1..days of that month; false otherwise.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
// True and the fraction of a day when hour 0..23, min 0..59, sec 0..59, msec 0..999; false otherwise.
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& result);
// As the Try forms; raise EConvertError ("Ungültiges Argument für Datumskodierung" / "... Zeitkodierung").
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

// Decoding. A value outside 0001-01-01..9999-12-31 yields year 0 / month 0 / day 0 (DecodeDate) rather than a
// wrong date; TryDecodeDate tells the two apart.
bool TryDecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec);

// --- Calendar ------------------------------------------------------------------------------------------------------

bool IsLeapYear(int year);
// Days of the month (1..12) in that year; 0 for an invalid month.
int DaysInMonth(int year, int month);
int DaysInYear(int year);
// The platform's day of week: 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);
// The ISO day of week: 1 = Monday .. 7 = Sunday.
int DayOfTheWeek(TDateTime value);
// Day of the year, 1 = January 1st.
int DayOfTheYear(TDateTime value);
// ISO 8601 week number (1..53); `year` receives the ISO year the week belongs to (2021-01-03 is week 53 of 2020).
int WeekOfTheYear(TDateTime value, int& year);
int WeekOfTheYear(TDateTime value);

int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);
int HourOf(TDateTime value);
int MinuteOf(TDateTime value);
int SecondOf(TDateTime value);
int MilliSecondOf(TDateTime value);
// The date part (midnight) and the time part (on 1899-12-30) of a value.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// Adds months keeping the time of day; a day beyond the target month's end becomes its last day (01-31 plus one
// month is 02-28 or 02-29). Raises EConvertError when the result leaves the years 1..9999.
TDateTime IncMonth(TDateTime value, int months = 1);
TDateTime IncYear(TDateTime value, int years = 1);
// Exact steps on the millisecond time line (also across 1899-12-30, where the platform's encoding of negative
// values has its time fraction mirrored).
TDateTime IncWeek(TDateTime value, std::int64_t weeks = 1);
TDateTime IncDay(TDateTime value, std::int64_t days = 1);
TDateTime IncHour(TDateTime value, std::int64_t hours = 1);
TDateTime IncMinute(TDateTime value, std::int64_t minutes = 1);
TDateTime IncSecond(TDateTime value, std::int64_t seconds = 1);
TDateTime IncMilliSecond(TDateTime value, std::int64_t msecs = 1);

// --- The current date and time (through clock.h, so tests can set it) --------------------------------------------

TDateTime Now();
TDateTime Date();
TDateTime Time();
int CurrentYear();

// --- Engine buffer forms --------------------------------------------------------------------------------------------

// Day number of a date (0001-01-01 = 1); the time part is ignored.
std::int32_t DateToDayNumber(TDateTime value);
// The date of a day number (at midnight). REQUIRES: nothing; any int32 maps to a value.
TDateTime DayNumberToDate(std::int32_t day_number);
// Milliseconds since midnight of the time part (0..86,399,999).
std::int32_t TimeToMilliseconds(TDateTime value);
// The time of day of a millisecond count (taken modulo one day).
TDateTime MillisecondsToTime(std::int32_t msecs);
// Day number x 86,400,000 + milliseconds of the day.
double DateTimeToTimeStamp(TDateTime value);
// The inverse. A time stamp below one day (day number 0 or less) is not a valid date; the value is still
// converted arithmetically.
TDateTime TimeStampToDateTime(double msecs);
// The platform's check of a time stamp before it becomes a date-time: raises EConvertError
// "'<day number>.<milliseconds>' ist kein gültiger Zeitstempel" when the day number is 0 or less (a time stamp of 0,
// say) or the value is not finite.
void ValidateTimeStamp(double msecs);
// TimeStampToDateTime after ValidateTimeStamp.
TDateTime CheckedTimeStampToDateTime(double msecs);
// Splits a time stamp into day number and milliseconds of the day (msecs rounded to whole milliseconds).
void SplitTimeStamp(double msecs, std::int32_t& day_number, std::int32_t& msecs_of_day);

// Day number of a valid civil date, and back. REQUIRES for DayNumberToYmd: day_number >= 1.
std::int32_t YmdToDayNumber(int year, int month, int day);
void DayNumberToYmd(std::int32_t day_number, int& year, int& month, int& day);

// The value rounded to whole milliseconds as a signed count since 1899-12-30 00:00 on a linear time line
// (negative values: the mirrored fraction undone), and back.
std::int64_t DateTimeToLinearMs(TDateTime value);
TDateTime LinearMsToDateTime(std::int64_t msecs);

}  // namespace orvelle::rtl
