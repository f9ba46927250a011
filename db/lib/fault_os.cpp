// The fault-injecting operating-system layer.
#include "db/lib/fault_os.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "db/lib/error_mapping.h"
#include "db/lib/posix_os.h"

namespace orvelle::db {

void TZODAVEFaultOSLayer::FailWriteAt(int n) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The relative n becomes an absolute call number: after 5 writes, n = 1 stores 6, which the next
  // write reaches. Zero can't match, because the counter is raised before it is compared.
  fail_write_at_ = n > 0 ? writes_ + n : 0;
}

void TZODAVEFaultOSLayer::FailFlushAt(int n) {
  std::lock_guard<std::mutex> guard(mutex_);
  fail_flush_at_ = n > 0 ? flushes_ + n : 0;
}

void TZODAVEFaultOSLayer::SetRefuseLocks(bool refuse) {
  std::lock_guard<std::mutex> guard(mutex_);
  refuse_locks_ = refuse;
}

void TZODAVEFaultOSLayer::SetRefuseOpens(bool refuse) {
  std::lock_guard<std::mutex> guard(mutex_);
  refuse_opens_ = refuse;
}

int TZODAVEFaultOSLayer::WriteCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return writes_;
}

int TZODAVEFaultOSLayer::FlushCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return flushes_;
}

// Talks to the wrapped layer directly, so it neither takes the mutex nor counts as a call. The
// file pointer is shared with the handle's user and is put back at the end.
bool TZODAVEFaultOSLayer::ReadWhole(TZODAVEFileHandle handle, std::string& content) {
  const int64_t position = base_.SeekDiskFile(handle, TZODAVESeekOrigin::soCurrent, 0);
  const int64_t size = base_.DiskFileSize(handle);
  if (position < 0 || size < 0) return false;
  content.assign(static_cast<size_t>(size), '\0');
  base_.SeekDiskFile(handle, TZODAVESeekOrigin::soBeginning, 0);
  size_t done = 0;
  while (done < content.size()) {
    // The count is a 32-bit value, so large files are read in pieces of at most 1 MiB.
    const int32_t n = base_.ReadDiskFile(handle, content.data() + done,
                                         static_cast<int32_t>(std::min<size_t>(content.size() - done, 1 << 20)));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // If reading stopped early, this drops the zero bytes that were filled in beforehand.
  content.resize(done);
  base_.SeekDiskFile(handle, TZODAVESeekOrigin::soBeginning, position);
  return true;
}

// The snapshots stay in place afterwards, so this can be called repeatedly. Files deleted through
// this layer have no snapshot any more and are not brought back.
void TZODAVEFaultOSLayer::DropUnsyncedData() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (const auto& [path, content] : synced_) {
    // Truncating removes data written beyond the snapshot's length; O_CREAT brings back a file
    // that has vanished from disk.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    for (size_t done = 0; done < content.size();) {
      // pwrite may write less than asked, so the loop goes on from the bytes done and retries
      // after a signal.
      const ssize_t n = pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  }
}

TZODAVEFileHandle TZODAVEFaultOSLayer::OpenDiskFile(std::string_view file_name, bool read_only, bool exclusive,
                                                    bool temporary, bool hidden) {
  {
    // The lock covers only the check, so the wrapped layer's open runs without holding it.
    std::lock_guard<std::mutex> guard(mutex_);
    if (refuse_opens_) {
      SetLastOSError(EBUSY);
      return kInvalidFileHandle;
    }
  }
  const TZODAVEFileHandle handle = base_.OpenDiskFile(file_name, read_only, exclusive, temporary, hidden);
  if (handle == kInvalidFileHandle) return handle;
  // Snapshots are keyed by the resolved path, so names differing only in letter case share one
  // entry.
  const std::string path = ResolvePathWithoutCase(file_name);
  std::string content;
  // A file already tracked keeps its older snapshot. Taking a new one at a second open would count
  // writes that were not yet flushed as durable.
  const bool tracked = [&] {
    std::lock_guard<std::mutex> guard(mutex_);
    return synced_.count(path) != 0;
  }();
  const bool have_content = !tracked && ReadWhole(handle, content);
  std::lock_guard<std::mutex> guard(mutex_);
  paths_[handle] = path;
  // emplace leaves an existing entry alone, in case another thread added one while the mutex was
  // free during the read.
  if (have_content) synced_.emplace(path, std::move(content));
  return handle;
}

TZODAVEFileHandle TZODAVEFaultOSLayer::CreateDiskFile(std::string_view file_name, bool temporary, bool hidden) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (refuse_opens_) {
      SetLastOSError(EBUSY);
      return kInvalidFileHandle;
    }
  }
  const TZODAVEFileHandle handle = base_.CreateDiskFile(file_name, temporary, hidden);
  if (handle == kInvalidFileHandle) return handle;
  std::lock_guard<std::mutex> guard(mutex_);
  const std::string path = ResolvePathWithoutCase(file_name);
  paths_[handle] = path;
  // Creating over a tracked name discards the old snapshot too, so dropping unsynced data leaves
  // the file empty until its first flush.
  synced_[path].clear();
  return handle;
}

bool TZODAVEFaultOSLayer::CloseDiskFile(TZODAVEFileHandle handle) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The entry goes before the real close. Once closed, the handle value may be reused by another
    // thread's open, whose new entry would then be erased.
    paths_.erase(handle);
  }
  return base_.CloseDiskFile(handle);
}

bool TZODAVEFaultOSLayer::DeleteDiskFile(std::string_view file_name) {
  // Resolved before the delete, while the file is still there to be matched.
  const std::string path = ResolvePathWithoutCase(file_name);
  const bool ok = base_.DeleteDiskFile(file_name);
  if (ok) {
    std::lock_guard<std::mutex> guard(mutex_);
    synced_.erase(path);
  }
  return ok;
}

bool TZODAVEFaultOSLayer::RenameDiskFile(std::string_view old_name, std::string_view new_name) {
  const std::string from = ResolvePathWithoutCase(old_name);
  const bool ok = base_.RenameDiskFile(old_name, new_name);
  if (ok) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = synced_.find(from);
    if (it != synced_.end()) {
      // The snapshot moves with the file, so a rename does not make unflushed data durable.
      synced_[ResolvePathWithoutCase(new_name)] = std::move(it->second);
      synced_.erase(from);
    }
  }
  return ok;
}

int32_t TZODAVEFaultOSLayer::DiskFileAge(std::string_view file_name) { return base_.DiskFileAge(file_name); }

int TZODAVEFaultOSLayer::IsFileReadOnly(std::string_view file_name) { return base_.IsFileReadOnly(file_name); }

int64_t TZODAVEFaultOSLayer::SeekDiskFile(TZODAVEFileHandle handle, TZODAVESeekOrigin origin, int64_t offset) {
  return base_.SeekDiskFile(handle, origin, offset);
}

int32_t TZODAVEFaultOSLayer::ReadDiskFile(TZODAVEFileHandle handle, void* buffer, int32_t count) {
  return base_.ReadDiskFile(handle, buffer, count);
}

int32_t TZODAVEFaultOSLayer::WriteDiskFile(TZODAVEFileHandle handle, const void* buffer, int32_t count) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Failed writes are counted as well. Clearing the target below makes the fault fire once, so a
    // retry reaches the wrapped layer.
    ++writes_;
    if (writes_ == fail_write_at_) {
      fail_write_at_ = 0;
      SetLastOSError(EIO);
      return -1;
    }
  }
  return base_.WriteDiskFile(handle, buffer, count);
}

bool TZODAVEFaultOSLayer::TruncateDiskFile(TZODAVEFileHandle handle) { return base_.TruncateDiskFile(handle); }

bool TZODAVEFaultOSLayer::FlushDiskFile(TZODAVEFileHandle handle) {
  std::string path;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++flushes_;
    if (flushes_ == fail_flush_at_) {
      fail_flush_at_ = 0;
      SetLastOSError(EIO);
      return false;
    }
    const auto it = paths_.find(handle);
    // The path is copied so that the flush and the read below can run without the mutex.
    if (it != paths_.end()) path = it->second;
  }
  // The snapshot is replaced only after a real flush succeeds; an injected or genuine failure
  // keeps the previous one.
  if (!base_.FlushDiskFile(handle)) return false;
  std::string content;
  if (!path.empty() && ReadWhole(handle, content)) {
    std::lock_guard<std::mutex> guard(mutex_);
    synced_[path] = std::move(content);
  }
  return true;
}

int64_t TZODAVEFaultOSLayer::DiskFileSize(TZODAVEFileHandle handle) { return base_.DiskFileSize(handle); }

bool TZODAVEFaultOSLayer::LockFileRegion(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) {
  {
    // Only locking can be refused. Unlocking passes straight through, so regions locked earlier
    // can still be released.
    std::lock_guard<std::mutex> guard(mutex_);
    if (refuse_locks_) {
      SetLastOSError(EAGAIN);
      return false;
    }
  }
  return base_.LockFileRegion(handle, offset, length);
}

bool TZODAVEFaultOSLayer::UnlockFileRegion(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) {
  return base_.UnlockFileRegion(handle, offset, length);
}

void TZODAVEFaultOSLayer::ListFiles(rtl::StringList& list, std::string_view mask, bool with_extensions) {
  base_.ListFiles(list, mask, with_extensions);
}

}  // namespace orvelle::db
