// Date-time values: the W3C texts, millisecond rounding, calendar months and the local/GMT shift by the rules in
// force on each date, checked against Python's zoneinfo.
#include "ebay/runtime/schema_date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "ebay/runtime/tests/python_oracle.h"
#include "ebay/runtime/tests/test_schema.h"
#include "platform/testing/scoped_env.h"

namespace orvelle::ebay {
namespace {

class SchemaDateTime : public ::testing::Test {
 protected:
  void SetUp() override { zone_.emplace("Europe/Berlin"); }
  void TearDown() override { zone_.reset(); }

 private:
  std::optional<test_support::ScopedTimeZone> zone_;  // Berlin while a test runs.
};

TDateTime Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  TDateTime v = 0;
  EXPECT_TRUE(TryEncodeDateTime({y, mo, d, h, mi, s, ms}, v)) << y << "-" << mo << "-" << d;
  return v;
}

std::string Text(const DateTimeParts& p) {
  std::string s;
  for (int v : {p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond}) {
    if (!s.empty()) s += ' ';
    s += std::to_string(v);
  }
  return s;
}

TEST_F(SchemaDateTime, DayNumbersAreDaysSince18991230) {
  EXPECT_EQ(Make(1899, 12, 30), 0);
  EXPECT_EQ(Make(1900, 1, 1), 2);
  EXPECT_EQ(Make(1970, 1, 1), 25569);
  EXPECT_EQ(Make(2023, 12, 3, 12), 45263.5);
  EXPECT_EQ(Make(1899, 12, 29, 6), -1.25);  // the fraction counts forward from midnight also before day 0
  EXPECT_EQ(Make(1, 1, 1), -693593);
  DateTimeParts p;
  ASSERT_TRUE(TryDecodeDateTime(-1.25, p));
  EXPECT_EQ(Text(p), "1899 12 29 6 0 0 0");
  EXPECT_FALSE(TryDecodeDateTime(-693594, p));
  EXPECT_FALSE(TryDecodeDateTime(std::nan(""), p));
  TDateTime out = 7;
  EXPECT_FALSE(TryEncodeDateTime({2023, 2, 29, 0, 0, 0, 0}, out));
  EXPECT_FALSE(TryEncodeDateTime({2023, 1, 1, 24, 0, 0, 0}, out));
  EXPECT_EQ(out, 7);
}

TEST_F(SchemaDateTime, W3CTextsAreWrittenAndRead) {
  struct Case {
    std::string text;
    std::string parts;  // "" for an unreadable text (read as 0)
  };
  const std::vector<Case> cases = {
      {"2023-12-03T10:20:30.123Z", "2023 12 3 10 20 30 123"},
      {"2023-12-03T10:20:30Z", "2023 12 3 10 20 30 0"},          // no milliseconds: read, not 0
      {"2023-12-03T10:20:30", "2023 12 3 10 20 30 0"},           // no zone: GMT
      {"2023-12-03T10:20:30.1Z", "2023 12 3 10 20 30 100"},
      {"2023-12-03T10:20:30.1234Z", "2023 12 3 10 20 30 123"},
      {"2023-12-03T10:20:30.1235Z", "2023 12 3 10 20 30 124"},   // rounded to the nearest millisecond
      {"2023-12-03T10:20:30.9996Z", "2023 12 3 10 20 31 0"},     // carried into the seconds
      {"2023-12-31T23:59:59.9995Z", "2024 1 1 0 0 0 0"},         // ... and on into the next year
      {"2023-12-03T12:20:30.500+02:00", "2023 12 3 10 20 30 500"},  // an offset is applied
      {"2023-12-03T05:50:30-04:30", "2023 12 3 10 20 30 0"},
      {"2023-12-03T00:30:00+01:00", "2023 12 2 23 30 0 0"},
      {"2023-12-03T10:20:30+2:00", ""},
      {"2023-02-29T10:20:30.000Z", ""},
      {"2023-12-03T24:00:00.000Z", ""},
      {"2023-1a-03T10:20:30.000Z", ""},
      {"2023-12-03T10:20:30.Z", ""},
      {"0000-01-01T00:00:00.000Z", ""},
      {"9999-12-31T23:59:59.9994Z", "9999 12 31 23 59 59 999"},  // the last millisecond of the calendar
      {"9999-12-31T23:59:59.9995Z", ""},                          // rounded beyond it
      {"9999-12-31T23:30:00-01:00", ""},                          // moved beyond it by the offset
      {"0001-01-01T00:00:00-01:00", "1 1 1 1 0 0 0"},
      {"0001-01-01T00:00:00+01:00", ""},                          // moved before the first day
      {"garbage", ""},
      {"", ""},
      {"2023-12-03", ""},
  };
  for (const Case& c : cases) {
    const TDateTime v = W3CStringToDateTime(c.text);
    if (c.parts.empty()) {
      EXPECT_EQ(v, 0) << c.text;
      continue;
    }
    DateTimeParts p;
    ASSERT_TRUE(TryDecodeDateTime(v, p)) << c.text;
    EXPECT_EQ(Text(p), c.parts) << c.text;
  }
  EXPECT_EQ(DateTimeToW3CString(Make(2023, 12, 3, 9, 5, 7, 42)), "2023-12-03T09:05:07.042Z");
  EXPECT_EQ(DateTimeToW3CString(Make(1, 1, 1)), "0001-01-01T00:00:00.000Z");
  EXPECT_EQ(DateTimeToW3CString(std::nan("")), "");
  EXPECT_EQ(DateTimeToW3CString(1e9), "");
  // A value half a millisecond short of the next second rounds up.
  EXPECT_EQ(DateTimeToW3CString(Make(2023, 12, 3, 10, 20, 30, 999) + 0.0006 / 86400),
            "2023-12-03T10:20:31.000Z");
}

TEST_F(SchemaDateTime, GMTValueRoundTripsThroughTheText) {
  test::TTestT_dateTime dt;
  dt.SetW3CStringValue("2023-12-03T10:20:30.123Z");
  DateTimeParts p;
  ASSERT_TRUE(TryDecodeDateTime(dt.AsGMTDateTime(), p));
  EXPECT_EQ(Text(p), "2023 12 3 10 20 30 123");
  dt.SetAsGMTDateTime(Make(2023, 12, 3, 10, 20, 30, 123));
  EXPECT_EQ(dt.W3CStringValue(), "2023-12-03T10:20:30.123Z");
  TDateTime v = 0;
  EXPECT_TRUE(dt.TryGetGMTValue(v, 1));
  EXPECT_EQ(dt.TryGetGMTValue(1), dt.AsGMTDateTime());
  dt.Clear();
  EXPECT_FALSE(dt.TryGetLocalValue(v, 2));
  EXPECT_EQ(v, 2);
  EXPECT_EQ(dt.TryGetLocalValue(3), 3);
}

TEST_F(SchemaDateTime, LocalValueUsesTheRulesOfItsOwnDate) {
  struct Case {
    TDateTime local;
    std::string gmt_text;
  };
  const std::vector<Case> cases = {
      {Make(2023, 7, 15, 12, 0, 0, 0), "2023-07-15T10:00:00.000Z"},    // summer: two hours
      {Make(2023, 12, 3, 12, 0, 0, 250), "2023-12-03T11:00:00.250Z"},  // winter: one hour
      {Make(2023, 10, 29, 2, 30), "2023-10-29T00:30:00.000Z"},         // repeated hour: the summer reading
      {Make(2023, 3, 26, 2, 30), "2023-03-26T01:30:00.000Z"},          // missing hour: moved forward (03:30)
      {Make(2023, 3, 26, 3, 0), "2023-03-26T01:00:00.000Z"},
      {Make(1978, 6, 1, 12), "1978-06-01T11:00:00.000Z"},              // no summer time in Germany in 1978
      {Make(1980, 6, 1, 12), "1980-06-01T10:00:00.000Z"},              // but again in 1980
  };
  for (const Case& c : cases) {
    test::TTestT_dateTime dt;
    dt.SetAsLocalDateTime(c.local);
    EXPECT_EQ(dt.W3CStringValue(), c.gmt_text) << DateTimeToW3CString(c.local);
  }
  // Both GMT readings of the repeated hour show the same local time.
  for (const std::string text : {"2023-10-29T00:30:00.000Z", "2023-10-29T01:30:00.000Z"}) {
    test::TTestT_dateTime dt;
    dt.SetW3CStringValue(text);
    EXPECT_EQ(DateTimeToW3CString(dt.AsLocalDateTime()), "2023-10-29T02:30:00.000Z") << text;
  }
  // A summer value read in any season gives back its own text.
  for (const std::string text : {"2023-07-15T10:00:00.000Z", "2023-12-03T11:00:00.999Z", "2024-02-29T23:59:59.001Z"}) {
    test::TTestT_dateTime dt;
    dt.SetW3CStringValue(text);
    const TDateTime local = dt.AsLocalDateTime();
    dt.SetAsLocalDateTime(local);
    EXPECT_EQ(dt.W3CStringValue(), text);
  }
}

TEST_F(SchemaDateTime, LocalAndGMTAgreeWithPythonZoneinfo) {
  // GMT instants every 7 h 13 min over two years, and local wall times every 5 h 11 min plus the hours around the
  // changes of 2023 and 2024.
  std::vector<TDateTime> gmt_values;
  std::vector<TDateTime> local_values;
  const TDateTime start = Make(2023, 1, 1);
  const double start_ms = DateTimeToMilliseconds(start);
  const double two_years_ms = 731 * 86'400'000.0;
  for (double ms = 0; ms < two_years_ms; ms += (7 * 60 + 13) * 60'000.0) {
    gmt_values.push_back(MillisecondsToDateTime(start_ms + ms));
  }
  for (double ms = 0; ms < two_years_ms; ms += (5 * 60 + 11) * 60'000.0) {
    local_values.push_back(MillisecondsToDateTime(start_ms + ms));
  }
  for (int day : {26, 29}) {
    for (int minute = 0; minute < 240; minute += 15) {
      local_values.push_back(Make(2023, day == 26 ? 3 : 10, day, minute / 60, minute % 60));
      local_values.push_back(Make(2024, day == 26 ? 3 : 10, day == 26 ? 31 : 27, minute / 60, minute % 60));
    }
  }
  std::string input;
  std::vector<std::string> ours;
  for (TDateTime v : gmt_values) {
    DateTimeParts p;
    ASSERT_TRUE(TryDecodeDateTime(v, p));
    input += "G " + Text(p) + "\n";
    ASSERT_TRUE(TryDecodeDateTime(GMTToLocalDateTime(v), p));
    ours.push_back(Text(p));
  }
  for (TDateTime v : local_values) {
    DateTimeParts p;
    ASSERT_TRUE(TryDecodeDateTime(v, p));
    input += "L " + Text(p) + "\n";
    ASSERT_TRUE(TryDecodeDateTime(LocalToGMTDateTime(v), p));
    ours.push_back(Text(p));
  }
  const std::string out = test::RunPython(
      "import sys, datetime\n"
      "from zoneinfo import ZoneInfo\n"
      "z = ZoneInfo('Europe/Berlin'); u = datetime.timezone.utc\n"
      "for line in sys.stdin:\n"
      "    k, *f = line.split(); y, mo, d, h, mi, s, ms = map(int, f)\n"
      "    if k == 'G':\n"
      "        r = datetime.datetime(y, mo, d, h, mi, s, ms * 1000, tzinfo=u).astimezone(z)\n"
      "    else:\n"
      "        r = datetime.datetime(y, mo, d, h, mi, s, ms * 1000, tzinfo=z, fold=0).astimezone(u)\n"
      "    print(r.year, r.month, r.day, r.hour, r.minute, r.second, r.microsecond // 1000)\n",
      input);
  const std::vector<std::string> expected = test::Lines(out);
  ASSERT_EQ(expected.size(), ours.size());
  const std::vector<std::string> in_lines = test::Lines(input);
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << in_lines[i];
}

TEST_F(SchemaDateTime, IncMonthKeepsTheDayOrTakesTheLastOne) {
  struct Case {
    TDateTime from;
    int months;
    TDateTime to;
  };
  const std::vector<Case> cases = {
      {Make(2023, 1, 31, 10), 1, Make(2023, 2, 28, 10)},
      {Make(2024, 1, 31), 1, Make(2024, 2, 29)},
      {Make(2023, 3, 15, 6, 30), -3, Make(2022, 12, 15, 6, 30)},
      {Make(2023, 5, 31), 12, Make(2024, 5, 31)},
      {Make(2024, 2, 29), -12, Make(2023, 2, 28)},
      {Make(2023, 5, 31), 0, Make(2023, 5, 31)},
  };
  for (const Case& c : cases) EXPECT_EQ(IncMonth(c.from, c.months), c.to) << DateTimeToW3CString(c.from);
}

}  // namespace
}  // namespace orvelle::ebay
