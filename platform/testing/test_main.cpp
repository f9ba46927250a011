// The main function of every test program. It runs the tests as GoogleTest's own main does, with two differences:
// - a program whose tests all passed or were skipped, at least one skipped, exits with kSkippedExitCode, which CTest
//   reports as "Skipped" (SKIP_RETURN_CODE, set by orvelle_add_tests). So a check that could not run here (a
//   reference tool missing on the machine) is never counted as passed. A failure still exits 1.
// - --orvelle_test_file=<file name> runs only the tests of that source file (test_file_selection.h); a name no test
//   comes from is an error, so that a renamed file cannot turn its CTest entry into an empty pass.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/testing/skipped_exit_code.h"
#include "platform/testing/test_file_selection.h"

int main(int argc, char** argv) {
  const std::string file_name = orvelle::test_support::TakeTestFileOption(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  if (!file_name.empty() && !orvelle::test_support::SelectTestsOfFile(file_name)) {
    std::fprintf(stderr, "No test of this program comes from a file named \"%s\".\n", file_name.c_str());
    return 1;
  }
  const int status = RUN_ALL_TESTS();
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  if (status == 0 && unit.skipped_test_count() > 0) return orvelle::test_support::kSkippedExitCode;
  return status;
}
