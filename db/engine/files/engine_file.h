// TZODAVEEngineFile: one user's handle on a shared engine file (file.h), as every file the engine opens for a user
// holds it: a table's data, index and BLOB files, a database's lock file, a backup file.
//
// It keeps the file's name, medium (disk or memory) and open mode, and offers positioned reads and writes, byte-
// range locks and the file section that makes a seek and the transfer after it one step. The shared file object
// belongs to the engine's file registry; this object borrows it between open and close.
//
// Errors: every failure raises the engine error (TZODAVEEngineManager::RaiseError) with ProperFileName as the table
// name: 11010 when a file to open does not exist, 9217 for a short read (and for a copy of a closed file), 9218 for
// a short write or a failed flush, the copies' codes, and the registry's own codes for failed creates, opens,
// renames and deletes. Seek, GetPos, GetSize and LockRegion
// never raise; they give 0 or false while the file is closed.
//
// Thread safety: one object belongs to one user (a table manager, a lock file, a backup) at a time. Other users of
// the same shared file reach it through objects of their own; LockFile/UnlockFile around every seek-and-transfer
// keep them apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/engine/codec/compressed_copy.h"
#include "db/engine/files/write_hook.h"
#include "db/engine/files/file_registry.h"
#include "db/lib/base/base_object.h"

namespace orvelle::db {

class TZODAVEEngineManager;

class TZODAVEEngineFile : public TZODAVEBaseObject {
 public:
  // REQUIRES: engine outlives the file.
  explicit TZODAVEEngineFile(TZODAVEEngineManager& engine);
  // Closes the file when it is open (errors dropped).
  ~TZODAVEEngineFile() override;
  TZODAVEEngineFile(const TZODAVEEngineFile&) = delete;
  TZODAVEEngineFile& operator=(const TZODAVEEngineFile&) = delete;

  // The name used in error messages: the file name itself unless a subclass knows better (a table's name).
  virtual std::string GetProperFileName() const;

  // Opens FileName in its medium with the flags set below; the registry may turn ReadOnly on and reports
  // MarkedReadOnly. Raises 11010 when the file does not exist, else the registry's code.
  virtual void OpenFile();
  // Releases the handle when one is held; always leaves the file closed. Never raises.
  virtual void CloseFile();
  // Creates FileName new and empty (Temporary and Hidden as set) and opens it.
  virtual void CreateFile();
  // Deletes or renames FileName (the file must be closed); RenameFile then carries the new name.
  virtual void DeleteFile();
  virtual void RenameFile(std::string_view new_name);

  // Reads up to num_bytes at the handle's position: the bytes read. Raises 9217 when the file is closed, or when
  // fewer bytes came and ignore_less_bytes is false.
  virtual int32_t Read(void* buffer, int32_t num_bytes, bool ignore_less_bytes);
  // Read at `position` from the start, the seek and the transfer one step (no file section needed around it); the
  // position is left where Seek and Read leave it.
  virtual int32_t ReadAt(int64_t position, void* buffer, int32_t num_bytes, bool ignore_less_bytes);
  // Reads one length byte and then that many bytes into `value`.
  virtual void ReadString(std::string& value, bool ignore_less_bytes);
  // Writes num_bytes at the position; 0 bytes cuts the file off there. Raises 9218 on a short write or when closed.
  virtual void Write(const void* buffer, int32_t num_bytes);
  // Writes a length byte min(255, size) and that many bytes of `value`.
  void WriteString(std::string_view value);
  // Makes what was written durable. Raises 9218 when the system could not: its pages may since have been marked
  // clean, so the caller must not take a later successful flush as proof that nothing was lost.
  virtual void Flush();

  // --- Whole-file copies (codec/compressed_copy.h: format, progress, lock order) ---
  // Copies this open file into a new file `new_name` of the same medium, compressed at `compression` (0 plain).
  virtual void CopyToFile(std::string_view new_name, uint8_t compression, const TZODAVECopyFileEvent& on_copy_file,
                          uint16_t progress_percent);
  // Fills this open file from the copy file `from_name` of the same medium; a failure names FileName itself.
  virtual void CopyFromFile(std::string_view from_name, const TZODAVECopyFileEvent& on_copy_file,
                            uint16_t progress_percent);
  // Appends a copy of this open file at the current position of another open engine file.
  virtual void CopyTo(TZODAVEEngineFile& engine_file, uint8_t compression, const TZODAVECopyFileEvent& on_copy_file,
                      uint16_t progress_percent);
  // Fills this open file from the copy of total_bytes source bytes at the other file's current position; fails
  // when the copy yields fewer or more bytes.
  virtual void CopyFrom(TZODAVEEngineFile& engine_file, int64_t total_bytes, const TZODAVECopyFileEvent& on_copy_file,
                        uint16_t progress_percent);
  // Moves the other file past such a copy without reading it into this one.
  virtual void SkipFrom(TZODAVEEngineFile& engine_file, int64_t total_bytes);

  // Moves the position (kSeekFromBeginning, kSeekFromCurrent, kSeekFromEnd): the new position, 0 when closed.
  int64_t Seek(int64_t position, uint16_t from);
  int64_t GetPos() { return Seek(0, kSeekFromCurrent); }
  // The file's size; the position is kept. 0 when closed.
  int64_t GetSize();
  // Takes (lock_it) or releases a byte range of the shared file: false when refused or closed. A release wakes
  // whoever in this process waits for an overlapping range (the shared file's LockWaits).
  bool LockRegion(uint64_t offset, uint64_t lock_length, bool lock_it);
  // Takes `count` adjacent regions of `lock_length` bytes from `offset` up, each a region of its own as LockRegion
  // would take it, in one call of the file layer: all of them, or none (false) when any is refused or closed.
  // REQUIRES: count > 0.
  bool LockRegions(uint64_t offset, uint64_t lock_length, uint64_t count);
  // Releases `count` adjacent regions of `lock_length` bytes from `offset` up, each taken by LockRegion: in one
  // call of the file layer, waking waiters as LockRegion does. False, nothing released, unless all are held; false
  // when closed.
  bool UnlockRegions(uint64_t offset, uint64_t lock_length, uint64_t count);
  // Whether a user of the shared file in this process holds a range that shares a byte with [offset, offset +
  // lock_length): its release will wake this process's waiters for it. False when closed.
  bool RegionHeldHere(uint64_t offset, uint64_t lock_length);
  // Whether FileName exists in its medium (hidden in-memory entries included when Hidden).
  bool Exists();
  // Whether FileName still names the open file (not a file made under the name after it was deleted or replaced);
  // false while closed.
  bool IsSameFile();
  // Enter and leave the shared file's section; every seek-and-transfer runs inside it. No-ops while closed.
  void LockFile();
  void UnlockFile();

  const std::string& FileName() const { return file_name_; }
  void SetFileName(std::string_view value) { file_name_ = value; }
  bool InMemory() const { return in_memory_; }
  void SetInMemory(bool value) { in_memory_ = value; }
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value) { exclusive_ = value; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  bool MarkedReadOnly() const { return marked_read_only_; }
  bool Temporary() const { return temporary_; }
  void SetTemporary(bool value) { temporary_ = value; }
  bool Hidden() const { return hidden_; }
  void SetHidden(bool value) { hidden_ = value; }
  // Opened and created never through a symbolic link as the name's last component (refused with 11013); for
  // names a server's user gave.
  bool NoFollow() const { return no_follow_; }
  void SetNoFollow(bool value) { no_follow_ = value; }
  TZODAVEFile* BaseFile() const { return base_file_; }
  int32_t Handle() const { return handle_; }
  bool IsOpen() const { return is_open_; }
  std::string ProperFileName() const { return GetProperFileName(); }
  TZODAVEEngineManager& Engine() const { return engine_; }
  // While set, every Write first calls the guard with its position and byte count, and Flush hands the sync to the
  // guard instead of syncing (write_hook.h); null: none.
  // The guard is borrowed and must outlive its setting.
  void SetWriteHook(TZODAVEFileWriteHook* guard) { write_hook_ = guard; }
  TZODAVEFileWriteHook* WriteHook() const { return write_hook_; }

 protected:
  // Raises `error_code` with ProperFileName as the table name.
  [[noreturn]] void RaiseFileError(uint16_t error_code) const;
  // Raises the negation of a negative registry result; does nothing for results >= 0.
  void CheckResult(int32_t result) const;
  TZODAVEFileStore Store() const { return in_memory_ ? TZODAVEFileStore::kMemory : TZODAVEFileStore::kDisk; }

 private:
  TZODAVEEngineManager& engine_;   // The engine root (borrowed).
  std::string file_name_;          // Full name (an in-memory file's name in the in-memory registry).
  bool in_memory_ = false;         // The file lives in the engine's memory.
  bool exclusive_ = false;         // Open for this user only.
  bool read_only_ = false;         // Open for reading only.
  bool marked_read_only_ = false;  // Read-only on disk.
  bool temporary_ = false;         // Deleted at its last close.
  bool hidden_ = false;            // Hidden entry.
  bool no_follow_ = false;         // Never through a symbolic link as the last component.
  TZODAVEFile* base_file_ = nullptr;  // The shared file while open (borrowed from the registry).
  int32_t handle_ = 0;             // This user's handle, above 0 while open.
  bool is_open_ = false;           // The file is open.
  TZODAVEFileWriteHook* write_hook_ = nullptr;  // Called before every write while set (borrowed).
};

// Holds an engine file's shared section for one seek-and-transfer (LockFile ... UnlockFile on every path).
class TZODAVEFileSectionGuard {
 public:
  explicit TZODAVEFileSectionGuard(TZODAVEEngineFile& file) : file_(file) { file_.LockFile(); }
  ~TZODAVEFileSectionGuard() { file_.UnlockFile(); }
  TZODAVEFileSectionGuard(const TZODAVEFileSectionGuard&) = delete;
  TZODAVEFileSectionGuard& operator=(const TZODAVEFileSectionGuard&) = delete;

 private:
  TZODAVEEngineFile& file_;  // The file whose section is held (borrowed).
};

}  // namespace orvelle::db
