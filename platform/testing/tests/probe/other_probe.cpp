// The probe program's second source file: a test of the suite the first file holds, and a suite of its own, so
// that choosing tests by source file can be checked.
#include <gtest/gtest.h>

TEST(Probe, AlsoPasses) { EXPECT_EQ(2 * 2, 4); }

TEST(Other, Passes) { EXPECT_EQ(3 - 1, 2); }

TEST(Other, Skips) { GTEST_SKIP() << "the reference tool is missing here"; }
