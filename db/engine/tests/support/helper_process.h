// The engine's test helper as a second process: started with posix_spawn and an argument list (never a bare fork,
// whose child would share this process's open file descriptions and their locks), driven one command line at a
// time over pipes, and ended with SIGKILL.
//
// The helper runs an engine manager of its own on the POSIX layer, or on a fault layer set up by its arguments:
//   --fault                         a fault layer over the POSIX layer
//   --stop-at <n> before|after|half the fault layer's stop point at the n-th write; reaching it ends the helper with
//                                   SIGKILL
//   --stop-at-change <n> before|after|half  the same at the n-th change (a write, create, rename or deletion)
//   --hold                          (before a stop point) at the stop point the helper writes "stopped" and waits,
//                                   holding its files and locks, until the test kills it
// Commands (names are paths without blanks; flags: any of r (read-only), x (exclusive), t (temporary), or "-"):
//   ping                            -> "ready"
//   open <name> <flags>             -> "<handle or negated code> <ReadOnly 0/1> <MarkedReadOnly 0/1>"
//   create <name> <flags>           -> "<handle or negated code>"
//   close <name> <handle>           -> "<0 or negated code>"
//   write <name> <handle> <offset> <text>  -> "<bytes written>"   (seek to offset, then write the text)
//   read <name> <handle> <offset> <count>  -> "<bytes read> <text>"
//   flush <name> <handle>           -> "1" or "0"
//   lock|unlock <name> <offset> <length>   -> "1" or "0"
//   delete <name>                   -> "<0 or negated code>"
//   rename <name> <new name>        -> "<0 or negated code>"
//   replace <name> <with>           -> "0" or the errno: the system's rename of <with> over <name>, done outside the
//                                      engine (as another program would)
//   remove <name>                   -> "0" or the errno: the system's unlink, outside the engine
//   workload <table path> <count> <force 0/1>  -> "done 1" .. "done <count>", then "end" (or "error <code>"): the
//                                      table workload of tests/support/table_workload.h on a shared table
// The lock-file commands (lockfile-open, lockfile-add) are described in tests/helper/lock_file_commands.h, the
// commands of a table manager with its locks (table-open, table-readlock, ...) in tests/helper/table_lock_commands.h,
// those of a database manager with its transactions (db-open, db-start, ...) in tests/helper/database_commands.h,
// the restore of a backup (restore) in tests/helper/backup_commands.h, those of a cursor with its record locks
// (cursor-open, cursor-lockrecord, ...) in tests/helper/cursor_commands.h, the repair tests' stock-table workload
// (stock-workload), the commit workload (commit-workload) and the swap workload (swap) in
// tests/helper/stock_commands.h.
// Unknown commands answer "?". The helper ends at the end of its input.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvelle::test_support {

class EngineHelperProcess {
 public:
  // Starts the helper with `args`. On failure records a test failure and ok() is false.
  explicit EngineHelperProcess(const std::vector<std::string>& args = {});
  // Kills the helper if it still runs.
  ~EngineHelperProcess();
  EngineHelperProcess(const EngineHelperProcess&) = delete;
  EngineHelperProcess& operator=(const EngineHelperProcess&) = delete;

  bool ok() const { return pid_ > 0; }
  // Sends one command line and returns the helper's one-line answer; empty when the helper has ended.
  std::string Send(std::string_view command);
  // Sends one command line without waiting for its answer (ReadLine reads it later): false when the helper has ended.
  bool Post(std::string_view command);
  // The helper's next line of output, for commands that answer with several; empty once its output has ended.
  std::string ReadLine();
  // Ends the helper with SIGKILL now (unless it ended already) and returns the lines it wrote that were not read
  // yet.
  std::vector<std::string> KillAndReadRest();
  // Ends the helper with SIGKILL and waits until it is gone (its files are closed and its locks released then).
  void Kill();
  // Waits until the helper ends by itself; true when a signal ended it.
  bool WaitKilledBySignal();

 private:
  // Sends SIGKILL and waits until the process is gone; the pipes stay as they are.
  void KillProcess();

  pid_t pid_ = -1;   // The helper's process, -1 when none.
  int to_ = -1;      // Write end of its standard input.
  int from_ = -1;    // Read end of its standard output.
  std::string buffered_;  // Output read past the last answer.
};

}  // namespace orvelle::test_support
