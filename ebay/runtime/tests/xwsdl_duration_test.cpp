// Durations: decoding, encoding, moving a date-time and the duration between two date-times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ebay/runtime/schema_date_time.h"
#include "ebay/runtime/tests/test_schema.h"
#include "ebay/runtime/xwsdl_types.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {
namespace {

using test::TTestT_duration;

// Checks durations as text, as separate parts, as a step added to a date-time and as the span
// between two date-times. Make supplies the date-times from calendar fields and records a test
// failure if the fields do not encode. Decode and Encode are checked against tables of parts, and
// FromDateTimeDiff is checked by adding its result back with AddToDateTime. Date-times are
// compared as W3C text rather than as doubles, so rounding in the last bits does not matter but a
// wrong millisecond does.
TDateTime Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  TDateTime v = 0;
  EXPECT_TRUE(TryEncodeDateTime({y, mo, d, h, mi, s, ms}, v));
  return v;
}

TEST(Duration, Decode) {
  struct Case {
    std::string text;
    TDurationParts parts;
  };
  // The parts are the sign (1 for negative), years, months, days, hours, minutes, seconds and
  // milliseconds, so "-PT2H0S" gives {1, 0, 0, 0, 2, 0, 0, 0}. Nothing is carried into a larger
  // unit: "P30D" stays 30 days and "PT90M" stays 90 minutes.
  const std::vector<Case> cases = {
      {"p1y2m3dt4h5m6.25s", {0, 1, 2, 3, 4, 5, 6, 250}},
      {"P1Y2M3DT4H5M6.25S", {0, 1, 2, 3, 4, 5, 6, 250}},
      {"-PT0S", {1, 0, 0, 0, 0, 0, 0, 0}},
      {"PT0S", {}},
      {"P1DT0S", {0, 0, 0, 1, 0, 0, 0, 0}},
      {"PT1.500S", {0, 0, 0, 0, 0, 0, 1, 500}},
      {"-PT2H0S", {1, 0, 0, 0, 2, 0, 0, 0}},
      {"PT6.3S", {0, 0, 0, 0, 0, 0, 6, 300}},       // read from the digits: 300, not 299
      {"PT6.2999S", {0, 0, 0, 0, 0, 0, 6, 299}},    // further digits are cut, not rounded
      {"PT.5S", {0, 0, 0, 0, 0, 0, 0, 500}},
      {"PT7.S", {0, 0, 0, 0, 0, 0, 7, 0}},
      {"P30D", {0, 0, 0, 30, 0, 0, 0, 0}},
      {"PT90M", {0, 0, 0, 0, 0, 90, 0, 0}},
      {"P2M", {0, 0, 2, 0, 0, 0, 0, 0}},             // M before T is the month
      {"P T1H", {0, 0, 0, 0, 1, 0, 0, 0}},
      {"P65535Y", {0, 65535, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TTestT_duration d;
    d.SetW3CStringValue(c.text);
    EXPECT_EQ(d.Decode(), c.parts) << c.text;
  }
}

TEST(Duration, DecodeErrors) {
  struct Case {
    std::string text;
    std::string message;  // "" for a conversion error of any text
  };
  // A text must start with P, after an optional minus sign. 65535 years still decode in the table
  // above, so "P65536Y" is the first value past the limit.
  const std::vector<Case> cases = {
      {"1Y", "Unknown W3C Duration Format"},
      {"", "Unknown W3C Duration Format"},
      {"T1H", "Unknown W3C Duration Format"},
      {"X-P1D", "Unknown W3C Duration Format"},
      {"P65536Y", ""},
      {"PT1.2.3S", ""},
  };
  for (const Case& c : cases) {
    TTestT_duration d;
    // Setting a malformed text does not throw; the format is checked only when Decode reads it.
    d.SetW3CStringValue(c.text);
    if (c.message.empty()) {
      // Here only the exception type is fixed, not its wording, so the message comparison is
      // skipped.
      EXPECT_THROW((void)d.Decode(), rtl::EConvertError) << c.text;
      continue;
    }
    std::string message;
    try {
      (void)d.Decode();
    } catch (const rtl::Exception& e) {
      message = e.Message();
    }
    EXPECT_EQ(message, c.message) << c.text;
  }
}

TEST(Duration, Encode) {
  struct Case {
    TDurationParts parts;
    std::string text;
  };
  // Zero parts are left out except the seconds, so one day gives "P1DT0S". Milliseconds are
  // written with three digits, so 7 becomes ".007", and are dropped when zero. The sign survives
  // even on a zero duration.
  const std::vector<Case> cases = {
      {{}, "PT0S"},
      {{0, 0, 0, 1, 0, 0, 0, 0}, "P1DT0S"},
      {{0, 0, 0, 0, 0, 0, 1, 500}, "PT1.500S"},
      {{1, 0, 0, 0, 2, 0, 0, 0}, "-PT2H0S"},
      {{0, 1, 2, 3, 4, 5, 6, 7}, "P1Y2M3DT4H5M6.007S"},
      {{0, 0, 0, 0, 0, 0, 0, 42}, "PT0.042S"},
      {{1, 0, 0, 0, 0, 0, 0, 0}, "-PT0S"},
  };
  for (const Case& c : cases) {
    TTestT_duration d;  // null before
    d.Encode(c.parts);
    EXPECT_FALSE(d.IsNull());
    EXPECT_EQ(d.W3CStringValue(), c.text);
    EXPECT_EQ(d.Decode(), c.parts) << c.text;
  }
}

TEST(Duration, AddToDateTime) {
  struct Case {
    std::string duration;
    TDateTime from;
    TDateTime to;
  };
  // Months and years are calendar steps, and a day the target month lacks becomes its last day:
  // January 31 plus one month is February 28. The fourth case carries through the year end:
  // 2023-12-31 23:00 plus a day is 2024-01-01 23:00, and 2:03:04.005 more reaches January 2,
  // 01:03:04.005.
  const std::vector<Case> cases = {
      {"P1M", Make(2023, 1, 31, 10), Make(2023, 2, 28, 10)},
      {"P1Y", Make(2024, 2, 29), Make(2025, 2, 28)},
      {"-P1M", Make(2023, 3, 31), Make(2023, 2, 28)},
      {"P1DT2H3M4.005S", Make(2023, 12, 31, 23), Make(2024, 1, 2, 1, 3, 4, 5)},
      {"-PT2H0S", Make(2023, 12, 3, 1), Make(2023, 12, 2, 23)},
      {"PT0S", Make(2023, 12, 3, 1), Make(2023, 12, 3, 1)},
  };
  for (const Case& c : cases) {
    TTestT_duration d;
    d.SetW3CStringValue(c.duration);
    EXPECT_EQ(DateTimeToW3CString(d.AddToDateTime(c.from)), DateTimeToW3CString(c.to)) << c.duration;
  }
}

TEST(Duration, FromDateTimeDiff) {
  struct Case {
    TDateTime from;
    TDateTime to;
    std::string text;
  };
  // The span is counted in calendar steps from the earlier end. In the fifth case one year reaches
  // 2023-01-15, two months reach March 15, five days reach March 20 at 8:00, and 2:30:05.007
  // remains.
  const std::vector<Case> cases = {
      {Make(2023, 1, 1), Make(2023, 1, 1), "PT0S"},
      {Make(2023, 1, 1), Make(2023, 1, 2), "P1DT0S"},
      {Make(2023, 1, 1), Make(2023, 1, 1, 0, 0, 1, 500), "PT1.500S"},
      {Make(2023, 12, 3, 12), Make(2023, 12, 3, 10), "-PT2H0S"},
      {Make(2022, 1, 15, 8), Make(2023, 3, 20, 10, 30, 5, 7), "P1Y2M5DT2H30M5.007S"},
      // 365.5 days count as one year of 365.25 days, but a calendar year from 2023-03-01 would pass the end.
      {Make(2023, 3, 1), Make(2024, 2, 29, 12), "P11M28DT12H0S"},
      // Neither end is a whole number of milliseconds as a double; the span is.
      {Make(2213, 9, 18, 3, 40, 0, 840), Make(5170, 9, 8, 10, 40, 0, 840), "P2956Y11M21DT7H0S"},
      {Make(5170, 9, 8, 10, 40, 0, 840), Make(2213, 9, 18, 3, 40, 0, 840), "-P2956Y11M21DT7H0S"},
  };
  for (const Case& c : cases) {
    TTestT_duration d;
    d.FromDateTimeDiff(c.from, c.to);
    EXPECT_EQ(d.W3CStringValue(), c.text);
    // Adding the duration to the earlier end gives the later one.
    const bool negative = DateTimeToMilliseconds(c.to) < DateTimeToMilliseconds(c.from);
    // For a negative span, from is the later end. Stepping back from there need not land on the
    // other end, because months differ in length, so only forward spans are added back.
    if (!negative) {
      EXPECT_EQ(DateTimeToW3CString(d.AddToDateTime(c.from)), DateTimeToW3CString(c.to)) << c.text;
    }
  }
}

// Spans between random date-times of the calendar (days up to 28, so that no month end shortens a step): the
// duration added to the earlier end lands exactly on the later one, to the millisecond.
TEST(Duration, FromDateTimeDiffAddsBackExactly) {
  // The fixed seed makes a failure repeatable with the same standard library. Another library may
  // draw other dates, since the standard does not fix how uniform_int_distribution maps its input.
  std::mt19937 random(20231203);
  const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int i = 0; i < 400; ++i) {
    const TDateTime from = Make(pick(1, 9999), pick(1, 12), pick(1, 28), pick(0, 23), pick(0, 59), pick(0, 59),
                                pick(0, 999));
    const TDateTime to = Make(pick(1, 9999), pick(1, 12), pick(1, 28), pick(0, 23), pick(0, 59), pick(0, 59),
                              pick(0, 999));
    const TDateTime earlier = std::min(from, to);
    const TDateTime later = std::max(from, to);
    TTestT_duration d;
    d.FromDateTimeDiff(earlier, later);
    ASSERT_EQ(DateTimeToW3CString(d.AddToDateTime(earlier)), DateTimeToW3CString(later))
        << DateTimeToW3CString(earlier) << " + " << d.W3CStringValue();
  }
}

TEST(Duration, FromDateTimeDiffRefusesValuesOutsideTheCalendar) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    TDateTime from;
    TDateTime to;
  };
  // Both arguments need the range check, so bad values appear on either side. The last two cases
  // lie one day outside the years 1 to 9999.
  const std::vector<Case> cases = {
      {0, nan}, {nan, 0}, {0, inf}, {-inf, 0}, {0, 1e300}, {-1e300, 0}, {Make(2023, 1, 1), 2958466},  // 10000-01-01
      {-693594, Make(2023, 1, 1)},                                                                   // 0000-12-31
  };
  for (const Case& c : cases) {
    TTestT_duration d;
    // A known value is stored first, so a call that wrote part of its result before throwing would
    // show.
    d.SetW3CStringValue("PT5S");
    EXPECT_THROW(d.FromDateTimeDiff(c.from, c.to), rtl::EConvertError) << c.from << " " << c.to;
    EXPECT_EQ(d.W3CStringValue(), "PT5S");  // unchanged
  }
  // The widest span of the calendar still fits.
  TTestT_duration d;
  // 9998 years lead to 9999-01-01, eleven months to December 1 and 30 days to December 31, which
  // leaves the time of day.
  d.FromDateTimeDiff(Make(1, 1, 1), Make(9999, 12, 31, 23, 59, 59, 999));
  EXPECT_EQ(d.W3CStringValue(), "P9998Y11M30DT23H59M59.999S");
}

}  // namespace
}  // namespace orvelle::ebay
