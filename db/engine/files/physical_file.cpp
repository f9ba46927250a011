// Files on disk through the operating-system layer.
#include "db/engine/files/physical_file.h"

#include <cerrno>

#include "db/engine/root/engine_manager.h"
#include "db/lib/os/error_mapping.h"

namespace orvelle::db {

// Carries out file operations through the operating-system layer, holding file_section_ around
// each call that uses the shared physical_handle_. CreateNew and Open obtain that handle and then
// go on to TZODAVEFile; Close gives it back once handles_ is empty. Open, CreateNew, Rename and
// Delete report errors through Failure, while transfers, seeks and locks return what the layer
// says.
TZODAVEPhysicalFile::TZODAVEPhysicalFile(TZODAVEEngineManager& owner) : TZODAVEFile(owner) {}

TZODAVEPhysicalFile::~TZODAVEPhysicalFile() {
  // Close resets the handle to kInvalidFileHandle, so a file already closed is not closed a second
  // time here.
  if (physical_handle_ != kInvalidFileHandle) Os().CloseDiskFile(physical_handle_);
}

TZODAVEOSLayer& TZODAVEPhysicalFile::Os() { return engine_manager_.OSLayer(); }

// Must directly follow the failed layer call, since another system call in between could replace
// the thread's error.
int32_t TZODAVEPhysicalFile::Failure() { return -static_cast<int32_t>(engine_manager_.OSError()); }

int64_t TZODAVEPhysicalFile::GetFileSize() {
  TZODAVECriticalSectionGuard guard(file_section_);
  // The size is the position where a seek to the end arrives, so a caller that relies on the
  // shared position must seek again afterwards.
  return Os().SeekDiskFile(physical_handle_, TZODAVESeekOrigin::soEnd, 0);
}

int32_t TZODAVEPhysicalFile::CreateNew() {
  TZODAVECriticalSectionGuard guard(file_section_);
  const TZODAVEFileHandle handle =
      no_follow_ ? Os().CreateDiskFileNoFollow(file_name_) : Os().CreateDiskFile(file_name_, temporary_, hidden_);
  // physical_handle_ is assigned only after this test, so a failed create leaves it as it was.
  if (handle == kInvalidFileHandle) return Failure();
  physical_handle_ = handle;
  marked_read_only_ = false;
  return TZODAVEFile::CreateNew();
}

int32_t TZODAVEPhysicalFile::Open() {
  TZODAVECriticalSectionGuard guard(file_section_);
  // Only the first opener reaches the system; later ones share its handle and the access it was
  // opened with.
  if (handles_.empty()) {
    marked_read_only_ = false;
    const int mark = Os().IsFileReadOnly(file_name_);
    if (mark < 0) return Failure();
    // read_only_ is only ever set here, not cleared: an opener's own request for reading stays
    // when the file has no mark.
    if (mark == 1) read_only_ = marked_read_only_ = true;
    const auto open = [&](bool read_only) {
      return no_follow_ ? Os().OpenDiskFileNoFollow(file_name_, read_only, exclusive_)
                        : Os().OpenDiskFile(file_name_, read_only, exclusive_, temporary_, hidden_);
    };
    TZODAVEFileHandle handle = open(read_only_);
    if (handle == kInvalidFileHandle && !read_only_) {
      // Read at once, before another call can change it. Errors other than the three below, such
      // as ENOENT, are not retried.
      const int refused = LastOSError();
      if (refused == EACCES || refused == EPERM || refused == EROFS) {
        handle = open(/*read_only=*/true);
        if (handle != kInvalidFileHandle) read_only_ = true;
      }
    }
    // After a failed retry, the error reported is that of the second attempt.
    if (handle == kInvalidFileHandle) return Failure();
    physical_handle_ = handle;
  }
  return TZODAVEFile::Open();
}

void TZODAVEPhysicalFile::Close(int32_t file_handle) {
  TZODAVECriticalSectionGuard guard(file_section_);
  // Goes first because the test below asks handles_ whether another user remains: with two handles
  // open, the first Close leaves the layer's handle alone.
  TZODAVEFile::Close(file_handle);
  if (handles_.empty() && physical_handle_ != kInvalidFileHandle) {
    Os().CloseDiskFile(physical_handle_);  // Nothing to report to: the handle is gone either way.
    physical_handle_ = kInvalidFileHandle;
  }
}

int32_t TZODAVEPhysicalFile::Rename(std::string_view new_name) {
  TZODAVECriticalSectionGuard guard(file_section_);
  // The disk comes first: when the system refuses, the base class is not told the new name.
  if (!Os().RenameDiskFile(file_name_, new_name)) return Failure();
  return TZODAVEFile::Rename(new_name);
}

// Works by name and leaves physical_handle_ alone; closing it is still up to Close or the
// destructor.
int32_t TZODAVEPhysicalFile::Delete() {
  TZODAVECriticalSectionGuard guard(file_section_);
  if (!Os().DeleteDiskFile(file_name_)) return Failure();
  return 0;
}

// The handle number is ignored, because the position belongs to the layer's shared handle.
int32_t TZODAVEPhysicalFile::Read(int32_t /*file_handle*/, void* buffer, int32_t num_bytes) {
  TZODAVECriticalSectionGuard guard(file_section_);
  return Os().ReadDiskFile(physical_handle_, buffer, num_bytes);
}

int32_t TZODAVEPhysicalFile::ReadAt(int32_t /*file_handle*/, void* buffer, int32_t num_bytes, int64_t position) {
  TZODAVECriticalSectionGuard guard(file_section_);
  return Os().ReadDiskFileAt(physical_handle_, buffer, num_bytes, position);
}

int32_t TZODAVEPhysicalFile::Write(int32_t /*file_handle*/, const void* buffer, int32_t num_bytes) {
  TZODAVECriticalSectionGuard guard(file_section_);
  // Counted before the outcome is known, so truncations and failed writes count too.
  CountWrite();
  // Cuts at the shared position: after a seek to 4,096, a write of 0 bytes leaves a file of 4,096
  // bytes. Success gives 0, the number of bytes written.
  if (num_bytes == 0) return Os().TruncateDiskFile(physical_handle_) ? 0 : -1;
  return Os().WriteDiskFile(physical_handle_, buffer, num_bytes);
}

bool TZODAVEPhysicalFile::Flush(int32_t /*file_handle*/) {
  TZODAVECriticalSectionGuard guard(file_section_);
  return Os().FlushDiskFile(physical_handle_);
}

int64_t TZODAVEPhysicalFile::Seek(int32_t /*file_handle*/, int64_t position, uint16_t from) {
  TZODAVECriticalSectionGuard guard(file_section_);
  // An unknown origin moves nothing: seeking 0 bytes from the current position just returns that
  // position. It also keeps the cast below to known origins.
  if (from > kSeekFromEnd) return Os().SeekDiskFile(physical_handle_, TZODAVESeekOrigin::soCurrent, 0);
  return Os().SeekDiskFile(physical_handle_, static_cast<TZODAVESeekOrigin>(from), position);
}

// A refusal comes back as false without waiting. The section is held during the call, so waiting
// here would hold up the file's other users, including one about to unlock.
bool TZODAVEPhysicalFile::Lock(uint64_t offset, uint64_t lock_length) {
  TZODAVECriticalSectionGuard guard(file_section_);
  return Os().LockFileRegion(physical_handle_, offset, lock_length);
}

bool TZODAVEPhysicalFile::LockRun(uint64_t offset, uint64_t lock_length, uint64_t count) {
  TZODAVECriticalSectionGuard guard(file_section_);
  return Os().LockFileRegions(physical_handle_, offset, lock_length, count);
}

// Wakes no waiter itself; reporting the release to the wait list is left to TZODAVEEngineFile.
bool TZODAVEPhysicalFile::Unlock(uint64_t offset, uint64_t lock_length) {
  TZODAVECriticalSectionGuard guard(file_section_);
  return Os().UnlockFileRegion(physical_handle_, offset, lock_length);
}

bool TZODAVEPhysicalFile::UnlockRun(uint64_t offset, uint64_t lock_length, uint64_t count) {
  TZODAVECriticalSectionGuard guard(file_section_);
  return Os().UnlockFileRegions(physical_handle_, offset, lock_length, count);
}

bool TZODAVEPhysicalFile::LockHeldHere(uint64_t offset, uint64_t lock_length) {
  TZODAVECriticalSectionGuard guard(file_section_);
  return Os().FileRegionHeld(physical_handle_, offset, lock_length);
}

bool TZODAVEPhysicalFile::Identity(TZODAVEFileIdentity& identity) {
  TZODAVECriticalSectionGuard guard(file_section_);
  return Os().DiskFileIdentity(physical_handle_, identity);
}

// Compares the open handle, not the stored file_name_, with the given name.
bool TZODAVEPhysicalFile::IsSameFile(std::string_view file_name) {
  TZODAVECriticalSectionGuard guard(file_section_);
  return Os().IsSameFile(physical_handle_, file_name);
}

}  // namespace orvelle::db
