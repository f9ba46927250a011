// Counts that a test takes from the environment, for runs longer than CTest's (more rounds of a randomised test).
#pragma once

#include <algorithm>
#include <cstdlib>

namespace orvelle::test_support {

// The number the environment variable `name` holds, `fallback` when it is unset; never less than `minimum`.
inline int EnvCount(const char* name, int fallback, int minimum = 1) {
  const char* value = std::getenv(name);
  return std::max(value != nullptr ? std::atoi(value) : fallback, minimum);
}

}  // namespace orvelle::test_support
