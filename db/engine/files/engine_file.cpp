/*
 * Carries one user's file calls to a file object shared through the engine manager, turning
 * negative results and short transfers into raised engine errors. OpenFile or CreateFile stores
 * the borrowed file pointer and handle number that later transfers, seeks and copies pass on, and
 * CloseFile clears both. While the pointer is null, reads, writes and copies raise, but seeks and
 * locks give 0 or false and Flush does nothing. Write goes through WriteAtKnownPosition, where a
 * write hook is called first. Except for ReadAt, a seek and its transfer are separate steps, so
 * callers hold LockFile across both.
 */
#include "db/engine/files/engine_file.h"

#include <algorithm>

#include "db/engine/errors/error_codes.h"
#include "db/engine/files/positioned_write.h"
#include "db/engine/root/engine_manager.h"

namespace orvelle::db {

TZODAVEEngineFile::TZODAVEEngineFile(TZODAVEEngineManager& engine) : engine_(engine) {}

TZODAVEEngineFile::~TZODAVEEngineFile() {
  // Goes to the engine directly because a virtual CloseFile called from a destructor would not
  // reach a subclass's override. After CloseFile the pointer is null, so the handle is not
  // released twice.
  if (base_file_ != nullptr && handle_ > 0) engine_.CloseFile(base_file_, Store(), handle_);
}

std::string TZODAVEEngineFile::GetProperFileName() const { return file_name_; }

void TZODAVEEngineFile::RaiseFileError(uint16_t error_code) const {
  engine_.TZODAVEEngineManager::RaiseError(error_code, {.table_name = ProperFileName()});
}

// Registry and copy calls return a negated error code, so -11010 is raised as 11010, while 0 and
// handle numbers pass through.
void TZODAVEEngineFile::CheckResult(int32_t result) const {
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
}

void TZODAVEEngineFile::OpenFile() {
  if (!Exists()) RaiseFileError(ZODAVE_OSENOENT);
  // Cleared before the attempt, so a failed open does not leave the mark of an earlier one.
  marked_read_only_ = false;
  TZODAVEOpenedFile opened;
  const int32_t handle = engine_.OpenFile(
      file_name_, Store(),
      {.exclusive = exclusive_,
       .read_only = read_only_,
       .temporary = temporary_,
       .hidden = hidden_,
       .no_follow = no_follow_},
      opened);
  // Raises before the fields below are set, so a failed open never stores its handle or pointer.
  CheckResult(handle);
  base_file_ = opened.file;
  handle_ = handle;
  // Overwrites the requested mode with the granted one; a later reopen asks for that mode unless
  // SetReadOnly is called in between.
  read_only_ = opened.read_only;
  marked_read_only_ = opened.marked_read_only;
  is_open_ = true;
}

void TZODAVEEngineFile::CloseFile() {
  if (handle_ > 0 && base_file_ != nullptr) engine_.CloseFile(base_file_, Store(), handle_);
  base_file_ = nullptr;
  handle_ = 0;
  is_open_ = false;
}

void TZODAVEEngineFile::CreateFile() {
  TZODAVEFile* file = nullptr;
  const int32_t handle =
      engine_.CreateFile(file_name_, Store(), {.temporary = temporary_, .hidden = hidden_, .no_follow = no_follow_},
                         file);
  CheckResult(handle);
  base_file_ = file;
  handle_ = handle;
  is_open_ = true;
}

void TZODAVEEngineFile::DeleteFile() { CheckResult(engine_.DeleteFile(file_name_, Store())); }

void TZODAVEEngineFile::RenameFile(std::string_view new_name) {
  // Raises on failure before the assignment, so the object keeps the name the file still has.
  CheckResult(engine_.RenameFile(file_name_, Store(), new_name));
  file_name_ = new_name;
}

int32_t TZODAVEEngineFile::Read(void* buffer, int32_t num_bytes, bool ignore_less_bytes) {
  if (base_file_ == nullptr) RaiseFileError(ZODAVE_READERR);
  const int32_t result = base_file_->Read(handle_, buffer, num_bytes);
  // A negative result raises even with ignore_less_bytes; the flag excuses only short reads. With
  // 100 bytes wanted and 40 read, the call returns 40 or raises, depending on the flag.
  if (result < 0 || (result < num_bytes && !ignore_less_bytes)) {
    if (result < 0) engine_.OSError();
    RaiseFileError(ZODAVE_READERR);
  }
  return result;
}

int32_t TZODAVEEngineFile::ReadAt(int64_t position, void* buffer, int32_t num_bytes, bool ignore_less_bytes) {
  if (base_file_ == nullptr) RaiseFileError(ZODAVE_READERR);
  const int32_t result = base_file_->ReadAt(handle_, buffer, num_bytes, position);
  if (result < 0 || (result < num_bytes && !ignore_less_bytes)) {
    if (result < 0) engine_.OSError();
    RaiseFileError(ZODAVE_READERR);
  }
  return result;
}

void TZODAVEEngineFile::ReadString(std::string& value, bool ignore_less_bytes) {
  uint8_t length = 0;
  value.clear();
  // With ignore_less_bytes at the end of the file no length byte comes, and value stays empty.
  if (Read(&length, 1, ignore_less_bytes) < 1) return;
  value.resize(length);
  const int32_t got = Read(value.data(), length, ignore_less_bytes);
  // Trims to what arrived: a length byte of 10 followed by only 4 bytes gives a 4-character string
  // when short reads are ignored.
  value.resize(static_cast<size_t>(std::max(got, 0)));
}

// Does not seek: position is only what the hook is told, and the bytes go to wherever the handle
// stands. The caller must pass the handle's real position whenever a hook is set.
void WriteAtKnownPosition(TZODAVEEngineFile& file, int64_t position, const void* buffer, int32_t num_bytes) {
  TZODAVEFile* const base = file.BaseFile();
  const auto raise = [&file] {
    file.Engine().TZODAVEEngineManager::RaiseError(ZODAVE_WRITEERR, {.table_name = file.ProperFileName()});
  };
  if (base == nullptr) raise();
  // Must come before the write, while the range still holds its old bytes.
  if (TZODAVEFileWriteHook* const guard = file.WriteHook()) guard->BeforeWrite(file, position, num_bytes);
  const int32_t result = base->Write(file.Handle(), buffer, num_bytes);
  // A 0-byte write that returns 0 passes this test, so cutting the file off is not taken for a
  // failure.
  if (result != num_bytes) {
    if (result < 0) file.Engine().OSError();
    raise();
  }
}

void TZODAVEEngineFile::Write(const void* buffer, int32_t num_bytes) {
  // Checked before GetPos, which would give 0 for a closed file instead of failing.
  if (base_file_ == nullptr) RaiseFileError(ZODAVE_WRITEERR);
  // Only a guard needs the position.
  WriteAtKnownPosition(*this, write_hook_ != nullptr ? GetPos() : 0, buffer, num_bytes);
}

void TZODAVEEngineFile::WriteString(std::string_view value) {
  // The length must fit one byte, so a 300-character value is stored as its first 255 characters.
  const uint8_t length = static_cast<uint8_t>(std::min<size_t>(value.size(), 255));
  Write(&length, 1);
  // An empty value must skip this call, because a write of 0 bytes would cut the file off after
  // the length byte.
  if (length > 0) Write(value.data(), length);
}

void TZODAVEEngineFile::Flush() {
  if (base_file_ == nullptr) return;
  // The hook takes over the sync entirely; the shared file's own Flush is not called here.
  if (write_hook_ != nullptr) {
    write_hook_->SyncBeforeCommit(*this);
    return;
  }
  if (!base_file_->Flush(handle_)) {
    engine_.OSError();
    RaiseFileError(ZODAVE_WRITEERR);
  }
}

void TZODAVEEngineFile::CopyToFile(std::string_view new_name, uint8_t compression,
                                   const TZODAVECopyFileEvent& on_copy_file, uint16_t progress_percent) {
  if (base_file_ == nullptr) RaiseFileError(ZODAVE_READERR);
  // The db:: prefix is needed: inside the class, the plain name finds the member function, which
  // hides the free one.
  CheckResult(db::CopyToFile(engine_, *base_file_, handle_, Store(), new_name, compression, on_copy_file,
                             progress_percent));
}

void TZODAVEEngineFile::CopyFromFile(std::string_view from_name, const TZODAVECopyFileEvent& on_copy_file,
                                     uint16_t progress_percent) {
  if (base_file_ == nullptr) RaiseFileError(ZODAVE_WRITEERR);
  const int32_t result =
      db::CopyFromFile(engine_, *base_file_, handle_, Store(), from_name, on_copy_file, progress_percent);
  // Raises directly instead of through CheckResult, which would report GetProperFileName, possibly
  // a subclass's table name.
  if (result < 0) engine_.TZODAVEEngineManager::RaiseError(static_cast<uint16_t>(-result), {.table_name = file_name_});
}

void TZODAVEEngineFile::CopyTo(TZODAVEEngineFile& engine_file, uint8_t compression,
                               const TZODAVECopyFileEvent& on_copy_file, uint16_t progress_percent) {
  // Both files must be open, but the error carries this file's name whichever one is closed.
  if (base_file_ == nullptr || engine_file.base_file_ == nullptr) RaiseFileError(ZODAVE_READERR);
  CheckResult(db::CopyToHandle(engine_, *base_file_, handle_, *engine_file.base_file_, engine_file.handle_,
                               compression, on_copy_file, progress_percent));
}

void TZODAVEEngineFile::CopyFrom(TZODAVEEngineFile& engine_file, int64_t total_bytes,
                                 const TZODAVECopyFileEvent& on_copy_file, uint16_t progress_percent) {
  if (base_file_ == nullptr || engine_file.base_file_ == nullptr) RaiseFileError(ZODAVE_READERR);
  CheckResult(db::CopyFromHandle(engine_, *base_file_, handle_, *engine_file.base_file_, engine_file.handle_,
                                 total_bytes, on_copy_file, progress_percent));
}

void TZODAVEEngineFile::SkipFrom(TZODAVEEngineFile& engine_file, int64_t total_bytes) {
  // Only the other file has to be open, since this one's contents and position are not used.
  if (engine_file.base_file_ == nullptr) RaiseFileError(ZODAVE_READERR);
  CheckResult(db::SkipFromHandle(engine_, *engine_file.base_file_, engine_file.handle_, total_bytes));
}

int64_t TZODAVEEngineFile::Seek(int64_t position, uint16_t from) {
  if (base_file_ == nullptr) return 0;
  return base_file_->Seek(handle_, position, from);
}

// Finds the size by seeking to the end and back: at position 100 of a 4096-byte file it saves 100,
// gets 4096 and returns to 100. Other users of a file on disk share its one file pointer, so hold
// the file section around the call.
int64_t TZODAVEEngineFile::GetSize() {
  if (base_file_ == nullptr) return 0;
  const int64_t position = GetPos();
  const int64_t size = Seek(0, kSeekFromEnd);
  Seek(position, kSeekFromBeginning);
  return size;
}

bool TZODAVEEngineFile::LockRegion(uint64_t offset, uint64_t lock_length, bool lock_it) {
  if (base_file_ == nullptr) return false;
  if (lock_it) return base_file_->Lock(offset, lock_length);
  if (!base_file_->Unlock(offset, lock_length)) return false;
  // Comes after the unlock, so a woken waiter finds the range already free. A zero length
  // describes no bytes to wait for, so nothing is reported.
  if (lock_length > 0) base_file_->LockWaits().Released(offset, lock_length);
  return true;
}

// Wakes nobody: taking ranges frees none.
bool TZODAVEEngineFile::LockRegions(uint64_t offset, uint64_t lock_length, uint64_t count) {
  return base_file_ != nullptr && base_file_->LockRun(offset, lock_length, count);
}

bool TZODAVEEngineFile::UnlockRegions(uint64_t offset, uint64_t lock_length, uint64_t count) {
  if (base_file_ == nullptr) return false;
  if (!base_file_->UnlockRun(offset, lock_length, count)) return false;
  // The run was held, so its bytes lie within the lock offsets: its length does not overflow.
  base_file_->LockWaits().Released(offset, lock_length * count);
  return true;
}

bool TZODAVEEngineFile::RegionHeldHere(uint64_t offset, uint64_t lock_length) {
  return base_file_ != nullptr && base_file_->LockHeldHere(offset, lock_length);
}

// Asks by name, not by handle, so it works before the file is opened, as OpenFile needs.
bool TZODAVEEngineFile::Exists() { return engine_.FileExists(file_name_, Store(), hidden_); }

bool TZODAVEEngineFile::IsSameFile() { return base_file_ != nullptr && base_file_->IsSameFile(file_name_); }

// The file must stay open until UnlockFile; once the pointer is cleared, UnlockFile can no longer
// leave the section.
void TZODAVEEngineFile::LockFile() {
  if (base_file_ != nullptr) base_file_->LockFileSection();
}

void TZODAVEEngineFile::UnlockFile() {
  if (base_file_ != nullptr) base_file_->UnlockFileSection();
}

}  // namespace orvelle::db
