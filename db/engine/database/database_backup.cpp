// Backup of a database's tables into one backup file, and their restore from it.
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"

namespace orvelle::db {

bool TZODAVEDatabaseManager::Backup(std::string_view /*backup_name*/, std::string_view /*backup_description*/,
                                    uint8_t /*compression*/, const rtl::StringList& /*backup_tables*/,
                                    bool /*send_progress*/, bool /*send_log*/) {
  RaiseNotAvailableYet("Backup");
}

bool TZODAVEDatabaseManager::BackupInfo(std::string_view /*backup_name*/, std::string& /*backup_description*/,
                                        double& /*backup_date_time*/, rtl::StringList& /*backup_tables*/) {
  RaiseNotAvailableYet("BackupInfo");
}

bool TZODAVEDatabaseManager::Restore(std::string_view /*backup_name*/, const rtl::StringList& /*backup_tables*/,
                                     bool /*send_progress*/, bool /*send_log*/) {
  RaiseNotAvailableYet("Restore");
}

}  // namespace orvelle::db
