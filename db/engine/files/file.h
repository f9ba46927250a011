// TZODAVEFile: one file of the engine, shared by every user of its name in the process, with a handle number per
// user. TZODAVEPhysicalFile (physical_file.h) is a file on disk, TZODAVEMemoryFile (memory_file.h) a file held in
// memory; the engine root's file registry (file_registry.h) creates, finds, shares and frees them.
//
// What the base class keeps:
// - handles: numbers from 1 up, never reused by one object, each with its own position (used by in-memory
//   files; a file on disk has one file pointer for all its handles);
// - sizes and positions for in-memory files: Seek may leave a position before the start; Read there gives 0 and
//   Write there writes nothing and gives -1;
// - the in-process lock list: byte ranges, refused when they share a byte with a held range (also through the same
//   handle: a lock belongs to the file, not to a handle), each lock and release in logarithmic time, a run of
//   adjacent locks of one length (a transaction's records) kept as one entry. A file on disk uses the system's
//   locks instead.
// - the waiters for its ranges in this process (lock_waits.h), for files on disk and in memory alike;
// - for a file on disk, the count of writes made through it (cuts included) and, for a table's data file, what
//   this process's flushes of the table wrote (write_notes.h).
//
// Results below 0 are negated engine error codes; the caller raises them with its table's name.
//
// Thread safety: the file section (re-entrant) guards handles, positions, size and contents; callers hold it
// (LockFileSection) around a seek and the transfer that follows. The lock section guards the lock list. The
// registry's lock is always taken before a file section. Flags are set by the registry under its write lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/files/lock_waits.h"
#include "db/engine/files/write_notes.h"
#include "db/lib/base/base_object.h"
#include "db/lib/os/file_locks.h"
#include "db/lib/os/os_layer.h"
#include "db/lib/threads/critical_section.h"

namespace orvelle::db {

class TZODAVEEngineManager;

// Seek origins of TZODAVEFile::Seek: 0 the start, 1 the current position, 2 the end; any other value keeps the
// position.
inline constexpr uint16_t kSeekFromBeginning = 0;
inline constexpr uint16_t kSeekFromCurrent = 1;
inline constexpr uint16_t kSeekFromEnd = 2;

class TZODAVEFile : public TZODAVEBaseObject {
 public:
  // REQUIRES: owner outlives the file.
  explicit TZODAVEFile(TZODAVEEngineManager& owner);
  ~TZODAVEFile() override;

  // The file's size in bytes (an in-memory file's kept size; a file on disk asks the system).
  virtual int64_t GetFileSize();
  // Empties the file (creating it) and opens a first handle: the handle number or a negated error code.
  virtual int32_t CreateNew();
  // Opens one more handle: its number or a negated error code.
  virtual int32_t Open();
  // Closes a handle; a number that is not open is ignored.
  virtual void Close(int32_t file_handle);
  // Gives the file a new full name: 0 or a negated error code.
  virtual int32_t Rename(std::string_view new_name);
  // Deletes the file: 0 or a negated error code.
  virtual int32_t Delete();
  // Reads up to num_bytes at the handle's position (see above) and advances it: the bytes read, or -1.
  virtual int32_t Read(int32_t file_handle, void* buffer, int32_t num_bytes);
  // Seek to `position` from the start and Read, as one step of the file section.
  virtual int32_t ReadAt(int32_t file_handle, void* buffer, int32_t num_bytes, int64_t position);
  // Writes num_bytes at the position and advances it; 0 bytes sets the end of the file at the position. The
  // bytes written, or a negative value (-1, or a negated error code) on failure.
  virtual int32_t Write(int32_t file_handle, const void* buffer, int32_t num_bytes);
  // Writes buffered data through to the device; false on failure.
  virtual bool Flush(int32_t file_handle);
  // Moves the position (origins above): the new position.
  virtual int64_t Seek(int32_t file_handle, int64_t position, uint16_t from);
  // Locks / unlocks the byte range [offset, offset + lock_length) without waiting; false when refused.
  virtual bool Lock(uint64_t offset, uint64_t lock_length);
  // Locks `count` adjacent ranges of `lock_length` bytes each from `offset` up without waiting, each a range of its
  // own (as `count` calls of Lock): all of them, or none when any is refused. REQUIRES: count > 0.
  virtual bool LockRun(uint64_t offset, uint64_t lock_length, uint64_t count);
  // Releases the range that starts at `offset` (the length is not compared); false when none does.
  virtual bool Unlock(uint64_t offset, uint64_t lock_length);
  // Releases `count` adjacent ranges of `lock_length` bytes each from `offset` up, each locked before as a range of
  // its own; false, nothing released, unless all of them are held. REQUIRES: count > 0.
  virtual bool UnlockRun(uint64_t offset, uint64_t lock_length, uint64_t count);
  // Whether a user of this file in this process holds a range that shares a byte with [offset, offset +
  // lock_length), so that its release comes through LockWaits. A false answer is always safe.
  virtual bool LockHeldHere(uint64_t offset, uint64_t lock_length);
  // The entries of the in-process lock list (for tests).
  size_t LockEntryCount() const { return locks_.Entries(); }
  // Who waits in this process for a range of this file (lock_waits.h); its users report their releases to it.
  TZODAVELockWaits& LockWaits() { return lock_waits_; }
  // Writes made through this object since it was made, failed ones included (a file on disk; 0 in memory).
  uint64_t WriteCount() const { return write_count_.load(std::memory_order_acquire); }
  // What this process's flushes wrote, when this is a table's data file (write_notes.h).
  TZODAVEWriteNotes& WriteNotes() { return write_notes_; }
  // Whether `file_name` still names this open file, not one made under the name after this one was deleted or
  // replaced: true for an in-memory file (its name is its registry entry).
  virtual bool IsSameFile(std::string_view /*file_name*/) { return true; }
  // The system's identity of the file on disk (device, inode, size, last change): false when none is known (a
  // file in memory, a failed status call).
  virtual bool Identity(TZODAVEFileIdentity& /*identity*/) { return false; }

  void LockFileSection() { file_section_.Enter(); }
  void UnlockFileSection() { file_section_.Leave(); }

  int64_t FileSize() { return GetFileSize(); }
  const std::string& FileName() const { return file_name_; }
  void SetFileName(std::string_view value) { file_name_ = value; }
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value) { exclusive_ = value; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  // The file on disk carries the read-only mark (no write permission).
  bool MarkedReadOnly() const { return marked_read_only_; }
  // Deleted when its last handle closes.
  bool Temporary() const { return temporary_; }
  void SetTemporary(bool value) { temporary_ = value; }
  bool Hidden() const { return hidden_; }
  void SetHidden(bool value) { hidden_ = value; }
  // Opened and created without following a symbolic link as the name's last component (files on disk).
  bool NoFollow() const { return no_follow_; }
  void SetNoFollow(bool value) { no_follow_ = value; }
  // The number of open handles.
  int32_t UseCount();
  // Whether a handle of this number is open.
  bool IsHandleOpen(int32_t file_handle);

 protected:
  struct HandleEntry {
    int32_t number;    // The handle number.
    int64_t position;  // The handle's position (in-memory files).
  };
  // The entry of an open handle, or null. REQUIRES: the file section is held.
  HandleEntry* FindHandle(int32_t file_handle);
  // Adds a handle at position 0 and returns its number. REQUIRES: the file section is held.
  int32_t AddHandle();
  // Reads at an in-memory position: how many of num_bytes lie between the handle's position and the end, the
  // position advanced past them; `end` receives the new position. 0 for a handle that is not open.
  int32_t AdvanceRead(int32_t file_handle, int32_t num_bytes, int64_t& end);
  // Counts a write, before it is made.
  void CountWrite() { write_count_.fetch_add(1, std::memory_order_acq_rel); }

  TZODAVEEngineManager& engine_manager_;  // Owner (borrowed).
  TZODAVECriticalSection lock_section_;   // Guards locks_.
  TZODAVECriticalSection file_section_;   // Guards handles, positions, size and contents.
  bool exclusive_ = false;                // Opened for exclusive use.
  bool read_only_ = false;                // Opened for reading only (as the last opener asked).
  bool marked_read_only_ = false;         // The file on disk carries the read-only mark.
  bool temporary_ = false;                // Deleted at its last close.
  bool hidden_ = false;                   // Created and opened hidden.
  bool no_follow_ = false;                // Never through a symbolic link as the last component.
  std::string file_name_;                 // The full name, the registry's key.
  int64_t file_size_ = 0;                 // Size of an in-memory file.
  TZODAVELockRanges locks_;               // In-process locks (adjacent ones of a length share an entry).
  TZODAVELockWaits lock_waits_;           // Waiters for ranges of this file, in this process.
  std::atomic<uint64_t> write_count_{0};  // Writes through this object (files on disk).
  TZODAVEWriteNotes write_notes_;         // This process's flushes of the table (its data file).
  std::vector<HandleEntry> handles_;      // Open handles.
  int32_t last_handle_ = 0;               // Last handle number given out.
};

}  // namespace orvelle::db
