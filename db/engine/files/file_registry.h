// TZODAVEFileRegistry: the engine root's two registries of files, one of files on disk and one of in-memory
// files, through which every file of the process is created, opened, closed, renamed and deleted.
//
// One object per file name: later opens of a registered file share its object (and, on disk, its system handle)
// and get their own handle numbers. Keys are the trimmed full names, those on disk after ResolvePathWithoutCase;
// order and equality both come from CompareNames (without case), so two spellings of one file are one entry.
//
// Life of an entry: a file on disk is registered from its first successful create or open until its last handle
// closes (a temporary one is then deleted); an in-memory file from its creation until it is deleted, closed as a
// temporary file, or the registry is cleared, and it keeps its contents between users.
//
// Results: a handle number (>= 1) or 0, or a negated engine error code: -11010 for an in-memory name that is not
// registered and for closing a handle that is not open; -11013 for a file in use, an exclusive conflict or a
// target name that exists; otherwise the code of the operating-system failure (engine root's OSError). Nothing
// raises except std::bad_alloc.
//
// Thread safety: each registry has its own reader/writer lock, entered without time-out. Create, open, close,
// rename, delete and Clear hold the write lock of the registry they touch for the whole operation, system calls
// included; FileExists and GetFileNames on in-memory files hold its read lock; those two on disk take no lock. A
// registry lock is always taken before a file's own section.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/files/file.h"
#include "db/lib/threads/read_write_lock.h"

namespace orvelle::rtl {
class StringList;
}

namespace orvelle::db {

// The leading part of the engine's temporary names chosen for the thread `thread_id`: its whole decimal ID and "-".
// A temporary name is chosen by looking for one no file has, before the file is made, in folders other processes
// share (the user's private folder, a database's folder): two threads choosing at once must never consider the same
// names. Thread IDs are unique among the system's live threads, and the "-" keeps one thread's ID and counter from
// spelling another's (12 and 34, 123 and 4).
std::string TempNamePrefix(uint32_t thread_id);

// Which registry a call concerns.
enum class TZODAVEFileStore : uint8_t { kDisk, kMemory };

// How a file is to be opened or created (exclusive and read_only only apply to opens; a create is exclusive).
struct TZODAVEFileOptions {
  bool exclusive = false;
  bool read_only = false;
  bool temporary = false;
  bool hidden = false;
  // A file on disk is never reached through a symbolic link as its name's last component (ELOOP).
  bool no_follow = false;
};

// What an open gives back besides the handle.
struct TZODAVEOpenedFile {
  TZODAVEFile* file = nullptr;    // The registered file (borrowed), null on failure.
  bool marked_read_only = false;  // The file on disk carries the read-only mark.
  bool read_only = false;         // The file is open for reading only.
};

class TZODAVEFileRegistry {
 public:
  // REQUIRES: owner outlives the registry.
  explicit TZODAVEFileRegistry(TZODAVEEngineManager& owner);
  // Clear().
  ~TZODAVEFileRegistry();
  TZODAVEFileRegistry(const TZODAVEFileRegistry&) = delete;
  TZODAVEFileRegistry& operator=(const TZODAVEFileRegistry&) = delete;

  // Binary search: true with the entry's position, or false with the position where the name belongs.
  // REQUIRES: the caller holds that registry's lock.
  bool FindFile(std::string_view value, TZODAVEFileStore store, int32_t& index_pos) const;
  // In memory: whether the name is registered. On disk: whether a file (not a folder) of that name exists, hidden
  // or not.
  bool FileExists(std::string_view value, TZODAVEFileStore store, bool is_hidden);
  // Creates the file new and empty and opens one handle on it. A registered file in use gives -11013; a
  // registered idle in-memory file is emptied. `new_file` is the file, or null on failure.
  int32_t CreateFile(std::string_view value, TZODAVEFileStore store, const TZODAVEFileOptions& options,
                     TZODAVEFile*& new_file);
  // Opens one more handle on an existing file. A file in use shares its object when neither it nor the caller asks
  // for exclusive use (the caller's read_only replaces the file's flag), else -11013.
  int32_t OpenFile(std::string_view value, TZODAVEFileStore store, const TZODAVEFileOptions& options,
                   TZODAVEOpenedFile& opened);
  // Closes one handle: 0, or -11010 when the file is not registered or the handle not open. The last close
  // deletes a temporary file and unregisters a file on disk.
  int32_t CloseFile(TZODAVEFile* existing_file, TZODAVEFileStore store, int32_t file_handle);
  // Renames a file without open handles; a registered new name gives -11013.
  int32_t RenameFile(std::string_view value, TZODAVEFileStore store, std::string_view new_name);
  // Deletes a file without open handles.
  int32_t DeleteFile(std::string_view value, TZODAVEFileStore store);
  // Empties `list`, then adds the names that match dir_mask ("*" the only wildcard, without case). In memory:
  // with include_extensions the full name (include_path) or the name without its folder; without, the folder and
  // the name without extension (include_path) or the bare name without extension. On disk: regular files not
  // starting with ".", never with a folder, with extensions only when include_extensions.
  void GetFileNames(TZODAVEFileStore store, std::string_view dir_mask, bool include_path, bool include_extensions,
                    rtl::StringList& list);
  // The first name temp_directory + TempNamePrefix(the calling thread's ID) + a counter + extension that no file
  // has yet; empty when all 65,536 counter values are taken.
  std::string GetTempFileName(std::string_view temp_directory, std::string_view extension, TZODAVEFileStore store,
                              bool is_hidden);
  // Frees every registered file: closes what is open on disk (close errors dropped) and frees in-memory contents.
  void Clear();
  // The number of registered files.
  int32_t FileCount(TZODAVEFileStore store);

 private:
  struct Registry {
    TZODAVEReadWriteLock section;                      // Guards files.
    std::vector<std::unique_ptr<TZODAVEFile>> files;   // Sorted by name (CompareNames).
  };

  Registry& Of(TZODAVEFileStore store) { return store == TZODAVEFileStore::kMemory ? memory_ : disk_; }
  const Registry& Of(TZODAVEFileStore store) const {
    return store == TZODAVEFileStore::kMemory ? memory_ : disk_;
  }
  std::unique_ptr<TZODAVEFile> MakeFile(TZODAVEFileStore store);
  // Renames or deletes an unregistered file on disk through a transient file object.
  int32_t RenameUnregistered(const std::string& key, const std::string& new_key);
  int32_t DeleteUnregistered(const std::string& key);

  TZODAVEEngineManager& owner_;  // The engine root (borrowed).
  Registry disk_;                // Files on disk.
  Registry memory_;              // In-memory files.
};

// The registry key of a name: trimmed, and on disk resolved without case.
std::string FileRegistryKey(std::string_view value, TZODAVEFileStore store);

}  // namespace orvelle::db
