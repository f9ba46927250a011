// TZODAVEConfigFileStore: where the server's configuration file lives and how it is read and replaced, through the
// engine's operating-system layer.
//
// Names: the file "<name>.scf"; its backup, the previous content, "<name>.scb" (".scb" appended to a name without
// the ".scf" extension); the new content is first written to "<file>.tmp".
//
// Replace(bytes), on every path leaving the file whole, old or new, never a part:
//   1. "<file>.tmp" is deleted when a crash left it, then created new (owner-only, 0600, never an existing file),
//      written and synced, and closed.
//   2. No file yet: the new one is renamed to the file's name. Else it is exchanged with the file
//      (ExchangeDiskFiles): the file's name holds the new content at once, the temporary name the old one, which
//      becomes the backup (the previous backup deleted first). Where the file system cannot exchange (EINVAL,
//      ENOSYS), the previous backup is deleted, the file renamed to the backup's name and the new one to the
//      file's name: a crash in between leaves only the backup, which ReadNewest then reads.
//   3. The folder is synced, so that the names last.
// A failure raises EZODAVEConfigStoreError with the system's message; the temporary file is deleted on the way
// out, the file keeps the content it held.
//
// Thread safety: none; the configuration calls it under its lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace orvelle::db {

class TZODAVEOSLayer;

// A configuration file that could not be read or written; the message says why.
class EZODAVEConfigStoreError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// What ReadNewest found.
enum class TZODAVEConfigSource : uint8_t { kNone, kFile, kBackup };

class TZODAVEConfigFileStore {
 public:
  // REQUIRES: os_layer outlives the store.
  explicit TZODAVEConfigFileStore(TZODAVEOSLayer& os_layer) : os_layer_(os_layer) {}
  TZODAVEConfigFileStore(const TZODAVEConfigFileStore&) = delete;
  TZODAVEConfigFileStore& operator=(const TZODAVEConfigFileStore&) = delete;

  // The file's full name ("/" delimiters).
  void SetFileName(std::string_view file_name) { file_name_ = file_name; }
  const std::string& FileName() const { return file_name_; }
  // The backup's name: ".scb" in place of ".scf", else appended.
  std::string BackupName() const;
  // The folder that holds the file, with a trailing "/" ("./" for a bare name).
  std::string Folder() const;

  // Reads the file, or when it is missing its backup, whole (opened shared, read-only). kNone when neither exists.
  // `path` receives the name read. Raises EZODAVEConfigStoreError when the file cannot be opened or read or is
  // larger than max_size bytes.
  TZODAVEConfigSource ReadNewest(std::vector<uint8_t>& bytes, std::string& path, int64_t max_size);
  // Puts `bytes` in place of the file's content (see the header comment). Raises EZODAVEConfigStoreError.
  void Replace(const std::vector<uint8_t>& bytes);
  // Renames the file at `path` (read by ReadNewest) to "<path>.unreadable", or "<path>.unreadable.<n>" with the
  // first n from 1 on that names nothing; returns the new name, or empty when the rename failed.
  std::string KeepUnreadable(const std::string& path);

 private:
  std::string TemporaryName() const { return file_name_ + ".tmp"; }
  // Writes `bytes` to a new owner-only file `path`, synced and closed. Raises.
  void WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes);
  // Moves the new file `temporary` in place of the file (step 2). Raises.
  void PutInPlace(const std::string& temporary);
  [[noreturn]] void Fail(const std::string& what, const std::string& path) const;

  TZODAVEOSLayer& os_layer_;  // Every file access (borrowed).
  std::string file_name_;     // The configuration file.
};

}  // namespace orvelle::db
