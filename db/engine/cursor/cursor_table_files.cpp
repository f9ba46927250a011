// Moving a closed table's files as a whole: the backup beside the table, the move to another name or database,
// and the replacement of the table's files by a finished work table.
//
// The replacement on disk keeps a complete set of the old or of the new files in the table's folder at every step:
//   1. the work files are synced and moved into the table's folder under a temporary table name (a move to another
//      file system copies into a new file, syncs it and removes the source), and the folder is synced;
//   2. older backups of the table are deleted (keeping a backup), so that no rename has to replace a file;
//   3. the old files take their backup names, or move aside under another temporary table name;
//   4. the new files are renamed into place, and the folder is synced;
//   5. old files moved aside are deleted.
// A failure in steps 1 to 4 renames back, in reverse order, what was renamed, so the table and the work table are
// as they were (only older backups deleted in step 2 stay gone).
// A swap journal beside the table (database/swap_journal.h) names the work and staged files from before step 1,
// and holds the renames of steps 3 and 4 and the deletions of step 5 from before step 3: a process or machine that
// stops anywhere leaves the old table (nothing of step 3 done: the work files are deleted) or the new one (the
// rest of the plan carried out) at the table's next open.
#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/file_moves.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/database/swap_journal.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/os/path_routines.h"

namespace orvelle::db {
namespace {

constexpr std::size_t kTableFileCount = 3;  // Data, index, BLOB, in this order.
constexpr std::size_t kBlobFile = 2;

// The full names of a table's three files in a folder, with the normal or the backup extensions.
std::array<std::string, kTableFileCount> TableFileNames(const TZODAVEEngineSettings& settings,
                                                         const std::string& folder, std::string_view table_name,
                                                         bool backup) {
  const std::string base = ExtractFileBaseName(table_name, settings.DataExtension);
  const std::array<const std::string*, kTableFileCount> extensions =
      backup ? std::array{&settings.DataBackupExtension, &settings.IndexBackupExtension, &settings.BlobBackupExtension}
             : std::array{&settings.DataExtension, &settings.IndexExtension, &settings.BlobExtension};
  std::array<std::string, kTableFileCount> names;
  for (std::size_t k = 0; k < kTableFileCount; ++k) {
    names[k] = folder + ForceFileExtension(base, settings.DataExtension, *extensions[k]);
  }
  return names;
}

}  // namespace

void TZODAVECursor::InternalBackupTable() {
  CheckNotOpen();
  database_manager_.ReleaseTable(table_name_);
  // Nothing is deleted while another process holds one of the files.
  const uint16_t held = TZODAVETableManager::HeldFileError(
      database_manager_.Engine(), database_manager_.InMemory(),
      TableFileNames(database_manager_.Engine().Settings(), database_manager_.Directory(), table_name_, false));
  if (held != 0) RaiseCursorError(held);
  database_manager_.RenameTable(table_name_, database_manager_, table_name_, /*backup_extensions=*/true);
}

void TZODAVECursor::InternalRestoreTable(TZODAVEDatabaseManager& actual_database_manager,
                                         std::string_view actual_table_name) {
  CheckNotOpen();
  database_manager_.RenameTable(table_name_, actual_database_manager, actual_table_name,
                                /*backup_extensions=*/false);
}

void TZODAVECursor::ReplaceTableFiles(TZODAVEDatabaseManager& work_database, std::string_view work_table_name,
                                      bool keep_backup, TZODAVESwapJournal* journal) {
  CheckNotOpen();
  database_manager_.ReleaseTable(table_name_);
  work_database.ReleaseTable(work_table_name);
  if (database_manager_.InMemory()) {
    if (keep_backup) {
      InternalBackupTable();
    } else {
      database_manager_.DeleteTable(table_name_);
    }
    work_database.RenameTable(work_table_name, database_manager_, table_name_, /*backup_extensions=*/false);
    return;
  }

  TZODAVEEngineManager& engine = database_manager_.Engine();
  const TZODAVEEngineSettings& settings = engine.Settings();
  const std::string folder = database_manager_.Directory();
  const auto exists = [&engine](const std::string& name) {
    return engine.FileExists(name, TZODAVEFileStore::kDisk, /*is_hidden=*/false);
  };
  const auto check = [this](uint16_t code) {
    if (code != 0) RaiseCursorError(code);
  };
  const auto sync_folder = [&] {
    if (!engine.OSLayer().FlushDirectory(folder.empty() ? std::string(".") : folder)) {
      RaiseCursorError(engine.OSError());
    }
  };
  // Writes a closed file's data through to the device (an exclusive open: nobody else may hold it).
  const auto sync_file = [&](const std::string& name) {
    TZODAVEOpenedFile opened;
    const int32_t handle = engine.OpenFile(name, TZODAVEFileStore::kDisk, {.exclusive = true}, opened);
    if (handle < 0) RaiseCursorError(static_cast<uint16_t>(-handle));
    const bool flushed = opened.file->Flush(handle);
    const uint16_t error = flushed ? 0 : engine.OSError();
    engine.CloseFile(opened.file, TZODAVEFileStore::kDisk, handle);
    check(error);
  };

  // Before the check that nobody holds the files, and until the journal is gone: an open in another process waits
  // for the region when it finds the journal, so it never meets the files half-way through the renames.
  const TZODAVETableSwapLock region(database_manager_.LockManager(), table_name_);
  const auto live = TableFileNames(settings, folder, table_name_, /*backup=*/false);
  const auto work = TableFileNames(settings, work_database.Directory(), work_table_name, /*backup=*/false);
  check(TZODAVETableManager::HeldFileError(engine, /*in_memory=*/false, live));
  check(TZODAVETableManager::HeldFileError(engine, /*in_memory=*/false, work));
  const std::size_t work_files = exists(work[kBlobFile]) ? kTableFileCount : kBlobFile;
  std::unique_ptr<TZODAVESwapJournal> own_journal;
  if (journal == nullptr) {
    own_journal = BeginTableSwap(work_database, work_table_name);
    journal = own_journal.get();
  }
  TZODAVEFileMoves moves(engine, TZODAVEFileStore::kDisk);
  std::array<std::string, kTableFileCount> aside;
  try {
    const auto staged = TableFileNames(settings, folder, database_manager_.GetTempTableName(), false);
    journal->AddWorkFiles(std::span(staged).first(work_files));
    for (std::size_t k = 0; k < work_files; ++k) {
      sync_file(work[k]);
      check(moves.Move(work[k], staged[k]));
    }
    aside = keep_backup ? TableFileNames(settings, folder, table_name_, /*backup=*/true)
                        : TableFileNames(settings, folder, database_manager_.GetTempTableName(), false);
    for (std::size_t k = 0; k < kTableFileCount; ++k) {
      if (k == kBlobFile && !exists(live[k])) {
        aside[k].clear();
        continue;
      }
      journal->PlanMove(live[k], aside[k]);
    }
    for (std::size_t k = 0; k < work_files; ++k) journal->PlanMove(staged[k], live[k]);
    if (!keep_backup) {
      for (const std::string& name : aside) {
        if (!name.empty()) journal->PlanDelete(name);
      }
    }
    // The plan lasts with the staged names (one folder sync for both); nothing of it has begun until the first
    // rename of a live file, after the older backups are gone.
    journal->Commit();
    sync_folder();
    if (keep_backup) {
      // Every older backup, also one of a file the table no longer has.
      for (const std::string& older : TableFileNames(settings, folder, table_name_, /*backup=*/true)) {
        if (exists(older)) {
          const int32_t result = engine.DeleteFile(older, TZODAVEFileStore::kDisk);
          if (result != 0) check(static_cast<uint16_t>(-result));
        }
      }
    }
    for (std::size_t k = 0; k < kTableFileCount; ++k) {
      if (!aside[k].empty()) check(moves.Move(live[k], aside[k]));
    }
    for (std::size_t k = 0; k < work_files; ++k) check(moves.Move(staged[k], live[k]));
    sync_folder();
  } catch (...) {
    moves.TakeBack();
    journal->Abandon();
    throw;
  }
  if (!keep_backup) {
    for (const std::string& name : aside) {
      if (!name.empty()) engine.DeleteFile(name, TZODAVEFileStore::kDisk);  // A leftover is harmless.
    }
  }
  journal->Finish();
}

std::unique_ptr<TZODAVESwapJournal> TZODAVECursor::BeginTableSwap(TZODAVEDatabaseManager& work_database,
                                                                  std::string_view work_table_name) {
  if (database_manager_.InMemory()) return nullptr;
  auto journal = std::make_unique<TZODAVESwapJournal>(database_manager_.Engine(), database_manager_.Directory(),
                                                      table_name_, database_manager_.ProperDatabaseName());
  const auto work = TableFileNames(database_manager_.Engine().Settings(), work_database.Directory(), work_table_name,
                                   /*backup=*/false);
  journal->AddWorkFiles(work);
  return journal;
}

}  // namespace orvelle::db
