// TZODAVEFileReplacement: puts new contents in place of a set of files as one step, so that a failure at any point
// leaves every file as it was. A restore replaces a table's data, index and BLOB files with it; a backup puts its
// new backup file in place of an earlier one.
//
// Life cycle:
//   Add        for each file: the live file, when it exists, is opened exclusively and held (nobody else, in this
//              process or another, may have it open: else 11013 naming the caller's error name); a new file is
//              created beside it under a temporary name (created new, never an existing file; no table listing
//              matches its extension) and handed to the caller, who writes it.
//   Commit     every new file is synced and closed and the live files let go; then, in the order added, each new
//              file is exchanged with its live file (ExchangeDiskFiles; where the file system cannot exchange, the
//              live file is first renamed aside, never replaced; a missing live file is simply renamed into place),
//              the folders are synced, and the old contents, now under the temporary names, are deleted.
//              A failure on the way exchanges back what was exchanged, in reverse order, and raises.
//   destroy    whatever was not committed is discarded: the new files are closed and deleted, the live files let
//              go untouched. Never raises.
// In memory (TZODAVEFileStore::kMemory) the same happens through the engine's in-memory registry: renames take the
// place of the exchange, and nothing is synced.
//
// Errors are engine errors naming the error name given to Add and `database_name`: 11013 for a live file held
// elsewhere or an exchange refused because of it, else the code of the failing call.
//
// Thread safety: none; one replacement belongs to one caller.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/files/engine_file.h"
#include "db/engine/files/file_registry.h"

namespace orvelle::db {

class TZODAVEEngineManager;
class TZODAVESwapJournal;

class TZODAVEFileReplacement {
 public:
  // The extension of the new files and of old files renamed aside.
  static constexpr std::string_view kTemporaryExtension = ".tmp";

  // REQUIRES: engine outlives the replacement.
  TZODAVEFileReplacement(TZODAVEEngineManager& engine, TZODAVEFileStore store, std::string database_name);
  // Discards what was not committed (see above). Never raises.
  ~TZODAVEFileReplacement();
  TZODAVEFileReplacement(const TZODAVEFileReplacement&) = delete;
  TZODAVEFileReplacement& operator=(const TZODAVEFileReplacement&) = delete;

  // Holds `live_name` (when it exists) and returns the new file that will replace it, open and empty; it belongs
  // to the replacement. With a swap journal (swap_journal.h; one per table, outliving the replacement) the new
  // file is named in it before it is made, and Commit plans its step (an exchange with the new content's size and
  // CRC-32, or the move of a file new to the folder) and commits the journal before the first file is put in
  // place, so that a process or machine that stops on the way leaves the old or the new table at its next open.
  // REQUIRES: Commit has not been called.
  TZODAVEEngineFile& Add(std::string_view live_name, std::string_view error_name,
                         TZODAVESwapJournal* journal = nullptr);
  // Puts every new file in place (see above). REQUIRES: called at most once.
  void Commit();

 private:
  // What has been done to one file so far.
  enum class Stage {
    kPrepared,    // The new file is written (or being written); the live file untouched.
    kExchanged,   // New and live exchanged: the old content is under the temporary name.
    kMovedAside,  // The live file renamed to `aside`, the new file renamed into place.
    kMovedIn,     // There was no live file; the new file renamed into place.
  };
  struct Entry {
    std::string live_name;                    // The file to replace.
    std::string error_name;                   // The name errors report.
    std::string new_name;                     // The temporary name of the new content.
    std::string aside_name;                   // Where the old file went (kMovedAside).
    std::unique_ptr<TZODAVEEngineFile> file;  // The new file while open.
    TZODAVESwapJournal* journal = nullptr;    // The table's swap journal (borrowed), or none.
    TZODAVEFile* live = nullptr;              // The held live file (registry object), null when none.
    int32_t live_handle = 0;                  // Its handle.
    bool live_exists = false;                 // The live file existed when added.
    bool created = false;                     // The new file was made by us (so its name is ours to delete).
    Stage stage = Stage::kPrepared;
  };

  // Plans every journalled entry's moves and commits their journals.
  void CommitJournals();
  // Puts one new file in place, recording how.
  void Install(Entry& entry);
  // Takes back what Install did. Never raises.
  void Uninstall(Entry& entry) noexcept;
  // Lets the held live file go. Never raises.
  void Release(Entry& entry) noexcept;
  // Syncs the folder of every entry (disk only).
  void FlushFolders();
  // Deletes a file by name, ignoring failures.
  void DeleteQuietly(const std::string& name) noexcept;
  // A name beside `live_name` that no file has yet.
  std::string TemporaryNameBeside(std::string_view live_name);
  // Raises `code` (an engine code, or from the last OS error when 0) naming the entry.
  [[noreturn]] void RaiseFor(const Entry& entry, uint16_t code);

  TZODAVEEngineManager& engine_;             // The engine root (borrowed).
  TZODAVEFileStore store_;                   // Disk or memory.
  std::string database_name_;                // The name errors report for the database.
  std::vector<std::unique_ptr<Entry>> entries_;  // In the order added.
  bool committed_ = false;                   // Commit succeeded: nothing to discard.
};

}  // namespace orvelle::db
