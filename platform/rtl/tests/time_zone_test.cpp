/*
 * Checks the conversions between local time and UTC, the offset lookup, Unix milliseconds and the
 * test clock. The zone tables turn text into a TDateTime with Parse, convert it and compare the
 * result as text through kStamp. The zone is process-wide state, so a ZoneScope must be alive
 * while a conversion that depends on it runs. One table is written out for Berlin, a larger one is
 * read from a CSV file.
 */
#include "platform/rtl/time_zone.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/clock.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/parse.h"
#include "platform/testing/scoped_env.h"
#include "reference_data.h"

namespace orvelle::rtl {
namespace {

using reference::DataPath;
using reference::SplitFields;

constexpr const char* kStamp = "yyyy-mm-dd hh:nn:ss";

// Selects a zone for this process; restores the previous TZ afterwards.
using ZoneScope = test_support::ScopedTimeZone;

// Cuts the fields at fixed offsets, so they must be zero-padded; the separators are not checked
// and the milliseconds are 0.
TDateTime Parse(const std::string& text) {
  // "YYYY-MM-DD HH:MM:SS"
  return EncodeDateTime(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2)),
                        std::stoi(text.substr(11, 2)), std::stoi(text.substr(14, 2)), std::stoi(text.substr(17, 2)),
                        0);
}

TEST(TimeZone, BerlinSummerWinterRepeatedHourAndGap) {
  ZoneScope zone("Europe/Berlin");
  struct Case {
    const char* local;
    const char* utc;
  };
  const Case cases[] = {
      {"2024-07-01 12:00:00", "2024-07-01 10:00:00"},  // summer: UTC+2
      {"2024-01-01 12:00:00", "2024-01-01 11:00:00"},  // winter: UTC+1
      {"2024-10-27 02:30:00", "2024-10-27 00:30:00"},  // repeated hour: the earlier, summer reading
      {"2024-10-27 03:00:00", "2024-10-27 02:00:00"},
      {"2024-03-31 02:30:00", "2024-03-31 01:30:00"},  // gap: read as 03:30 summer time
      {"2024-03-31 01:59:59", "2024-03-31 00:59:59"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateTime(kStamp, LocalToUtc(Parse(c.local))), c.utc) << c.local;
  }
  // Both 00:30 and 01:30 UTC show as 02:30 on that October night, which is why LocalToUtc has to
  // choose one of them.
  EXPECT_EQ(FormatDateTime(kStamp, UtcToLocal(Parse("2024-03-31 01:30:00"))), "2024-03-31 03:30:00");
  EXPECT_EQ(FormatDateTime(kStamp, UtcToLocal(Parse("2024-10-27 00:30:00"))), "2024-10-27 02:30:00");
  EXPECT_EQ(FormatDateTime(kStamp, UtcToLocal(Parse("2024-10-27 01:30:00"))), "2024-10-27 02:30:00");
  EXPECT_EQ(UtcOffsetSecondsAt(Parse("2024-07-01 10:00:00")), 7200);
  EXPECT_EQ(UtcOffsetSecondsAt(Parse("2024-01-01 10:00:00")), 3600);
}

// Local to UTC and back in several zones (both hemispheres, a half-hour zone, UTC) against Python's zoneinfo
// (data/time_zone_conversions.py).
TEST(TimeZone, ConversionsMatchPythonZoneinfo) {
  std::ifstream in(DataPath("time_zone_conversions.csv"));
  ASSERT_TRUE(in);
  std::string line;
  std::getline(in, line);
  int rows = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f = SplitFields(line, ',');
    ASSERT_EQ(f.size(), 5u) << line;
    // Built anew for each row, so the previous TZ is back before the next row selects its own.
    ZoneScope zone(f[0]);
    SCOPED_TRACE(line);
    const TDateTime utc = LocalToUtc(Parse(f[1]));
    EXPECT_EQ(FormatDateTime(kStamp, utc), f[2]);
    // f[3] is a column of its own because a local time in a gap does not come back unchanged: in
    // Berlin 02:30 goes to 01:30 UTC and returns as 03:30.
    EXPECT_EQ(FormatDateTime(kStamp, UtcToLocal(Parse(f[2]))), f[3]);
    EXPECT_EQ(UtcOffsetSecondsAt(utc), std::stoll(f[4]));
    ++rows;
  }
  // Keeps a file cut short from passing with few or no rows compared.
  EXPECT_GT(rows, 190);
}

TEST(TimeZone, MillisecondsSurviveTheRoundTrip) {
  ZoneScope zone("Europe/Berlin");
  const TDateTime local = EncodeDateTime(2024, 7, 1, 12, 0, 0, 789);
  EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", LocalToUtc(local)), "10:00:00.789");
  EXPECT_EQ(UtcToLocal(LocalToUtc(local)), local);
  // Before 1899-12-30 (negative values) and at the range ends.
  const TDateTime old = EncodeDateTime(1850, 6, 1, 12, 0, 0, 250);
  EXPECT_EQ(UtcToLocal(LocalToUtc(old)), old);
  // Berlin is ahead of UTC, so midnight on 2 January becomes a UTC time on 1 January of year 1,
  // still in range.
  const TDateTime first = EncodeDateTime(1, 1, 2, 0, 0, 0, 0);
  EXPECT_EQ(UtcToLocal(LocalToUtc(first)), first);
  const TDateTime last = EncodeDateTime(9999, 12, 30, 23, 0, 0, 0);
  EXPECT_EQ(UtcToLocal(LocalToUtc(last)), last);
}

TEST(TimeZone, UnixTime) {
  EXPECT_EQ(DateTimeToUnixMs(EncodeDate(1970, 1, 1)), 0);
  // 1,000,000,000 seconds after the epoch plus 5 ms; the value is taken as UTC, with no zone
  // applied.
  EXPECT_EQ(DateTimeToUnixMs(EncodeDateTime(2001, 9, 9, 1, 46, 40, 5)), 1000000000005);
  EXPECT_EQ(UnixMsToDateTime(-86400000), EncodeDate(1969, 12, 31));
}

TEST(TimeZone, TestClockGivesUtcByTheZoneRules) {
  ZoneScope zone("Europe/Berlin");
  // The test clock holds local time, from which NowUtc subtracts the offset: 12:00 less 2 hours in
  // July.
  SetTestClock(EncodeDateTime(2024, 7, 1, 12, 0, 0, 0));
  EXPECT_EQ(FormatDateTime(kStamp, NowUtc()), "2024-07-01 10:00:00");
  SetTestClock(EncodeDateTime(2024, 1, 1, 12, 0, 0, 0));
  EXPECT_EQ(FormatDateTime(kStamp, NowUtc()), "2024-01-01 11:00:00");
  ClearTestClock();
  // The real clock: Now is NowUtc by the zone rules (within the time of the two calls).
  const TDateTime utc = NowUtc();
  const TDateTime local = Now();
  EXPECT_NEAR(DateTimeToUnixMs(LocalToUtc(local)), DateTimeToUnixMs(utc), 60000);
}

}  // namespace
}  // namespace orvelle::rtl
