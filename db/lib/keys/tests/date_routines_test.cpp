// Date routines: the listed cases, and day numbers, ISO weeks, days of the year and elapsed spans checked against
// Python's datetime as an independent reference.
#include "db/lib/keys/date_routines.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using rtl::EncodeDate;
using rtl::EncodeDateTime;

TEST(DateRoutines, ListedCases) {
  // Elapsed spans count completed units, not boundaries crossed: 10:00 to 9:00 the next day passes
  // midnight but is 23 hours. Swapping the arguments only changes the sign.
  EXPECT_EQ(ElapsedHours(EncodeDateTime(2026, 1, 1, 10, 0, 0, 0), EncodeDateTime(2026, 1, 2, 9, 0, 0, 0)), 23);
  EXPECT_EQ(ElapsedHours(EncodeDateTime(2026, 1, 2, 9, 0, 0, 0), EncodeDateTime(2026, 1, 1, 10, 0, 0, 0)), -23);
  // 47 hours hold one full day, although the calendar dates are two apart. The negative case must
  // give -1, so the quotient is cut toward zero and not floored to -2.
  EXPECT_EQ(ElapsedDays(EncodeDateTime(2026, 1, 1, 10, 0, 0, 0), EncodeDateTime(2026, 1, 3, 9, 0, 0, 0)), 1);
  EXPECT_EQ(ElapsedDays(EncodeDateTime(2026, 1, 3, 9, 0, 0, 0), EncodeDateTime(2026, 1, 1, 10, 0, 0, 0)), -1);
  EXPECT_EQ(ElapsedWeeks(EncodeDate(2026, 1, 1), EncodeDate(2026, 1, 14)), 1);
  EXPECT_EQ(ElapsedWeeks(EncodeDate(2026, 1, 14), EncodeDate(2026, 1, 1)), -1);
  // The span is 60.001 seconds, so one minute is complete even though the clock's minute changes
  // twice. The next line does the same with 1.001 seconds.
  EXPECT_EQ(ElapsedMinutes(EncodeDateTime(2026, 1, 1, 0, 0, 59, 999), EncodeDateTime(2026, 1, 1, 0, 2, 0, 0)), 1);
  EXPECT_EQ(ElapsedSeconds(EncodeDateTime(2026, 1, 1, 0, 0, 0, 999), EncodeDateTime(2026, 1, 1, 0, 0, 2, 0)), 1);
  // Spans beyond 24,855 days (the old 32-bit limit) are exact.
  EXPECT_EQ(ElapsedSeconds(EncodeDate(1, 1, 1), EncodeDate(9999, 12, 31)), int64_t{3652058} * 86400);

  // Weekday 1 is Sunday here, so 5 is Thursday and 7 is Saturday. With code 32 the first Thursday
  // of December 2026 matches and the second does not; with 36 only the last one does. Codes 0, 3
  // and 37 must give false even for a date that 32 accepts.
  struct Nth { int code, weekday; int y, m, d; bool expected; };
  const Nth nths[] = {
      {32, 5, 2026, 12, 3, true},  {32, 5, 2026, 12, 10, false}, {33, 5, 2026, 12, 10, true},
      {36, 5, 2026, 12, 31, true}, {36, 5, 2026, 12, 24, false},
      // March 2026 has five Sundays (1, 8, 15, 22, 29): the fourth is the 22nd.
      {35, 1, 2026, 3, 22, true},  {35, 1, 2026, 3, 29, false},  {36, 1, 2026, 3, 29, true},
      {0, 5, 2026, 12, 3, false},  {37, 5, 2026, 12, 3, false},  {3, 5, 2026, 12, 3, false},
      {36, 7, 2024, 2, 24, true},  {36, 5, 2024, 2, 29, true},
  };
  // Each date carries the time 13:00, so the check must work from the day alone and ignore the
  // fraction.
  for (const Nth& n : nths)
    EXPECT_EQ(IsNthWeekdayOfMonth(n.code, n.weekday, EncodeDateTime(n.y, n.m, n.d, 13, 0, 0, 0)), n.expected)
        << n.code << " " << n.weekday << " " << n.y << "-" << n.m << "-" << n.d;

  // ISO weeks belong to the year that holds their Thursday. Friday 2021-01-01 therefore still lies
  // in week 53 of 2020, while Monday 2019-12-30 already opens week 1 of 2020.
  struct Week { int y, m, d, week; };
  const Week weeks[] = {{2021, 1, 1, 53}, {2020, 12, 31, 53}, {2019, 12, 30, 1}, {2016, 1, 3, 53}, {2026, 12, 10, 50}};
  for (const Week& w : weeks) EXPECT_EQ(IsoWeekOfYear(EncodeDate(w.y, w.m, w.d)), w.week) << w.y;
  EXPECT_EQ(IsoDayOfWeek(EncodeDate(2026, 12, 10)), 4);
  EXPECT_EQ(DayOfYear(EncodeDate(2020, 12, 31)), 366);
  EXPECT_EQ(IsoWeekOneStart(2021), EncodeDate(2021, 1, 4));
  EXPECT_EQ(IsoWeekOneStart(2020), EncodeDate(2019, 12, 30));

  // Each field is what remains after the larger units are taken out: 90061001 is 86400000 +
  // 3600000 + 60000 + 1000 + 1. A year counts as 365 days, so the 366 days in the second row give
  // one year and one day. For a negative span the nonzero parts are all negative.
  struct Parts { int64_t msecs, years, days, hours, minutes, seconds, ms; };
  const Parts parts[] = {
      {90061001, 0, 1, 1, 1, 1, 1},
      {31622400000, 1, 1, 0, 0, 0, 0},
      {-90061001, 0, -1, -1, -1, -1, -1},
      {0, 0, 0, 0, 0, 0, 0},
      {INT64_MAX, 292471208, 247, 7, 12, 55, 807},  // Checked with Python.
  };
  for (const Parts& p : parts) {
    EXPECT_EQ(YearsFromMSecs(p.msecs), p.years) << p.msecs;
    EXPECT_EQ(DaysFromMSecs(p.msecs), p.days) << p.msecs;
    EXPECT_EQ(HoursFromMSecs(p.msecs), p.hours) << p.msecs;
    EXPECT_EQ(MinsFromMSecs(p.msecs), p.minutes) << p.msecs;
    EXPECT_EQ(SecsFromMSecs(p.msecs), p.seconds) << p.msecs;
    EXPECT_EQ(MSecsFromMSecs(p.msecs), p.ms) << p.msecs;
  }
}

TEST(DateRoutines, AgreesWithPythonDatetime) {
  // The fixed seed makes a failing sample come up again on the next run with the same standard
  // library.
  std::mt19937 rng(1999);
  std::uniform_int_distribution<int> year(1, 9999), month(1, 12), day(1, 31), hour(0, 23), minute(0, 59),
      ms(0, 999);
  struct Sample { int y1, m1, d1, h1, n1, s1, z1, y2, m2, d2, h2, n2, s2, z2; };
  std::vector<Sample> samples;
  std::ostringstream input;
  // Days are drawn from 1 to 31 and cut to the month's length, so no sample is an invalid date and
  // month ends come up more often.
  auto fix_day = [](int y, int m, int d) { return std::min(d, rtl::DaysInMonth(y, m)); };
  for (int i = 0; i < 4000; ++i) {
    Sample s{};
    // The first 200 samples cover years 1 to 10 and the next 200 years 9990 to 9999, twenty each,
    // so both ends of the date range are tested.
    s.y1 = i < 200 ? 1 + i / 20 : (i < 400 ? 9990 + (i - 200) / 20 : year(rng));
    s.m1 = month(rng);
    s.d1 = fix_day(s.y1, s.m1, day(rng));
    s.h1 = hour(rng), s.n1 = minute(rng), s.s1 = minute(rng), s.z1 = ms(rng);
    // Reusing the year in every third sample and the month in every fifth yields short spans,
    // which two free draws would rarely give.
    s.y2 = i % 3 == 0 ? s.y1 : year(rng);
    s.m2 = i % 5 == 0 ? s.m1 : month(rng);
    s.d2 = fix_day(s.y2, s.m2, day(rng));
    s.h2 = hour(rng), s.n2 = minute(rng), s.s2 = minute(rng), s.z2 = ms(rng);
    samples.push_back(s);
    input << s.y1 << ' ' << s.m1 << ' ' << s.d1 << ' ' << s.h1 << ' ' << s.n1 << ' ' << s.s1 << ' ' << s.z1 << ' '
          << s.y2 << ' ' << s.m2 << ' ' << s.d2 << ' ' << s.h2 << ' ' << s.n2 << ' ' << s.s2 << ' ' << s.z2 << '\n';
  }
  // Python's // floors, so tr divides the absolute value and restores the sign to match truncation
  // toward zero. The date of week one is printed as 0 for ISO year 1, which the loop below takes
  // as a sign to skip that check.
  const std::string script =
      "import sys, datetime as dt\n"
      "def tr(a, b): return a // b if a >= 0 else -((-a) // b)\n"
      "for line in sys.stdin:\n"
      "  v = list(map(int, line.split()))\n"
      "  a = dt.datetime(*v[0:6], v[6] * 1000); b = dt.datetime(*v[7:13], v[13] * 1000)\n"
      "  ms = (b - a) // dt.timedelta(milliseconds=1)\n"
      "  iso = a.date().isocalendar()\n"
      "  print(a.toordinal(), iso[1], iso[2], a.timetuple().tm_yday,\n"
      "        tr(ms, 1000), tr(ms, 60000), tr(ms, 3600000), tr(ms, 86400000), tr(ms, 7 * 86400000),\n"
      "        dt.date.fromisocalendar(iso[0], 1, 1).toordinal() if 1 < iso[0] < 10000 else 0, iso[0])\n";
  std::istringstream answers(test_support::PythonOutput(script, input.str()));
  int checked = 0;
  for (const Sample& s : samples) {
    int64_t ordinal, week, weekday, yday, secs, mins, hours, days, weeks, week_one, iso_year;
    // The reads must follow the order of the script's print call; output that ends early stops the
    // test here.
    ASSERT_TRUE(answers >> ordinal >> week >> weekday >> yday >> secs >> mins >> hours >> days >> weeks >>
                week_one >> iso_year);
    const auto a = EncodeDateTime(s.y1, s.m1, s.d1, s.h1, s.n1, s.s1, s.z1);
    const auto b = EncodeDateTime(s.y2, s.m2, s.d2, s.h2, s.n2, s.s2, s.z2);
    ASSERT_EQ(rtl::DateToDayNumber(a), ordinal);
    ASSERT_EQ(IsoWeekOfYear(a), week) << s.y1 << "-" << s.m1 << "-" << s.d1;
    ASSERT_EQ(IsoDayOfWeek(a), weekday);
    ASSERT_EQ(DayOfYear(a), yday);
    ASSERT_EQ(ElapsedSeconds(a, b), secs);
    ASSERT_EQ(ElapsedMinutes(a, b), mins);
    ASSERT_EQ(ElapsedHours(a, b), hours);
    ASSERT_EQ(ElapsedDays(a, b), days);
    ASSERT_EQ(ElapsedWeeks(a, b), weeks);
    if (week_one != 0) {
      // The ISO year from Python is used, not s.y1, because the two differ around New Year.
      ASSERT_EQ(rtl::DateToDayNumber(IsoWeekOneStart(static_cast<int>(iso_year))), week_one);
    }
    ++checked;
  }
  EXPECT_EQ(checked, 4000);
}

}  // namespace
}  // namespace orvelle::db
