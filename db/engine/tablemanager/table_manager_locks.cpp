// A table's locks and change detection.
//
// Change detection: every writer rewrites the data header whenever any file of the table changed (FlushBuffers),
// so a reader that finds the data header's update stamp moved drops its caches and re-reads the other headers.
#include "db/engine/tablemanager/table_manager.h"

namespace orvelle::db {

bool TZODAVETableManager::PerformChangeDetection() {
  if (!data_file_->CheckForChanges()) return false;
  data_file_->FreeBuffers();
  index_file_->ReadHeader();
  index_file_->FreeBuffers();
  if (BlobFileInUse()) {
    blob_file_->ReadHeader();
    blob_file_->FreeBuffers();
  }
  return true;
}

void TZODAVETableManager::TakeLockFileEntry() { table_lock_manager_ = nullptr; }

void TZODAVETableManager::ReadHeadersUnderReadLock(bool do_header_checks) {
  ReadHeaders();
  if (do_header_checks) CheckHeaders();
}

void TZODAVETableManager::ReleaseLocksAtClose() {}

}  // namespace orvelle::db
