// TZODAVEPosixOSLayer: the operating-system layer on Linux (contract in os_layer.h).
//
// How it keeps the contract:
// - Files open with O_CLOEXEC, read-write whenever the system allows (an OFD write lock needs it); read-only opens
//   are enforced here. Reads and writes use pread/pwrite at the handle's own file pointer; flushing is fdatasync.
// - Sharing is an OFD lock on kShareLockByte (file_locks.h), taken right after open; a refused lock closes the
//   descriptor and fails with EBUSY. Once locked, the name must still name the open file (device and inode): a file
//   that another process deleted or replaced in between is let go and the open starts over (a bounded number of
//   times, then EBUSY), so nobody writes to a file that no longer has the name.
// - Creating opens without O_TRUNC, takes the exclusive lock, and only then empties the file. A temporary file is
//   created with O_EXCL: a taken name (a symbolic link included) fails with EEXIST, never followed nor emptied.
//   Files are created with mode 0666 less the umask; a private file with 0600 (and O_EXCL).
// - Deleting and renaming first hold the file exclusively through a transient descriptor, so a file open anywhere
//   is refused with EBUSY (a file this layer cannot open at all is removed as the system allows).
// - A handle whose descriptor could not be opened for writing (a read-only file or file system, opened read-only)
//   can hold only OFD read locks: its byte-range locks and its exclusive open are refused where a writable handle
//   holds the range, and refuse writable handles, but two such handles do not exclude each other.
// - Exchanging holds both files exclusively like a rename, then uses renameat2 with RENAME_EXCHANGE.
// - Renaming uses renameat2 with RENAME_NOREPLACE; where the file system does not support it, link + unlink; across
//   file systems, a copy into a newly created (O_EXCL) target, synced, then the source is removed.
// Thread-safe; handles are numbers of this layer's table, not descriptors.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "db/lib/os/file_locks.h"
#include "db/lib/os/os_layer.h"

namespace orvelle::db {

class TZODAVEPosixOSLayer final : public TZODAVEOSLayer {
 public:
  TZODAVEPosixOSLayer() = default;
  // Closes every handle still open.
  ~TZODAVEPosixOSLayer() override;

  TZODAVEFileHandle OpenDiskFile(std::string_view file_name, bool read_only, bool exclusive, bool temporary,
                                 bool hidden) override;
  TZODAVEFileHandle CreateDiskFile(std::string_view file_name, bool temporary, bool hidden) override;
  TZODAVEFileHandle CreatePrivateDiskFile(std::string_view file_name) override;
  // O_NOFOLLOW on the resolved name.
  TZODAVEFileHandle OpenDiskFileNoFollow(std::string_view file_name, bool read_only, bool exclusive) override;
  TZODAVEFileHandle CreateDiskFileNoFollow(std::string_view file_name) override;
  bool RealPath(std::string_view path, std::string& resolved) override;
  bool CloseDiskFile(TZODAVEFileHandle handle) override;
  bool DeleteDiskFile(std::string_view file_name) override;
  bool RenameDiskFile(std::string_view old_name, std::string_view new_name) override;
  bool ExchangeDiskFiles(std::string_view file_name_a, std::string_view file_name_b) override;
  bool FlushDirectory(std::string_view path) override;
  bool CreatePrivateDirectory(std::string_view path) override;
  int32_t DiskFileAge(std::string_view file_name) override;
  int64_t SpelledFileSize(std::string_view file_name) override;
  int IsFileReadOnly(std::string_view file_name) override;
  int64_t SeekDiskFile(TZODAVEFileHandle handle, TZODAVESeekOrigin origin, int64_t offset) override;
  int32_t ReadDiskFile(TZODAVEFileHandle handle, void* buffer, int32_t count) override;
  // One look-up of the handle for the seek and the read.
  int32_t ReadDiskFileAt(TZODAVEFileHandle handle, void* buffer, int32_t count, int64_t offset) override;
  int32_t WriteDiskFile(TZODAVEFileHandle handle, const void* buffer, int32_t count) override;
  bool TruncateDiskFile(TZODAVEFileHandle handle) override;
  bool FlushDiskFile(TZODAVEFileHandle handle) override;
  int64_t DiskFileSize(TZODAVEFileHandle handle) override;
  // fstat of the handle's descriptor.
  bool DiskFileIdentity(TZODAVEFileHandle handle, TZODAVEFileIdentity& identity) override;
  bool LockFileRegion(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) override;
  bool UnlockFileRegion(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) override;
  // One unlock of the whole span, after the handle's table gave up every range of it.
  bool LockFileRegions(TZODAVEFileHandle handle, uint64_t offset, uint64_t length, uint64_t count) override;
  bool UnlockFileRegions(TZODAVEFileHandle handle, uint64_t offset, uint64_t length, uint64_t count) override;
  bool FileRegionHeld(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) override;
  void ListFiles(rtl::StringList& list, std::string_view mask, bool with_extensions) override;
  void ListDirectories(rtl::StringList& list, std::string_view mask) override;
  // The stat of the resolved name against the fstat of the handle's descriptor: the check every open makes after
  // taking its share lock.
  bool IsSameFile(TZODAVEFileHandle handle, std::string_view file_name) override;
  // The boot-time clock of os_misc.h; a plain sleep (restarted after signals).
  uint32_t TickCount() override;
  void Sleep(uint32_t milliseconds) override;
  // The futex wait and wake of os_misc.h (WaitOnWord, WakeWord).
  void WaitForWordChange(const std::atomic<uint32_t>& word, uint32_t expected, uint32_t milliseconds) override;
  void WakeWordWaiters(const std::atomic<uint32_t>& word) override;

  // For tests: `hook` runs after a file is opened and before its share lock is taken (open, create, delete and
  // rename), with the resolved path; a test replaces or deletes the file there. REQUIRES: no call of this layer is
  // running.
  void SetBeforeShareLockHook(std::function<void(const std::string& path)> hook);

 private:
  // ListFiles and ListDirectories: the regular files (or the folders) of the mask's directory that match it.
  static void ListEntries(rtl::StringList& list, std::string_view mask, bool folders, bool with_extensions);

  struct OpenFile {
    int fd = -1;                 // The descriptor (own open file description).
    bool read_only = false;      // Writes refused in software.
    bool writable = true;        // The descriptor is open for writing (can hold write locks).
    std::mutex mutex;            // Guards position and ranges.
    int64_t position = 0;        // The handle's file pointer.
    TZODAVELockRanges ranges;    // Byte ranges this handle holds.
  };

  // The open file of a handle; null (last error EBADF) for an unknown one.
  std::shared_ptr<OpenFile> Find(TZODAVEFileHandle handle);
  TZODAVEFileHandle Register(int fd, bool read_only, bool writable);

  std::mutex mutex_;                                                        // Guards files_ and next_handle_.
  std::unordered_map<TZODAVEFileHandle, std::shared_ptr<OpenFile>> files_;  // Open handles.
  TZODAVEFileHandle next_handle_ = 1;                                       // Next handle number.
  std::function<void(const std::string&)> before_share_lock_;                // Test hook, usually empty.
};

// The path with "\" read as "/" and each component that does not exist as spelled replaced by the one entry of its
// directory that matches without case (ASCII and per-character case mapping). Components that match nothing, or
// more than one entry, stay as spelled.
std::string ResolvePathWithoutCase(std::string_view path);

}  // namespace orvelle::db
