#include "platform/rtl/yield_pacer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orvelle::rtl {
namespace {

// Before a look at the clock is due, no turn yields, however long the turns take.
TEST(YieldPacer, NoYieldBetweenLooksAtTheClock) {
  YieldPacer pacer;
  const auto made = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - made <= 2 * YieldPacer::kInterval) {
  }
  for (int i = 0; i < YieldPacer::kTurnsPerLook - 1; ++i) pacer.Tick();
  EXPECT_EQ(pacer.Yields(), 0);
  pacer.Tick();
  EXPECT_EQ(pacer.Yields(), 1);
}

// A loop that runs for many intervals yields, but far less often than once per turn.
TEST(YieldPacer, YieldsAboutOncePerInterval) {
  const auto start = std::chrono::steady_clock::now();
  YieldPacer pacer;
  long turns = 0;
  while (std::chrono::steady_clock::now() - start < 5 * YieldPacer::kInterval || pacer.Yields() < 2) {
    pacer.Tick();
    ++turns;
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(pacer.Yields(), 2);
  // At most one yield per interval of the loop's time, and never one per turn.
  EXPECT_LE(pacer.Yields(), elapsed / YieldPacer::kInterval);
  EXPECT_LE(pacer.Yields(), turns / YieldPacer::kTurnsPerLook);
}

}  // namespace
}  // namespace orvelle::rtl
