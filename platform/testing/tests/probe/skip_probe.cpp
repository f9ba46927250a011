// A test program for the skip status test: one case of each outcome, chosen by --gtest_filter.
#include <gtest/gtest.h>

TEST(Probe, Passes) { EXPECT_EQ(1 + 1, 2); }

TEST(Probe, Skips) { GTEST_SKIP() << "the reference tool is missing here"; }

TEST(Probe, Fails) { ADD_FAILURE() << "a failing check"; }
