// TZODAVEPhysicalFile: a file on disk, reached only through the engine root's operating-system layer.
//
// All handles of the object share one handle of the layer, open from the first handle to the last, and so one file
// pointer: Seek moves it, Read and Write advance it, and a caller holds the file section around a seek and the
// transfer that follows. GetFileSize moves the pointer to the end. Locks are the system's byte-range locks (the
// layer's, which also refuse a range held through the same handle); the in-process lock list is not used.
//
// Opening: the first open clears MarkedReadOnly and asks for the file's read-only mark (missing: -11010); a marked
// file is opened read-only. An open for writing that the system refuses (EACCES, EPERM, EROFS) is tried once more
// for reading, and the file becomes ReadOnly. The layer opens read-write whenever the system allows and refuses
// writes of a read-only handle itself; the ReadOnly flag of the object only reports what the last opener asked.
//
// Failures of open, create, rename and delete give the negated code of the engine root's OSError (the errno
// pending for the next raised error); a failed transfer or seek gives -1.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/engine/files/file.h"
#include "db/lib/os/os_layer.h"

namespace orvelle::db {

class TZODAVEPhysicalFile final : public TZODAVEFile {
 public:
  explicit TZODAVEPhysicalFile(TZODAVEEngineManager& owner);
  // Closes the layer's handle if still open (a close error is dropped).
  ~TZODAVEPhysicalFile() override;

  int64_t GetFileSize() override;
  int32_t CreateNew() override;
  int32_t Open() override;
  void Close(int32_t file_handle) override;
  int32_t Rename(std::string_view new_name) override;
  int32_t Delete() override;
  int32_t Read(int32_t file_handle, void* buffer, int32_t num_bytes) override;
  int32_t ReadAt(int32_t file_handle, void* buffer, int32_t num_bytes, int64_t position) override;
  int32_t Write(int32_t file_handle, const void* buffer, int32_t num_bytes) override;
  bool Flush(int32_t file_handle) override;
  int64_t Seek(int32_t file_handle, int64_t position, uint16_t from) override;
  bool Lock(uint64_t offset, uint64_t lock_length) override;
  bool LockRun(uint64_t offset, uint64_t lock_length, uint64_t count) override;
  bool Unlock(uint64_t offset, uint64_t lock_length) override;
  bool UnlockRun(uint64_t offset, uint64_t lock_length, uint64_t count) override;
  bool LockHeldHere(uint64_t offset, uint64_t lock_length) override;
  bool IsSameFile(std::string_view file_name) override;
  bool Identity(TZODAVEFileIdentity& identity) override;

 private:
  // The negated engine code of the calling thread's last operating-system error, recorded as pending.
  int32_t Failure();
  TZODAVEOSLayer& Os();

  TZODAVEFileHandle physical_handle_ = kInvalidFileHandle;  // The layer's handle, shared by all handles.
};

}  // namespace orvelle::db
