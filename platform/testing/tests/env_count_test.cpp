// A count from the environment: the fallback when unset, the value when set, never below the minimum.
#include "platform/testing/env_count.h"

#include <gtest/gtest.h>

#include "platform/testing/scoped_env.h"

namespace orvelle::test_support {
namespace {

TEST(EnvCount, FallbackValueAndMinimum) {
  constexpr const char* kName = "ORVELLE_ENV_COUNT_TEST";
  struct Case {
    const char* value;  // nullptr: unset.
    int fallback, minimum, expected;
  };
  const Case cases[] = {
      {nullptr, 4, 1, 4}, {"24", 4, 1, 24}, {"0", 4, 2, 2}, {"-3", 1, 1, 1}, {"", 1, 1, 1}, {"x", 3, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
    ScopedEnv env(kName, c.value);
    EXPECT_EQ(EnvCount(kName, c.fallback, c.minimum), c.expected);
  }
}

}  // namespace
}  // namespace orvelle::test_support
