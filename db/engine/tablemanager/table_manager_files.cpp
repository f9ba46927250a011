// Creating, deleting and renaming a table's files, and the index backups of table maintenance.
#include <unistd.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/lib/os/path_routines.h"

namespace orvelle::db {
namespace {

// Deletes `name` in a database's medium when it exists.
void DeleteIfExists(TZODAVEEngineManager& engine, const std::string& name, bool in_memory) {
  TZODAVEEngineFile file(engine);
  file.SetFileName(name);
  file.SetInMemory(in_memory);
  if (file.Exists()) file.DeleteFile();
}

// Closes and deletes a file a failed create made; errors are dropped (the create's own error is the one to report).
void DiscardCreatedFile(TZODAVEEngineFile& file) noexcept {
  file.CloseFile();
  try {
    file.DeleteFile();
  } catch (...) {
    // Nothing more can be done about a file that cannot be deleted.
  }
}

}  // namespace

void TZODAVETableManager::CreateTable(const TZODAVETableHeaderValues& values,
                                      std::span<const TZODAVEFieldDefinition> field_definitions,
                                      int32_t number_of_indexes,
                                      std::span<const TZODAVEIndexDefinition> index_definitions,
                                      bool use_temporary_flag, bool is_result_set) {
  IncUseCount();
  is_open_ = true;
  if (IsRemote()) return;
  // Only files this call created are deleted on a failure: a create refused because the file is in use elsewhere
  // must leave that file alone.
  std::vector<TZODAVEEngineFile*> created;
  try {
    AssignTableParams(use_temporary_flag, is_result_set);
    // Creating empties an existing file once it is held exclusively; an existing table whose later file is held
    // elsewhere would otherwise lose its data file and then fail.
    const std::array<std::string, 3> names{params_[0].name, params_[1].name, params_[2].name};
    if (const uint16_t held = HeldFileError(Engine(), database_.InMemory(), names); held != 0) RaiseTableError(held);
    data_file_->CreateFile();
    created.push_back(data_file_.get());
    UpdateDataHeader(values);
    data_file_->SetFieldDefinitions(field_definitions);
    data_file_->WriteHeader(/*force_header=*/true);
    data_file_->WriteFieldDefinitions();
    data_file_->InitializeBuffers();

    index_file_->CreateFile();
    created.push_back(index_file_.get());
    if (!index_definitions.empty()) index_file_->AddPrimaryIndex(index_definitions[kPrimaryIndexPos]);
    for (int32_t pos = 1; pos <= number_of_indexes && static_cast<size_t>(pos) < index_definitions.size(); ++pos) {
      index_file_->AddSecondaryIndex(index_definitions[static_cast<size_t>(pos)]);
    }
    index_file_->SetIndexDefinition(kTextIndexPos, index_definitions.size() > static_cast<size_t>(kTextIndexPos)
                                                       ? index_definitions[kTextIndexPos]
                                                       : EmptyTextIndex());
    index_file_->WriteHeader(/*force_header=*/true);
    index_file_->WriteIndexDefinitions(/*force=*/true);
    index_file_->InitializeBuffers();

    if (HasBlobFields()) {
      RenewBlobFile();
      blob_file_->CreateFile();
      created.push_back(blob_file_.get());
      blob_file_->WriteHeader(/*force_header=*/true);
      // Durable like the data and index files: a later write may never come to sync it, and a BLOB file left
      // empty by a power loss would keep the table from opening.
      if (ForceBufferFlush()) blob_file_->Flush();
      blob_file_->InitializeBuffers();
    } else if (blob_file_->Exists()) {
      blob_file_->DeleteFile();  // The BLOB file of the table made anew.
    }
  } catch (...) {
    for (TZODAVEEngineFile* file : created) DiscardCreatedFile(*file);
    CloseFiles();
    DecUseCount();
    throw;
  }
}

uint16_t TZODAVETableManager::HeldFileError(TZODAVEEngineManager& engine, bool in_memory,
                                            std::span<const std::string> names) {
  const TZODAVEFileStore store = in_memory ? TZODAVEFileStore::kMemory : TZODAVEFileStore::kDisk;
  for (const std::string& name : names) {
    // A missing file is passed by before the open, whose failure would leave its error behind for the next raise.
    if (!engine.FileExists(name, store, /*is_hidden=*/false)) continue;
    TZODAVEOpenedFile opened;
    const int32_t handle = engine.OpenFile(name, store, {.exclusive = true, .read_only = true}, opened);
    if (handle >= 0) {
      engine.CloseFile(opened.file, store, handle);
    } else if (handle != -ZODAVE_OSENOENT) {
      return static_cast<uint16_t>(-handle);
    }
  }
  return 0;
}

void TZODAVETableManager::DeleteTable() {
  AssignTableParams(/*use_temporary_flag=*/true, /*is_result_set=*/false);
  data_file_->DeleteFile();
  index_file_->DeleteFile();
  if (blob_file_->Exists()) blob_file_->DeleteFile();
}

void TZODAVETableManager::RenameTable(TZODAVEDatabaseOwner& new_database, std::string_view new_table_name,
                                      bool backup_extensions) {
  AssignTableParams(/*use_temporary_flag=*/true, /*is_result_set=*/false);
  const std::string base_name = ExtractFileBaseName(new_table_name, Engine().Settings().DataExtension);
  for (const TableFile which : {TableFile::kData, TableFile::kIndex, TableFile::kBlob}) {
    TZODAVEEngineFile& file = which == TableFile::kData    ? static_cast<TZODAVEEngineFile&>(*data_file_)
                              : which == TableFile::kIndex ? static_cast<TZODAVEEngineFile&>(*index_file_)
                                                           : static_cast<TZODAVEEngineFile&>(*blob_file_);
    const std::string target = FileNameIn(new_database, base_name, which, /*temporary=*/false, backup_extensions);
    if (backup_extensions) DeleteIfExists(Engine(), target, new_database.InMemory());
    if (file.Exists()) file.RenameFile(target);
  }
}

std::string TZODAVETableManager::IndexBackupName(const TZODAVEDatabaseOwner& temp_database) const {
  if (!index_backup_name_.empty()) return index_backup_name_;
  return FileNameIn(temp_database, table_name_, TableFile::kIndex, false, /*backup=*/true);
}

void TZODAVETableManager::InternalBackupIndex(TZODAVEDatabaseOwner& temp_database) {
  FlushBuffers(false, false, false, false, false);
  std::string backup = FileNameIn(temp_database, table_name_, TableFile::kIndex, false, /*backup=*/true);
  if (&temp_database != &database_) {
    // The temporary folder is shared: the name is this process's and this backup's own.
    static std::atomic<uint64_t> next_backup{1};
    const std::string base = ExtractFileBaseName(table_name_, Engine().Settings().DataExtension);
    const std::string unique = base + "~" + std::to_string(::getpid()) + "-" + std::to_string(next_backup++);
    backup = FileNameIn(temp_database, unique, TableFile::kIndex, false, /*backup=*/true);
  }
  index_backup_name_ = backup;
  index_file_->CopyToFile(backup, /*compression=*/0, {}, 0);
  if (temp_database.InMemory()) return;
  // The work that follows changes the index file in place: the backup, and its name in the folder, are durable
  // before it starts, so that a crash midway always leaves a whole copy to go back to.
  TZODAVEEngineFile file(Engine());
  file.SetFileName(backup);
  file.SetExclusive(true);
  file.OpenFile();
  file.Flush();
  file.CloseFile();
  const std::string folder = RemoveTrailingPathDelimiter(temp_database.Directory());
  if (!Engine().OSLayer().FlushDirectory(folder.empty() ? "." : folder)) {
    Engine().RaiseError(Engine().OSError(), {.table_name = file.ProperFileName()});
  }
}

void TZODAVETableManager::InternalRestoreIndex(TZODAVEDatabaseOwner& temp_database, bool remove_only,
                                               bool remove_backup) {
  const std::string backup = IndexBackupName(temp_database);
  if (!remove_only) {
    // The copy writes over the file from its start; pages the work added past the backup's end are cut off, so
    // that the file is the backup again, byte for byte.
    int64_t backup_size = 0;
    {
      TZODAVEEngineFile copy(Engine());
      copy.SetFileName(backup);
      copy.SetInMemory(temp_database.InMemory());
      copy.SetReadOnly(true);
      copy.OpenFile();
      backup_size = copy.GetSize();
    }
    index_file_->CopyFromFile(backup, {}, 0);
    {
      const TZODAVEFileSectionGuard section(*index_file_);
      if (index_file_->GetSize() > backup_size) {
        index_file_->Seek(backup_size, kSeekFromBeginning);
        index_file_->Write(nullptr, 0);
      }
    }
    // Durable before the backup can go.
    if (!database_.InMemory()) index_file_->Flush();
  }
  if (remove_backup) {
    DeleteIfExists(Engine(), backup, temp_database.InMemory());
    index_backup_name_.clear();
    return;
  }
  if (&temp_database == &database_) {
    index_backup_name_.clear();
    return;
  }
  TZODAVEEngineFile file(Engine());
  file.SetFileName(backup);
  file.SetInMemory(temp_database.InMemory());
  if (!file.Exists()) return;
  file.SetExclusive(true);
  file.OpenFile();
  const std::string beside = FileNameIn(database_, table_name_, TableFile::kIndex, false, /*backup=*/true);
  file.CopyToFile(beside, 0, {}, 0);
  file.CloseFile();
  if (!database_.InMemory()) {
    // The copy beside the table, and its name in the folder, last before the temporary backup goes.
    TZODAVEEngineFile copy(Engine());
    copy.SetFileName(beside);
    copy.SetExclusive(true);
    copy.OpenFile();
    copy.Flush();
    copy.CloseFile();
    const std::string folder = RemoveTrailingPathDelimiter(database_.Directory());
    if (!Engine().OSLayer().FlushDirectory(folder.empty() ? "." : folder)) {
      Engine().RaiseError(Engine().OSError(), {.table_name = copy.ProperFileName()});
    }
  }
  file.DeleteFile();
  index_backup_name_.clear();
}

}  // namespace orvelle::db
