// The exit status of a test program by the outcomes of its tests: CTest counts a program with skipped checks as
// skipped (status 77), never as passed, and a failure beside a skip still as failed.
#include <string>
#include <vector>

#include "platform/testing/python_oracle.h"
#include "platform/testing/skipped_exit_code.h"

namespace orvelle::test_support {
namespace {

// Runs the probe program with `filter` and returns its exit status (python3 starts it and prints the status).
int ProbeStatus(const std::string& filter) {
  const PythonResult r = RunPython(
      {.script = "import subprocess, sys\n"
                 "r = subprocess.run([sys.argv[1], '--gtest_filter=' + sys.argv[2]], capture_output=True)\n"
                 "print(r.returncode)\n",
       .args = {ORVELLE_SKIP_PROBE, filter}});
  EXPECT_TRUE(PythonSucceeded(r));
  return r.ok() ? std::stoi(r.out) : -1;
}

TEST(SkipStatus, ExitStatusFollowsTheOutcomes) {
  struct Case {
    const char* name;
    const char* filter;
    int status;
  };
  const std::vector<Case> cases = {
      {.name = "all passed", .filter = "Probe.Passes", .status = 0},
      {.name = "one skipped alone", .filter = "Probe.Skips", .status = kSkippedExitCode},
      {.name = "passed and skipped", .filter = "Probe.Passes:Probe.Skips", .status = kSkippedExitCode},
      {.name = "failed and skipped", .filter = "Probe.Fails:Probe.Skips", .status = 1},
      {.name = "failed alone", .filter = "Probe.Fails", .status = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProbeStatus(c.filter), c.status);
  }
}

}  // namespace
}  // namespace orvelle::test_support
