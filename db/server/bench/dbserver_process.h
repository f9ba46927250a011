// The server program dbserver as a process for the benchmarks, over the one process core of the tests
// (db/server/tests/support/dbserver_child.h, compiled into each benchmark that includes this): started on a
// settings file of its own folder (both ports 0 on 127.0.0.1, the administrator's password given), its ports read
// from the two lines it prints, stopped with SIGTERM and waited for. Failures raise std::runtime_error (benchmarks
// run without the test library). Thread safety: one thread.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/server/tests/support/dbserver_child.h"

namespace orvelle::db::bench {

class DbserverProcess {
 public:
  // Starts `program` with its settings in `folder` (which must exist): the lines of the [Server] section of
  // test_support::DbserverSettings plus `more_settings`.
  DbserverProcess(const std::string& program, const std::string& folder, const std::string& admin_password,
                  const std::string& more_settings = {}) {
    const std::string ini = folder + "/server.ini";
    std::ofstream(ini) << test_support::DbserverSettings(admin_password, more_settings);
    const std::string problem = child_.Start(program, {ini});
    if (!problem.empty()) throw std::runtime_error(problem);
    for (const std::string& line : child_.ReadLines(2, std::chrono::minutes(1))) {
      if (main_port_ == 0) main_port_ = test_support::PrintedPort(line, "main");
      if (admin_port_ == 0) admin_port_ = test_support::PrintedPort(line, "admin");
    }
    if (main_port_ == 0 || admin_port_ == 0) {
      throw std::runtime_error("the server printed no ports: " + child_.ReadErrors(std::chrono::seconds(5)));
    }
  }
  // Stops the server (SIGTERM) and waits for it; kills it when it has not ended after a minute.
  ~DbserverProcess() {
    child_.Signal(SIGTERM);
    if (!child_.Wait(std::chrono::minutes(1))) child_.Signal(SIGKILL);
  }
  DbserverProcess(const DbserverProcess&) = delete;
  DbserverProcess& operator=(const DbserverProcess&) = delete;

  uint16_t main_port() const { return main_port_; }
  uint16_t admin_port() const { return admin_port_; }
  // The process id (for its entries under /proc).
  pid_t pid() const { return child_.pid(); }

 private:
  test_support::DbserverChild child_;  // The process and its pipes.
  uint16_t main_port_ = 0;
  uint16_t admin_port_ = 0;
};

}  // namespace orvelle::db::bench
