// Environment variables and the time zone are back as they were after the scope, set or unset.
#include "platform/testing/scoped_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

namespace orvelle::test_support {
namespace {

// Copies the value, since a later setenv or unsetenv may invalidate getenv's pointer, and keeps a
// variable set to "" apart from one that is unset.
std::optional<std::string> Get(const char* name) {
  const char* v = ::getenv(name);
  return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
}

TEST(ScopedEnv, RestoresSetAndUnsetVariables) {
  constexpr const char* kName = "ORVELLE_SCOPED_ENV_TEST";
  struct Case {
    const char* before;  // nullptr: unset
    const char* inside;  // nullptr: removed
  };
  // The row starting from "" checks that an empty variable comes back empty, not unset; the two
  // nullptr rows check that an unset one is removed again.
  const std::vector<Case> cases = {
      {nullptr, "x"}, {nullptr, nullptr}, {"old", "new"}, {"old", nullptr}, {"", "filled"}, {"same", "same"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before ? c.before : "(unset)") + " -> " + (c.inside ? c.inside : "(unset)"));
    if (c.before != nullptr) {
      ::setenv(kName, c.before, 1);
    } else {
      ::unsetenv(kName);
    }
    {
      ScopedEnv env(kName, c.inside);
      EXPECT_EQ(Get(kName), c.inside ? std::optional<std::string>(c.inside) : std::nullopt);
      // A second change must not replace the remembered value: "old" -> "new" -> "changed again"
      // still has to end as "old".
      env.Set("changed again");
      EXPECT_EQ(Get(kName), "changed again");
    }
    EXPECT_EQ(Get(kName), c.before ? std::optional<std::string>(c.before) : std::nullopt);
  }
  ::unsetenv(kName);
}

TEST(ScopedTimeZone, SelectsTheZoneAndRestoresIt) {
  // Gives the test a known zone to return to, whatever the machine's own TZ is.
  ScopedEnv outer("TZ", "UTC");
  ::tzset();
  const time_t summer = 1719835200;  // 2024-07-01 12:00:00 UTC
  struct Case {
    const char* zone;
    long offset_seconds;  // east of UTC on that day
  };
  // Daylight saving time applies in July in the first two: Berlin is 2 h ahead (7200), New York 4
  // h behind (-14400). Kolkata stays at 5 h 30 min (19800).
  const Case cases[] = {{"Europe/Berlin", 7200}, {"America/New_York", -14400}, {"Asia/Kolkata", 19800}};
  for (const Case& c : cases) {
    {
      ScopedTimeZone zone(c.zone);
      tm local{};
      ::localtime_r(&summer, &local);
      EXPECT_EQ(local.tm_gmtoff, c.offset_seconds) << c.zone;
    }
    EXPECT_EQ(Get("TZ"), "UTC");
    tm local{};
    ::localtime_r(&summer, &local);
    // Checking TZ alone is not enough: localtime_r may go on using the zone the C library loaded
    // earlier, so the conversion itself has to be back at UTC.
    EXPECT_EQ(local.tm_gmtoff, 0) << "after " << c.zone;
  }
}

}  // namespace
}  // namespace orvelle::test_support
