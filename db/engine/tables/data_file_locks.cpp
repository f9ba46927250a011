// The data file's record, table and semaphore locks (layout in root/lock_layout.h).
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/data_file.h"

namespace orvelle::db {

namespace {

// `top` - n in unsigned arithmetic: a number outside the callers' range gives a byte the file layer refuses or one
// outside the layout, never undefined behaviour.
uint64_t ByteBelow(uint64_t top, int32_t n) { return top - static_cast<uint64_t>(static_cast<int64_t>(n)); }

}  // namespace

TZODAVEDataFile::LockBytes TZODAVEDataFile::RecordLockBytes(int32_t record) const {
  return {ByteBelow(Engine().LockLayout().RecordLockByte, record), 1};
}

TZODAVEDataFile::LockBytes TZODAVEDataFile::TableLockBytes() const {
  const TZODAVELockLayout& layout = Engine().LockLayout();
  return {layout.RecordLockByte - layout.RecordLockRange, layout.RecordLockRange};
}

TZODAVEDataFile::LockBytes TZODAVEDataFile::SemaphoreLockBytes(int32_t semaphore) const {
  return {ByteBelow(Engine().LockLayout().SemaphoreLockByte, semaphore), 1};
}

bool TZODAVEDataFile::LockRecord(int32_t record) {
  const LockBytes bytes = RecordLockBytes(record);
  return LockRegion(bytes.offset, bytes.length, true);
}

bool TZODAVEDataFile::UnlockRecord(int32_t record) {
  const LockBytes bytes = RecordLockBytes(record);
  return LockRegion(bytes.offset, bytes.length, false);
}

bool TZODAVEDataFile::LockRecords(int32_t first, int32_t count) {
  // The last record's byte is the lowest of the run.
  const int32_t last = first + (count - 1);
  return LockRegions(RecordLockBytes(last).offset, 1, static_cast<uint64_t>(count));
}

bool TZODAVEDataFile::UnlockRecords(int32_t first, int32_t count) {
  // The last record's byte is the lowest of the run.
  const int32_t last = first + (count - 1);
  return UnlockRegions(RecordLockBytes(last).offset, 1, static_cast<uint64_t>(count));
}

bool TZODAVEDataFile::LockTable() {
  const LockBytes bytes = TableLockBytes();
  return LockRegion(bytes.offset, bytes.length, true);
}

bool TZODAVEDataFile::UnlockTable() {
  const LockBytes bytes = TableLockBytes();
  return LockRegion(bytes.offset, bytes.length, false);
}

bool TZODAVEDataFile::LockSemaphore(int32_t semaphore) {
  const LockBytes bytes = SemaphoreLockBytes(semaphore);
  return LockRegion(bytes.offset, bytes.length, true);
}

bool TZODAVEDataFile::UnlockSemaphore(int32_t semaphore) {
  const LockBytes bytes = SemaphoreLockBytes(semaphore);
  return LockRegion(bytes.offset, bytes.length, false);
}

}  // namespace orvelle::db
