// Backup and restore of a database's tables (the file's fields in backup_format.h).
//
// Backup, step by step:
//   1. CheckTransaction (a pending transaction is committed); log the start line.
//   2. Under the database transaction range (no transaction starts, no writer outside one writes; readers go on):
//      the backup is written into a new file beside BackupName, header first, then table after table, each table
//      opened shared, its files copied, and closed again on every path.
//   3. The new file is synced and put in place of BackupName (exchanged with an earlier backup, which is then
//      deleted), and the folder synced; only then the end line, and true.
//   A failure anywhere in 2 or 3 deletes only the new file (an earlier backup stays as it was), logs the failure
//   line and gives false.
//
// Restore, step by step:
//   1. CheckTransaction; log the start line.
//   2. Under the database transaction range, the backup opened exclusively, then under the database write range
//      (no other process reads either): the header is checked; each wanted table's stored names are checked (bare
//      names of the section's table with the right extension, else 12036), its live files held exclusively (a file
//      open anywhere, in this process too, fails with 11013) and its copies written into new files beside them;
//      the other sections are skipped by their sizes.
//   3. When every wanted table is copied, the new files are synced and exchanged with the live ones, the folder
//      synced and the old files deleted; then the end line, and true.
//   A failure before the exchanges leaves every live file as it was; one during them exchanges back. Either way
//   the new files are deleted, the failure line logged, and the result false.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/database/backup_format.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/database/file_replacement.h"
#include "db/engine/database/swap_journal.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/remote_database_calls.h"
#include "db/engine/root/server_file_paths.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/text/locale_compare.h"
#include "db/lib/os/path_routines.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {
namespace {

// Local date and time as the log lines show them: the short date and the long time of the user's settings.
std::string LogTime(double value) { return rtl::FormatDateTime("ddddd tt", value); }

// The file-name part of a path.
std::string FileNamePart(std::string_view path) {
  const std::string normalized = NormalizePathDelimiters(path);
  const size_t slash = normalized.rfind(kPathDelimiter);
  return slash == std::string::npos ? normalized : normalized.substr(slash + 1);
}

// Holds one of the database's lock-file ranges for a scope; Release gives it back and reports a failure, the
// destructor gives back what is still held and drops errors.
class DatabaseRangeHold {
 public:
  using Call = void (TZODAVEDatabaseLockManager::*)();
  DatabaseRangeHold(TZODAVEDatabaseLockManager* manager, Call lock, Call unlock) : manager_(manager), unlock_(unlock) {
    if (manager_ != nullptr) (manager_->*lock)();
  }
  ~DatabaseRangeHold() {
    try {
      Release();
    } catch (...) {
    }
  }
  DatabaseRangeHold(const DatabaseRangeHold&) = delete;
  DatabaseRangeHold& operator=(const DatabaseRangeHold&) = delete;

  void Release() {
    if (manager_ == nullptr) return;
    TZODAVEDatabaseLockManager* manager = std::exchange(manager_, nullptr);
    (manager->*unlock_)();
  }

 private:
  TZODAVEDatabaseLockManager* manager_;  // Null once released (borrowed).
  Call unlock_;                          // How to give the range back.
};

// A table opened for the backup, closed again on every path.
class BackupTableUse {
 public:
  BackupTableUse(TZODAVEDatabaseManager& database, const std::string& table_name)
      : database_(database),
        table_(&database.OpenTable(table_name, table_name, /*is_exclusive=*/false, /*is_temporary=*/false,
                                  /*is_result_set=*/false, /*is_source_table=*/false, /*is_system_open=*/false,
                                  /*do_header_checks=*/true)) {}
  ~BackupTableUse() {
    try {
      Close();
    } catch (...) {
    }
  }
  BackupTableUse(const BackupTableUse&) = delete;
  BackupTableUse& operator=(const BackupTableUse&) = delete;

  TZODAVETableManager& Table() { return *table_; }
  void Close() {
    if (table_ == nullptr) return;
    TZODAVETableManager* table = std::exchange(table_, nullptr);
    database_.CloseTable(*table, false, false, false, false);
  }

 private:
  TZODAVEDatabaseManager& database_;  // The database (borrowed).
  TZODAVETableManager* table_;        // The open table, null once closed (borrowed).
};

[[noreturn]] void RaiseBadBackup(TZODAVEDatabaseManager& database, std::string_view backup_name) {
  database.Engine().TZODAVEEngineManager::RaiseError(
      ZODAVE_BADSIGNATURE, {.database_name = database.ProperDatabaseName(), .table_name = std::string(backup_name)});
}

// Opens the backup exclusively and reads its header; 12036 for a file that is no backup of this engine.
void OpenBackup(TZODAVEDatabaseManager& database, TZODAVEEngineFile& file, std::string_view backup_name,
                TZODAVEBackupHeader& header) {
  file.SetFileName(backup_name);
  file.SetExclusive(true);
  file.SetReadOnly(true);
  file.OpenFile();
  if (!IsBackupSignature(ReadBackupSignature(file), database.Engine().SignatureDigest())) {
    RaiseBadBackup(database, backup_name);
  }
  ReadBackupHeaderAfterSignature(file, header, backup_name, database.ProperDatabaseName());
}


// Writes the backup under the database transaction range (see the file comment): header, then each table.
void WriteBackupSection(TZODAVEDatabaseManager& database, TZODAVEEngineFile& file, const std::string& table_name,
                        uint8_t compression);

void WriteBackup(TZODAVEDatabaseManager& database, std::string_view backup_name, std::string_view backup_description,
                 uint8_t compression, const rtl::StringList& backup_tables, double started) {
  TZODAVEEngineManager& engine = database.Engine();
  DatabaseRangeHold trans(database.LockManager(), &TZODAVEDatabaseLockManager::TransLockDatabase,
                          &TZODAVEDatabaseLockManager::TransUnlockDatabase);
  TZODAVEFileReplacement replacement(engine, TZODAVEFileStore::kDisk, database.ProperDatabaseName());
  TZODAVEEngineFile& file = replacement.Add(backup_name, backup_name);
  database.DoLog("Backup file " + std::string(backup_name) + " created");
  TZODAVEBackupHeader header{.signature = MD5DigestBytes(engine.SignatureDigest()),
                             .backup_time = started,
                             .description = std::string(backup_description)};
  for (int i = 0; i < backup_tables.Count(); ++i) {
    header.table_names.push_back(ExtractFileBaseName(backup_tables[i], engine.Settings().DataExtension));
  }
  WriteBackupHeader(file, header);
  for (const std::string& table : header.table_names) WriteBackupSection(database, file, table, compression);
  replacement.Commit();
  trans.Release();
}

// Writes one table's section: the table opened through the database, its files copied, closed on every path.
void WriteBackupSection(TZODAVEDatabaseManager& database, TZODAVEEngineFile& file, const std::string& table_name,
                        uint8_t compression) {
  database.DoLog("Starting backup of table " + table_name);
  BackupTableUse use(database, table_name);
  TZODAVETableManager& table = use.Table();
  const auto copy = [&](TZODAVEEngineFile& source, std::string_view kind) {
    database.DoLog("Backing up table " + table_name + " (" + std::string(kind) + ") " +
                   rtl::IntToStr(source.GetSize()) + " bytes");
    source.CopyTo(file, compression,
                  [&database](const std::string& copied, uint16_t percent) {
                    database.DoSteppedProgress(copied, percent);
                  },
                  database.ProgressPercent());
  };
  // The name as the file is spelled in the folder (the registry's key), without the folder.
  const auto stored_name = [](TZODAVEEngineFile& source) { return FileNamePart(source.BaseFile()->FileName()); };
  WriteBackupSectionHead(file, {.data_file_name = stored_name(table.DataFile()),
                                .blob_field_count = table.DataFile().GetBlobFieldCount(),
                                .data_file_size = table.DataFile().GetSize()});
  copy(table.DataFile(), "data");
  WriteBackupFileEntry(file, {.file_name = stored_name(table.IndexFile()), .file_size = table.IndexFile().GetSize()});
  copy(table.IndexFile(), "index");
  if (table.HasBlobFields()) {
    WriteBackupFileEntry(file, {.file_name = stored_name(table.BlobFile()), .file_size = table.BlobFile().GetSize()});
    copy(table.BlobFile(), "BLOBs");
  }
  use.Close();
  database.DoLog("Backup of table " + table_name + " completed");
}

// Reads one table section: a wanted table's files are copied into new files beside the live ones (after their
// stored names are checked), the others skipped by their sizes.
void ReadBackupSection(TZODAVEDatabaseManager& database, TZODAVEEngineFile& file, std::string_view backup_name,
                       const std::string& table_name, const rtl::StringList& backup_tables,
                       TZODAVEFileReplacement& replacement,
                       std::vector<std::unique_ptr<TZODAVESwapJournal>>& journals) {
  TZODAVEEngineManager& engine = database.Engine();
  const TZODAVEEngineSettings& settings = engine.Settings();
  const int64_t maximum = engine.MaximumFileSize();
  const std::string database_name = database.ProperDatabaseName();
  const TZODAVEBackupSectionHead head = ReadBackupSectionHead(file, maximum, backup_name, database_name);
  const std::string stored_table = ExtractFileBaseName(head.data_file_name, settings.DataExtension);
  bool wanted = false;
  for (int i = 0; i < backup_tables.Count() && !wanted; ++i) {
    wanted = CompareNames(ExtractFileBaseName(backup_tables[i], settings.DataExtension), stored_table) == 0;
  }
  TZODAVEEngineFile skipper(engine);
  if (!wanted) {
    skipper.SkipFrom(file, head.data_file_size);
    TZODAVEBackupFileEntry entry = ReadBackupFileEntry(file, maximum, backup_name, database_name);
    skipper.SkipFrom(file, entry.file_size);
    if (head.blob_field_count > 0) {
      entry = ReadBackupFileEntry(file, maximum, backup_name, database_name);
      skipper.SkipFrom(file, entry.file_size);
    }
    return;
  }
  const auto restore = [&](const TZODAVEBackupFileEntry& entry, std::string_view extension, std::string_view kind) {
    if (!IsStoredFileName(entry.file_name, table_name, extension)) RaiseBadBackup(database, backup_name);
    const std::string live_name = database.Directory() + entry.file_name;
    TZODAVEEngineFile& target =
        replacement.Add(live_name, table_name, journals.empty() ? nullptr : journals.back().get());
    database.DoLog("Restoring table " + table_name + " (" + std::string(kind) + ") " +
                   rtl::IntToStr(entry.file_size) + " bytes");
    target.CopyFrom(file, entry.file_size,
                    [&database, &live_name](const std::string&, uint16_t percent) {
                      database.DoSteppedProgress(live_name, percent);
                    },
                    database.ProgressPercent());
  };
  if (!IsStoredFileName(head.data_file_name, table_name, settings.DataExtension)) {
    RaiseBadBackup(database, backup_name);
  }
  database.DoLog("Starting restore of table " + table_name);
  if (database.FileStore() == TZODAVEFileStore::kDisk) {
    journals.push_back(std::make_unique<TZODAVESwapJournal>(engine, database.Directory(), table_name, database_name));
  }
  restore({.file_name = head.data_file_name, .file_size = head.data_file_size}, settings.DataExtension, "data");
  restore(ReadBackupFileEntry(file, maximum, backup_name, database_name), settings.IndexExtension, "indexes");
  if (head.blob_field_count > 0) {
    restore(ReadBackupFileEntry(file, maximum, backup_name, database_name), settings.BlobExtension, "BLOBs");
  }
  database.DoLog("Restore of table " + table_name + " completed");
}

// Reads the backup under the database transaction and write ranges and puts the wanted tables in place as one step.
// no_follow: a symbolic link as the name's last component is refused (a server's user named the file).
void ReadBackup(TZODAVEDatabaseManager& database, std::string_view backup_name,
                const rtl::StringList& backup_tables, bool no_follow) {
  DatabaseRangeHold trans(database.LockManager(), &TZODAVEDatabaseLockManager::TransLockDatabase,
                          &TZODAVEDatabaseLockManager::TransUnlockDatabase);
  TZODAVEEngineFile file(database.Engine());
  file.SetFileName(backup_name);
  file.SetNoFollow(no_follow);
  file.SetExclusive(true);
  file.SetReadOnly(true);
  file.OpenFile();
  database.DoLog("Backup file " + std::string(backup_name) + " read");
  DatabaseRangeHold write(database.LockManager(), &TZODAVEDatabaseLockManager::TransWriteLockDatabase,
                          &TZODAVEDatabaseLockManager::TransWriteUnlockDatabase);
  if (!IsBackupSignature(ReadBackupSignature(file), database.Engine().SignatureDigest())) {
    RaiseBadBackup(database, backup_name);
  }
  TZODAVEBackupHeader header;
  ReadBackupHeaderAfterSignature(file, header, backup_name, database.ProperDatabaseName());
  // Declared before the replacement, so that they go after it has taken its files back.
  std::vector<std::unique_ptr<TZODAVESwapJournal>> journals;
  TZODAVEFileReplacement replacement(database.Engine(), database.FileStore(), database.ProperDatabaseName());
  for (const std::string& table : header.table_names) {
    ReadBackupSection(database, file, backup_name, table, backup_tables, replacement, journals);
  }
  replacement.Commit();
  write.Release();
  file.CloseFile();
  trans.Release();
}

}  // namespace

bool TZODAVEDatabaseManager::Backup(std::string_view backup_name, std::string_view backup_description,
                                    uint8_t compression, const rtl::StringList& backup_tables, bool send_progress,
                                    bool send_log) {
  CheckTransaction();
  if (IsRemote()) {
    return RemoteCalls().Backup(*this, backup_name, backup_description, compression, backup_tables, send_progress,
                                send_log);
  }
  // A server's user names a file on the server's machine: it must lie inside the host's file folders (11013).
  const std::string path = SessionFilePath(Engine(), Session().IsServer(), backup_name);
  const std::string name = ProperDatabaseName();
  const double started = rtl::Now();
  try {
    DoLog("Backup of database " + name + " started at " + LogTime(started));
    WriteBackup(*this, path, backup_description, compression, backup_tables, started);
    DoLog("Backup of database " + name + " completed at " + LogTime(rtl::Now()));
    return true;
  } catch (const std::exception& e) {
    DoLog("Error during backup of database " + name + " - " + e.what());
    return false;
  }
}

bool TZODAVEDatabaseManager::BackupInfo(std::string_view backup_name, std::string& backup_description,
                                        double& backup_date_time, rtl::StringList& backup_tables) {
  backup_tables.Clear();
  if (IsRemote()) {
    const TZODAVERemoteBackupInfo info = RemoteCalls().BackupInfo(*this, backup_name, backup_tables);
    backup_description = info.description;
    backup_date_time = info.backup_time;
    return info.result;
  }
  const bool server = Session().IsServer();
  const std::string path = SessionFilePath(Engine(), server, backup_name);
  try {
    TZODAVEEngineFile file(Engine());
    file.SetNoFollow(server);
    TZODAVEBackupHeader header;
    OpenBackup(*this, file, path, header);
    backup_description = header.description;
    backup_date_time = header.backup_time;
    for (const std::string& table : header.table_names) backup_tables.Add(table);
    return true;
  } catch (const std::exception&) {
    backup_tables.Clear();
    return false;
  }
}

bool TZODAVEDatabaseManager::Restore(std::string_view backup_name, const rtl::StringList& backup_tables,
                                     bool send_progress, bool send_log) {
  CheckTransaction();
  if (IsRemote()) return RemoteCalls().Restore(*this, backup_name, backup_tables, send_progress, send_log);
  const bool server = Session().IsServer();
  const std::string path = SessionFilePath(Engine(), server, backup_name);
  const std::string name = ProperDatabaseName();
  try {
    DoLog("Restore of database " + name + " started at " + LogTime(rtl::Now()));
    ReadBackup(*this, path, backup_tables, /*no_follow=*/server);
    DoLog("Restore of database " + name + " completed at " + LogTime(rtl::Now()));
    return true;
  } catch (const std::exception& e) {
    DoLog("Error during restore of database " + name + " - " + e.what());
    return false;
  }
}

}  // namespace orvelle::db
