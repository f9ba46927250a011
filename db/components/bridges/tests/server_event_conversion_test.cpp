// The scheduled-event and settings records of the server administration: days counted from 1 on the engine's side,
// every enumeration value round trip, and values from a server outside the enumerations read as their first value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/components/bridges/server_event_conversion.h"

namespace orvelle::db {
namespace {

// The two day fields start at values other than their first, so a conversion that failed to write
// them could not pass for one that fell back to the first value.
struct ReadBack {
  std::string description;
  TEventRunType run_type = rtOnce;
  rtl::TDateTime start_date = 0, end_date = 0, start_time = 0, end_time = 0, last_run = 0;
  uint16_t interval = 0;
  TEventDays days{};
  TEventDayOfMonth day_of_month = md15th;
  TEventDayOfWeek day_of_week = wdFriday;
  TEventMonths months{};
};

// Gathers the many output arguments in one object, so that tests can compare fields by name.
ReadBack Read(const TZODAVEServerEvent& event) {
  ReadBack r;
  FromServerEvent(event, r.description, r.run_type, r.start_date, r.end_date, r.start_time, r.end_time, r.interval,
                  r.days, r.day_of_month, r.day_of_week, r.months, r.last_run);
  return r;
}

// Runs through all 36 * 7 pairs of day values; (dom + dow) % 6 brings in each of the six run types
// on the way.
TEST(ServerEventConversion, EveryValueRoundTripsWithDaysCountedFromOne) {
  TEventDays days{};
  days[0] = days[6] = true;
  TEventMonths months{};
  // A single month away from index 0 makes a shift by one position visible.
  months[1] = true;
  for (int dom = 0; dom <= static_cast<int>(mdLastDayOfWeek); ++dom) {
    for (int dow = 0; dow <= static_cast<int>(wdSaturday); ++dow) {
      const auto run = static_cast<TEventRunType>((dom + dow) % 6);
      const TZODAVEServerEvent event =
          ToServerEvent("Nightly", run, 45000, 45100, 0.25, 0.75, 30, days, static_cast<TEventDayOfMonth>(dom),
                        static_cast<TEventDayOfWeek>(dow), months);
      // Ordinal 0 is stored as 1 and the last day-of-month ordinal, 35, as 36, so a stored 0
      // stands for no day.
      ASSERT_EQ(event.EventDayOfMonth, dom + 1);
      ASSERT_EQ(event.EventDayOfWeek, dow + 1);
      const ReadBack r = Read(event);
      ASSERT_EQ(static_cast<int>(r.day_of_month), dom);
      ASSERT_EQ(static_cast<int>(r.day_of_week), dow);
      ASSERT_EQ(r.run_type, run);
    }
  }
  const ReadBack r = Read(ToServerEvent("Nightly", rtHourly, 45000, 45100, 0.25, 0.75, 30, days, md2nd, wdMonday,
                                        months));
  EXPECT_EQ(r.description, "Nightly");
  // ToServerEvent takes no last run, so that field reads back as 0. The fractions are exact in
  // binary, which allows a plain comparison.
  EXPECT_EQ((std::vector<double>{r.start_date, r.end_date, r.start_time, r.end_time, r.last_run}),
            (std::vector<double>{45000, 45100, 0.25, 0.75, 0}));
  EXPECT_EQ(r.interval, 30);
  EXPECT_EQ(r.days, days);
  EXPECT_EQ(r.months, months);
}

// Each field falls back by itself: in "zero days" both days become their first value while run
// type 1 still reads as rtHourly.
TEST(ServerEventConversion, ValuesOutsideTheEnumerationsReadAsTheFirstValue) {
  struct Case {
    std::string name;
    uint8_t run_type, day_of_month, day_of_week;
    TEventRunType want_run;
    TEventDayOfMonth want_dom;
    TEventDayOfWeek want_dow;
  };
  // Run types count from 0, so 5 is the last valid one and 6 the first outside. Days count from 1,
  // so they have an invalid value at both ends: 0, and 37 or 8.
  const std::vector<Case> cases = {
      {"firsts", 0, 1, 1, rtOnce, md1st, wdSunday},
      {"lasts", 5, 36, 7, rtMinute, mdLastDayOfWeek, wdSaturday},
      {"zero days", 1, 0, 0, rtHourly, md1st, wdSunday},
      {"one past the end", 6, 37, 8, rtOnce, md1st, wdSunday},
      {"255", 255, 255, 255, rtOnce, md1st, wdSunday},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the three enumeration fields are set; the others keep their defaults and are not
    // checked.
    TZODAVEServerEvent event;
    event.EventRunType = c.run_type;
    event.EventDayOfMonth = c.day_of_month;
    event.EventDayOfWeek = c.day_of_week;
    const ReadBack r = Read(event);
    EXPECT_EQ(r.run_type, c.want_run);
    EXPECT_EQ(r.day_of_month, c.want_dom);
    EXPECT_EQ(r.day_of_week, c.want_dow);
  }
}

// All five numbers differ, so two arguments stored in each other's place would show.
TEST(ServerEventConversion, SettingsRecordTakesEveryArgument) {
  const TZODAVEServerConfig config = ToServerConfig(true, 50, 120, 30, 600, 8, "/srv/tmp");
  EXPECT_TRUE(config.DenyLogins);
  EXPECT_EQ((std::vector<int>{config.MaxConnections, config.ConnectTimeout, config.DeadSessionInterval,
                              config.DeadSessionExpires, config.MaxDeadSessions}),
            (std::vector<int>{50, 120, 30, 600, 8}));
  EXPECT_EQ(config.TempDirectory, "/srv/tmp");
}

}  // namespace
}  // namespace orvelle::db
