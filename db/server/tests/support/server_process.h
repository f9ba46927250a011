// The server program as a process for tests: started with posix_spawn and an argument list, its standard output
// and error read through pipes, ended with a signal and waited for (never for a fixed time). A process still running
// when the object goes away is killed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvelle::test_support {

class ServerProcess {
 public:
  // Starts `program` with the one argument `ini_path`; a failed start records a non-fatal test failure.
  ServerProcess(const std::string& program, const std::string& ini_path);
  // Kills and waits for a process that has not been waited for.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Standard output up to `lines` lines, or until it ends; waits at most a minute.
  std::vector<std::string> ReadLines(size_t lines);
  // Everything on standard error until it ends.
  std::string ReadErrors();
  // Sends SIGTERM.
  void Terminate();
  // Sends SIGKILL: the process ends at once, its connections reset by the system.
  void Kill();
  // The exit status; -1 when it was ended by a signal. A process that has not ended after a minute (which no
  // loaded machine needs) fails the test and is killed.
  int Wait();

 private:
  pid_t pid_ = -1;
  int out_ = -1;      // Read end of its standard output.
  int err_ = -1;      // Read end of its standard error.
  int status_ = -1;   // The exit status once waited for.
  bool waited_ = false;
};

// The port of a line the program prints for a port, "<name> 127.0.0.1:<port>"; 0 for another line.
uint16_t PrintedPort(const std::string& line, const std::string& name);

}  // namespace orvelle::test_support
