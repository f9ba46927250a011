// The test helper's backup commands.
#include "db/engine/tests/helper/backup_commands.h"

#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/database_fakes.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

// The folder arrives as `argument`; the stream still holds the backup file and then the table
// names up to its end, so a name cannot contain blanks.
std::optional<std::string> RunBackupCommand(TZODAVEEngineManager& engine, const std::string& command,
                                            const std::string& argument, std::istringstream& in) {
  if (command != "restore") return std::nullopt;
  std::string backup, table;
  in >> backup;
  rtl::StringList tables;
  while (in >> table) tables.Add(table);
  // Declared before the database manager built on it, so it is destroyed after it.
  engine_testing::TFakeSessionOwner session(engine);
  TZODAVEDatabaseManager database(session, argument, "helper");
  return database.Restore(backup, tables, false, false) ? "1" : "0";
}

}  // namespace orvelle::db
