// TZODAVEFaultOSLayer: an operating-system layer for tests that wraps another one (usually the POSIX layer) and
// injects failures on request:
// - the n-th write or flush from now fails (EIO, nothing written or synced);
// - byte-range locks and opens can be refused (EAGAIN, EBUSY);
// - DropUnsyncedData puts every file written through this layer back to its content at its last successful flush
//   (or at its first open; a file created through the layer counts as empty), as a crash of the machine would.
//   The files are rewritten directly on disk, past any sharing locks.
// Everything else is passed to the wrapped layer. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "db/lib/os_layer.h"

namespace orvelle::db {

class TZODAVEFaultOSLayer final : public TZODAVEOSLayer {
 public:
  // REQUIRES: base outlives this layer.
  explicit TZODAVEFaultOSLayer(TZODAVEOSLayer& base) : base_(base) {}

  // The n-th write (resp. flush) from now fails once; n = 1 is the next one, 0 cancels.
  void FailWriteAt(int n);
  void FailFlushAt(int n);
  // While set, every LockFileRegion (resp. open or create) is refused.
  void SetRefuseLocks(bool refuse);
  void SetRefuseOpens(bool refuse);
  // Restores every tracked file to its last flushed content (see above).
  void DropUnsyncedData();
  // Calls that reached this layer so far.
  int WriteCount() const;
  int FlushCount() const;

  TZODAVEFileHandle OpenDiskFile(std::string_view file_name, bool read_only, bool exclusive, bool temporary,
                                 bool hidden) override;
  TZODAVEFileHandle CreateDiskFile(std::string_view file_name, bool temporary, bool hidden) override;
  bool CloseDiskFile(TZODAVEFileHandle handle) override;
  bool DeleteDiskFile(std::string_view file_name) override;
  bool RenameDiskFile(std::string_view old_name, std::string_view new_name) override;
  int32_t DiskFileAge(std::string_view file_name) override;
  int IsFileReadOnly(std::string_view file_name) override;
  int64_t SeekDiskFile(TZODAVEFileHandle handle, TZODAVESeekOrigin origin, int64_t offset) override;
  int32_t ReadDiskFile(TZODAVEFileHandle handle, void* buffer, int32_t count) override;
  int32_t WriteDiskFile(TZODAVEFileHandle handle, const void* buffer, int32_t count) override;
  bool TruncateDiskFile(TZODAVEFileHandle handle) override;
  bool FlushDiskFile(TZODAVEFileHandle handle) override;
  int64_t DiskFileSize(TZODAVEFileHandle handle) override;
  bool LockFileRegion(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) override;
  bool UnlockFileRegion(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) override;
  void ListFiles(rtl::StringList& list, std::string_view mask, bool with_extensions) override;

 private:
  // The whole content of an open file, read through `handle` without moving its file pointer.
  bool ReadWhole(TZODAVEFileHandle handle, std::string& content);

  TZODAVEOSLayer& base_;                              // The wrapped layer (borrowed).
  mutable std::mutex mutex_;                          // Guards everything below.
  int writes_ = 0;                                    // Writes seen.
  int flushes_ = 0;                                   // Flushes seen.
  int fail_write_at_ = 0;                             // Write number that fails (0: none).
  int fail_flush_at_ = 0;                             // Flush number that fails (0: none).
  bool refuse_locks_ = false;                         // Refuse every lock.
  bool refuse_opens_ = false;                         // Refuse every open and create.
  std::map<TZODAVEFileHandle, std::string> paths_;    // Path of each open handle.
  std::map<std::string, std::string> synced_;         // Last flushed content of each tracked path.
};

}  // namespace orvelle::db
