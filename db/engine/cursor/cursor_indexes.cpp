// Adding and deleting indexes: the key build over every record, dropped records, the index backup and the
// temporary database of maintenance work.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

void TZODAVECursor::AddPrimaryIndex(TZODAVEIndexDefinition& /*new_index_definition*/, bool /*suppress_key_violation*/,
                                    bool /*send_progress*/, bool /*send_data_lost*/) {
  RaiseNotBuilt("AddPrimaryIndex");
}

void TZODAVECursor::AddSecondaryIndex(TZODAVEIndexDefinition& /*new_index_definition*/,
                                      bool /*suppress_key_violation*/, bool /*send_progress*/,
                                      bool /*send_data_lost*/) {
  RaiseNotBuilt("AddSecondaryIndex");
}

void TZODAVECursor::DeleteIndex(std::string_view /*delete_index_name*/) { RaiseNotBuilt("DeleteIndex"); }

void TZODAVECursor::DeleteIndexByPos(uint8_t /*cur_index_pos*/, bool /*add_primary_if_needed*/,
                                     bool /*adjust_index_definitions*/) {
  RaiseNotBuilt("DeleteIndexByPos");
}

void TZODAVECursor::DeleteAllIndexes() { RaiseNotBuilt("DeleteAllIndexes"); }

void TZODAVECursor::BuildPrimaryIndexKeys() { RaiseNotBuilt("BuildPrimaryIndexKeys"); }

void TZODAVECursor::FreeIndexPages(int32_t /*page_number*/) { RaiseNotBuilt("FreeIndexPages"); }

void TZODAVECursor::InternalBackupIndex(TZODAVEDatabaseOwner& /*temp_database*/) { RaiseNotBuilt("InternalBackupIndex"); }

void TZODAVECursor::InternalRestoreIndex(TZODAVEDatabaseOwner& /*temp_database*/, bool /*remove_only*/,
                                         bool /*remove_backup*/) {
  RaiseNotBuilt("InternalRestoreIndex");
}

TZODAVEDatabaseManager& TZODAVECursor::OpenTempDatabase() { RaiseNotBuilt("OpenTempDatabase"); }

void TZODAVECursor::CloseTempDatabase(TZODAVEDatabaseManager& /*temp_database*/) { RaiseNotBuilt("CloseTempDatabase"); }

void TZODAVECursor::RemoveViolatingRecord(uint8_t* /*record_buffer*/, uint8_t /*new_index_pos*/) {
  RaiseNotBuilt("RemoveViolatingRecord");
}

}  // namespace orvelle::db
