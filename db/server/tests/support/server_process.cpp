/*
 * Runs one child process for a test and turns a failed start, a missed end or a sanitizer report
 * into test failures, with kLimit bounding each wait.
 */
#include "support/server_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>

namespace orvelle::test_support {

namespace {
constexpr std::chrono::minutes kLimit(1);  // No loaded machine needs longer for any step.
}  // namespace

ServerProcess::ServerProcess(const std::string& program, const std::string& ini_path) {
  const std::string problem = child_.Start(program, {ini_path});
  EXPECT_EQ(problem, "");
}

ServerProcess::~ServerProcess() {
  // No process was started, so there is nothing to end.
  if (child_.pid() <= 0) return;
  if (!child_.reaped()) {
    child_.Signal(SIGKILL);
    child_.Wait(kLimit);
  }
  // Read after the kill and the wait, so that a report written late in the process's life is
  // included.
  const std::string report = child_.SanitizerReport(kLimit);
  if (!report.empty()) ADD_FAILURE() << "the server program (pid " << child_.pid() << ") reported:\n" << report;
}

std::vector<std::string> ServerProcess::ReadLines(size_t lines) { return child_.ReadLines(lines, kLimit); }

std::string ServerProcess::ReadErrors() { return child_.ReadErrors(kLimit); }

void ServerProcess::Terminate() { child_.Signal(SIGTERM); }

void ServerProcess::Kill() { child_.Signal(SIGKILL); }

int ServerProcess::Wait() {
  std::optional<DbserverExit> exit = child_.Wait(kLimit);
  // The pid test keeps a failed start, which the constructor has already recorded, from failing
  // the test a second time; the result is then -1.
  if (!exit && child_.pid() > 0) {
    ADD_FAILURE() << "the server process did not end";
    child_.Signal(SIGKILL);
    exit = child_.Wait(kLimit);
  }
  return exit ? exit->exit_status : -1;
}

}  // namespace orvelle::test_support
