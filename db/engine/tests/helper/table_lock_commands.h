// Commands that drive one table manager on a database folder, its own lock manager with it: the test helper runs
// them in its process (protocol in tests/support/helper_process.h), and a test runs the same commands in its own
// process to show that two database managers of one process contend exactly like two processes.
//   table-open <folder> <table>      -> "ok": a database on the folder (ending "/"), its lock manager, the table open
//   table-settings <retries> <wait ms> <strict 0/1> <lock time-out s>  -> "ok": the session's and engine's settings
//   table-clock <start>              -> "ok": the fault layer's test clock from now on (waits pass without waiting)
//   table-readlock | table-writelock -> "1" / "0": ReadLockTable / WriteLockTable (the table had changed)
//   table-readunlock | table-writeunlock | table-unlocktable | table-unlockrecord <n>  -> "ok"
//   table-lockrecord <n> | table-locktable  -> "1" / "0" (the caches were dropped)
//   table-locksem <k> | table-unlocksem <k> -> "1" / "0"
//   table-append <id>                -> "<record number>": appends a record with this RecordID and flushes
//   table-count                      -> "<record count>";   table-id <n>  -> "<RecordID of record n>"
//   table-transaction 1|0            -> "ok": starts, or ends (releasing what the transaction held over)
// A command that raises answers "E<engine error code>"; "E0" when no table is open.
#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace orvelle::db {

class TZODAVEEngineManager;
class TZODAVEFaultOSLayer;
class TZODAVETableManager;

class TableLockCommands {
 public:
  // REQUIRES: engine (and fault, when given: the engine's layer) outlive this object.
  explicit TableLockCommands(TZODAVEEngineManager& engine, TZODAVEFaultOSLayer* fault = nullptr);
  ~TableLockCommands();
  TableLockCommands(const TableLockCommands&) = delete;
  TableLockCommands& operator=(const TableLockCommands&) = delete;

  // The answer to `command` with its first argument `argument` (further ones in `in`), or nullopt when it is not
  // one of these commands.
  std::optional<std::string> Run(const std::string& command, const std::string& argument, std::istringstream& in);
  // The same for a whole command line ("?" for an unknown command).
  std::string Do(const std::string& line);
  // The open table (null before table-open).
  TZODAVETableManager* Table();

 private:
  struct State;
  std::string Perform(const std::string& command, const std::string& argument, std::istringstream& in);

  TZODAVEEngineManager& engine_;  // The engine (borrowed).
  TZODAVEFaultOSLayer* fault_;    // Its fault layer, when it has one (borrowed).
  std::unique_ptr<State> state_;  // The database, lock manager and table once opened.
};

}  // namespace orvelle::db
