// Caches kept across a close.
//
// A shared table on disk that its last user closes may keep its data and index caches while its files are closed:
// a statement executed again and again opens and closes its tables each time, and would otherwise read a whole
// table anew at each execution. The close notes what the files showed (the data header's stamp and time, the index
// header's stamp, and the system's identity of both files: device, inode, size, last change); the next open reads
// the headers under the table's read lock as every open does, and takes the caches back only when all of that is
// unchanged. Any difference (another process or another database of this process wrote the table, the files were
// replaced) drops them, and the open goes on as with empty caches.
//
// A kept cache never lets a user see another writer's change later than an empty cache would: each kept block
// counts as not yet read until its first use after the open, which takes the table's read lock and runs change
// detection exactly where the read of an empty cache would have (files/buffered_file.h, "A cache kept across a
// close"). Only the bytes are not read again.
//
// The BLOB file's cache is not kept; nor are the caches of exclusive, temporary, encrypted, remote or in-memory
// tables, of tables in a transaction, or of a table whose caches hold unwritten changes. The database bounds what
// all its kept caches hold together (database_tables.cpp).
//
// A table used in a transaction keeps its data cache; its index cache goes when the transaction read index pages
// from the file or wrote some (the index file then holds their disk forms: files/buffered_file.h). A transaction holds
// the old bytes of what it changes (block images, the commit journal's records) on top of what the caches hold, so a
// table that kept both its caches would hold more during its next big change than during the one before. Of the
// two, the records cost most to read again: a change of a tenth of a big table finds its rows all over the data
// file, a read for each, and its index pages are far fewer.
#include "db/engine/root/engine_manager.h"
#include "db/engine/tablemanager/table_manager.h"

namespace orvelle::db {
namespace {

// The system's identity of a buffered file's shared file object; false when none is known.
bool IdentityOf(TZODAVEBufferedFile& file, TZODAVEFileIdentity& identity) {
  TZODAVEFile* base = file.BaseFile();
  return base != nullptr && base->Identity(identity);
}

}  // namespace

bool TZODAVETableManager::MayKeepCaches() const {
  return Engine().Settings().KeepClosedTableCaches && !exclusive_ && !temporary_ && !in_transaction_ &&
         !IsRemote() && table_lock_manager_ != nullptr && !index_buffer_all_ && !missing_index_ &&
         data_file_->IsOpen() && index_file_->IsOpen() && !Encrypted() && data_file_->CacheKeepable() &&
         index_file_->CacheKeepable() && data_file_->BufferCount() + index_file_->BufferCount() > 0;
}

void TZODAVETableManager::CloseFilesKeepingCaches() noexcept {
  KeptFiles kept{.data_stamp = data_file_->DiskStamp(),
                 .data_time = data_file_->DiskTime(),
                 .index_stamp = index_file_->LastUpdateStamp()};
  if (!IdentityOf(*data_file_, kept.data) || !IdentityOf(*index_file_, kept.index)) {
    CloseFiles();
    return;
  }
  data_file_->CloseKeepingCache();
  index_file_->CloseKeepingCache();
  blob_file_->CloseFile();
  kept_files_ = kept;
  caches_kept_ = true;
  // The notes of this process's writes belong to the file objects, which may go with the last close.
  cache_state_known_ = false;
  table_lock_manager_ = nullptr;
  missing_index_ = false;
  written_to_ = false;
  is_open_ = false;
}

void TZODAVETableManager::TakeBackKeptCaches() {
  if (!caches_kept_) return;
  caches_kept_ = false;
  KeptFiles now{.data_stamp = data_file_->DiskStamp(),
                .data_time = data_file_->DiskTime(),
                .index_stamp = index_file_->LastUpdateStamp()};
  if (IdentityOf(*data_file_, now.data) && IdentityOf(*index_file_, now.index) && now == kept_files_) {
    ++kept_caches_taken_;
    return;
  }
  data_file_->FreeBuffers();
  index_file_->FreeBuffers();
  ++kept_caches_dropped_;
}

int64_t TZODAVETableManager::KeptCacheBytes() const {
  if (!caches_kept_) return 0;
  return static_cast<int64_t>(data_file_->BufferCount()) * data_file_->BufferSize() +
         static_cast<int64_t>(index_file_->BufferCount()) * index_file_->BufferSize();
}

}  // namespace orvelle::db
