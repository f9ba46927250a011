// The Linux operating-system layer.
#include "db/lib/os/posix_os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/lib/os/error_mapping.h"
#include "db/lib/os/file_mask.h"
#include "db/lib/os/os_misc.h"
#include "db/lib/os/path_routines.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// Records errno as the thread's last error and returns `result`.
template <typename T>
T Fail(int error_number, T result) {
  SetLastOSError(error_number);
  return result;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The directory part (with its trailing "/") and the last component of a path.
std::pair<std::string, std::string> SplitLast(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The one entry of `directory` that equals `name` without case, or empty.
std::string FindEntryWithoutCase(const std::string& directory, const std::string& name) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return {};
  const std::string wanted = rtl::AnsiUpperCase(name);
  std::string found;
  int matches = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (rtl::AnsiUpperCase(candidate) == wanted) {
      found = candidate;
      ++matches;
    }
  }
  closedir(dir);
  return matches == 1 ? found : std::string();
}

// The entries of folders by name without case, kept while each folder stays as it was. A folder's entries change
// only together with its modification and status-change times, so an answer found while both lay more than
// kSettledNanoseconds in the past stays true until either moves: a later change stamps the folder with a later time
// even on a file system whose clock for time stamps is coarse. Answers found in a folder changed more recently are
// not kept. Thread safety: every routine may be called from any thread.
class FolderEntryCache {
 public:
  // The one entry of directory that equals name without case, or empty (FindEntryWithoutCase), from the cache
  // when the folder is unchanged since the answer was kept.
  std::string Find(const std::string& directory, const std::string& name) {
    struct timespec now = {};
    struct stat st;
    const std::string folder = directory.empty() ? std::string(".") : directory;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || stat(folder.c_str(), &st) != 0) {
      return FindEntryWithoutCase(directory, name);
    }
    const Stamp stamp{st.st_dev, st.st_ino, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
    std::string key = directory;
    key += '\0';
    key += name;
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      const auto found = entries_.find(key);
      if (found != entries_.end() && found->second.stamp == stamp) return found->second.entry;
    }
    std::string entry = FindEntryWithoutCase(directory, name);
    if (Nanoseconds(now) - std::max(stamp.modified, stamp.changed) > kSettledNanoseconds) {
      const std::lock_guard<std::mutex> guard(mutex_);
      if (entries_.size() >= kMaxEntries) entries_.clear();
      entries_[std::move(key)] = Kept{stamp, entry};
    }
    return entry;
  }

 private:
  // More than the coarsest time stamp granularity of the file systems in use (a jiffy; 2 s on FAT).
  static constexpr int64_t kSettledNanoseconds = int64_t{3} * 1'000'000'000;
  static constexpr std::size_t kMaxEntries = 1024;

  struct Stamp {
    dev_t device;
    ino_t inode;
    int64_t modified;  // Modification time, nanoseconds since the epoch.
    int64_t changed;   // Status-change time, nanoseconds since the epoch.
    bool operator==(const Stamp&) const = default;
  };
  struct Kept {
    Stamp stamp;        // The folder when the answer was found.
    std::string entry;  // The answer (empty: no entry).
  };

  static int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
  }

  std::mutex mutex_;                                // Guards entries_.
  std::unordered_map<std::string, Kept> entries_;  // By folder, a NUL and the name as asked.
};

FolderEntryCache& FolderEntries() {
  static FolderEntryCache cache;
  return cache;
}

// One descriptor with one owner: closed when the owner goes, errno kept across the close.
class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(ScopedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~ScopedFd() { Reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ < 0) return;
    const int saved = errno;
    close(fd_);
    errno = saved;
    fd_ = -1;
  }

 private:
  int fd_ = -1;  // The descriptor, -1 when none.
};

constexpr int kCopyChunk = 1 << 16;

// Copies `from` into a new file `to` (O_EXCL: never replaces), synced. False with errno set; a partial target is
// removed.
bool CopyToNewFile(const std::string& from, const std::string& to) {
  const ScopedFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return false;
  struct stat st;
  if (fstat(in.get(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EXDEV;
    return false;
  }
  ScopedFd out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
  if (!out) return false;
  const auto copied = [&] {
    std::vector<char> buffer(kCopyChunk);
    for (off_t at = 0;;) {
      const ssize_t n = pread(in.get(), buffer.data(), buffer.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return fdatasync(out.get()) == 0;
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = pwrite(out.get(), buffer.data() + done, static_cast<size_t>(n - done), at + done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          if (w == 0) errno = EIO;
          return false;
        }
        done += w;
      }
      at += n;
    }
  }();
  if (copied) return true;
  const int error = errno;
  out.Reset();
  unlink(to.c_str());
  errno = error;
  return false;
}

// The errno of a failed open, create or delete: a directory in place of a file is refused access, as on the
// system the engine's codes come from.
int FileOpError(int error_number) { return error_number == EISDIR ? EACCES : error_number; }

// How OpenAndLock reaches the file.
enum class OpenMode {
  kExisting,   // The file must exist.
  kCreate,     // Created when missing, an existing one is kept (the caller empties it once it holds it).
  kCreateNew,  // Created, refused (EEXIST) when the name is taken, also by a symbolic link.
};

// A descriptor that holds the share lock of its file.
struct LockedFile {
  ScopedFd fd;            // Empty on failure (errno set).
  bool writable = true;   // Open for writing (can hold write locks).
};

// How often OpenAndLock starts over when the name keeps naming another file than the one it locked.
constexpr int kOpenAttempts = 16;

// Whether `path` still names the file open as `fd` (same device and inode). errno: the failed stat's, or 0 when
// the name names another file.
bool NamesTheOpenFile(const std::string& path, int fd) {
  struct stat by_name, by_fd;
  if (stat(path.c_str(), &by_name) != 0 || fstat(fd, &by_fd) != 0) return false;
  if (by_name.st_dev == by_fd.st_dev && by_name.st_ino == by_fd.st_ino) return true;
  errno = 0;
  return false;
}

// Opens `path` and takes its share lock: a write lock when `exclusive` and the descriptor can write, else a read
// lock. With `read_only_fallback`, a file that cannot be opened for writing is opened for reading. When another
// process deleted or replaced the file between the open and the lock, the name no longer names the locked file and
// the whole open starts over (at most kOpenAttempts times, then EBUSY). Failures: the open's errno (a directory:
// EACCES), EBUSY when the lock is held elsewhere.
LockedFile OpenAndLock(const std::string& path, OpenMode mode, bool read_only_fallback, bool exclusive,
                       const std::function<void(const std::string&)>& before_lock, mode_t create_mode = 0666,
                       int extra_flags = 0) {
  int flags = O_RDWR | O_CLOEXEC | extra_flags;
  if (mode != OpenMode::kExisting) flags |= O_CREAT;
  if (mode == OpenMode::kCreateNew) flags |= O_EXCL;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    LockedFile file;
    file.fd = ScopedFd(open(path.c_str(), flags, create_mode));
    if (!file.fd && read_only_fallback && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      file.fd = ScopedFd(open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags));
      file.writable = false;
    }
    if (!file.fd) {
      errno = FileOpError(errno);
      return {};
    }
    struct stat st;
    if (fstat(file.fd.get(), &st) != 0) return {};
    if (S_ISDIR(st.st_mode)) {
      errno = EACCES;
      return {};
    }
    if (before_lock) before_lock(path);
    const TZODAVELockKind share = exclusive && file.writable ? TZODAVELockKind::lkWrite : TZODAVELockKind::lkRead;
    if (!SetOFDLock(file.fd.get(), share, kShareLockByte, 1)) {
      errno = EBUSY;  // Held elsewhere: left as it is.
      return {};
    }
    if (NamesTheOpenFile(path, file.fd.get())) return file;
    if (mode == OpenMode::kCreateNew) {
      errno = EEXIST;  // Ours was taken away: the name belongs to someone else now.
      return {};
    }
  }
  errno = EBUSY;
  return {};
}

bool LockRangeValid(uint64_t offset, uint64_t length) {
  return length != 0 && offset <= kMaxLockOffset && length - 1 <= kMaxLockOffset - offset;
}

// A run of `count` ranges of `length` bytes from `offset`: valid when none is empty and the whole span is a valid
// range (its size computed without overflow).
bool LockRunValid(uint64_t offset, uint64_t length, uint64_t count) {
  return count != 0 && length != 0 && count <= (kMaxLockOffset + 1) / length && LockRangeValid(offset, length * count);
}

// Holds `path` exclusively for a delete or rename: false with EBUSY when it is open anywhere, ENOENT when it is
// missing. A name that cannot be opened for another reason (no read permission, not a regular file) is not held
// and the caller goes on as the system allows.
bool HoldForRemoval(const std::string& path, ScopedFd& holder,
                    const std::function<void(const std::string&)>& before_lock) {
  LockedFile file = OpenAndLock(path, OpenMode::kExisting, true, true, before_lock);
  if (file.fd) {
    holder = std::move(file.fd);
    return true;
  }
  return errno != EBUSY && errno != ENOENT;
}

}  // namespace

std::string ResolvePathWithoutCase(std::string_view path) {
  const std::string normalized = NormalizePathDelimiters(path);
  if (normalized.empty() || Exists(normalized)) return normalized;
  // Every folder on the way exists as spelled (a name whose folder exists has folders that exist above it): only
  // the last component is looked for without case. The common case of a file that is not there (a journal, a
  // table's optional file) then costs no scan of its folder while the folder stays unchanged.
  if (const auto [folder, last] = SplitLast(normalized);
      !last.empty() && last != "." && last != ".." && (folder.empty() || Exists(folder))) {
    const std::string match = FolderEntries().Find(folder, last);
    return match.empty() ? normalized : folder + match;
  }
  std::string resolved;
  size_t start = 0;
  if (normalized[0] == '/') {
    resolved = "/";
    start = 1;
  }
  while (start <= normalized.size()) {
    size_t end = normalized.find('/', start);
    if (end == std::string::npos) end = normalized.size();
    const std::string component = normalized.substr(start, end - start);
    if (!component.empty()) {
      std::string candidate = resolved + component;
      if (!Exists(candidate) && component != "." && component != "..") {
        const std::string match = FindEntryWithoutCase(resolved, component);
        if (!match.empty()) candidate = resolved + match;
      }
      resolved = candidate;
    }
    if (end < normalized.size()) resolved += '/';
    start = end + 1;
  }
  return resolved;
}

TZODAVEPosixOSLayer::~TZODAVEPosixOSLayer() {
  for (auto& [handle, file] : files_) close(file->fd);
}

TZODAVEFileHandle TZODAVEPosixOSLayer::Register(int fd, bool read_only, bool writable) {
  auto file = std::make_shared<OpenFile>();
  file->fd = fd;
  file->read_only = read_only;
  file->writable = writable;
  std::lock_guard<std::mutex> guard(mutex_);
  const TZODAVEFileHandle handle = next_handle_++;
  files_.emplace(handle, std::move(file));
  return handle;
}

std::shared_ptr<TZODAVEPosixOSLayer::OpenFile> TZODAVEPosixOSLayer::Find(TZODAVEFileHandle handle) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = files_.find(handle);
  if (it == files_.end()) return Fail(EBADF, std::shared_ptr<OpenFile>());
  return it->second;
}

TZODAVEFileHandle TZODAVEPosixOSLayer::OpenDiskFile(std::string_view file_name, bool read_only, bool exclusive,
                                                    bool /*temporary*/, bool /*hidden*/) {
  const std::string path = ResolvePathWithoutCase(file_name);
  // A descriptor that cannot write cannot hold a write lock: its exclusive open keeps out writers only.
  LockedFile file = OpenAndLock(path, OpenMode::kExisting, read_only, exclusive, before_share_lock_);
  if (!file.fd) return Fail(errno, kInvalidFileHandle);
  return Register(file.fd.Release(), read_only, file.writable);
}

TZODAVEFileHandle TZODAVEPosixOSLayer::CreateDiskFile(std::string_view file_name, bool temporary, bool /*hidden*/) {
  const std::string path = ResolvePathWithoutCase(file_name);
  // A temporary name is predictable and may lie in a shared folder: it is only ever made new, never followed
  // through a planted link nor emptied.
  LockedFile file = OpenAndLock(path, temporary ? OpenMode::kCreateNew : OpenMode::kCreate, false, true,
                                before_share_lock_);
  if (!file.fd) return Fail(errno, kInvalidFileHandle);
  // Only a file that holds bytes is cut: on ext4 a file cut to nothing is written out at its close
  // (auto_da_alloc), which costs milliseconds for every file made new, such as each commit's journal.
  struct stat st {};
  if (fstat(file.fd.get(), &st) != 0) return Fail(errno, kInvalidFileHandle);
  if (st.st_size != 0 && ftruncate(file.fd.get(), 0) != 0) return Fail(errno, kInvalidFileHandle);
  return Register(file.fd.Release(), false, true);
}

TZODAVEFileHandle TZODAVEPosixOSLayer::CreatePrivateDiskFile(std::string_view file_name) {
  const std::string path = ResolvePathWithoutCase(file_name);
  LockedFile file = OpenAndLock(path, OpenMode::kCreateNew, false, true, before_share_lock_, 0600);
  if (!file.fd) return Fail(errno, kInvalidFileHandle);
  return Register(file.fd.Release(), false, true);
}

TZODAVEFileHandle TZODAVEPosixOSLayer::OpenDiskFileNoFollow(std::string_view file_name, bool read_only,
                                                            bool exclusive) {
  const std::string path = ResolvePathWithoutCase(file_name);
  LockedFile file =
      OpenAndLock(path, OpenMode::kExisting, read_only, exclusive, before_share_lock_, 0666, O_NOFOLLOW);
  if (!file.fd) return Fail(errno, kInvalidFileHandle);
  return Register(file.fd.Release(), read_only, file.writable);
}

TZODAVEFileHandle TZODAVEPosixOSLayer::CreateDiskFileNoFollow(std::string_view file_name) {
  const std::string path = ResolvePathWithoutCase(file_name);
  LockedFile file = OpenAndLock(path, OpenMode::kCreate, false, true, before_share_lock_, 0666, O_NOFOLLOW);
  if (!file.fd) return Fail(errno, kInvalidFileHandle);
  if (ftruncate(file.fd.get(), 0) != 0) return Fail(errno, kInvalidFileHandle);
  return Register(file.fd.Release(), false, true);
}

bool TZODAVEPosixOSLayer::RealPath(std::string_view path, std::string& resolved) {
  const std::string name = ResolvePathWithoutCase(path);
  const std::unique_ptr<char, decltype(&std::free)> real(realpath(name.empty() ? "." : name.c_str(), nullptr),
                                                         &std::free);
  if (real == nullptr) return Fail(errno, false);
  resolved = real.get();
  return true;
}

bool TZODAVEPosixOSLayer::CloseDiskFile(TZODAVEFileHandle handle) {
  std::shared_ptr<OpenFile> file;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = files_.find(handle);
    if (it == files_.end()) return Fail(EBADF, false);
    file = std::move(it->second);
    files_.erase(it);
  }
  std::lock_guard<std::mutex> guard(file->mutex);
  if (close(file->fd) != 0) return Fail(errno, false);  // Closing releases every OFD lock of the handle.
  file->fd = -1;
  return true;
}

bool TZODAVEPosixOSLayer::DeleteDiskFile(std::string_view file_name) {
  const std::string path = ResolvePathWithoutCase(file_name);
  ScopedFd holder;
  if (!HoldForRemoval(path, holder, before_share_lock_)) return Fail(errno, false);
  if (unlink(path.c_str()) != 0) return Fail(FileOpError(errno), false);
  return true;
}

bool TZODAVEPosixOSLayer::RenameDiskFile(std::string_view old_name, std::string_view new_name) {
  const std::string from = ResolvePathWithoutCase(old_name);
  std::string to = ResolvePathWithoutCase(new_name);
  if (to == from) {
    // The new name finds the source itself: it differs in case only, and the file takes the name as spelled.
    const auto [directory, last] = SplitLast(NormalizePathDelimiters(new_name));
    const std::string spelled = ResolvePathWithoutCase(directory) + last;
    if (!last.empty() && !Exists(spelled)) to = spelled;
  }
  // A target that exists under another case is an existing file too (a case-only rename of one file is allowed).
  if (Exists(to) && to != from) {
    struct stat a, b;
    const bool same_file = stat(from.c_str(), &a) == 0 && stat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
                           a.st_ino == b.st_ino;
    if (!same_file) return Fail(EEXIST, false);
  }
  ScopedFd holder;
  if (!HoldForRemoval(from, holder, before_share_lock_)) return Fail(errno, false);
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  int error = errno;
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
    // The file system cannot rename without replacing: a hard link refuses an existing target.
    if (link(from.c_str(), to.c_str()) == 0) {
      if (unlink(from.c_str()) != 0) return Fail(errno, false);
      return true;
    }
    error = errno;
    if (error != EPERM && error != ENOTSUP && error != EXDEV && error != EMLINK) return Fail(error, false);
  } else if (error != EXDEV) {
    return Fail(error, false);
  }
  // Another file system, or no hard links: copy into a new target (O_EXCL) and remove the source.
  if (!CopyToNewFile(from, to)) return Fail(errno, false);
  if (unlink(from.c_str()) != 0) return Fail(errno, false);
  return true;
}

bool TZODAVEPosixOSLayer::ExchangeDiskFiles(std::string_view file_name_a, std::string_view file_name_b) {
  const std::string a = ResolvePathWithoutCase(file_name_a);
  const std::string b = ResolvePathWithoutCase(file_name_b);
  if (a == b) return Fail(EINVAL, false);
  ScopedFd holder_a, holder_b;
  if (!HoldForRemoval(a, holder_a, before_share_lock_)) return Fail(errno, false);
  if (!HoldForRemoval(b, holder_b, before_share_lock_)) return Fail(errno, false);
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) return Fail(errno, false);
  return true;
}

bool TZODAVEPosixOSLayer::FlushDirectory(std::string_view path) {
  std::string directory = ResolvePathWithoutCase(path);
  if (directory.empty()) directory = ".";
  const ScopedFd fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return Fail(errno, false);
  while (fsync(fd.get()) != 0) {
    if (errno != EINTR) return Fail(errno, false);
  }
  return true;
}

bool TZODAVEPosixOSLayer::CreatePrivateDirectory(std::string_view path) {
  // The exact name, without a trailing "/": lstat of "link/" would follow the link.
  std::string directory = NormalizePathDelimiters(path);
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  if (directory.empty()) return Fail(ENOENT, false);
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return Fail(errno, false);
  struct stat st;
  if (lstat(directory.c_str(), &st) != 0) return Fail(errno, false);
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return Fail(EACCES, false);
  return true;
}

void TZODAVEPosixOSLayer::SetBeforeShareLockHook(std::function<void(const std::string& path)> hook) {
  before_share_lock_ = std::move(hook);
}

int32_t TZODAVEPosixOSLayer::DiskFileAge(std::string_view file_name) {
  const std::string path = ResolvePathWithoutCase(file_name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Fail(errno, -1);
  if (S_ISDIR(st.st_mode)) return Fail(ENOENT, -1);
  struct tm local = {};
  const time_t seconds = st.st_mtim.tv_sec;
  if (localtime_r(&seconds, &local) == nullptr) return Fail(EOVERFLOW, -1);
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return Fail(EOVERFLOW, -1);
  const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(local.tm_mon + 1) << 5) |
                        static_cast<uint32_t>(local.tm_mday);
  const uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) | (static_cast<uint32_t>(local.tm_min) << 5) |
                        static_cast<uint32_t>(local.tm_sec / 2);
  return static_cast<int32_t>((date << 16) | time);
}

int64_t TZODAVEPosixOSLayer::SpelledFileSize(std::string_view file_name) {
  const std::string path = NormalizePathDelimiters(file_name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Fail(errno, int64_t{-1});
  if (!S_ISREG(st.st_mode)) return Fail(ENOENT, int64_t{-1});
  return static_cast<int64_t>(st.st_size);
}

int TZODAVEPosixOSLayer::IsFileReadOnly(std::string_view file_name) {
  const std::string path = ResolvePathWithoutCase(file_name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Fail(ENOENT, -1);
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? 1 : 0;
}

int64_t TZODAVEPosixOSLayer::SeekDiskFile(TZODAVEFileHandle handle, TZODAVESeekOrigin origin, int64_t offset) {
  const auto file = Find(handle);
  if (!file) return -1;
  std::lock_guard<std::mutex> guard(file->mutex);
  int64_t base = 0;
  switch (origin) {
    case TZODAVESeekOrigin::soBeginning: base = 0; break;
    case TZODAVESeekOrigin::soCurrent: base = file->position; break;
    case TZODAVESeekOrigin::soEnd: {
      // The length through lseek, not fstat: a status call marks the file's times as seen, and the system then
      // stamps the next write with fresh times (an inode update per write). Reads and writes take their own
      // offsets, so the descriptor's offset is free for this.
      const off_t end = lseek(file->fd, 0, SEEK_END);
      if (end < 0) return Fail(errno, int64_t{-1});
      base = end;
      break;
    }
  }
  int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return Fail(EINVAL, int64_t{-1});
  file->position = target;
  return target;
}

namespace {

// Reads up to `count` bytes at the file's position and advances it past them. REQUIRES: file.mutex held.
template <typename OpenFile>
int32_t ReadAtPosition(OpenFile& file, void* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = pread(file.fd, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done),
                            file.position + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(errno, -1);
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  file.position += done;
  return done;
}

}  // namespace

int32_t TZODAVEPosixOSLayer::ReadDiskFile(TZODAVEFileHandle handle, void* buffer, int32_t count) {
  const auto file = Find(handle);
  if (!file) return -1;
  if (count < 0) return Fail(EINVAL, -1);
  std::lock_guard<std::mutex> guard(file->mutex);
  return ReadAtPosition(*file, buffer, count);
}

int32_t TZODAVEPosixOSLayer::ReadDiskFileAt(TZODAVEFileHandle handle, void* buffer, int32_t count, int64_t offset) {
  const auto file = Find(handle);
  if (!file) return -1;
  std::lock_guard<std::mutex> guard(file->mutex);
  // The seek's part: a negative target fails it and keeps the position.
  if (offset < 0) {
    (void)Fail(EINVAL, int64_t{-1});
  } else {
    file->position = offset;
  }
  if (count < 0) return Fail(EINVAL, -1);
  return ReadAtPosition(*file, buffer, count);
}

int32_t TZODAVEPosixOSLayer::WriteDiskFile(TZODAVEFileHandle handle, const void* buffer, int32_t count) {
  const auto file = Find(handle);
  if (!file) return -1;
  if (count < 0) return Fail(EINVAL, -1);
  if (file->read_only) return Fail(EACCES, -1);
  std::lock_guard<std::mutex> guard(file->mutex);
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = pwrite(file->fd, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done),
                             file->position + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(n < 0 ? errno : EIO, -1);
    done += static_cast<int32_t>(n);
  }
  file->position += done;
  return done;
}

bool TZODAVEPosixOSLayer::TruncateDiskFile(TZODAVEFileHandle handle) {
  const auto file = Find(handle);
  if (!file) return false;
  if (file->read_only) return Fail(EACCES, false);
  std::lock_guard<std::mutex> guard(file->mutex);
  if (ftruncate(file->fd, file->position) != 0) return Fail(errno, false);
  return true;
}

bool TZODAVEPosixOSLayer::FlushDiskFile(TZODAVEFileHandle handle) {
  const auto file = Find(handle);
  if (!file) return false;
  std::lock_guard<std::mutex> guard(file->mutex);
  if (fdatasync(file->fd) != 0) return Fail(errno, false);
  return true;
}

int64_t TZODAVEPosixOSLayer::DiskFileSize(TZODAVEFileHandle handle) {
  const auto file = Find(handle);
  if (!file) return -1;
  struct stat st;
  if (fstat(file->fd, &st) != 0) return Fail(errno, int64_t{-1});
  return st.st_size;
}

bool TZODAVEPosixOSLayer::DiskFileIdentity(TZODAVEFileHandle handle, TZODAVEFileIdentity& identity) {
  const auto file = Find(handle);
  if (!file) return false;
  struct stat st;
  if (fstat(file->fd, &st) != 0) return Fail(errno, false);
  identity = {.device = static_cast<uint64_t>(st.st_dev),
              .inode = static_cast<uint64_t>(st.st_ino),
              .size = static_cast<int64_t>(st.st_size),
              .modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  return true;
}

bool TZODAVEPosixOSLayer::LockFileRegion(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) {
  const auto file = Find(handle);
  if (!file) return false;
  if (!LockRangeValid(offset, length)) return Fail(EINVAL, false);
  std::lock_guard<std::mutex> guard(file->mutex);
  if (file->ranges.Overlaps(offset, length)) return Fail(EAGAIN, false);
  const TZODAVELockKind kind = file->writable ? TZODAVELockKind::lkWrite : TZODAVELockKind::lkRead;
  if (!SetOFDLock(file->fd, kind, offset, length)) return Fail(errno, false);
  file->ranges.Add(offset, length);
  return true;
}

bool TZODAVEPosixOSLayer::UnlockFileRegion(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) {
  const auto file = Find(handle);
  if (!file) return false;
  if (!LockRangeValid(offset, length)) return Fail(EINVAL, false);
  std::lock_guard<std::mutex> guard(file->mutex);
  if (!file->ranges.RemoveExact(offset, length)) return Fail(EINVAL, false);
  if (!SetOFDLock(file->fd, TZODAVELockKind::lkUnlock, offset, length)) return Fail(errno, false);
  return true;
}

bool TZODAVEPosixOSLayer::LockFileRegions(TZODAVEFileHandle handle, uint64_t offset, uint64_t length,
                                          uint64_t count) {
  const auto file = Find(handle);
  if (!file) return false;
  if (!LockRunValid(offset, length, count)) return Fail(EINVAL, false);
  std::lock_guard<std::mutex> guard(file->mutex);
  if (file->ranges.Overlaps(offset, length * count)) return Fail(EAGAIN, false);
  const TZODAVELockKind kind = file->writable ? TZODAVELockKind::lkWrite : TZODAVELockKind::lkRead;
  // One lock over the whole span: the kernel grants it only when no byte of it is held by another description.
  if (!SetOFDLock(file->fd, kind, offset, length * count)) return Fail(errno, false);
  file->ranges.AddRun(offset, length, count);
  return true;
}

bool TZODAVEPosixOSLayer::UnlockFileRegions(TZODAVEFileHandle handle, uint64_t offset, uint64_t length,
                                            uint64_t count) {
  const auto file = Find(handle);
  if (!file) return false;
  if (!LockRunValid(offset, length, count)) return Fail(EINVAL, false);
  std::lock_guard<std::mutex> guard(file->mutex);
  if (!file->ranges.RemoveRun(offset, length, count)) return Fail(EINVAL, false);
  if (!SetOFDLock(file->fd, TZODAVELockKind::lkUnlock, offset, length * count)) return Fail(errno, false);
  return true;
}

bool TZODAVEPosixOSLayer::FileRegionHeld(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) {
  const auto file = Find(handle);
  if (!file || !LockRangeValid(offset, length)) return false;
  std::lock_guard<std::mutex> guard(file->mutex);
  return file->ranges.Overlaps(offset, length);
}

void TZODAVEPosixOSLayer::ListFiles(rtl::StringList& list, std::string_view mask, bool with_extensions) {
  ListEntries(list, mask, /*folders=*/false, with_extensions);
}

void TZODAVEPosixOSLayer::ListDirectories(rtl::StringList& list, std::string_view mask) {
  ListEntries(list, mask, /*folders=*/true, /*with_extensions=*/true);
}

void TZODAVEPosixOSLayer::ListEntries(rtl::StringList& list, std::string_view mask, bool folders,
                                      bool with_extensions) {
  list.Clear();
  const auto [directory_part, name_mask] = SplitLast(NormalizePathDelimiters(mask));
  const std::string directory = ResolvePathWithoutCase(directory_part);
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) {
    SetLastOSError(errno);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;  // Hidden, and the "." and ".." entries.
    struct stat st;
    if (stat((directory + name).c_str(), &st) != 0) continue;
    if (folders ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) continue;
    if (!MatchWildcardMask(name, name_mask, false, "", false)) continue;
    list.Add(with_extensions ? name : RemoveFileExtension(name, ""));
  }
  closedir(dir);
}

bool TZODAVEPosixOSLayer::IsSameFile(TZODAVEFileHandle handle, std::string_view file_name) {
  const auto file = Find(handle);
  if (!file) return false;
  const std::string path = ResolvePathWithoutCase(file_name);
  if (NamesTheOpenFile(path, file->fd)) return true;
  return Fail(errno, false);
}

uint32_t TZODAVEPosixOSLayer::TickCount() { return db::TickCount(); }

void TZODAVEPosixOSLayer::Sleep(uint32_t milliseconds) {
  if (milliseconds == 0) {
    YieldThread();
    return;
  }
  timespec remaining{.tv_sec = static_cast<time_t>(milliseconds / 1000),
                     .tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

void TZODAVEPosixOSLayer::WaitForWordChange(const std::atomic<uint32_t>& word, uint32_t expected,
                                            uint32_t milliseconds) {
  WaitOnWord(word, expected, milliseconds);
}

void TZODAVEPosixOSLayer::WakeWordWaiters(const std::atomic<uint32_t>& word) { WakeWord(word); }

TZODAVEOSLayer& DefaultOSLayer() {
  static TZODAVEPosixOSLayer layer;
  return layer;
}

}  // namespace orvelle::db
