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

std::vector<std::string> ServerProcess::ReadLines(size_t lines) { return child_.ReadLines(lines, kLimit); }

std::string ServerProcess::ReadErrors() { return child_.ReadErrors(kLimit); }

void ServerProcess::Terminate() { child_.Signal(SIGTERM); }

void ServerProcess::Kill() { child_.Signal(SIGKILL); }

int ServerProcess::Wait() {
  std::optional<DbserverExit> exit = child_.Wait(kLimit);
  if (!exit && child_.pid() > 0) {
    ADD_FAILURE() << "the server process did not end";
    child_.Signal(SIGKILL);
    exit = child_.Wait(kLimit);
  }
  return exit ? exit->exit_status : -1;
}

}  // namespace orvelle::test_support
