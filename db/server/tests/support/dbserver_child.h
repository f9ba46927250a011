// DbserverChild: the server program (dbserver) as a child process. The one core through which the tests
// (ServerProcess, the remote client's Dbserver) and the benchmarks (DbserverProcess) start, read, signal and wait for
// it; it needs no test library, so failures are results, never test failures or exceptions.
//
//   DbserverChild child;
//   std::string problem = child.Start(program, {ini_path});        // "" once it runs
//   std::vector<std::string> lines = child.ReadLines(2, minutes(1)); // "main 127.0.0.1:<port>", "admin ..."
//   child.Signal(SIGTERM);
//   std::optional<DbserverExit> ended = child.Wait(minutes(1));      // nullopt: still running after the limit
//
// The child is started with posix_spawn and an argument list. It keeps only its standard streams: its standard
// input reads /dev/null, its standard output and error are pipes that this object reads; no other descriptor of
// this process stays open in it, and every signal starts at its default action, unblocked. Waiting watches the
// process's pidfd (or, on a kernel without pidfds, asks waitpid every few milliseconds): it ends as soon as the
// child does, a limit only bounds it. A child still running when the object goes is killed (SIGKILL) and reaped.
//
// A sanitizer build of the program reports its faults (a data race, a use after free, undefined behaviour) on its
// standard error; SanitizerReport finds such a report in everything the child wrote there, also in what ReadErrors
// returned before, so that a harness can fail the test whose server had a fault.
//
// Thread safety: one thread uses an object; Signal and pid may be called from another while that thread waits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvelle::test_support {

// How the child ended.
struct DbserverExit {
  int exit_status = -1;  // Its exit code; -1 when a signal ended it.
  int signal = 0;        // The signal that ended it; 0 when it exited.
};

class DbserverChild {
 public:
  DbserverChild() = default;
  // Kills (SIGKILL) and reaps a child that has not been waited for; closes the pipes.
  ~DbserverChild();
  DbserverChild(const DbserverChild&) = delete;
  DbserverChild& operator=(const DbserverChild&) = delete;

  // Starts `program` with `args`. Returns "" when it runs, else what prevented the start.
  // REQUIRES: not started before.
  std::string Start(const std::string& program, const std::vector<std::string>& args);

  // Lines of standard output (without their "\n"), up to `count`, or fewer when the output ends or `limit` passes.
  std::vector<std::string> ReadLines(size_t count, std::chrono::milliseconds limit);
  // Standard error from where the last call stopped until it ends (the child ended) or `limit` passes.
  std::string ReadErrors(std::chrono::milliseconds limit);
  // The first sanitizer report on standard error, from its first line to the end of what was written (at most the
  // last kKeptErrors bytes read); "" when there is none. Reads what is still unread until the output ends or `limit`
  // passes, and keeps it for the next ReadErrors. Meant for a child that has ended: a running one may report later.
  std::string SanitizerReport(std::chrono::milliseconds limit);

  // Sends `signal` to a child that has not been reaped; false otherwise.
  bool Signal(int signal);
  // Waits until the child ends, at most `limit`, and reaps it: its exit; nullopt while it still runs. Once reaped,
  // every further call returns the same exit at once.
  std::optional<DbserverExit> Wait(std::chrono::milliseconds limit);

  // The child's process id (-1 before a successful Start); stays valid until it is reaped.
  pid_t pid() const { return pid_; }
  bool reaped() const { return exit_.has_value(); }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;                     // Readable once the child ended; -1 without pidfd support.
  int out_ = -1;                       // Read end of its standard output.
  int err_ = -1;                       // Read end of its standard error.
  // Reads standard error until it ends or `limit` passes, appending it to errors_seen_ and returning it.
  std::string DrainErrors(std::chrono::milliseconds limit);

  static constexpr size_t kKeptErrors = 1 << 20;  // Bound of errors_seen_: a report is a few kilobytes.

  std::string pending_out_;            // Output read beyond the last whole line returned.
  std::string pending_errors_;         // Standard error read by SanitizerReport, not yet returned by ReadErrors.
  std::string errors_seen_;            // Everything read from standard error, its first kKeptErrors bytes.
  std::optional<DbserverExit> exit_;   // Set once reaped.
};

// The port of a line the program prints for one of its ports, "<name> 127.0.0.1:<port>"; 0 for any other line.
uint16_t PrintedPort(const std::string& line, const std::string& name);

// The settings file of a server for tests and benchmarks: a [Server] section with both ports 0 (free ports of
// 127.0.0.1, printed at the start), the configuration "server.cfg" and the log "dbserver.log" beside the settings
// file, the administrator's password, then `more_settings` (further lines of the section, each ending in "\n").
std::string DbserverSettings(const std::string& admin_password, const std::string& more_settings = {});

}  // namespace orvelle::test_support
