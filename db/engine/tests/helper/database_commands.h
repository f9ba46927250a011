// Commands that drive one database manager on a folder, with a stand-in session, and its tables as a cursor would
// use them: the test helper runs them in its process (protocol in tests/support/helper_process.h), and a test runs
// the same commands on its own database to show that two database managers contend like two processes.
//   db-open <folder>                 -> "ok": a database manager on the folder (ending "/")
//   db-settings <retries> <wait ms> <strict 0/1> <lock time-out s>  -> "ok": the session's and engine's settings
//   db-table <table> [x]             -> "ok": one use of the table (a cursor's open; x: exclusive)
//   db-close <table>                 -> "ok": gives one use back
//   db-workload <table> <from> <to>  -> "ok": operations from .. to of the table workload (tests/support/
//                                       table_workload.h), each under the table's write lock as a cursor writes
//   db-count <table>                 -> "<record count>" read under the table's read lock (other writers' changes
//                                       taken in first)
//   db-readlock <table> | db-readunlock <table>  -> "1"/"0" (the table had changed) | "ok"
//   db-lockrecord <table> <n>        -> "1"/"0" (the caches were dropped);  db-unlockrecord <table> <n>  -> "ok"
//   db-start [<table> ...]           -> "ok": a transaction over the tables, or without tables over the database
//   db-commit <release 0/1> <force 0/1>  -> "ok";   db-rollback  -> "ok"
//   fault-stop <n>                   -> "ok": the fault layer ends the helper with SIGKILL before its n-th write
//                                       from now (the helper's --fault layer)
//   fault-clearlog                   -> "ok": forgets the fault layer's call log
//   fault-writes-before <text>       -> "<writes logged before the first write to a path containing text>" (all
//                                       writes logged when none)
// A command that raises answers "E<engine error code>"; "E0" before db-open or without a fault layer.
#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace orvelle::db {

class TZODAVEDatabaseManager;
class TZODAVEEngineManager;
class TZODAVEFaultOSLayer;
class TZODAVETableManager;

class DatabaseCommands {
 public:
  // REQUIRES: engine (and fault, when given: the engine's layer) outlive this object.
  explicit DatabaseCommands(TZODAVEEngineManager& engine, TZODAVEFaultOSLayer* fault = nullptr);
  ~DatabaseCommands();
  DatabaseCommands(const DatabaseCommands&) = delete;
  DatabaseCommands& operator=(const DatabaseCommands&) = delete;

  // The answer to `command` with its first argument `argument` (further ones in `in`), or nullopt when it is not
  // one of these commands.
  std::optional<std::string> Run(const std::string& command, const std::string& argument, std::istringstream& in);
  // The same for a whole command line ("?" for an unknown command).
  std::string Do(const std::string& line);
  // The open database (null before db-open).
  TZODAVEDatabaseManager* Database();
  // The table manager of a table opened with db-table (null when none).
  TZODAVETableManager* Table(const std::string& name);

 private:
  struct State;
  std::string Perform(const std::string& command, const std::string& argument, std::istringstream& in);
  std::string PerformFault(const std::string& command, const std::string& argument);
  TZODAVETableManager& Used(const std::string& name);

  TZODAVEEngineManager& engine_;  // The engine (borrowed).
  TZODAVEFaultOSLayer* fault_;    // Its fault layer, when it has one (borrowed).
  std::unique_ptr<State> state_;  // The session stand-in and the database once opened.
};

}  // namespace orvelle::db
