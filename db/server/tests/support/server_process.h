// The server program as a process for tests, over the one process core (dbserver_child.h): started with an argument
// list, its standard output and error read through pipes, ended with a signal and waited for (never for a fixed
// time). Failures of the start and of waiting are test failures. A process still running when the object goes away
// is killed; a sanitizer report on the process's standard error (a sanitizer build of the server program: a data
// race, a use after free, undefined behaviour) fails the test then, with the report, whatever else the test saw.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/server/tests/support/dbserver_child.h"

namespace orvelle::test_support {

class ServerProcess {
 public:
  // Starts `program` with the one argument `ini_path`; a failed start records a non-fatal test failure.
  ServerProcess(const std::string& program, const std::string& ini_path);
  // Kills and waits for a process that has not been waited for; records a non-fatal test failure carrying the
  // process's sanitizer report when it wrote one.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Standard output up to `lines` lines, or until it ends; waits at most a minute.
  std::vector<std::string> ReadLines(size_t lines);
  // Everything on standard error until it ends (at most a minute).
  std::string ReadErrors();
  // Sends SIGTERM.
  void Terminate();
  // Sends SIGKILL: the process ends at once, its connections reset by the system.
  void Kill();
  // The exit status; -1 when it was ended by a signal. A process that has not ended after a minute (which no
  // loaded machine needs) fails the test and is killed.
  int Wait();
  // The process id (for its entries under /proc); -1 when it did not start.
  pid_t pid() const { return child_.pid(); }

 private:
  DbserverChild child_;  // The process and its pipes.
};

}  // namespace orvelle::test_support
