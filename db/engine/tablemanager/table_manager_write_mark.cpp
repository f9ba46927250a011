// The table's write mark over its three files (table_manager.h).
#include "db/engine/tablemanager/table_manager.h"

namespace orvelle::db {

// Marks only the files that are open, and the BLOB file only when in use; a closed or remote table
// gets no mark.
void TZODAVETableManager::BeginWriteMark() {
  if (!is_open_ || IsRemote()) return;
  if (data_file_->IsOpen()) data_file_->BeginWriteMark();
  if (index_file_->IsOpen()) index_file_->BeginWriteMark();
  if (BlobFileInUse()) blob_file_->BeginWriteMark();
}

// Goes to all three files, including one that BeginWriteMark passed over.
void TZODAVETableManager::EndWriteMark() {
  data_file_->EndWriteMark();
  index_file_->EndWriteMark();
  blob_file_->EndWriteMark();
}

// Runs from TZODAVETableWriteMark's destructor, possibly while an exception unwinds, so nothing
// may be thrown here.
void TZODAVETableManager::RollbackWriteMark() noexcept {
  data_file_->RollbackWriteMark();
  index_file_->RollbackWriteMark();
  blob_file_->RollbackWriteMark();
}

// One marked file is enough, since BeginWriteMark may skip the others; a nested
// TZODAVETableWriteMark then leaves the outer mark alone.
bool TZODAVETableManager::WriteMarkActive() const {
  return data_file_->WriteMarkActive() || index_file_->WriteMarkActive() || blob_file_->WriteMarkActive();
}

}  // namespace orvelle::db
