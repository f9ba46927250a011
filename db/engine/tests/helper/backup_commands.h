// The test helper's backup commands (protocol in tests/support/helper_process.h):
//   restore <folder> <backup file> <table> [<table> ...]  -> "1" / "0": Restore of the tables from the backup into
//                                                           a database on the folder (ending "/")
// With a stop point the helper ends itself with SIGKILL at the chosen write, in the middle of the restore.
#pragma once

#include <optional>
#include <sstream>
#include <string>

namespace orvelle::db {

class TZODAVEEngineManager;

// The answer to `command` with its first argument `argument` (further ones in `in`), or nullopt when it is not one
// of these commands.
std::optional<std::string> RunBackupCommand(TZODAVEEngineManager& engine, const std::string& command,
                                            const std::string& argument, std::istringstream& in);

}  // namespace orvelle::db
