// Test support for code that starts programs: a helper program that reports how it was started, and waiting for
// conditions of other processes (a report written, a child reaped) without fixed sleeps.
//
// Link orvelle_desktop_testing. Typical use:
//   ScopedEnv report("ORVELLE_REPORT_FILE", (dir / "report").c_str());
//   ASSERT_EQ(launcher.Spawn({ReportHelperPath(), "a b"}), 0);
//   const std::optional<ProcessReport> r = WaitForReport(dir / "report");
//   ASSERT_TRUE(r);  EXPECT_EQ(r->fds, (std::vector<int>{0, 1, 2}));  EXPECT_TRUE(WaitUntilGone(r->pid));
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/wait_until.h"

namespace orvelle::test_support {

// The absolute path of the report helper program (tests/helper/report_process.cpp). It writes its report to the
// file named by the environment variable ORVELLE_REPORT_FILE (see that file for the format).
std::string ReportHelperPath();

// What the helper reported.
struct ProcessReport {
  pid_t pid = 0;
  std::vector<int> fds;            // open descriptors at its start, ascending
  std::vector<std::string> args;   // argv, argv[0] first
  std::uint64_t ignored_signals = ~std::uint64_t{0};  // bit n-1 set: signal n was ignored at its start
  std::uint64_t blocked_signals = ~std::uint64_t{0};  // bit n-1 set: signal n was blocked at its start
};

// The report at `path`; none when the file does not exist or is not a complete report.
std::optional<ProcessReport> ReadReport(const std::string& path);

// Waits for the report at `path`; none when it did not appear within `limit`.
std::optional<ProcessReport> WaitForReport(const std::string& path,
                                           std::chrono::milliseconds limit = std::chrono::seconds(60));

// The state letter of process `pid` in /proc ('R', 'S', 'Z' for a zombie ...); '\0' when no such process exists
// (it ended and was reaped).
char ProcessState(pid_t pid);

// Waits until process `pid` no longer exists: it ended and its parent reaped it.
bool WaitUntilGone(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace orvelle::test_support
