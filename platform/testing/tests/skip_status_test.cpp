// The exit status of a test program by the outcomes of its tests: CTest counts a program with skipped checks as
// skipped (status 77), never as passed, and a failure beside a skip still as failed. And the choice of tests by
// source file, with which CTest runs each file of a folder's test program as a test of its own.
#include <string>
#include <vector>

#include "platform/testing/python_oracle.h"
#include "platform/testing/skipped_exit_code.h"
#include "platform/testing/test_file_selection.h"

namespace orvelle::test_support {
namespace {

struct ProbeRun {
  int status = -1;
  std::string ran;  // the tests the probe started, in order, each followed by a space
};

// Runs the probe program with `args` (python3 starts it and prints its exit status and the tests it ran).
ProbeRun RunProbe(const std::vector<std::string>& args) {
  PythonRun request{
      .script = "import re, subprocess, sys\n"
                "r = subprocess.run(sys.argv[1:], capture_output=True, text=True)\n"
                "print(r.returncode)\n"
                "print(''.join(m + ' ' for m in re.findall(r'^\\[ RUN      \\] (\\S+)$', r.stdout, re.M)))\n",
      .args = {ORVELLE_SKIP_PROBE}};
  request.args.insert(request.args.end(), args.begin(), args.end());
  const PythonResult r = RunPython(request);
  EXPECT_TRUE(PythonSucceeded(r));
  ProbeRun run;
  if (!r.ok()) return run;
  const size_t line_end = r.out.find('\n');
  run.status = std::stoi(r.out.substr(0, line_end));
  run.ran = r.out.substr(line_end + 1);
  while (!run.ran.empty() && run.ran.back() == '\n') run.ran.pop_back();
  return run;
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
    EXPECT_EQ(RunProbe({std::string("--gtest_filter=") + c.filter}).status, c.status);
  }
}

TEST(TestFileSelection, RunsTheTestsOfOneSourceFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* ran;
  };
  const std::vector<Case> cases = {
      {"one file, a suite split across files", {"--orvelle_test_file=other_probe.cpp"}, kSkippedExitCode,
       "Probe.AlsoPasses Other.Passes Other.Skips "},
      {"the other file", {"--orvelle_test_file=skip_probe.cpp", "--gtest_filter=Probe.Passes:Probe.AlsoPasses"}, 0,
       "Probe.Passes "},
      {"filter within the file", {"--gtest_filter=Other.*-*.Skips", "--orvelle_test_file=other_probe.cpp"}, 0,
       "Other.Passes "},
      {"filter that keeps nothing of the file", {"--orvelle_test_file=skip_probe.cpp", "--gtest_filter=Other.*"}, 0,
       ""},
      {"no test from that file", {"--orvelle_test_file=missing_probe.cpp"}, 1, ""},
      {"a path is not a file name", {"--orvelle_test_file=probe/other_probe.cpp"}, 1, ""},
      {"without the option every file", {"--gtest_filter=*Passes"}, 0, "Probe.Passes Probe.AlsoPasses Other.Passes "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeRun run = RunProbe(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.ran, c.ran);
  }
}

TEST(TestFileSelection, FilterTextsMatchAsGoogleTestReadsThem) {
  struct Case {
    const char* name;
    const char* filter;
    bool selected;
  };
  const std::vector<Case> cases = {
      {"Suite.Name", "*", true},          {"Suite.Name", "", true},
      {"Suite.Name", "Suite.*", true},    {"Suite.Name", "Other.*:Suite.N?me", true},
      {"Suite.Name", "Suite.Nam", false}, {"Suite.Name", "Suite.*-*.Name", false},
      {"Suite.Name", "-Other.*", true},   {"Suite.Name", "*-Other.*:Suite.*", false},
      {"A/Suite.Name/3", "A/*.Name/*", true}, {"Suite.Name", "S*e.*a*e", true},
      {"Suite.Name", "S*x*", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with " + c.filter);
    EXPECT_EQ(MatchesTestFilter(c.name, c.filter), c.selected);
  }
}

}  // namespace
}  // namespace orvelle::test_support
