// The table manager as an object: construction and destruction, use counts, the files' names and flags, the
// errors it raises and the block-cache accessors.
#include "db/engine/tablemanager/table_manager.h"

#include "db/engine/root/engine_manager.h"
#include "db/lib/os/path_routines.h"

namespace orvelle::db {

// Builds the table manager with its three file objects, tears it down again, and computes the
// names and flags the files are opened with. The constructor opens nothing: the index file borrows
// the data file, so the data file is made first, and the BLOB file starts with the minimum block
// size and no encryption until RenewBlobFile replaces it. AssignTableParams stores each file's
// name and temporary flag in params_, and ApplyParams copies these with the table's own flags into
// a file object, so a renewed BLOB file gets the same settings.
TZODAVETableManager::TZODAVETableManager(TZODAVEDatabaseOwner& database, std::string_view table_name)
    : database_(database),
      table_name_(table_name),
      data_password_(database.Engine(), database.Session().SessionManager()),
      data_file_(std::make_unique<TZODAVEDataFile>(database.Engine(), *this)),
      index_file_(std::make_unique<TZODAVEIndexFile>(database.Engine(), *this, *data_file_)),
      blob_file_(std::make_unique<TZODAVEBlobFile>(database.Engine(), *this, kMinBlobBlockSize, false)) {
  record_locks_.SetBitCount(kInitialRecordLockBits);
  transaction_record_locks_.SetBitCount(kInitialRecordLockBits);
  unheld_slot_locks_.SetBitCount(kInitialRecordLockBits);
  semaphore_locks_.SetBitCount(kSemaphoreCount);
}

TZODAVETableManager::~TZODAVETableManager() {
  try {
    CloseTable(/*free_if_temporary=*/true, /*system_open=*/false);
  } catch (...) {
    // The final flush failed: what could not be written is dropped below, as a destructor cannot report it.
  }
  // Still open when the flush raised, when other uses remain (CloseTable counts only one off), or
  // when the database keeps shared tables open.
  if (is_open_) {
    // Locks first: a lock of the shared file outlives this handle while other users keep the file open.
    try {
      ReleaseLocksAtClose();
    } catch (...) {
      // What cannot be released goes with the handle.
    }
    CloseFiles();
  }
  // The index file reads the data file's geometry: it goes first.
  blob_file_.reset();
  index_file_.reset();
  data_file_.reset();
}

void TZODAVETableManager::IncUseCount() { ++use_count_; }

void TZODAVETableManager::DecUseCount() {
  // The count is an unsigned 16-bit value: a decrement at 0 would wrap to 65535 and the table
  // would look in use.
  if (use_count_ > 0) --use_count_;
}

void TZODAVETableManager::IncClientUseCount() { ++client_use_count_; }

void TZODAVETableManager::DecClientUseCount() {
  if (client_use_count_ > 0) --client_use_count_;
}

void TZODAVETableManager::RaiseTableError(uint16_t error_code) const {
  Engine().TZODAVEEngineManager::RaiseError(
      error_code, {.database_name = ProperDatabaseName(), .table_name = ProperTableName()});
}

// Backup takes precedence over temporary: a temporary table's backup gets the backup extension.
// The folder comes from the database passed in, which need not be this table's own.
std::string TZODAVETableManager::FileNameIn(const TZODAVEDatabaseOwner& database, std::string_view table_name,
                                            TableFile file, bool temporary, bool backup) const {
  const TZODAVEEngineSettings& settings = Engine().Settings();
  const std::string* extension = nullptr;
  switch (file) {
    case TableFile::kData:
      extension = backup ? &settings.DataBackupExtension
                         : temporary ? &settings.DataTempExtension : &settings.DataExtension;
      break;
    case TableFile::kIndex:
      extension = backup ? &settings.IndexBackupExtension
                         : temporary ? &settings.IndexTempExtension : &settings.IndexExtension;
      break;
    case TableFile::kBlob:
      extension = backup ? &settings.BlobBackupExtension
                         : temporary ? &settings.BlobTempExtension : &settings.BlobExtension;
      break;
  }
  return database.Directory() + ForceFileExtension(table_name, settings.DataExtension, *extension);
}

void TZODAVETableManager::AssignTableParams(bool use_temporary_flag, bool is_result_set) {
  for (const TableFile file : {TableFile::kData, TableFile::kIndex, TableFile::kBlob}) {
    FileParams& params = params_[static_cast<size_t>(file)];
    // The name follows Temporary alone, while the flag below also needs use_temporary_flag: a
    // temporary table assigned with false gets the temporary extensions, but its files are not
    // flagged temporary.
    params.name = FileNameIn(database_, table_name_, file, temporary_, /*backup=*/false);
    params.temporary = use_temporary_flag && temporary_;
  }
  index_buffer_all_ = is_result_set && !database_.InMemory();
  ApplyParams(*data_file_, TableFile::kData);
  ApplyParams(*index_file_, TableFile::kIndex);
  index_file_->SetBufferAll(index_buffer_all_);
  ApplyParams(*blob_file_, TableFile::kBlob);
}

// The flags are copied as they stand now; a later SetExclusive or SetReadOnly changes only the
// manager's member until this runs again.
void TZODAVETableManager::ApplyParams(TZODAVEEngineFile& file, TableFile which) const {
  const FileParams& params = params_[static_cast<size_t>(which)];
  file.SetFileName(params.name);
  file.SetExclusive(exclusive_);
  file.SetReadOnly(read_only_);
  file.SetInMemory(database_.InMemory());
  file.SetTemporary(params.temporary);
}

void TZODAVETableManager::RenewBlobFile() {
  // Needs the data header already read, as block size and encryption come from it. The old object
  // is destroyed here, so references taken from BlobFile() before are invalid.
  blob_file_ = std::make_unique<TZODAVEBlobFile>(Engine(), *this, data_file_->GetBlobBlockSize(),
                                                 data_file_->Encrypted());
  ApplyParams(*blob_file_, TableFile::kBlob);
}

bool TZODAVETableManager::GetBlock(TZODAVEBufferCursor* cursor, int32_t block_num, bool read_ahead,
                                   uint8_t direction, TZODAVEBlock*& block_to_get) {
  TZODAVEBuffer* buffer = nullptr;
  const bool got = blob_file_->GetBuffer(cursor, 0, block_num, read_ahead, direction, buffer);
  // Set on a refused read too, so callers must go by the returned value.
  block_to_get = static_cast<TZODAVEBlock*>(buffer);
  return got;
}

}  // namespace orvelle::db
