// The test helper's commands on the stock table of the repair tests (protocol in tests/support/helper_process.h):
//   stock-workload <folder> <table> <seed> <count> [nojournal]  -> "step 1" .. "step <count>" as each step ends,
//       then "end" (or "error <code>" at the first engine error): steps 1 .. count of the seed's stock workload
//       (cursor/tests/stock_table.h) through a shared cursor on the table of a database on the folder (ending "/"),
//       outside transactions; each record write reaches the files before its write lock is given back, as a shared
//       table's writes do. nojournal: the database keeps no commit journal (SetCommitJournal(false)), so a write
//       that changes a memo is not all or nothing either
//   commit-workload <folder> <from> <to> <force 0/1>  -> "done <t>" after each commit, then "end" (or "error <code>"):
//       transactions from .. to of the commit workload (tests/support/commit_workload.h) on the tables "items" and
//       "tally" of a database on the folder (ending "/"), each committed with ForceFlush as given
//   swap <folder> alter|optimize|restore  -> "end" (or "error <code>"): the replacement of the swap workload's table
//       (tests/support/swap_workload.h) in a database on the folder (ending "/")
// The repair's crash test ends the helper with SIGKILL after a seeded step, or at a write through --stop-at; the
// commit crash test at a write of a commit through --stop-at; the swap crash test at a change (a write, create,
// rename or deletion) through --stop-at-change.
#pragma once

#include <optional>
#include <sstream>
#include <string>

namespace orvelle::db {

class TZODAVEEngineManager;

// The answer to `command` with its first argument `argument` (further ones in `in`), or nullopt when it is not one
// of these commands.
std::optional<std::string> RunStockCommand(TZODAVEEngineManager& engine, const std::string& command,
                                           const std::string& argument, std::istringstream& in);

}  // namespace orvelle::db
