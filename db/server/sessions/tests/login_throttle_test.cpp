// The login throttle on its own, with the times given: failures counted per address within the window, the lock
// they lead to, its first refusal reported once, and other addresses untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/server/sessions/login_throttle.h"
#include "platform/rtl/clock.h"

namespace orvelle::db {
namespace {

// One step of a story: at a time, a failure from an address, or a login asking whether it is refused.
struct Step {
  int64_t at_ms;
  const char* address;
  bool fail = false;           // A failed login; otherwise a question whether logins are refused.
  bool refused = false;        // The expected answer to the question.
  bool first_refusal = false;  // The expected report of the lock's first refusal.
};

void Play(TZODAVELoginThrottle& throttle, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.at_ms) + " ms from " + step.address);
    if (step.fail) {
      throttle.Failed(step.address, step.at_ms);
      continue;
    }
    bool first = false;
    EXPECT_EQ(throttle.Refuses(step.address, step.at_ms, first), step.refused);
    EXPECT_EQ(first, step.first_refusal);
  }
}

TEST(LoginThrottle, FailuresWithinTheWindowLockTheAddressForTheWindow) {
  struct Story {
    const char* name;
    std::vector<Step> steps;
  };
  const char* a = "127.0.0.1";
  const char* b = "127.0.0.2";
  const Story stories[] = {
      {"five failures lock; the first refusal is reported once; another address is open",
       {{0, a, true}, {100, a, true}, {200, a, true}, {300, a, true}, {399, a}, {400, a, true},
        {401, a, false, true, true}, {402, a, false, true, false}, {403, b}, {59999, a, false, true, false},
        {60400, a}, {60401, a}}},
      {"four failures do not lock",
       {{0, a, true}, {1, a, true}, {2, a, true}, {3, a, true}, {4, a}}},
      {"failures older than the window do not count",
       {{0, a, true}, {1000, a, true}, {2000, a, true}, {3000, a, true}, {60000, a, true}, {60001, a},
        {61000, a, true}, {61001, a}, {61500, a, true}, {61501, a, false, true, true}}},
      {"failures of other addresses do not count",
       {{0, a, true}, {1, a, true}, {2, b, true}, {3, b, true}, {4, a, true}, {5, b, true}, {6, a}, {7, b}}},
      {"a failure during a lock neither counts nor extends it",
       {{0, a, true}, {0, a, true}, {0, a, true}, {0, a, true}, {0, a, true}, {30000, a, true},
        {59999, a, false, true, true}, {60000, a}, {60001, a, true}, {60002, a}}},
  };
  for (const Story& story : stories) {
    SCOPED_TRACE(story.name);
    TZODAVELoginThrottle throttle(/*failures=*/5, /*window_ms=*/60000);
    Play(throttle, story.steps);
  }
}

TEST(LoginThrottle, ThresholdAndWindowAreSettings) {
  TZODAVELoginThrottle throttle(/*failures=*/2, /*window_ms=*/2000);
  Play(throttle, {{0, "10.0.0.1", true}, {1999, "10.0.0.1", true}, {2000, "10.0.0.1", false, true, true},
                  {3998, "10.0.0.1", false, true, false}, {3999, "10.0.0.1"}});
}

// The table is bounded: beyond kMaxAddresses a new address is not tracked, until addresses with nothing left to
// remember (their lock passed) are forgotten.
TEST(LoginThrottle, TableOfAddressesIsBounded) {
  TZODAVELoginThrottle throttle(/*failures=*/1, /*window_ms=*/1000);
  const auto address = [](size_t i) { return "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) +
                                             "." + std::to_string(i % 256); };
  for (size_t i = 0; i < TZODAVELoginThrottle::kMaxAddresses; ++i) throttle.Failed(address(i), 0);
  EXPECT_EQ(throttle.Tracked(), TZODAVELoginThrottle::kMaxAddresses);
  bool first = false;
  EXPECT_TRUE(throttle.Refuses(address(7), 999, first));
  throttle.Failed("192.168.0.1", 999);
  EXPECT_FALSE(throttle.Refuses("192.168.0.1", 999, first)) << "the table is full";
  EXPECT_EQ(throttle.Tracked(), TZODAVELoginThrottle::kMaxAddresses);
  throttle.Failed("192.168.0.1", 1000);
  EXPECT_TRUE(throttle.Refuses("192.168.0.1", 1001, first)) << "tracked once the passed locks were forgotten";
  EXPECT_EQ(throttle.Tracked(), 1u);
}

// The clock of the limits follows the test clock.
TEST(LoginThrottle, ClockFollowsTheTestClock) {
  struct Restore {
    ~Restore() { rtl::ClearTestClock(); }
  } restore;
  rtl::SetTestClock(46000.5);
  const int64_t start = LoginClockMs();
  rtl::AdvanceTestClock(2500);
  EXPECT_EQ(LoginClockMs() - start, 2500);
}

}  // namespace
}  // namespace orvelle::db
