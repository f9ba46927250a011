// The shared part of the engine's files: handles, in-memory positions and the in-process lock list.
#include "db/engine/files/file.h"

#include <algorithm>

namespace orvelle::db {

namespace {
constexpr size_t kInitialHandleCapacity = 64;
}  // namespace

TZODAVEFile::TZODAVEFile(TZODAVEEngineManager& owner) : engine_manager_(owner) {
  // Saves early reallocations only. The vector still grows past this, which moves the entries, so
  // a pointer from FindHandle must not be kept across AddHandle.
  handles_.reserve(kInitialHandleCapacity);
}

TZODAVEFile::~TZODAVEFile() = default;

int32_t TZODAVEFile::UseCount() {
  TZODAVECriticalSectionGuard guard(file_section_);
  return static_cast<int32_t>(handles_.size());
}

bool TZODAVEFile::IsHandleOpen(int32_t file_handle) {
  TZODAVECriticalSectionGuard guard(file_section_);
  return FindHandle(file_handle) != nullptr;
}

TZODAVEFile::HandleEntry* TZODAVEFile::FindHandle(int32_t file_handle) {
  const auto it = std::find_if(handles_.begin(), handles_.end(),
                               [&](const HandleEntry& entry) { return entry.number == file_handle; });
  return it == handles_.end() ? nullptr : &*it;
}

int32_t TZODAVEFile::AddHandle() {
  // Increments first, so numbering starts at 1 and stays clear of 0 and of negated error codes.
  // After handles 1 and 2, closing 2 still makes the next one 3.
  handles_.push_back({.number = ++last_handle_, .position = 0});
  return last_handle_;
}

int64_t TZODAVEFile::GetFileSize() {
  TZODAVECriticalSectionGuard guard(file_section_);
  return file_size_;
}

int32_t TZODAVEFile::CreateNew() {
  TZODAVECriticalSectionGuard guard(file_section_);
  // Other open handles keep their positions, which may now lie past the end; reads there give 0.
  file_size_ = 0;
  return AddHandle();
}

int32_t TZODAVEFile::Open() {
  TZODAVECriticalSectionGuard guard(file_section_);
  return AddHandle();
}

void TZODAVEFile::Close(int32_t file_handle) {
  TZODAVECriticalSectionGuard guard(file_section_);
  std::erase_if(handles_, [&](const HandleEntry& entry) { return entry.number == file_handle; });
}

int32_t TZODAVEFile::Rename(std::string_view new_name) {
  file_name_ = new_name;
  return 0;
}

int32_t TZODAVEFile::Delete() { return 0; }

int32_t TZODAVEFile::AdvanceRead(int32_t file_handle, int32_t num_bytes, int64_t& end) {
  HandleEntry* entry = FindHandle(file_handle);
  if (entry == nullptr) return 0;
  // Set before the range checks, so a read that yields nothing still reports where the handle
  // stands. For an unknown handle, end is left untouched.
  end = entry->position;
  if (num_bytes <= 0 || entry->position < 0 || entry->position >= file_size_) return 0;
  // At position 90 of a 100-byte file, a request for 20 gives 10 and moves the position to 100.
  // The count never exceeds num_bytes, so the cast back to 32 bits loses nothing.
  const int64_t count = std::min<int64_t>(num_bytes, file_size_ - entry->position);
  entry->position += count;
  end = entry->position;
  return static_cast<int32_t>(count);
}

int32_t TZODAVEFile::Read(int32_t file_handle, void* /*buffer*/, int32_t num_bytes) {
  TZODAVECriticalSectionGuard guard(file_section_);
  int64_t end = 0;
  // Only the position moves here; the base class holds no contents, so the buffer is left
  // unfilled.
  return AdvanceRead(file_handle, num_bytes, end);
}

int32_t TZODAVEFile::ReadAt(int32_t file_handle, void* buffer, int32_t num_bytes, int64_t position) {
  TZODAVECriticalSectionGuard guard(file_section_);
  // Seek and Read enter the section again, which works because it is re-entrant; holding it here
  // keeps other threads from moving the position between them.
  Seek(file_handle, position, kSeekFromBeginning);
  return Read(file_handle, buffer, num_bytes);
}

int32_t TZODAVEFile::Write(int32_t file_handle, const void* /*buffer*/, int32_t num_bytes) {
  TZODAVECriticalSectionGuard guard(file_section_);
  HandleEntry* entry = FindHandle(file_handle);
  if (entry == nullptr) return 0;
  // Precedes the 0-byte case, so a position before the start can never become a negative file
  // size.
  if (entry->position < 0 || num_bytes < 0) return -1;
  if (num_bytes == 0) {
    // Can also lengthen the file: with the position at 150 and a size of 100, the size becomes
    // 150.
    file_size_ = entry->position;
    return 0;
  }
  entry->position += num_bytes;
  // Overwriting the middle keeps the size, while 10 bytes written at 150 in a 100-byte file make
  // it 160.
  file_size_ = std::max(file_size_, entry->position);
  return num_bytes;
}

bool TZODAVEFile::Flush(int32_t /*file_handle*/) { return true; }

int64_t TZODAVEFile::Seek(int32_t file_handle, int64_t position, uint16_t from) {
  TZODAVECriticalSectionGuard guard(file_section_);
  HandleEntry* entry = FindHandle(file_handle);
  if (entry == nullptr) return 0;
  int64_t base = 0;
  switch (from) {
    case kSeekFromBeginning: base = 0; break;
    case kSeekFromCurrent: base = entry->position; break;
    case kSeekFromEnd: base = file_size_; break;
    default: return entry->position;
  }
  int64_t target = 0;
  // On overflow the position stays as it was. Negative targets and targets past the end are
  // accepted; from the end of a 100-byte file, -20 gives 80.
  if (!__builtin_add_overflow(base, position, &target)) entry->position = target;
  return entry->position;
}

bool TZODAVEFile::Lock(uint64_t offset, uint64_t lock_length) {
  // Tests the last byte, offset + lock_length - 1, without overflowing: at offset UINT64_MAX a
  // length of 1 fits and 2 does not. Zero is refused first because subtracting 1 from it would
  // wrap.
  if (lock_length == 0 || lock_length - 1 > UINT64_MAX - offset) return false;
  TZODAVECriticalSectionGuard guard(lock_section_);
  if (locks_.Overlaps(offset, lock_length)) return false;
  locks_.Add(offset, lock_length);
  return true;
}

bool TZODAVEFile::LockRun(uint64_t offset, uint64_t lock_length, uint64_t count) {
  // The division proves that the product below fits in 64 bits.
  if (count == 0 || lock_length == 0 || count > UINT64_MAX / lock_length) return false;
  const uint64_t span = lock_length * count;
  if (span - 1 > UINT64_MAX - offset) return false;
  TZODAVECriticalSectionGuard guard(lock_section_);
  // One test over the whole span makes the run all or nothing: 3 ranges of 10 from 100 need bytes
  // 100 to 129 free. The lock section is held through AddRun, so no other lock gets in between.
  if (locks_.Overlaps(offset, span)) return false;
  locks_.AddRun(offset, lock_length, count);
  return true;
}

bool TZODAVEFile::Unlock(uint64_t offset, uint64_t /*lock_length*/) {
  TZODAVECriticalSectionGuard guard(lock_section_);
  // The start alone identifies a range, since Lock and LockRun refuse overlaps and so no two held
  // ranges begin at the same offset.
  return locks_.RemoveStartingAt(offset);
}

bool TZODAVEFile::UnlockRun(uint64_t offset, uint64_t lock_length, uint64_t count) {
  if (count == 0 || lock_length == 0) return false;
  TZODAVECriticalSectionGuard guard(lock_section_);
  return locks_.RemoveRun(offset, lock_length, count);
}

bool TZODAVEFile::LockHeldHere(uint64_t offset, uint64_t lock_length) {
  // Lock refuses such ranges as well, so none can be held. The answer below may be outdated once
  // the lock section is left.
  if (lock_length == 0 || lock_length - 1 > UINT64_MAX - offset) return false;
  TZODAVECriticalSectionGuard guard(lock_section_);
  return locks_.Overlaps(offset, lock_length);
}

}  // namespace orvelle::db
