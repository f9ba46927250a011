// The main function of every test program. It runs the tests as GoogleTest's own main does, with one difference:
// a program whose tests all passed or were skipped, at least one skipped, exits with kSkippedExitCode, which CTest
// reports as "Skipped" (SKIP_RETURN_CODE, set by orvelle_add_tests). So a check that could not run here (a reference
// tool missing on the machine) is never counted as passed. A failure still exits 1.
#include <gtest/gtest.h>

#include "platform/testing/skipped_exit_code.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  if (status == 0 && unit.skipped_test_count() > 0) return orvelle::test_support::kSkippedExitCode;
  return status;
}
