#pragma once
// The exit status of a test program in which no test failed and at least one was skipped (GTEST_SKIP): CTest's
// SKIP_RETURN_CODE of every test that orvelle_add_tests registers. 77 is the customary "skipped" status of test
// harnesses; no test program exits with it otherwise.
namespace orvelle::test_support {

inline constexpr int kSkippedExitCode = 77;

}  // namespace orvelle::test_support
