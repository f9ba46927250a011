// TZODAVEOSLayer: the one interface through which the engine reaches files and byte-range locks.
//
// The POSIX implementation (posix_os.h) serves the program; the fault-injecting implementation (fault_os.h) wraps
// another layer for tests of I/O errors, refused locks and lost unsynced data. Storage code takes a layer by
// reference and never calls the system itself.
//
// Contract shared by every implementation:
// - No routine raises. Failures are reported by result (kInvalidFileHandle, false, -1) and record an errno value
//   as the calling thread's last error (error_mapping.h).
// - File names are UTF-8 paths with "/"; a "\" is read as "/". Names resolve without case: when the exact path
//   does not exist, the one existing entry that matches without case is used (each path component).
// - A handle has its own file pointer (SeekDiskFile, ReadDiskFile, WriteDiskFile, TruncateDiskFile use it).
// - Sharing: an exclusive open excludes every other open of the file, from this process or another; a shared open
//   excludes exclusive ones. A refused open fails with EBUSY (engine code 11013).
// - Byte-range locks belong to the handle that took them and never wait. A lock is refused when any part of the
//   range is locked through another handle (of this or another process) or already through the same handle.
//   Ranges lie within [0, kMaxLockOffset]; the byte after it is reserved for the sharing emulation.
// - Read-only handles refuse writes and truncation with EACCES.
//
// Thread safety: every routine may be called from any thread; one handle is used by one thread at a time (its file
// pointer is shared state).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle::rtl {
class StringList;
}

namespace orvelle::db {

using TZODAVEFileHandle = int64_t;
inline constexpr TZODAVEFileHandle kInvalidFileHandle = -1;

// The last byte a byte-range lock may cover: 2^63 - 2.
inline constexpr uint64_t kMaxLockOffset = (uint64_t{1} << 63) - 2;

enum class TZODAVESeekOrigin : uint8_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// What the system tells of an open file beside its bytes: which file it is (device and inode), its length and the
// time of its last change in nanoseconds. Two identities compare equal when nothing of that changed.
struct TZODAVEFileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  bool operator==(const TZODAVEFileIdentity&) const = default;
};

class TZODAVEOSLayer {
 public:
  TZODAVEOSLayer() = default;
  TZODAVEOSLayer(const TZODAVEOSLayer&) = delete;
  TZODAVEOSLayer& operator=(const TZODAVEOSLayer&) = delete;
  virtual ~TZODAVEOSLayer() = default;

  // Opens an existing file (never creates): read-only or read-write, exclusive or shared. Temporary and hidden are
  // hints (a temporary file is not meant to outlive its user). Returns the handle or kInvalidFileHandle.
  virtual TZODAVEFileHandle OpenDiskFile(std::string_view file_name, bool read_only, bool exclusive, bool temporary,
                                         bool hidden) = 0;
  // Creates the file, or empties an existing one, opened read-write and exclusive. An existing file is emptied only
  // after it is held exclusively: a file open elsewhere is left untouched and the create fails with EBUSY.
  virtual TZODAVEFileHandle CreateDiskFile(std::string_view file_name, bool temporary, bool hidden) = 0;
  // Creates a new file that only its owner may read or write (mode 0600), opened read-write and exclusive, for a
  // file that holds secrets. Never an existing file: a taken name (a symbolic link included) fails with EEXIST.
  virtual TZODAVEFileHandle CreatePrivateDiskFile(std::string_view file_name) = 0;
  // OpenDiskFile and CreateDiskFile (neither temporary nor hidden) that never go through a symbolic link as the
  // name's last component: such a name fails with ELOOP, also a link that points nowhere. The folders on the way are
  // followed as usual. For files named by someone who must not reach beyond a folder (RealPath gives the folder).
  virtual TZODAVEFileHandle OpenDiskFileNoFollow(std::string_view file_name, bool read_only, bool exclusive) = 0;
  virtual TZODAVEFileHandle CreateDiskFileNoFollow(std::string_view file_name) = 0;
  // The absolute path of an existing entry with every symbolic link, ".", ".." and repeated "/" resolved (realpath),
  // each component found without case as opens find it. False when it cannot be resolved (ENOENT, ENOTDIR, EACCES,
  // ELOOP).
  virtual bool RealPath(std::string_view path, std::string& resolved) = 0;
  // Closes the handle, releasing its locks. False for an unknown handle (EBADF).
  virtual bool CloseDiskFile(TZODAVEFileHandle handle) = 0;
  virtual bool DeleteDiskFile(std::string_view file_name) = 0;
  // Renames or moves a file, also to another file system. Never replaces an existing file: the target's existence
  // (without case) makes it fail with EEXIST.
  virtual bool RenameDiskFile(std::string_view old_name, std::string_view new_name) = 0;
  // Swaps two existing files atomically: afterwards each name names the other's file. Refused like a rename
  // (EBUSY) while another handle holds either file; ENOENT when either is missing; EINVAL or ENOSYS where the file
  // system cannot exchange (the caller renames aside instead); EXDEV across file systems.
  virtual bool ExchangeDiskFiles(std::string_view file_name_a, std::string_view file_name_b) = 0;
  // Writes the folder's entries through to the device, so that a create, rename or exchange in it lasts.
  virtual bool FlushDirectory(std::string_view path) = 0;
  // Makes the folder with mode 0700 unless it exists, then accepts it only as a real folder (no symbolic link)
  // owned by the calling user; anything else fails with EACCES.
  virtual bool CreatePrivateDirectory(std::string_view path) = 0;
  // The DOS date and time (date in the high 16 bits) of the file's last write in local time; -1 when the name finds
  // nothing or a directory, or the time lies outside 1980..2107.
  virtual int32_t DiskFileAge(std::string_view file_name) = 0;
  bool DiskFileExists(std::string_view file_name) { return DiskFileAge(file_name) != -1; }
  // The length of the regular file named exactly as spelled ("\" read as "/"; no entry is looked for without case),
  // or -1 when that spelling names nothing or a folder (last error ENOENT). One status call and never a folder
  // listing: for a file whose single spelling only the engine makes and that is asked for before every lock (the
  // commit journal). A layer without its own finds the file as an open does, also under another spelling.
  virtual int64_t SpelledFileSize(std::string_view file_name) {
    const TZODAVEFileHandle handle = OpenDiskFile(file_name, /*read_only=*/true, /*exclusive=*/false, false, false);
    if (handle == kInvalidFileHandle) return -1;
    const int64_t size = DiskFileSize(handle);
    (void)CloseDiskFile(handle);
    return size;
  }
  // 1 when the file cannot be written by anyone (no write permission bit), 0 when it can, -1 when it cannot be
  // examined (last error ENOENT).
  virtual int IsFileReadOnly(std::string_view file_name) = 0;

  // Moves the handle's file pointer; returns the new position or -1 (EINVAL for a negative result).
  virtual int64_t SeekDiskFile(TZODAVEFileHandle handle, TZODAVESeekOrigin origin, int64_t offset) = 0;
  // Reads at the file pointer and advances it: bytes read (0 at the end of the file) or -1.
  virtual int32_t ReadDiskFile(TZODAVEFileHandle handle, void* buffer, int32_t count) = 0;
  // Reads at `offset` as SeekDiskFile from the beginning and ReadDiskFile would, the file pointer left where they
  // leave it. A layer without its own makes exactly those two calls.
  virtual int32_t ReadDiskFileAt(TZODAVEFileHandle handle, void* buffer, int32_t count, int64_t offset) {
    (void)SeekDiskFile(handle, TZODAVESeekOrigin::soBeginning, offset);
    return ReadDiskFile(handle, buffer, count);
  }
  // Writes at the file pointer and advances it: bytes written or -1.
  virtual int32_t WriteDiskFile(TZODAVEFileHandle handle, const void* buffer, int32_t count) = 0;
  // Sets the end of the file at the file pointer.
  virtual bool TruncateDiskFile(TZODAVEFileHandle handle) = 0;
  // Writes the file's data through to the device (data, and the size; not necessarily the times).
  virtual bool FlushDiskFile(TZODAVEFileHandle handle) = 0;
  // The size of the open file, or -1.
  virtual int64_t DiskFileSize(TZODAVEFileHandle handle) = 0;

  // Locks [offset, offset + length) without waiting (see the contract above). A length of 0 or a range beyond
  // kMaxLockOffset fails with EINVAL.
  virtual bool LockFileRegion(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) = 0;
  // Locks `count` adjacent ranges of `length` bytes each, from `offset` up, without waiting: each becomes a lock of
  // its own, as if LockFileRegion had taken it (UnlockFileRegion releases one, UnlockFileRegions a run of them).
  // All or nothing: refused (nothing held) when any byte of them is held by another or by this handle. A layer with
  // its own does it in one system call; this one locks them one by one and gives back what it took when one is
  // refused. A count of 0 fails with EINVAL.
  virtual bool LockFileRegions(TZODAVEFileHandle handle, uint64_t offset, uint64_t length, uint64_t count);
  // Releases exactly a range this handle locked before; any other range fails with EINVAL (nothing released).
  virtual bool UnlockFileRegion(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) = 0;
  // Releases `count` adjacent ranges of `length` bytes each, from `offset` up, each locked before by this handle
  // with exactly that offset and length (a transaction's record locks at its end). A layer with its own does it in
  // one system call and releases nothing unless it holds all of them (EINVAL); this one releases them one by one
  // and stops at the first that fails. A count of 0 fails with EINVAL.
  virtual bool UnlockFileRegions(TZODAVEFileHandle handle, uint64_t offset, uint64_t length, uint64_t count);
  // Whether this handle holds a range that shares a byte with [offset, offset + length): a lock of this process
  // through this handle, so its release comes through this layer. False for an unknown handle or an invalid range;
  // this one, which keeps no ranges, always says false. REQUIRES: nothing; a false answer is always safe.
  virtual bool FileRegionHeld(TZODAVEFileHandle handle, uint64_t offset, uint64_t length);

  // Whether `file_name` (resolved as an open resolves it) names the file open as `handle`: the same device and
  // inode. False when the name finds nothing (last error ENOENT), names another file (last error 0), or the handle
  // is unknown (EBADF).
  virtual bool IsSameFile(TZODAVEFileHandle handle, std::string_view file_name) = 0;

  // Milliseconds from an arbitrary start, wrapping at 2^32 (compare with ElapsedTicks, os_misc.h).
  virtual uint32_t TickCount() = 0;
  // Lets the calling thread wait `milliseconds` (0: gives up its time slice).
  virtual void Sleep(uint32_t milliseconds) = 0;
  // Lets the calling thread wait up to `milliseconds` while `word` holds `expected`: a thread that changes the word
  // and calls WakeWordWaiters on it ends the wait at once. A wait may also end early for no reason; callers look at
  // the word again. This one waits through Sleep unless the word changed already (the POSIX layer's is a futex).
  virtual void WaitForWordChange(const std::atomic<uint32_t>& word, uint32_t expected, uint32_t milliseconds);
  // Wakes every thread waiting on `word` in WaitForWordChange. This one does nothing.
  virtual void WakeWordWaiters(const std::atomic<uint32_t>& word);

  // Clears `list` and adds the name (without path) of each regular, non-hidden file of the mask's directory whose
  // name matches the mask's last component (a file mask with "*", without case); without extensions when asked.
  virtual void ListFiles(rtl::StringList& list, std::string_view mask, bool with_extensions) = 0;
  // The same for folders: clears `list` and adds the name of each non-hidden folder of the mask's directory whose
  // name matches the mask's last component (without case).
  virtual void ListDirectories(rtl::StringList& list, std::string_view mask) = 0;

  // The identity of the open file (one status call): false when it is not known. This one knows none (a caller
  // must then assume the file changed).
  [[nodiscard]] virtual bool DiskFileIdentity(TZODAVEFileHandle handle, TZODAVEFileIdentity& identity);
};

// The process's POSIX layer: created on first use, lives until the process ends. Thread-safe.
TZODAVEOSLayer& DefaultOSLayer();

}  // namespace orvelle::db
