// Commands that drive one cursor on a table of a database folder, with a database manager and a stand-in session of
// their own: the test helper runs them in its process (protocol in tests/support/helper_process.h), and a test runs
// the same commands in its own process to show that two cursors of one process contend exactly like two processes.
//   cursor-open <folder> <table> [x]   -> "ok": a database manager on the folder (ending "/") and a cursor open on
//                                        the table (x: exclusive); a cursor open before is closed first
//   cursor-settings <retries> <wait ms> <strict 0/1> <lock time-out s>  -> "ok": the session's and engine's settings
//   cursor-clock <start>               -> "ok": the fault layer's test clock from now on (waits pass without waiting)
//   cursor-lockrecord <n>              -> "ok": LockRecord, then ReadUnlockTable as its caller would
//   cursor-unlockrecord <n>            -> "ok"
//   cursor-append                      -> "<record count>": one record appended under the table's write lock and
//                                        flushed with the data header, as a record write does
//   cursor-write <value>               -> "<record number>": one record whose first field (an integer) holds
//                                        value, with its key in every index, written under the table's write lock
//                                        and flushed with the headers (tests' record writer)
//   cursor-modify <n> <value>          -> "ok": the record in slot n replaced by one whose first field (an integer)
//                                        holds value (the same RecordID, its keys moved), as cursor-write writes
//   cursor-delete <n>                  -> "ok": the record in slot n deleted with its keys, as cursor-write writes
//   cursor-readlock                    -> "1" / "0": ReadLockTableNoSync (the table had changed), as a cache miss
//   cursor-startread | cursor-readunlock | cursor-writelock | cursor-writeunlock  -> "ok"
//   cursor-changed                     -> "1" / "0": PerformChangeDetection
//   cursor-count                       -> "<record count>"
//   cursor-scan                        -> "<rows> <least> <greatest>": every record read from the start of the
//                                        table as its readers read it, with the least and greatest value of its
//                                        first field (an integer; NULLs left out, "0 0 0" for no value)
//   cursor-sleeps                      -> "<sleeps the fault layer has seen so far>"
//   cursor-close                       -> "ok"
// A command that raises answers "E<engine error code>"; "E0" before cursor-open, or without a fault layer for the
// commands that need one.
#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace orvelle::db {

class TZODAVECursor;
class TZODAVEEngineManager;
class TZODAVEFaultOSLayer;

class CursorCommands {
 public:
  // REQUIRES: engine (and fault, when given: the engine's layer) outlive this object.
  explicit CursorCommands(TZODAVEEngineManager& engine, TZODAVEFaultOSLayer* fault = nullptr);
  ~CursorCommands();
  CursorCommands(const CursorCommands&) = delete;
  CursorCommands& operator=(const CursorCommands&) = delete;

  // The answer to `command` with its first argument `argument` (further ones in `in`), or nullopt when it is not
  // one of these commands.
  std::optional<std::string> Run(const std::string& command, const std::string& argument, std::istringstream& in);
  // The same for a whole command line ("?" for an unknown command).
  std::string Do(const std::string& line);
  // The open cursor (null before cursor-open and after cursor-close).
  TZODAVECursor* Cursor();

 private:
  struct State;
  std::string Perform(const std::string& command, const std::string& argument, std::istringstream& in);

  TZODAVEEngineManager& engine_;  // The engine (borrowed).
  TZODAVEFaultOSLayer* fault_;    // Its fault layer, when it has one (borrowed).
  std::unique_ptr<State> state_;  // The session stand-in, the database and the cursor once opened.
};

// Appends one record through `cursor` under the table's write lock and flushes it with the data header, as a record
// write does. REQUIRES: open.
void AppendRecordThrough(TZODAVECursor& cursor);

}  // namespace orvelle::db
