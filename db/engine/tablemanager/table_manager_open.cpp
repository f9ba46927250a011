// Opening and closing a table's files.
//
// An index file is made anew only when it is missing or shorter than its head (25,088 bytes: the header and the
// index definitions; a create that never finished leaves such a file). Its definitions exist nowhere else, so an
// index file of full length whose read fails (a passing I/O error, a failing disk) is left byte for byte as it is
// and the read error (9217) leaves the open.
#include "db/engine/errors/error_codes.h"
#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/os/error_mapping.h"

namespace orvelle::db {

void TZODAVETableManager::OpenTable(bool system_open, bool do_header_checks) {
  if (!system_open) IncUseCount();
  if (is_open_) return;
  if (IsRemote()) {
    is_open_ = true;
    return;
  }
  missing_index_ = false;
  is_open_ = true;
  try {
    AssignTableParams(/*use_temporary_flag=*/true, /*is_result_set=*/false);
    OpenFiles(do_header_checks);
  } catch (...) {
    // Whatever was opened is closed again, also when the database keeps tables open: a half-open table must not
    // stay open for the next user.
    if (!system_open) DecUseCount();
    ReleaseLocksAtClose();
    CloseFiles();
    throw;
  }
}

void TZODAVETableManager::OpenFiles(bool do_header_checks) {
  // An exclusive table takes no lock-file lock that would look for a dead commit's journal once had: its database
  // looked before the files were opened, and a committer may have died since, half-way through this table. Once
  // the data file is held exclusively no commit of the table can begin, so a look now is final; what it finds is
  // played back with the files closed, and they are opened anew. A header the dead commit left torn may fail the
  // open's own reads: the look decides whether that error stands.
  TZODAVEDatabaseLockManager* locks = exclusive_ && !IsRemote() ? database_.LockManager() : nullptr;
  const uint32_t start = locks != nullptr ? Engine().OSLayer().TickCount() : 0;
  for (int attempt = 1;; ++attempt) {
    try {
      OpenTheFiles();
      if (locks == nullptr || locks->ExclusiveOpenSound(table_name_)) break;
    } catch (const EZODAVEEngineError&) {
      if (locks == nullptr || !data_file_->IsOpen() || locks->ExclusiveOpenSound(table_name_)) throw;
    }
    index_file_->CloseFile();
    blob_file_->CloseFile();
    data_file_->CloseFile();
    locks->SettleOpen(start, attempt);
  }
  TakeLockFileEntry();
  ReadHeadersUnderReadLock(do_header_checks);
  TakeBackKeptCaches();
}

void TZODAVETableManager::OpenTheFiles() {
  data_file_->OpenFile();
  OpenIndexFile();
  const bool blob_fields = HasBlobFields();
  if (blob_fields) {
    RenewBlobFile();
    blob_file_->OpenFile();
  }
  read_only_ = data_file_->ReadOnly() || index_file_->ReadOnly() || (blob_fields && blob_file_->ReadOnly());
  marked_read_only_ =
      data_file_->MarkedReadOnly() || index_file_->MarkedReadOnly() || (blob_fields && blob_file_->MarkedReadOnly());
  if (marked_read_only_) read_only_ = true;
}

void TZODAVETableManager::OpenIndexFile() {
  try {
    index_file_->OpenFile();
    return;
  } catch (const EZODAVEEngineError& error) {
    if (!IndexFileIncomplete(error.ErrorCode())) throw;
  }
  RecreateIndexFile();
}

bool TZODAVETableManager::IndexFileIncomplete(uint16_t error_code) {
  if (error_code == ZODAVE_OSENOENT) return true;
  if (error_code != ZODAVE_READERR || !index_file_->IsOpen()) return false;
  return index_file_->GetSize() < kIndexFileHeaderSize;
}

void TZODAVETableManager::RecreateIndexFile() {
  missing_index_ = true;
  index_file_->CloseFile();
  index_file_->CreateFile();
  index_file_->SetIndexDefinition(kPrimaryIndexPos, AutomaticPrimaryIndex());
  index_file_->SetIndexDefinition(kTextIndexPos, EmptyTextIndex());
  index_file_->WriteHeader(/*force_header=*/true);
  index_file_->WriteIndexDefinitions(/*force=*/true);
  index_file_->CloseFile();
  index_file_->OpenFile();
}

void TZODAVETableManager::CloseTable(bool free_if_temporary, bool system_open) {
  if (!is_open_) return;
  if (!system_open) DecUseCount();
  if (in_transaction_ || use_count_ > 0) return;
  if (IsRemote()) {
    ReleaseLocksAtClose();
    is_open_ = false;
    return;
  }
  if (exclusive_ && !read_only_) {
    if (temporary_ && free_if_temporary) {
      FreeBuffers(/*adjust_buffers=*/true, /*read_headers=*/false, /*read_indexes=*/false);
    } else {
      FlushBuffers(/*adjust_buffers=*/true, false, false, false, /*force_os_flush=*/false);
    }
  }
  ReleaseLocksAtClose();
  if (database_.KeepTablesOpen() && !exclusive_ && !system_open) return;
  if (!system_open && MayKeepCaches()) {
    CloseFilesKeepingCaches();
    return;
  }
  CloseFiles();
}

void TZODAVETableManager::CloseFiles() noexcept {
  // Closing a buffered file drops what its cache still holds; closing never raises. Caches kept with the files
  // closed are dropped here.
  if (caches_kept_) {
    data_file_->FreeBuffers();
    index_file_->FreeBuffers();
    caches_kept_ = false;
  }
  index_file_->CloseFile();
  blob_file_->CloseFile();
  data_file_->CloseFile();
  table_lock_manager_ = nullptr;
  missing_index_ = false;
  written_to_ = false;
  is_open_ = false;
}

}  // namespace orvelle::db
